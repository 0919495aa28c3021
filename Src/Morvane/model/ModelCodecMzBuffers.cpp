#include "model/ModelCodecMzBuffers.h"

#include "core/Trace.h"
#include "model/AsynFbCacheManager.h"
#include "model/BonePose.h"
#include "model/FbFileList.h"
#include "model/ModelCodecMz.h"
#include "model/ModelManager.h"
#include "model/ModelSkeleton.h"
#include "model/VertexBlend.h"

#include <morvane/Bone.h>
#include <morvane/IBufferManager.h>
#include <morvane/IEffectManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <stolvar/Handle.h>
#include <stolvar/ICacheManager.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";
[[maybe_unused]] const int TRACE_LINE_FRAME_ASSERT = 1163;
const int TRACE_LINE_LOST_SKELETON_RECYCLE = 1492;
const int TRACE_LINE_LOST_SKELETON_DESTROY = 118;

#ifndef MORVANE_OLDER_BUILD
const char* const SKINNING_EFFECT_FILE = "..\\Data\\Shader\\Skinning.fx";
#else
const char* const SKINNING_EFFECT_FILE = "Shader\\Skinning.fx";
#endif

// One skinning effect for the whole process, made on first need.
IEffect* s_pSkinningEffect = nullptr;

IRenderSystem* renderSystem()
{
    IMorvane* engine = getMorvane();
    return engine ? engine->getRenderSystem() : nullptr;
}

IBufferManager* bufferManager()
{
    IRenderSystem* rs = renderSystem();
    return rs ? rs->getBufferManager() : nullptr;
}

IVertexBuffer* newVertexBuffer(const ModelCodecMzBuffers::Codes& codes, unsigned vertexSize, unsigned count,
                               int usage, int pool)
{
    IBufferManager* bm = bufferManager();
    if (!bm) return nullptr;
    return codes.singleStream ? bm->createSingleStreamVertexBuffer(vertexSize, count, usage, pool)
                              : bm->createVertexBuffer(vertexSize, count, usage, pool);
}

IIndexBuffer* newIndexBuffer(const ModelCodecMzBuffers::Codes& codes, unsigned count)
{
    IBufferManager* bm = bufferManager();
    if (!bm) return nullptr;
    return codes.singleStream ? bm->createSingleStreamIndexBuffer(0, count, codes.usage, codes.pool)
                              : bm->createIndexBuffer(0, count, codes.usage, codes.pool);
}

// An existing buffer that still fits is kept and told the device is back
// (a no-op for one that was never lost); one that no longer fits is
// released. True when a buffer is left to fill.
bool keepFitting(IVertexBuffer*& vb, unsigned vertexSize, unsigned count)
{
    if (!vb) return false;
    if (vb->getVertexSize() == vertexSize && vb->getVertexCount() == count) {
        vb->onDeviceReset();
        return true;
    }
    vb->release();
    vb = nullptr;
    return false;
}

bool keepFitting(IIndexBuffer*& ib, unsigned count)
{
    if (!ib) return false;
    if (ib->getIndexType() == 0 && ib->getIndexCount() == count) {
        ib->onDeviceReset();
        return true;
    }
    ib->release();
    ib = nullptr;
    return false;
}

void writePositions(const ModelVertex* vertices, std::uint32_t count, float* out)
{
    if (count == 0) return;
    // Whole 16-byte moves (the position and the first weight, which the next
    // vertex overwrites); the last vertex takes its 12 bytes alone so nothing
    // lands past the buffer.
    auto* o = reinterpret_cast<unsigned char*>(out);
    const std::uint32_t last = count - 1;
    for (std::uint32_t i = 0; i < last; ++i, o += 12) std::memcpy(o, vertices[i].position, 16);
    std::memcpy(o, vertices[last].position, 12);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation codes

ModelCodecMzBuffers::Codes ModelCodecMzBuffers::codesFor(std::int32_t mode, bool singleStream, bool hardwareSkinning)
{
    Codes c;
#ifndef MORVANE_OLDER_BUILD
    c.usage = mode != 0 ? 1 : 6;
    c.vertexLock = mode != 0 ? 0u : 1u;
    c.indexLock = mode != 0 ? 0u : 3u;
#else
    c.usage = mode == 1 ? 6 : 1;
    c.vertexLock = mode == 1 ? 1u : 0u;
    c.indexLock = mode == 1 ? 1u : 0u;
#endif
    c.pool = mode;
    c.singleStream = singleStream;
    c.hardwareSkinning = hardwareSkinning;
    return c;
}

bool ModelCodecMzBuffers::currentCodes(Codes& codes)
{
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    if (!params) return false;
    codes = codesFor(params->resourceMode, params->singleStreamGeometry != 0, params->hardwareSkinning != 0);
    return true;
}

bool ModelCodecMzBuffers::modelCodes(ModelCodecMz& model, Codes& codes)
{
    if (!currentCodes(codes)) return false;
    if (model.getLoadState() == MODEL_STATE_READY) codes.singleStream = model.m_buffersSingleStream;
    return true;
}

int ModelCodecMzBuffers::frameOf(std::uint32_t timeMs)
{
    const std::uint32_t frame = timeMs * 3u / 100u;
    if (frame >= static_cast<std::uint32_t>(ModelCodecMz::MAX_CACHE_FRAME)) {
#ifndef MORVANE_OLDER_BUILD
        static bool siteFlag = false;
        traceAssert(false, "index<MAX_CACHE_FRAME", TRACE_FILE, TRACE_LINE_FRAME_ASSERT, &siteFlag);
#endif
        return ModelCodecMz::MAX_CACHE_FRAME - 1;
    }
    return static_cast<int>(frame);
}

void ModelCodecMzBuffers::forgetSkinningEffect() { s_pSkinningEffect = nullptr; }

IEffect* ModelCodecMzBuffers::skinningEffect() { return s_pSkinningEffect; }

void ModelCodecMzBuffers::reportSize(ModelCodecMz& model)
{
    if (stolvar::ICacheManager* cache = stolvar::getCacheManager()) cache->updateCacheSize(model.m_fileName);
}

void ModelCodecMzBuffers::subtractSize(ModelCodecMz& model, std::uint32_t bytes)
{
    const std::uint32_t size = model.m_memorySize.load(std::memory_order_relaxed);
    model.m_memorySize.store(size >= bytes ? size - bytes : 0u, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Static buffers

void ModelCodecMzBuffers::recordFill(ModelCodecMz& model, Filled buffer, bool filled)
{
    if (filled)
        model.m_unfilledBuffers = static_cast<std::uint8_t>(model.m_unfilledBuffers & ~buffer);
    else
        model.m_unfilledBuffers = static_cast<std::uint8_t>(model.m_unfilledBuffers | buffer);
}

void ModelCodecMzBuffers::buildPositionBuffer(ModelCodecMz& model, const Codes& codes, const float* positionStream)
{
    if (model.m_numVertices == 0 || !model.m_vertices) return;
    const unsigned vertexSize = codes.singleStream ? 44u : 12u;
    if (!keepFitting(model.m_pVBPosition, vertexSize, model.m_numVertices)) {
        model.m_pVBPosition = newVertexBuffer(codes, vertexSize, model.m_numVertices, codes.usage, codes.pool);
        if (!model.m_pVBPosition) {
            recordFill(model, FILLED_POSITION, true);  // nothing left unfilled: there is no buffer
            return;
        }
    }
    recordFill(model, FILLED_POSITION, fillPositionBuffer(model, codes, positionStream));
}

bool ModelCodecMzBuffers::fillPositionBuffer(ModelCodecMz& model, const Codes& codes, const float* positionStream)
{
    void* p = model.m_pVBPosition->lock(0, 0, codes.vertexLock);
    if (!p) return false;
    if (codes.singleStream)
        std::memcpy(p, model.m_vertices.get(), static_cast<std::size_t>(model.m_numVertices) * 44u);
    else if (positionStream)
        std::memcpy(p, positionStream, static_cast<std::size_t>(model.m_numVertices) * 12u);
    else
        writePositions(model.m_vertices.get(), model.m_numVertices, static_cast<float*>(p));
    model.m_pVBPosition->unlock();
    return true;
}

void ModelCodecMzBuffers::buildTexcoordBuffer(ModelCodecMz& model, const Codes& codes,
                                              const std::uint8_t* texcoordStream)
{
    if (codes.singleStream || model.m_numVertices == 0 || !model.m_vertices) return;
    const unsigned vertexSize = model.m_bVertexColor != 0 ? 12u : 8u;
    if (!keepFitting(model.m_pVBTexcoord, vertexSize, model.m_numVertices)) {
        model.m_pVBTexcoord = newVertexBuffer(codes, vertexSize, model.m_numVertices, codes.usage, codes.pool);
        if (!model.m_pVBTexcoord) {
            recordFill(model, FILLED_TEXCOORD, true);
            return;
        }
    }
    recordFill(model, FILLED_TEXCOORD, fillTexcoordBuffer(model, codes, texcoordStream));
}

bool ModelCodecMzBuffers::fillTexcoordBuffer(ModelCodecMz& model, const Codes& codes,
                                             const std::uint8_t* texcoordStream)
{
    const bool color = model.m_bVertexColor != 0;
    auto* out = static_cast<unsigned char*>(model.m_pVBTexcoord->lock(0, 0, codes.vertexLock));
    if (!out) return false;
    if (texcoordStream) {
        std::memcpy(out, texcoordStream, static_cast<std::size_t>(model.m_numVertices) * (color ? 12u : 8u));
        model.m_pVBTexcoord->unlock();
        return true;
    }
    const ModelVertex* v = model.m_vertices.get();
    for (std::uint32_t i = 0; i < model.m_numVertices; ++i) {
        std::memcpy(out, v[i].uv, 8);
        out += 8;
        if (color) {
            std::memcpy(out, &v[i].color, 4);
            out += 4;
        }
    }
    model.m_pVBTexcoord->unlock();
    return true;
}

namespace {

std::uint32_t indexCountOf(std::uint32_t faceDataSize, std::uint32_t version)
{
    return faceDataSize / (version < 19 ? 12u : 6u) * 3u;
}

}  // namespace

void ModelCodecMzBuffers::buildIndexBuffer(ModelCodecMz& model, const Codes& codes)
{
    if (model.m_faceDataSize == 0 || !model.m_faceData) return;
    const std::uint32_t indexCount = indexCountOf(model.m_faceDataSize, model.m_version);
    if (indexCount == 0) return;
    if (!keepFitting(model.m_pIB, indexCount)) {
        model.m_pIB = newIndexBuffer(codes, indexCount);
        if (!model.m_pIB) {
            recordFill(model, FILLED_INDEX, true);
            return;
        }
    }
    recordFill(model, FILLED_INDEX, fillIndexBuffer(model, codes));
}

bool ModelCodecMzBuffers::fillIndexBuffer(ModelCodecMz& model, const Codes& codes)
{
    const bool wide = model.m_version < 19;
    const std::uint32_t indexCount = indexCountOf(model.m_faceDataSize, model.m_version);
    auto* out = static_cast<std::uint16_t*>(model.m_pIB->lock(0, 0, codes.indexLock));
    if (!out) return false;
    const std::uint8_t* in = model.m_faceData.get();
    if (wide) {
        for (std::uint32_t i = 0; i < indexCount; ++i) {
            std::uint32_t index;
            std::memcpy(&index, in + i * 4u, 4);
            out[i] = static_cast<std::uint16_t>(index & 0xFFFFu);
        }
    } else {
        // Whole indices only: a face block whose size is not a multiple of
        // six leaves its tail behind rather than spill past the buffer.
        std::memcpy(out, in, static_cast<std::size_t>(indexCount) * 2u);
    }
    model.m_pIB->unlock();
    return true;
}

void ModelCodecMz::refillBuffers()
{
    // Render thread, from the getters; an orphan's buffers are gone, so its
    // set empties without a call.
    using Buffers = ModelCodecMzBuffers;
    ModelCodecMzBuffers::Codes codes;
    if (!Buffers::modelCodes(*this, codes)) return;
    if (m_unfilledBuffers & Buffers::FILLED_POSITION)
        Buffers::recordFill(*this, Buffers::FILLED_POSITION,
                            !m_pVBPosition || !m_vertices || Buffers::fillPositionBuffer(*this, codes, nullptr));
    if (m_unfilledBuffers & Buffers::FILLED_TEXCOORD)
        Buffers::recordFill(*this, Buffers::FILLED_TEXCOORD,
                            !m_pVBTexcoord || !m_vertices || Buffers::fillTexcoordBuffer(*this, codes, nullptr));
    if (m_unfilledBuffers & Buffers::FILLED_INDEX)
        Buffers::recordFill(*this, Buffers::FILLED_INDEX,
                            !m_pIB || !m_faceData || Buffers::fillIndexBuffer(*this, codes));
    if (m_unfilledBuffers & Buffers::FILLED_BLEND)
        Buffers::recordFill(*this, Buffers::FILLED_BLEND,
                            !m_pBlendVB || !m_vertices || Buffers::fillBlendBuffer(*this, codes));
}

bool ModelCodecMzBuffers::dropStreamBuffers(ModelCodecMz& model)
{
    bool dropped = false;
    const auto drop = [&dropped](auto*& buffer) {
        if (!buffer) return;
        buffer->release();
        buffer = nullptr;
        dropped = true;
    };
    const std::uint32_t bytes = model.m_numVertices * (model.m_buffersSingleStream ? 44u : 12u);
    for (int frame = 0; frame < ModelCodecMz::MAX_CACHE_FRAME; ++frame) {
        if (!model.m_pSkinnedVBs[frame]) continue;
        subtractSize(model, bytes);
        drop(model.m_pSkinnedVBs[frame]);
    }
    std::fill(std::begin(model.m_cachedFrames), std::end(model.m_cachedFrames), -1);
    model.m_numCachedFrames = 0;
    if (model.m_pRealTimeVB) subtractSize(model, bytes);
    drop(model.m_pRealTimeVB);
    drop(model.m_pFallbackVB);
    drop(model.m_pVBTexcoord);
    drop(model.m_pVBPosition);
    drop(model.m_pIB);
    drop(model.m_pBlendVB);
    model.m_unfilledBuffers = 0;
    reportSize(model);
    return dropped;
}

IVertexBuffer* ModelCodecMzBuffers::usablePositions(ModelCodecMz& model)
{
    return model.usableBuffers() ? model.m_pVBPosition : nullptr;
}

bool ModelCodecMzBuffers::fillBlendBuffer(ModelCodecMz& model, const Codes& codes)
{
    auto* out = static_cast<float*>(model.m_pBlendVB->lock(0, 0, codes.vertexLock));
    if (!out) return false;
    const ModelVertex* v = model.m_vertices.get();
    for (std::uint32_t i = 0; i < model.m_numVertices; ++i, out += 8) {
        for (int k = 0; k < 4; ++k) out[k] = v[i].weights[k];
        for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<float>(v[i].bones[k]);
    }
    model.m_pBlendVB->unlock();
    return true;
}

// ---------------------------------------------------------------------------
// Completion

void ModelCodecMzBuffers::loadFbFiles(ModelCodecMz& model)
{
    // A model that keeps its clips in Fb files and had no information pass
    // reads all of them here.
    FbFileList::loadAll(model);
}

bool ModelCodecMz::finishLoad(stolvar::Stream* stream)
{
    (void)stream;  // everything was read by the decode step
    if (getLoadState() != MODEL_STATE_DECODED) return false;
    // The decode's streams belong to the vertices it publishes; they go once
    // the buffers are filled (a model keeps no copy beyond its load).
    std::unique_ptr<float[]> positionStream;
    std::unique_ptr<std::uint8_t[]> texcoordStream;
    if (m_decodeStaging && m_decodeStaging->hasVertices) {
        positionStream = std::move(m_decodeStaging->positionStream);
        texcoordStream = std::move(m_decodeStaging->texcoordStream);
    }
    applyDecodeStaging();

    ModelCodecMzBuffers::Codes codes;
    if (ModelCodecMzBuffers::currentCodes(codes)) {
        m_buffersSingleStream = codes.singleStream;
        // A fill the device refuses leaves its buffer kept but never handed
        // out until a later ask fills it (usableBuffers).
        ModelCodecMzBuffers::buildPositionBuffer(*this, codes, positionStream.get());
        ModelCodecMzBuffers::buildTexcoordBuffer(*this, codes, texcoordStream.get());
        ModelCodecMzBuffers::buildIndexBuffer(*this, codes);
    }
    positionStream.reset();
    texcoordStream.reset();

    if (m_bFbMode && !m_bInfoLoaded) ModelCodecMzBuffers::loadFbFiles(*this);

    std::uint32_t size = sizeof(ModelCodecMz);
    for (const SubModel& subModel : m_subModels)
        size += sizeof(SubModel) + subModel.tracks().alpha.getMemorySize() + subModel.tracks().color.getMemorySize();
    size += static_cast<std::uint32_t>(m_animations.size() * sizeof(Animation));
    size += static_cast<std::uint32_t>(m_particleEmitters.size() * sizeof(ParticleEmitterData));
    size += static_cast<std::uint32_t>(m_ribbonEmitters.size() * sizeof(RibbonEmitterData));
    for (const BoneData* bone : m_bones) size += bone->getMemorySize();
    for (const Material& material : m_materials) size += material.getMemorySize();
    size += m_numVertices * 44u;
    m_memorySize.fetch_add(size, std::memory_order_relaxed);
    ModelCodecMzBuffers::reportSize(*this);

    setLoadState(MODEL_STATE_READY);
    // Fb files that arrived while the model was loading merge now that the
    // decode is done, before anyone is told.
    if (AsynFbCacheManager* fbCache = AsynFbCacheManager::getInstance()) fbCache->onModelReady(*this);
    notifyLoaded(true);
    return true;
}

IVertexBuffer* ModelCodecMz::createVertexBuffer()
{
    // An orphan's render system has gone; a later one is not its to use.
    // From a device loss to its reset no buffer is made for anyone: one
    // made now would miss the loss it was made in.
    if (m_numVertices == 0 || !m_vertices || m_orphaned || m_buffersLost) return nullptr;
    ModelCodecMzBuffers::Codes codes;
    if (!ModelCodecMzBuffers::modelCodes(*this, codes)) return nullptr;
    IVertexBuffer* vb = newVertexBuffer(codes, codes.singleStream ? 44u : 12u, m_numVertices, codes.usage, codes.pool);
    if (!vb) return nullptr;
    // The caller blends into the buffer of a skinned model itself.
    if (!codes.singleStream && m_bSkinned && !m_bones.empty()) return vb;
    void* p = vb->lock(0, 0, codes.vertexLock);
    if (!p) return vb;
    if (codes.singleStream)
        std::memcpy(p, m_vertices.get(), static_cast<std::size_t>(m_numVertices) * 44u);
    else
        writePositions(m_vertices.get(), m_numVertices, static_cast<float*>(p));
    vb->unlock();
    return vb;
}

// ---------------------------------------------------------------------------
// Posing

bool ModelCodecMz::updateSkeleton(Skeleton* skeleton, IRenderSystem* rs, const AnimationTime* time)
{
    if (m_bones.empty()) return false;
    // The tracks belong to the decode until the model is ready.
    if (!skeleton || !time || getLoadState() != MODEL_STATE_READY) return false;
    const bool versionGate = m_version >= 8;

    if (isRealTimeAnimation()) {
        if (!m_pRealTimeSkeleton) {
            m_pRealTimeSkeleton = new ModelSkeleton();
            m_pRealTimeSkeleton->update(rs, m_bones, *time, versionGate);
            skeleton->setModelSkeleton(m_pRealTimeSkeleton);
            m_memorySize.fetch_add(ModelSkeleton::getMemorySize(getBoneCount()), std::memory_order_relaxed);
            ModelCodecMzBuffers::reportSize(*this);
            return true;
        }
        m_pRealTimeSkeleton->update(rs, m_bones, *time, versionGate);
        skeleton->setModelSkeleton(m_pRealTimeSkeleton);
        return true;
    }

    const int frame = ModelCodecMzBuffers::frameOf(time->current);
    stolvar::Handle& handle = m_pPrecomputedSkeletons[frame];
    if (handle) {
        if (auto* pose = static_cast<ModelSkeleton*>(stolvar::getHandleData(handle))) {
            skeleton->setModelSkeleton(pose);
            return true;
        }
        stolvar::closeHandle(handle);
        handle = 0;
    }
    auto* pose = new ModelSkeleton();
    handle = stolvar::createHandle(pose);
    pose->update(rs, m_bones, *time, versionGate);
    m_memorySize.fetch_add(ModelSkeleton::getMemorySize(getBoneCount()), std::memory_order_relaxed);
    // Attached before the size is reported: whatever the cache does about the
    // new size, the instance holds the pose it asked for.
    skeleton->setModelSkeleton(pose);
    ModelCodecMzBuffers::reportSize(*this);
    return true;
}

// ---------------------------------------------------------------------------
// Software skinning

std::int32_t ModelCodecMzBuffers::maxSkinBone(ModelCodecMz& model)
{
    if (model.m_maxSkinBone == -2) {
        std::int32_t highest = -1;
        const ModelVertex* v = model.m_vertices.get();
        for (std::uint32_t i = 0; i < model.m_numVertices; ++i)
            for (int k = 0; k < 4; ++k)
                if (v[i].weights[k] > 0.0f) highest = std::max<std::int32_t>(highest, v[i].bones[k]);
        model.m_maxSkinBone = highest;
    }
    return model.m_maxSkinBone;
}

IVertexBuffer* ModelCodecMzBuffers::blend(ModelCodecMz& model, IVertexBuffer* target, Skeleton& skeleton,
                                          const Codes& codes)
{
    void* locked = target->lock(0, 0, codes.vertexLock);
    if (!locked) return target;

    // Each bone's matrix is looked up once per call, not once per influence,
    // and copied side by side so an influence finds its matrix by index.
    alignas(16) Matrix4 bones[256];
    const std::uint32_t boneCount = std::min<std::uint32_t>(skeleton.getBoneCount(), 256u);
    for (std::uint32_t b = 0; b < boneCount; ++b)
        bones[b] = bonepose::fullTransform(*skeleton.getBone(static_cast<std::uint16_t>(b)));
    // When every weighted influence names a bone of the skeleton the loop
    // needs no checks; otherwise blending stops at the first vertex that
    // names a missing bone.
    const bool checked = maxSkinBone(model) >= static_cast<std::int32_t>(boneCount);

    const vertexblend::Bones table{bones, boneCount, checked};

    const ModelVertex* v = model.m_vertices.get();
    const std::uint32_t n = model.m_numVertices;
    if (codes.singleStream) {
        auto* out = static_cast<ModelVertex*>(locked);
        std::memcpy(out, v, static_cast<std::size_t>(n) * sizeof(ModelVertex));
        vertexblend::blendVertices(v, n, table, out, vertexblend::bestPath());
    } else {
#ifndef MORVANE_OLDER_BUILD
        stolvar::ppSample sample("vertexBlend");
#endif
        vertexblend::blendPositions(v, n, table, static_cast<float*>(locked), vertexblend::bestPath());
    }
    target->unlock();
    return target;
}

IVertexBuffer* ModelCodecMzBuffers::createSkinTarget(ModelCodecMz& model, const Codes& codes, int usage, int pool)
{
    return newVertexBuffer(codes, skinnedVertexSize(codes), model.m_numVertices, usage, pool);
}

IVertexBuffer* ModelCodecMz::skinSoftware(Skeleton* skeleton, const AnimationTime* time)
{
    // From a device loss to its reset nothing is skinned or handed out.
    if (m_buffersLost) return nullptr;
    if (!m_bSkinned) return ModelCodecMzBuffers::usablePositions(*this);
    // Nothing about the skeleton or the time is asked before both are known
    // to be there.
    if (!skeleton || !time) return nullptr;
    if (skeleton->getBoneCount() == 0 || (time->start == 0 && time->end == 0 && time->current == 0))
        return ModelCodecMzBuffers::usablePositions(*this);
    if (m_numVertices == 0 || !m_vertices || getLoadState() != MODEL_STATE_READY) return nullptr;

    ModelCodecMzBuffers::Codes codes;
    if (!ModelCodecMzBuffers::modelCodes(*this, codes)) return nullptr;
    const std::uint32_t bytes = m_numVertices * ModelCodecMzBuffers::skinnedVertexSize(codes);

    if (isRealTimeAnimation()) {
        if (!m_pRealTimeVB) {
            m_pRealTimeVB = ModelCodecMzBuffers::createSkinTarget(*this, codes, 6, 0);
            if (!m_pRealTimeVB) return nullptr;
            m_memorySize.fetch_add(bytes, std::memory_order_relaxed);
            ModelCodecMzBuffers::reportSize(*this);
        }
        return ModelCodecMzBuffers::blend(*this, m_pRealTimeVB, *skeleton, codes);
    }

    const int frame = ModelCodecMzBuffers::frameOf(time->current);
    ++m_frameUseCounts[frame];
    if (m_pSkinnedVBs[frame]) return m_pSkinnedVBs[frame];

    if (m_numCachedFrames < static_cast<std::uint32_t>(MAX_CACHED_VB)) {
        if (IVertexBuffer* vb = ModelCodecMzBuffers::createSkinTarget(*this, codes, codes.usage, codes.pool)) {
            m_pSkinnedVBs[frame] = vb;
            m_memorySize.fetch_add(bytes, std::memory_order_relaxed);
            m_cachedFrames[m_numCachedFrames] = frame;
            ++m_numCachedFrames;
            ModelCodecMzBuffers::reportSize(*this);
            return ModelCodecMzBuffers::blend(*this, vb, *skeleton, codes);
        }
        // No buffer to spare now: this frame is blended like an evicted one.
    } else {
        int slot = 0;
        for (int s = 1; s < MAX_CACHED_VB; ++s)
            if (m_frameUseCounts[m_cachedFrames[s]] < m_frameUseCounts[m_cachedFrames[slot]]) slot = s;
        const int oldFrame = m_cachedFrames[slot];
        if (m_frameUseCounts[oldFrame] < m_frameUseCounts[frame] && m_pSkinnedVBs[oldFrame]) {
            IVertexBuffer* vb = m_pSkinnedVBs[oldFrame];
            m_pSkinnedVBs[oldFrame] = nullptr;
            m_pSkinnedVBs[frame] = vb;
            m_cachedFrames[slot] = frame;
            return ModelCodecMzBuffers::blend(*this, vb, *skeleton, codes);
        }
    }
    // The fallback is shared by every frame that found no slot: it is blended
    // again on each such call.
    if (!m_pFallbackVB) m_pFallbackVB = createVertexBuffer();
    if (!m_pFallbackVB) return nullptr;
    return ModelCodecMzBuffers::blend(*this, m_pFallbackVB, *skeleton, codes);
}

// ---------------------------------------------------------------------------
// Hardware skinning

IEffect* ModelCodecMz::getSkinningEffect() { return s_pSkinningEffect; }

IVertexBuffer* ModelCodecMz::skinHardware(Skeleton* skeleton, const AnimationTime* time)
{
    m_bHardwareSkinned = 0;
    if (m_numVertices == 0 || !m_vertices || !skeleton || !time) return nullptr;
    if (getLoadState() != MODEL_STATE_READY || m_buffersLost) return nullptr;
    ModelCodecMzBuffers::Codes codes;
    if (!ModelCodecMzBuffers::modelCodes(*this, codes)) return nullptr;

    if (!codes.singleStream && codes.hardwareSkinning && !m_pBlendVB) {
        m_pBlendVB = newVertexBuffer(codes, 32u, m_numVertices, codes.usage, codes.pool);
        if (!m_pBlendVB) return nullptr;
        if (!ModelCodecMzBuffers::fillBlendBuffer(*this, codes)) {
            // Kept unfilled it would never be filled: try again next time.
            m_pBlendVB->release();
            m_pBlendVB = nullptr;
            return nullptr;
        }
    }

    if (!s_pSkinningEffect) {
        IRenderSystem* rs = renderSystem();
        IEffectManager* effects = rs ? rs->getEffectManager() : nullptr;
        s_pSkinningEffect = effects ? effects->createEffect(SKINNING_EFFECT_FILE) : nullptr;
        if (!s_pSkinningEffect) return nullptr;
    }

    m_bHardwareSkinned = 1;
    return ModelCodecMzBuffers::usablePositions(*this);
}

// ---------------------------------------------------------------------------
// Bone palettes

void ModelCodecMzBuffers::fillBonePalettes(ModelCodecMz& model)
{
    model.m_subModelBonePalettes.assign(model.m_subModels.size(), {});
    const ModelVertex* v = model.m_vertices.get();
    for (std::size_t s = 0; s < model.m_subModels.size(); ++s) {
        SubModel& subModel = model.m_subModels[s];
        auto& palette = model.m_subModelBonePalettes[s];
        const std::uint32_t first = subModel.getVertexStart();
        const std::uint32_t last = subModel.getVertexEnd();
        for (std::uint32_t i = first; i <= last && i < model.m_numVertices; ++i)
            for (int k = 0; k < 4; ++k)
                if (v[i].weights[k] > 0.0f && model.getBoneData(v[i].bones[k])) ++palette[v[i].bones[k]];
    }
}

std::uint32_t ModelCodecMz::getBonePaletteSize(std::int32_t subModelIndex)
{
    // Counted over the decoded vertices, which are the decode's until the
    // model is ready; nothing is kept from an earlier look.
    if (getLoadState() != MODEL_STATE_READY) return 0;
    if (m_subModelBonePalettes.size() != m_subModels.size()) ModelCodecMzBuffers::fillBonePalettes(*this);
    if (subModelIndex >= 0) {
        const std::size_t index = static_cast<std::size_t>(subModelIndex);
        return index < m_subModelBonePalettes.size() ? static_cast<std::uint32_t>(m_subModelBonePalettes[index].size())
                                                     : 0u;
    }
    if (m_modelBonePalette.empty())
        for (const auto& palette : m_subModelBonePalettes)
            for (const auto& entry : palette) m_modelBonePalette[entry.first] += entry.second;
    return static_cast<std::uint32_t>(m_modelBonePalette.size());
}

// ---------------------------------------------------------------------------
// Recycling, device loss and reset

void ModelCodecMz::onRecycled()
{
    // Nothing is cached before the model is ready, and until then the vertex
    // count and the bones may still be the decode's on the loader thread.
    if (getLoadState() != MODEL_STATE_READY) return;
    ModelCodecMzBuffers::Codes codes;
    const bool single = ModelCodecMzBuffers::modelCodes(*this, codes) && codes.singleStream;
    const std::uint32_t bytes = m_numVertices * (single ? 44u : 12u);
    for (int frame = 0; frame < MAX_CACHE_FRAME; ++frame) {
        if (m_pSkinnedVBs[frame]) {
            ModelCodecMzBuffers::subtractSize(*this, bytes);
            m_pSkinnedVBs[frame]->release();
            m_pSkinnedVBs[frame] = nullptr;
        }
        stolvar::Handle& handle = m_pPrecomputedSkeletons[frame];
        if (!handle) continue;
        if (auto* pose = static_cast<ModelSkeleton*>(stolvar::getHandleData(handle))) {
            ModelCodecMzBuffers::subtractSize(*this, ModelSkeleton::getMemorySize(getBoneCount()));
            delete pose;
        } else {
            traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_LOST_SKELETON_RECYCLE,
                      {"=======================m_pPrecomputedSkeletons11111 error"});
        }
        stolvar::closeHandle(handle);
        handle = 0;
    }
    m_numCachedFrames = 0;
    std::fill(std::begin(m_cachedFrames), std::end(m_cachedFrames), -1);
    ModelCodecMzBuffers::reportSize(*this);
    // Instances hold the skinned buffers and posed skeletons just released.
    notifyDeviceLost();
}

void ModelCodecMzBuffers::destroyFrameCaches(ModelCodecMz& model)
{
    for (int frame = 0; frame < ModelCodecMz::MAX_CACHE_FRAME; ++frame) {
        if (model.m_pSkinnedVBs[frame]) {
            model.m_pSkinnedVBs[frame]->release();
            model.m_pSkinnedVBs[frame] = nullptr;
        }
        stolvar::Handle& handle = model.m_pPrecomputedSkeletons[frame];
        if (!handle) continue;
        if (auto* pose = static_cast<ModelSkeleton*>(stolvar::getHandleData(handle))) {
            delete pose;
        } else {
            traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_LOST_SKELETON_DESTROY,
                      {"=======================m_pPrecomputedSkeletons22222 error"});
        }
        stolvar::closeHandle(handle);
        handle = 0;
    }
    std::fill(std::begin(model.m_cachedFrames), std::end(model.m_cachedFrames), -1);
    model.m_numCachedFrames = 0;
}

void ModelCodecMz::releaseDeviceObjects()
{
    // An observer told of the loss may give back the last reference; the
    // model goes once this step is over.
    KeepAlive alive(*this);
    // Until the reset the model hands out none of its buffers: nothing drawn
    // or picked meanwhile reaches a lost one.
    m_buffersLost = true;
    ModelCodecMzBuffers::Codes codes;
    const bool haveCodes = ModelCodecMzBuffers::modelCodes(*this, codes);
    const bool single = haveCodes && codes.singleStream;

#ifndef MORVANE_OLDER_BUILD
    // Skinned buffers exist only on a ready model; before that the vertex
    // count may still be the decode's, so no size is computed from it.
    const std::uint32_t bytes = getLoadState() == MODEL_STATE_READY ? m_numVertices * (single ? 44u : 12u) : 0u;
    for (int frame = 0; frame < MAX_CACHE_FRAME; ++frame) {
        if (!m_pSkinnedVBs[frame]) continue;
        ModelCodecMzBuffers::subtractSize(*this, bytes);
        m_pSkinnedVBs[frame]->release();
        m_pSkinnedVBs[frame] = nullptr;
    }
    // Every slot goes with its buffer, as on recycling: no slot may hand a
    // released buffer to the next frame.
    std::fill(std::begin(m_cachedFrames), std::end(m_cachedFrames), -1);
    m_numCachedFrames = 0;
    if (m_pVBTexcoord) m_pVBTexcoord->onDeviceLost();
    if (m_pVBPosition) m_pVBPosition->onDeviceLost();
    if (m_pIB) m_pIB->onDeviceLost();
    // Kept like the static buffers (it is blended whole on every use, so the
    // reset need not refill it).
    if (m_pFallbackVB) m_pFallbackVB->onDeviceLost();
    if (m_pRealTimeVB) {
        ModelCodecMzBuffers::subtractSize(*this, bytes);
        m_pRealTimeVB->release();
        m_pRealTimeVB = nullptr;
    }
    if (m_pBlendVB) m_pBlendVB->onDeviceLost();
    notifyDeviceLost();
    ModelCodecMzBuffers::reportSize(*this);
#else
    if (!single) {
        for (int frame = 0; frame < MAX_CACHE_FRAME; ++frame) {
            if (!m_pSkinnedVBs[frame]) continue;
            m_pSkinnedVBs[frame]->release();
            m_pSkinnedVBs[frame] = nullptr;
        }
        std::fill(std::begin(m_cachedFrames), std::end(m_cachedFrames), -1);
        m_numCachedFrames = 0;
        IVertexBuffer** vertexBuffers[] = {&m_pFallbackVB, &m_pVBTexcoord, &m_pVBPosition, &m_pRealTimeVB};
        for (IVertexBuffer** vb : vertexBuffers) {
            if (*vb) (*vb)->release();
            *vb = nullptr;
        }
        if (m_pIB) m_pIB->release();
        m_pIB = nullptr;
        if (m_pBlendVB) m_pBlendVB->release();
        m_pBlendVB = nullptr;
        m_unfilledBuffers = 0;
    }
    notifyDeviceLost();
#endif
}

void ModelCodecMz::restoreDeviceObjects()
{
    m_buffersLost = false;
    // Before the model is ready its buffers are finishLoad's to build, and
    // the vertices may still be the decode's.
    if (getLoadState() != MODEL_STATE_READY) return;
    ModelCodecMzBuffers::Codes codes;
    if (!ModelCodecMzBuffers::currentCodes(codes)) return;
    // The stream mode the client set since the buffers were made takes
    // effect here: what was made for the other mode goes, and is made anew
    // below (skinned buffers on demand).
    bool dropped = false;
    if (codes.singleStream != m_buffersSingleStream) {
        dropped = ModelCodecMzBuffers::dropStreamBuffers(*this);
        m_buffersSingleStream = codes.singleStream;
    }
    // Buffers that still fit are reset and refilled in place (in both
    // builds): whoever holds one still holds a live buffer. Only a buffer
    // the loss let go, or one that no longer fits, is made anew.
    ModelCodecMzBuffers::buildTexcoordBuffer(*this, codes);
    ModelCodecMzBuffers::buildPositionBuffer(*this, codes);
    ModelCodecMzBuffers::buildIndexBuffer(*this, codes);
    // Blended whole on its next use: reset, or let go to be made anew.
    keepFitting(m_pFallbackVB, ModelCodecMzBuffers::skinnedVertexSize(codes), m_numVertices);
    if (m_pBlendVB) {
        const bool kept = !codes.singleStream && keepFitting(m_pBlendVB, 32u, m_numVertices);
        if (!kept && m_pBlendVB) {
            m_pBlendVB->release();
            m_pBlendVB = nullptr;
        }
        ModelCodecMzBuffers::recordFill(*this, ModelCodecMzBuffers::FILLED_BLEND,
                                        !kept || ModelCodecMzBuffers::fillBlendBuffer(*this, codes));
    }
    // Instances still hold what went with the old mode (their skinned
    // buffers above all): they let it go as on a loss. Last: an observer may
    // give back the model's last reference.
    if (dropped) notifyDeviceLost();
}

}  // namespace qel

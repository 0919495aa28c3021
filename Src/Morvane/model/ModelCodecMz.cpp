#include "model/ModelCodecMz.h"

#include "core/NameCompare.h"
#include "core/Trace.h"
#include "model/AsynFbCacheManager.h"
#include "model/ModelManager.h"
#include "model/ModelCodecMzBuffers.h"
#include "model/ModelSkeleton.h"

#include <morvane/IIndexBuffer.h>
#include <morvane/IModelObserver.h>
#include <morvane/IVertexBuffer.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <algorithm>
#include <unordered_set>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";
const int TRACE_LINE_DUPLICATE_OBSERVER = 612;

std::uint64_t nextModelSerial()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Orphans that clients still hold. Listed so that one whose references are
// never given back is still reachable, not lost, until the process ends.
std::unordered_set<ModelCodecMz*>& heldOrphans()
{
    static auto* held = new std::unordered_set<ModelCodecMz*>;
    return *held;
}

}  // namespace

ModelCodecMz::ModelCodecMz(const std::string& fileName, ModelManager* manager)
    : m_fileName(fileName),
      m_loadState(MODEL_STATE_NEW),
      m_bInfoLoaded(0),
      m_bFbMode(0),
      m_version(0),
      m_pVBTexcoord(nullptr),
      m_pVBPosition(nullptr),
      m_pIB(nullptr),
      m_numVertices(0),
      m_pRealTimeSkeleton(nullptr),
      m_pRealTimeVB(nullptr),
      m_numCachedFrames(0),
      m_pFallbackVB(nullptr),
      m_memorySize(0),
      m_bSkinned(0),
      m_bVertexColor(0),
      m_pModelManager(manager),
      m_pBlendVB(nullptr),
      m_bHardwareSkinned(0),
      m_faceDataSize(0),
      m_modelSerial(nextModelSerial())
{
    std::fill(std::begin(m_pPrecomputedSkeletons), std::end(m_pPrecomputedSkeletons), stolvar::Handle(0));
    std::fill(std::begin(m_pSkinnedVBs), std::end(m_pSkinnedVBs), nullptr);
    std::fill(std::begin(m_cachedFrames), std::end(m_cachedFrames), -1);
    std::fill(std::begin(m_frameUseCounts), std::end(m_frameUseCounts), 0u);
    if (m_pModelManager) {
        m_pModelManager->registerModel(this);
        m_buffersLost = m_pModelManager->isDeviceLost();
    }
}

ModelCodecMz::~ModelCodecMz()
{
    // Normally done by onDiscard already; a no-op then.
    if (m_pModelManager) m_pModelManager->unregisterModel(this);

    m_faceData.reset();
    m_faceDataSize = 0;

    // Every cached skinned buffer and posed skeleton; resets the slot table.
    ModelCodecMzBuffers::destroyFrameCaches(*this);

    for (ParticleEmitterData* p : m_particleEmitters) delete p;
    m_particleEmitters.clear();
    for (RibbonEmitterData* r : m_ribbonEmitters) delete r;
    m_ribbonEmitters.clear();
    for (BoneData* bone : m_bones) delete bone;
    m_bones.clear();
    for (Animation* animation : m_animations) delete animation;
    m_animations.clear();
    m_animationMap.clear();
    releaseBuffers();
    m_vertices.reset();
    // The shared skinning effect belongs to all models; the observers to
    // whoever added them.
}

void ModelCodecMz::releaseBuffers()
{
    if (m_pVBTexcoord) m_pVBTexcoord->release();
    if (m_pVBPosition) m_pVBPosition->release();
    if (m_pRealTimeVB) m_pRealTimeVB->release();
    m_pVBTexcoord = m_pVBPosition = m_pRealTimeVB = nullptr;
    delete m_pRealTimeSkeleton;
    m_pRealTimeSkeleton = nullptr;
    if (m_pIB) m_pIB->release();
    m_pIB = nullptr;
    if (m_pFallbackVB) m_pFallbackVB->release();
    m_pFallbackVB = nullptr;
    if (m_pBlendVB) m_pBlendVB->release();
    m_pBlendVB = nullptr;
}

void ModelCodecMz::orphan()
{
    if (m_orphaned) return;
    m_orphaned = true;
    // No decode runs any more (the manager cancelled its requests first), so
    // the state is the render thread's alone.
    if (getLoadState() != MODEL_STATE_NEW) setLoadState(MODEL_STATE_FAILED);
    ModelCodecMzBuffers::destroyFrameCaches(*this);
    releaseBuffers();
    m_decodeStaging.reset();
    m_pModelManager = nullptr;
    heldOrphans().insert(this);
}

void ModelCodecMz::holdAsOrphan(std::uint32_t references)
{
    m_orphanReferences = references;
    if (references == 0) releaseOrphanReference();
}

void ModelCodecMz::releaseOrphanReference()
{
    if (!m_orphaned) return;
    if (m_orphanReferences > 1) {
        --m_orphanReferences;
        return;
    }
    m_orphanReferences = 0;
    // Its observers are being told something (one of them released the
    // engine, then gave the reference back): it goes once they all have been.
    if (m_keepAlive > 0) {
        m_discardPending = true;
        return;
    }
    heldOrphans().erase(this);
    delete this;
}

void ModelCodecMz::onDiscard()
{
    // The cache lets an orphan go when its manager takes it out; from then
    // on the orphan's life is the references its clients give back. The last
    // one may have come back while the orphan's observers were being told.
    if (m_orphaned) {
        if (m_discardPending && m_keepAlive == 0 && m_orphanReferences == 0) {
            heldOrphans().erase(this);
            delete this;
        }
        return;
    }
    if (m_keepAlive > 0) {
        m_discardPending = true;
        return;
    }
    if (ModelManager* manager = m_pModelManager) {
        if (getLoadState() == MODEL_STATE_REQUESTED) {
            if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager())
                io->cancelRequest(m_fileName.c_str(), static_cast<stolvar::IAsynStreamSink*>(manager));
            setLoadState(MODEL_STATE_NEW);
        }
        // Waits for a decode in progress on the loader thread; only then may
        // the object start coming apart.
        manager->unregisterModel(this);
        m_pModelManager = nullptr;
    } else if (getLoadState() == MODEL_STATE_REQUESTED) {
        // The manager went first and cancelled every request it had made.
        setLoadState(MODEL_STATE_NEW);
    }
    delete this;
}

bool ModelCodecMz::requestLoad(std::uint8_t flag, std::int32_t a, std::int32_t b)
{
    if (getLoadState() >= MODEL_STATE_REQUESTED) return true;
    // The engine that made the model has gone; a later engine's manager is
    // not asked.
    if (m_orphaned) {
        setLoadState(MODEL_STATE_FAILED);
        return false;
    }
    // Set before the request goes out: the decode may start on the loader
    // thread before loadModel returns.
    setLoadState(MODEL_STATE_REQUESTED);
    ModelManager* manager = ModelManager::getInstance();
    if (!manager || !manager->loadModel(this, flag, a, b)) {
        setLoadState(MODEL_STATE_FAILED);
        return false;
    }
    return true;
}

Animation* ModelCodecMz::getAnimation(std::uint32_t index)
{
    return index < m_animations.size() ? m_animations[index] : nullptr;
}

Animation* ModelCodecMz::getAnimation(const std::string& name)
{
    auto it = m_animationMap.find(name);
    return it != m_animationMap.end() ? it->second : nullptr;
}

BoneData* ModelCodecMz::getBoneData(std::uint32_t index)
{
    return index < m_bones.size() ? m_bones[index] : nullptr;
}

ISubModel* ModelCodecMz::getSubModel(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_subModels.size()) return nullptr;
    return &m_subModels[static_cast<std::size_t>(index)];
}

ISubModel* ModelCodecMz::getSubModel(const char* name)
{
    if (!name) return nullptr;
    for (SubModel& subModel : m_subModels)
        if (equalsNameNoCase(subModel.getName(), name)) return &subModel;
    return nullptr;
}

std::uint32_t ModelCodecMz::getNumFaces()
{
    return m_pIB ? m_pIB->getIndexCount() / 3 : 0;
}

ParticleEmitterData* ModelCodecMz::getParticleEmitter(std::uint32_t index)
{
    return index < m_particleEmitters.size() ? m_particleEmitters[index] : nullptr;
}

RibbonEmitterData* ModelCodecMz::getRibbonEmitter(std::uint32_t index)
{
    return index < m_ribbonEmitters.size() ? m_ribbonEmitters[index] : nullptr;
}

bool ModelCodecMz::hasObserver(IModelObserver* observer) const
{
#ifndef MORVANE_OLDER_BUILD
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [observer](const ObserverEntry& e) { return e.observer == observer; });
#else
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
#endif
}

std::vector<IModelObserver*> ModelCodecMz::snapshotObservers() const
{
    std::vector<IModelObserver*> observers;
    observers.reserve(m_observers.size());
#ifndef MORVANE_OLDER_BUILD
    for (const ObserverEntry& e : m_observers) observers.push_back(e.observer);
#else
    for (IModelObserver* o : m_observers) observers.push_back(o);
#endif
    return observers;
}

#ifndef MORVANE_OLDER_BUILD
void ModelCodecMz::addObserver(IModelObserver* observer, const char* tag)
{
    if (hasObserver(observer)) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_DUPLICATE_OBSERVER, {"Mz对象多次添加同一个观察者对象"});
        return;
    }
    m_observers.push_back(ObserverEntry{observer, tag ? tag : ""});
}

void ModelCodecMz::removeObserver(IModelObserver* observer)
{
    m_observers.remove_if([observer](const ObserverEntry& e) { return e.observer == observer; });
}
#else
void ModelCodecMz::addObserver(IModelObserver* observer)
{
    if (hasObserver(observer)) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_DUPLICATE_OBSERVER, {"Mz对象多次添加同一个观察者对象"});
        return;
    }
    m_observers.push_back(observer);
}

void ModelCodecMz::removeObserver(IModelObserver* observer)
{
    m_observers.remove(observer);
}
#endif

void ModelCodecMz::notifyLoaded(bool ok)
{
    // An observer may remove itself (or another) while being told; one
    // removed before its turn is not told. One that gives back the last
    // reference only ends the model after the loop (and after the caller's
    // step, if it holds a guard too).
    // One that releases the engine makes the model an orphan, which tells
    // nobody anything more.
    KeepAlive alive(*this);
    for (IModelObserver* observer : snapshotObservers()) {
        if (m_orphaned) break;
        if (hasObserver(observer)) observer->onLoaded(ok);
    }
}

void ModelCodecMz::notifyDeviceLost()
{
    KeepAlive alive(*this);
    for (IModelObserver* observer : snapshotObservers()) {
        if (m_orphaned) break;
        if (hasObserver(observer)) observer->onDeviceLost();
    }
}

bool ModelCodecMz::requestAnimation(const std::string& name)
{
    auto it = m_animationMap.find(name);
    Animation* animation = it != m_animationMap.end() ? it->second : nullptr;
    if (animation && animation->loaded) return true;
    if (!m_bFbMode) {
        if (animation) animation->loaded = 1;
        return true;
    }
    if (stolvar::getPerfOption() & stolvar::PERF_ASYNC_FB) {
#ifdef MORVANE_OLDER_BUILD
        if (m_requestedFbAnimations.insert(name).second) requestFbAnimation(name);
#else
        requestFbAnimation(name);
#endif
    }
    return true;
}

void ModelCodecMz::requestFbAnimation(const std::string& animationName)
{
    // A later engine's Fb cache would deliver to that engine's model.
    if (m_orphaned) return;
    if (AsynFbCacheManager* cache = AsynFbCacheManager::getInstance())
        cache->request(m_fileName, animationName, m_modelSerial);
}

#ifndef MORVANE_OLDER_BUILD
void ModelCodecMz::setIsBigTexture(bool on)
{
    for (SubModel& subModel : m_subModels) subModel.setIsBigTexture(on);
    for (Material& material : m_materials) material.setIsBigTexture(on);
}
#endif

}  // namespace qel

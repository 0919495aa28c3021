#include "model/MzModelReader.h"

#include "core/Trace.h"
#include "model/ModelCodecMz.h"
#include "model/ModelVertex.h"
#include "model/MzDecodeStaging.h"
#include "model/MzReader.h"

#include <morvane/Color4.h>
#include <morvane/IMorvane.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/PathName.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/DataChunk.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";

// Line numbers of the trace sites.
const int LINE_MATERIAL_COUNT = 1288;
const int LINE_ANIMATION_COUNT = 1431;
const int LINE_ANIMATION_NAME = 1452;
const int LINE_BONE_COUNT = 1497;
const int LINE_BONE_NAME = 1513;
const int LINE_INFO_ANIMATION_NAME = 1903;
const int LINE_INFO_BONE_NAME = 1941;
const int LINE_BAD_SUBMODEL = 2016;
const int LINE_BAD_BONE_PARENT = 2034;
const int LINE_BAD_VERTEX_BONE = 2051;

const std::uint32_t TAG_MVER = 0x4d564552;
const std::uint32_t TAG_MSUB = 0x4d535542;
const std::uint32_t TAG_MVTX = 0x4d565458;
const std::uint32_t TAG_MFAC = 0x4d464143;
const std::uint32_t TAG_MMTX = 0x4d4d5458;
const std::uint32_t TAG_MANM = 0x4d414e4d;
const std::uint32_t TAG_MBON = 0x4d424f4e;

const std::uint32_t PERF_INFO_PASS = 0x80;

const std::size_t MAX_ANIMATION_NAME = 63;
const std::size_t MAX_BONE_NAME = 80;

// Pre-v20 sub-model records, and the head of later ones.
const std::uint32_t SUBMODEL_RECORD_OLD = 268;
const std::uint32_t SUBMODEL_HEAD = 12;
const std::uint32_t SUBMODEL_NAME_OLD = 257;

// Hardware skinning: palette slots of the skinning effect; the last one
// stands for "no bone".
const std::uint8_t PALETTE_NO_BONE = 60;
const float PALETTE_MIN_WEIGHT = 0.0001f;

// posing reads a parent link as a 16-bit signed index.
const std::uint32_t MAX_PARENT_INDEX = 0x7fff;

const RenderSystemParams* renderSystemParams()
{
    IMorvane* engine = getMorvane();
    return engine ? engine->getRenderSystemParams() : nullptr;
}

// Walks the chunks of a stream, handing each non-empty chunk to visit as a
// bounded reader over exactly its bytes. visit returns false to stop.
//
// A memory stream (what the I/O request manager hands over) is walked with
// the data skipped and each chunk read where it lies, so the file is never
// copied; any other stream gets its chunks copied out by the walker.
template <class Visit>
void walkChunks(stolvar::Stream* stream, Visit visit)
{
    stolvar::MemoryStream* memory = dynamic_cast<stolvar::MemoryStream*>(stream);
    const bool inPlace = memory && memory->getBuffer();
    stolvar::DataChunk walker;
    for (stolvar::DataChunk::Chunk* chunk = walker.beginChunk(stream, inPlace); chunk;
         chunk = walker.nextChunk(stream, inPlace)) {
        if (chunk->size == 0) continue;
        const std::uint8_t* data = chunk->data;
        if (inPlace) {
            // The walker has just stepped over the data.
            const stolvar::u32 end = memory->getPosition();
            if (end < chunk->size || end > memory->getLength()) return;
            data = memory->getBuffer() + (end - chunk->size);
        }
        if (!data) continue;
        stolvar::MemoryStream bytes(static_cast<const void*>(data), chunk->size);
        MzReader reader(bytes);
        if (!visit(chunk->tag, reader)) return;
    }
}

// The draw ranges of a sub-model. A vertex count of 0 gives an empty range
// (last vertex below the first) rather than wrapping to 65535; false when the
// last vertex does not fit the 16-bit range.
bool setRanges(SubModel& subModel, std::uint32_t firstVertex, std::uint32_t vertexCount, std::uint16_t firstIndex,
               std::uint16_t indexCount)
{
    subModel.setIndexRange(firstIndex, indexCount);
    if (vertexCount == 0) {
        const std::uint16_t start = static_cast<std::uint16_t>(firstVertex ? firstVertex : 1);
        subModel.setVertexRange(start, static_cast<std::uint16_t>(start - 1));
        return true;
    }
    const std::uint32_t last = firstVertex + vertexCount - 1;
    subModel.setVertexRange(static_cast<std::uint16_t>(firstVertex), static_cast<std::uint16_t>(last));
    return last <= 0xffff;
}

// The highest low-16-bit value among count indices of Stride bytes from
// index first.
template <std::uint32_t Stride>
std::uint32_t highestIndex(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count)
{
    const std::uint8_t* p = faces + static_cast<std::size_t>(first) * Stride;
    std::uint32_t highest = 0;
    for (std::uint32_t i = 0; i < count; ++i, p += Stride) {
        const std::uint32_t index = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
        highest = index > highest ? index : highest;
    }
    return highest;
}

// A stored colour channel; an infinite or NaN one packs as 0.
float colorChannel(const std::uint8_t* p)
{
    const float c = MzReader::loadF32(p);
    return std::isfinite(c) ? c : 0.0f;
}

void setBoneName(BoneData& bone, const std::string& name)
{
    std::memset(bone.name, 0, sizeof bone.name);
    std::memcpy(bone.name, name.data(), std::min(name.size(), MAX_BONE_NAME));
}

bool sameBoneName(const BoneData& bone, const std::string& name)
{
    return name.size() <= MAX_BONE_NAME && std::strlen(bone.name) == name.size() &&
           std::memcmp(bone.name, name.data(), name.size()) == 0;
}

}  // namespace

MzModelReader::MzModelReader(ModelCodecMz& model)
    : m_model(model), m_version(0), m_badSubModel(false), m_weightedBones(0)
{
}

std::string MzModelReader::texturePath(const std::string& modelFile, const std::string& textureName)
{
    PathName path(modelFile, true);
    const std::string dir = path.getParentDir();
    return dir.empty() ? textureName : dir + "\\" + textureName;
}

std::string MzModelReader::alphaTexturePath(const std::string& path)
{
    const std::string ext = PathName(path, true).getExtension();
    if (ext.empty()) return std::string();
    std::string alpha = path;
    replaceAll(alpha, "." + ext, "_a." + ext);
    return alpha;
}

void MzModelReader::error(int line, const char* text, const std::string& detail)
{
    traceLine(TRACE_ERROR, TRACE_FILE, line, {text, detail});
}

bool MzModelReader::fail()
{
    m_model.m_decodeStaging.reset();
    m_model.setLoadState(MODEL_STATE_FAILED);
    return false;
}

void MzModelReader::assignMaterials(std::vector<SubModel>& subModels, const std::vector<Material>& materials,
                                    const std::vector<SubModelTracks>& tracks)
{
    for (SubModel& subModel : subModels) {
        const std::uint32_t index = subModel.getMaterialIndex();
        if (index >= materials.size()) continue;
        subModel.setMaterial(materials[index]);
        subModel.tracks() = index < tracks.size() ? tracks[index] : SubModelTracks();
    }
}

// ---------------------------------------------------------------------------
// Information pass

bool MzModelReader::loadInfo(stolvar::Stream* info)
{
    if (m_model.getLoadState() > MODEL_STATE_NEW) return true;
    if (!info || !(stolvar::getPerfOption() & PERF_INFO_PASS)) return false;
    // A second pass would only append the same records again.
    if (m_model.m_bInfoLoaded) return true;

    const std::size_t subModels = m_model.m_subModels.size();
    const std::size_t materials = m_model.m_materials.size();
    const std::size_t animations = m_model.m_animations.size();
    const std::size_t bones = m_model.m_bones.size();
    const std::uint8_t skinned = m_model.m_bSkinned;
    const std::uint8_t fbMode = m_model.m_bFbMode;

    bool ok = true;
    walkChunks(info, [&](std::uint32_t tag, MzReader& r) {
        switch (tag) {
        case TAG_MSUB: ok = infoSubModels(r); break;
        case TAG_MMTX: ok = infoMaterials(r); break;
        case TAG_MANM: ok = infoAnimations(r); break;
        case TAG_MBON: ok = infoBones(r); break;
        default: break;
        }
        return ok;
    });
    // Instances build their skeleton from these bones at once.
    if (ok) ok = checkBones();

    if (!ok) {
        // Take back what this pass appended: a later decode must find the
        // model as if the pass had never run.
        m_model.m_subModels.resize(subModels);
        m_model.m_materials.resize(materials);
        for (std::size_t i = animations; i < m_model.m_animations.size(); ++i) {
            Animation* animation = m_model.m_animations[i];
            auto it = m_model.m_animationMap.find(animation->name);
            if (it != m_model.m_animationMap.end() && it->second == animation) m_model.m_animationMap.erase(it);
            delete animation;
        }
        m_model.m_animations.resize(animations);
        for (std::size_t i = bones; i < m_model.m_bones.size(); ++i) delete m_model.m_bones[i];
        m_model.m_bones.resize(bones);
        m_model.m_bSkinned = skinned;
        m_model.m_bFbMode = fbMode;
        return false;
    }
    m_model.m_bInfoLoaded = 1;
    return true;
}

bool MzModelReader::infoSubModels(MzReader& r)
{
    const std::uint32_t count = r.u32();
    m_model.m_subModels.reserve(m_model.m_subModels.size() + r.boundedCount(count, 12));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        const std::uint16_t material = r.u16();
        const std::uint16_t firstVertex = r.u16();
        const std::uint16_t vertexCount = r.u16();
        const std::uint16_t firstIndex = r.u16();
        const std::uint16_t indexCount = r.u16();
        const std::uint8_t skinned = r.u8();
        std::string name;
        if (!r.name(name)) break;
        SubModel subModel;
        subModel.setMaterialIndex(material);
        if (!setRanges(subModel, firstVertex, vertexCount, firstIndex, indexCount)) {
            error(LINE_BAD_SUBMODEL, "mz info error, reason: sub-model out of range, ", m_model.m_fileName);
            return false;
        }
        subModel.setSkinned(skinned != 0);
        subModel.setName(name);
        if (skinned) m_model.m_bSkinned = 1;
        m_model.m_subModels.push_back(subModel);
    }
    return true;
}

bool MzModelReader::infoMaterials(MzReader& r)
{
#ifndef MORVANE_OLDER_BUILD
    const RenderSystemParams* params = renderSystemParams();
    const bool probe = !(params && params->skipAlphaTextureProbe);
#endif
    const std::uint32_t count = r.u32();
    m_model.m_materials.reserve(m_model.m_materials.size() + r.boundedCount(count, 5));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        Material material;
        std::string name;
        if (!r.name(name)) break;
        material.setName(name);
        const std::uint32_t layers = r.u32();
        for (std::uint32_t j = 0; j < layers && !r.exhausted(); ++j) {
            std::string texture;
            if (!r.name(texture)) break;
            MaterialLayer layer;
            layer.setTextureName(texturePath(m_model.m_fileName, texture));
#ifndef MORVANE_OLDER_BUILD
            if (probe) {
                const std::string alpha = alphaTexturePath(layer.getTextureName());
                if (!alpha.empty() && stolvar::getFileSystem()->isExist(alpha.c_str()))
                    layer.setAlphaTextureName(alpha);
            }
#endif
            material.addLayer(layer);
        }
        if (r.exhausted()) break;
        m_model.m_materials.push_back(material);
    }
    for (SubModel& subModel : m_model.m_subModels)
        if (subModel.getMaterialIndex() < m_model.m_materials.size())
            subModel.setMaterial(m_model.m_materials[subModel.getMaterialIndex()]);
    return true;
}

bool MzModelReader::infoAnimations(MzReader& r)
{
    m_model.m_bFbMode = r.u8() != 0 ? 1 : 0;
    const std::uint32_t count = r.u32();
    return appendAnimations(r, count, LINE_INFO_ANIMATION_NAME, 0);
}

// Appends count animation records (name, start, end) with the given loaded
// flag; a record cut short by the chunk is not taken.
bool MzModelReader::appendAnimations(MzReader& r, std::uint32_t count, int nameLine, std::uint8_t loaded)
{
    MzDecodeStaging* staging = m_model.m_decodeStaging.get();
    if (staging)
        staging->animations.reserve(r.boundedCount(count, 9));
    else
        m_model.m_animations.reserve(m_model.m_animations.size() + r.boundedCount(count, 9));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        std::string name;
        if (!r.name(name)) break;
        if (name.size() > MAX_ANIMATION_NAME) {
            error(nameLine, "Animation name too long:", name);
            return false;
        }
        const std::uint32_t start = r.u32();
        const std::uint32_t end = r.u32();
        if (r.exhausted()) break;
        std::unique_ptr<Animation> animation(new Animation);
        animation->timeStart = start;
        animation->timeEnd = end;
        animation->name = name;
        animation->loaded = loaded;
        if (staging) {
            staging->animations.push_back(std::move(animation));
        } else {
            m_model.m_animationMap.emplace(name, animation.get());
            m_model.m_animations.push_back(animation.release());
        }
    }
    return true;
}

bool MzModelReader::infoBones(MzReader& r)
{
    const std::uint32_t count = r.u32();
    m_model.m_bones.reserve(m_model.m_bones.size() + r.boundedCount(count, 9));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        const std::uint32_t objectId = r.u32();
        std::string name;
        if (!r.name(name)) break;
        if (name.size() > MAX_BONE_NAME) {
            error(LINE_INFO_BONE_NAME, "Bone name too long:", name);
            return false;
        }
        const std::uint32_t parentId = r.u32();
        if (r.exhausted()) break;
        BoneData* bone = new BoneData;
        setBoneName(*bone, name);
        bone->objectId = static_cast<std::int32_t>(objectId);
        bone->parentId = static_cast<std::int32_t>(parentId);
        bone->translation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->rotation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->scaling.interpolation = KEY_INTERPOLATION_LINEAR;
        m_model.m_bones.push_back(bone);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Decode

bool MzModelReader::decode(stolvar::Stream* stream)
{
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("ModelCodecMz::decode");
#endif
    if (!stream) return fail();
    m_model.setLoadState(MODEL_STATE_DECODING);
    // Records the information pass built may already be in the render
    // thread's hands: what the decode has for them waits for the completion.
    if (m_model.m_bInfoLoaded)
        m_model.m_decodeStaging.reset(new MzDecodeStaging);
    else
        m_model.m_decodeStaging.reset();

    bool ok = true;
    walkChunks(stream, [&](std::uint32_t tag, MzReader& r) {
        switch (tag) {
        case TAG_MVER: ok = readVersion(r); break;
        case TAG_MSUB: readSubModels(r); break;
        case TAG_MVTX: readVertices(r); break;
        case TAG_MFAC: readFaces(r); break;
        case TAG_MMTX: ok = readMaterials(r); break;
        case TAG_MANM: ok = readAnimations(r); break;
        case TAG_MBON: ok = readBones(r); break;
        default: break;
        }
        return ok;
    });
    if (!ok) return fail();
    if (!checkSubModels() || !checkBones() || !checkVertexBones()) return fail();

    const RenderSystemParams* params = renderSystemParams();
    if (params && params->hardwareSkinning) remapBonePalettes();

    m_model.setLoadState(MODEL_STATE_DECODED);
    return true;
}

bool MzModelReader::readVersion(MzReader& r)
{
    m_version = r.u32();
    m_model.m_version = m_version;
    return m_version != 0;
}

void MzModelReader::readSubModels(MzReader& r)
{
    if (m_model.m_bInfoLoaded && !m_model.m_subModels.empty()) return;
    MzDecodeStaging* staging = m_model.m_decodeStaging.get();
    std::vector<SubModel>& subModels = staging ? staging->subModels : m_model.m_subModels;
    while (!r.exhausted()) {
        const std::uint32_t recordSize = m_version < 20 ? SUBMODEL_RECORD_OLD : SUBMODEL_HEAD;
        const std::uint8_t* head = r.remaining() >= recordSize ? r.take(recordSize) : nullptr;
        if (!head) break;
        MzReader fields(head, recordSize);
        const std::uint16_t material = fields.u16();
        const std::uint16_t firstVertex = fields.u16();
        const std::uint16_t vertexCount = fields.u16();
        const std::uint16_t firstIndex = fields.u16();
        const std::uint16_t indexCount = fields.u16();
        const std::uint8_t skinned = fields.u8();
        std::string name;
        if (m_version < 20) {
            // A name without its terminating zero is cut at the record's end.
            const char* text = reinterpret_cast<const char*>(head + 11);
            const void* nul = std::memchr(text, 0, SUBMODEL_NAME_OLD);
            name.assign(text, nul ? static_cast<const char*>(nul) - text : SUBMODEL_NAME_OLD);
        } else {
            const std::uint32_t length = head[11];
            if (r.remaining() < length) break;
            name.assign(reinterpret_cast<const char*>(r.take(length)), length);
        }
        SubModel subModel;
        subModel.setMaterialIndex(material);
        if (!setRanges(subModel, firstVertex, vertexCount, firstIndex, indexCount)) m_badSubModel = true;
        subModel.setSkinned(skinned != 0);
        subModel.setName(name);
        if (skinned) {
            if (staging)
                staging->skinned = true;
            else
                m_model.m_bSkinned = 1;
        }
        subModels.push_back(subModel);
    }
}

void MzModelReader::readVertices(MzReader& r)
{
    const std::uint8_t colorFlag = m_version >= 15 ? r.u8() : 0;
    const bool recordColor = m_version < 19 || colorFlag != 0;
    const std::uint32_t recordSize = recordColor ? 68 : 52;
    const std::uint32_t count = r.remaining() / recordSize;
    // Offsets of the fields within a record.
    const std::uint32_t colorAt = m_version < 19 ? 24 : 52;
    const std::uint32_t weightsAt = m_version < 19 ? 40 : 24;
    const std::uint32_t bonesAt = m_version < 19 ? 56 : 40;
    const std::uint32_t uvAt = m_version < 19 ? 60 : 44;

    m_model.m_vertices.reset(count ? new ModelVertex[count] : nullptr);
    m_model.m_numVertices = count;
    m_weightedBones = 0;
    ModelVertex* out = m_model.m_vertices.get();
    for (std::uint32_t i = 0; i < count; ++i, ++out) {
        const std::uint8_t* p = r.take(recordSize);
        for (int k = 0; k < 3; ++k) out->position[k] = MzReader::loadF32(p + 4 * k);
        for (int k = 0; k < 4; ++k) out->weights[k] = MzReader::loadF32(p + weightsAt + 4 * k);
        std::memcpy(out->bones, p + bonesAt, 4);
        for (int k = 0; k < 4; ++k)
            if (out->weights[k] > 0.0f && out->bones[k] >= m_weightedBones) m_weightedBones = out->bones[k] + 1u;
        out->color = 0;
        if (recordColor) {
            const Color4 color(colorChannel(p + colorAt), colorChannel(p + colorAt + 4),
                               colorChannel(p + colorAt + 8), colorChannel(p + colorAt + 12));
            out->color = color.getAsARGB();
        }
        out->uv[0] = MzReader::loadF32(p + uvAt);
        out->uv[1] = MzReader::loadF32(p + uvAt + 4);
    }
    if (count) ModelCodecMz::computeBounds(m_model.m_vertices.get(), count, m_model.m_aabb, m_model.m_boundingSphere);
    m_model.m_bVertexColor = colorFlag;
}

void MzModelReader::readFaces(MzReader& r)
{
    // Whole triangles only, so the index buffer never reads past the copy.
    const std::uint32_t triangleSize = m_version < 19 ? 12 : 6;
    const std::uint32_t bytes = r.remaining() / triangleSize * triangleSize;
    m_model.m_faceData.reset(bytes ? new std::uint8_t[bytes] : nullptr);
    if (bytes) std::memcpy(m_model.m_faceData.get(), r.take(bytes), bytes);
    m_model.m_faceDataSize = bytes;
}

bool MzModelReader::readMaterials(MzReader& r)
{
    const std::uint32_t count = r.u32();
    std::vector<Material>& materials = m_model.m_materials;
    const bool existing = m_model.m_bInfoLoaded || !materials.empty();
    if (existing && count != materials.size()) {
        error(LINE_MATERIAL_COUNT, "mz info error, reason: materials number do not match, ", m_model.m_fileName);
        return false;
    }

    std::vector<SubModelTracks> tracks;
    // A material record is at least its name length, four bytes of flags,
    // 64 unused bytes and the layer count.
    tracks.reserve(r.boundedCount(count, 71));
    if (!existing) materials.reserve(materials.size() + r.boundedCount(count, 71));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        std::unique_ptr<Material> fresh;
        Material* material = existing ? &materials[i] : (fresh.reset(new Material), fresh.get());
        std::string name;
        r.name(name);
        material->setName(name);

        r.u8();
        r.skip(64);
        r.u8();
        const std::uint8_t twoSided = r.u8();

        SubModelTracks t;
        std::uint8_t scrollU = 0, scrollV = 0, rotate = 0, resetRotation = 0, resetScroll = 0;
        float speedU = 1.0f, speedV = 1.0f;
        std::uint8_t noShadow = 0, unlit = 0, noDepthCheck = 0, noDepthWrite = 0, forceBlend = 0;
        std::uint16_t columns = 1, rows = 1, order = 0, interval = 30;
        if (m_version >= 4) {
            scrollU = r.u8();
            scrollV = r.u8();
        }
        if (m_version >= 29) {
            rotate = r.u8();
            resetRotation = r.u8();
            resetScroll = r.u8();
        }
        if (m_version >= 4) speedU = r.f32();
        t.scrollSpeedU.staticValue = speedU;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedU);
        if (m_version >= 4) speedV = r.f32();
        t.scrollSpeedV.staticValue = speedV;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedV);
        if (m_version >= 28) r.skip(2);
        t.rotationSpeed.staticValue = 1.0f;
        if (m_version >= 29) r.floatKeys(t.rotationSpeed);
        if (m_version >= 9) noShadow = r.u8();
        if (m_version >= 12) unlit = r.u8();
        if (m_version >= 14) {
            noDepthCheck = r.u8();
            noDepthWrite = r.u8();
        }
        if (m_version >= 27) forceBlend = r.u8();
        if (m_version >= 7) {
            t.alpha.staticValue = r.f32();
            r.floatKeys(t.alpha);
        }
        if (m_version >= 10) {
            t.color.staticValue = r.color3();
            r.colorKeys(t.color);
        }
        if (m_version >= 7) {
            columns = r.u16();
            rows = r.u16();
            order = r.u16();
        }
        t.tileMode.staticValue = order;
        if (m_version >= 26) r.u16Keys(t.tileMode);
        if (m_version >= 7) interval = r.u16();

        // A sprite sheet has at least one row and one column.
        const std::int16_t frameColumns = std::max<std::int16_t>(1, static_cast<std::int16_t>(columns));
        const std::int16_t frameRows = std::max<std::int16_t>(1, static_cast<std::int16_t>(rows));

        const std::uint32_t layers = r.u32();
        for (std::uint32_t j = 0; j < layers && !r.exhausted(); ++j) {
            std::string texture;
            r.name(texture);
            const std::uint8_t blendMode = r.u8();
            if (r.exhausted()) break;
            MaterialLayer* target = material->getLayer(static_cast<int>(j));
            // More layers than the information pass gave: read and dropped.
            if (!target && existing) continue;
            MaterialLayer added;
            MaterialLayer& layer = target ? *target : added;
            layer.setTwoSided(twoSided != 0);
            layer.setScrollU(scrollU != 0);
            layer.setScrollV(scrollV != 0);
            layer.setRotate(rotate != 0);
            layer.setResetRotation(resetRotation != 0);
            layer.setResetScroll(resetScroll != 0);
            layer.setNoShadow(noShadow != 0);
            layer.setUnlit(unlit != 0);
            layer.setNoDepthCheck(noDepthCheck != 0);
            layer.setNoDepthWrite(noDepthWrite != 0);
            layer.setForceBlend(forceBlend != 0);
            layer.setScrollSpeedU(speedU);
            layer.setScrollSpeedV(speedV);
            layer.setFrameColumns(frameColumns);
            layer.setFrameRows(frameRows);
            layer.setFrameOrder(static_cast<std::int16_t>(order));
            layer.setFrameInterval(static_cast<std::int16_t>(interval));
            layer.setTextureName(texturePath(m_model.m_fileName, texture));
            layer.setBlendMode(blendMode);
            if (!target) material->addLayer(added);
        }
        if (fresh) {
            if (r.exhausted()) break;
            materials.push_back(*fresh);
        }
        tracks.push_back(t);
    }

    if (MzDecodeStaging* staging = m_model.m_decodeStaging.get()) {
        staging->assignMaterials = true;
        staging->materialTracks = std::move(tracks);
    } else {
        assignMaterials(m_model.m_subModels, materials, tracks);
    }
    return true;
}

bool MzModelReader::readAnimations(MzReader& r)
{
    const std::uint32_t count = r.u32();
    if (!m_model.m_bInfoLoaded || m_model.m_animations.empty()) {
        if (count == 0) {
            if (MzDecodeStaging* staging = m_model.m_decodeStaging.get())
                staging->fbMode = true;
            else
                m_model.m_bFbMode = 1;
        }
        if (!appendAnimations(r, count, LINE_ANIMATION_NAME, 1)) return false;
    } else if (!m_model.m_bFbMode) {
        if (count != m_model.m_animations.size()) {
            error(LINE_ANIMATION_COUNT, "mz info error, reason:animation number do not match, ", m_model.m_fileName);
            return false;
        }
        if (MzDecodeStaging* staging = m_model.m_decodeStaging.get())
            staging->markAnimationsLoaded = true;
        else
            for (Animation* animation : m_model.m_animations) animation->loaded = 1;
    }
    return true;
}

bool MzModelReader::readBones(MzReader& r)
{
    const std::uint32_t count = r.u32();
    std::vector<BoneData*>& bones = m_model.m_bones;
    const std::size_t existing = bones.size();
    if (existing && count != existing) {
        error(LINE_BONE_COUNT, "mz info error, reason: bone number do not match, ", m_model.m_fileName);
        return false;
    }
    MzDecodeStaging* staging = m_model.m_decodeStaging.get();
    // New bones of a model the render thread may be reading wait in the
    // staging; the model's own list is not even reallocated.
    std::vector<std::unique_ptr<BoneData>> stagedNone;
    std::vector<std::unique_ptr<BoneData>>& staged = staging ? staging->bones : stagedNone;
    if (staging)
        staged.reserve(existing ? 0 : r.boundedCount(count, 38));
    else
        bones.reserve(bones.size() + r.boundedCount(count, 38));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        const std::uint32_t objectId = r.u32();
        std::string name;
        if (!r.name(name)) break;
        if (name.size() > MAX_BONE_NAME) {
            error(LINE_BONE_NAME, "Bone name too long:", name);
            return false;
        }
        const std::uint32_t parentId = r.u32();
        Matrix4 initial = Matrix4::IDENTITY;
        Vector3 pivot;
        if (m_version >= 5) {
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 3; ++col) initial[row][col] = r.f32();
            pivot = Vector3(initial[3][0], initial[3][1], initial[3][2]);
        } else {
            pivot = r.vector3();
            initial[3][0] = pivot.x;
            initial[3][1] = pivot.y;
            initial[3][2] = pivot.z;
        }
        if (r.exhausted()) break;

        std::unique_ptr<BoneData> fresh;
        BoneData* bone = i < existing ? bones[i] : (fresh.reset(new BoneData), fresh.get());
        const std::int32_t id = static_cast<std::int32_t>(objectId);
        const std::int32_t parent = static_cast<std::int32_t>(parentId);
        if (fresh) {
            setBoneName(*bone, name);
            bone->objectId = id;
            bone->parentId = parent;
        } else if (!sameBoneName(*bone, name) || bone->objectId != id || bone->parentId != parent) {
            if (staging) {
                staging->boneIdentities.push_back(MzDecodeStaging::BoneIdentity{i, name, id, parent});
            } else {
                setBoneName(*bone, name);
                bone->objectId = id;
                bone->parentId = parent;
            }
        }
        bone->pivot = pivot;
        bone->initialMatrix = initial;
        bone->initialMatrixFlag = 0;
        bone->translation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->rotation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->scaling.interpolation = KEY_INTERPOLATION_LINEAR;
        r.keyListAsStored(bone->translation, 12, [](MzReader& v) { return v.vector3(); });
        r.keyListAsStored(bone->rotation, 16, [](MzReader& v) { return v.quaternion(); });
        r.keyListAsStored(bone->scaling, 12, [](MzReader& v) { return v.vector3(); });
        if (fresh) {
            if (staging)
                staged.push_back(std::move(fresh));
            else
                bones.push_back(fresh.release());
        }

        const std::uint8_t ribbon = r.u8();
        const std::uint8_t particle = r.u8();
        if (r.exhausted()) break;
        if (ribbon) readRibbon(r, id);
        if (particle) readParticle(r, id);
    }
    return true;
}

void MzModelReader::readRibbon(MzReader& r, std::int32_t boneId)
{
    std::unique_ptr<RibbonEmitterData> e(new RibbonEmitterData);
    e->visibility.staticValue = static_cast<float>(r.u8());
    e->heightAbove.staticValue = r.f32();
    e->heightBelow.staticValue = r.f32();
    e->edgesPerSecond = static_cast<float>(r.i16());
    e->lifespan = r.f32();
    e->gravity = r.f32();
    e->tileCount0 = std::max<std::int32_t>(1, r.i16());
    e->tileCount1 = std::max<std::int32_t>(1, r.i16());
    e->textureSlot.staticValue = r.i16();
    e->color.staticValue = r.color3();
    e->alpha.staticValue = r.f32();
    e->blendType = r.i16();
    std::string texture;
    r.name(texture);
    e->texturePath = texturePath(m_model.m_fileName, texture);
    r.byteAsFloatKeys(e->visibility);
    r.floatKeys(e->heightAbove);
    r.floatKeys(e->heightBelow);
    r.i16Keys(e->textureSlot);
    r.colorKeys(e->color);
    r.floatKeys(e->alpha);
    e->visibility.interpolation = KEY_INTERPOLATION_STEP;
    e->textureSlot.interpolation = KEY_INTERPOLATION_STEP;
    e->heightAbove.interpolation = KEY_INTERPOLATION_LINEAR;
    e->heightBelow.interpolation = KEY_INTERPOLATION_LINEAR;
    e->color.interpolation = KEY_INTERPOLATION_LINEAR;
    e->alpha.interpolation = KEY_INTERPOLATION_LINEAR;
    e->boneId = boneId;
    // A block cut by the end of the chunk is not an emitter.
    if (r.exhausted()) return;
    if (MzDecodeStaging* staging = m_model.m_decodeStaging.get())
        staging->ribbonEmitters.push_back(std::move(e));
    else
        m_model.m_ribbonEmitters.push_back(e.release());
}

void MzModelReader::readParticle(MzReader& r, std::int32_t boneId)
{
    const std::uint32_t v = m_version;
    std::unique_ptr<ParticleEmitterData> e(new ParticleEmitterData);
    e->visibility.staticValue = static_cast<float>(r.u8());
    e->speed.staticValue = r.f32();
    e->speedVariation.staticValue = r.f32();
    e->latitude.staticValue = r.f32();
    e->gravity.staticValue = r.f32();
    if (v >= 17) e->attraction.staticValue = r.f32();
    e->lifespan = r.f32();
    if (v >= 5) e->lifespanVariation = r.f32();
    e->emissionRate.staticValue = r.f32();
    if (v >= 17) e->emissionStart = r.i16();
    if (v >= 11) e->maxParticles = r.u16();
    if (v >= 13) e->atPivot = r.u8();
    if (v >= 18) e->follow = r.u8();
    if (v >= 23) e->alignedHead = r.u8();
    if (v >= 24) e->alignedHeadRotation = r.f32();
    if (v >= 25) {
        e->pathMode = r.u8();
        e->pathRadius = r.f32();
        e->pathRate = r.f32();
    }
    if (v >= 5) e->headAspect = r.f32();
    if (v >= 6) {
        e->spinMin = r.f32();
        e->spinMax = r.f32();
        e->spinStep = r.f32();
    }
    if (v >= 15) e->spinStepVariation = r.f32();
    e->boxX.staticValue = r.f32();
    e->boxZ.staticValue = r.f32();
    if (v >= 16) e->boxY.staticValue = r.f32();
    e->blendType = r.i16();
    e->tileColumns = std::max<std::int32_t>(1, r.i16());
    e->tileRows = std::max<std::int32_t>(1, r.i16());
    if (v >= 6) {
        e->tileMode = r.i16();
        e->tileInterval = r.i16();
    }
    e->spareScalar = r.f32();
    e->middleTime = r.f32();
    for (Color3& c : e->segmentColors) c = r.color3();
    for (float& a : e->segmentAlphas) a = r.f32();
    for (float& s : e->segmentSizes) s = r.f32();
    if (v >= 5)
        for (float& s : e->sizeVariations) s = r.f32();
    if (v >= 21) e->sharedVariation = r.u8();
    for (Vector3& interval : e->intervals) {
        const float x = r.i16();
        const float y = r.i16();
        const float z = r.i16();
        interval = Vector3(x, y, z);
    }
    e->head = r.u8();
    e->tail = r.u8();
    e->lightingOff = r.u8();
    e->fogOff = r.u8();
    if (v >= 22) e->spareFlag = r.u8();
    std::string texture;
    r.name(texture);
    e->texturePath = texturePath(m_model.m_fileName, texture);

    r.byteAsFloatKeys(e->visibility);
    r.floatKeys(e->speed);
    r.floatKeys(e->speedVariation);
    r.floatKeys(e->latitude);
    r.floatKeys(e->gravity);
    if (v >= 17) r.floatKeys(e->attraction);
    r.floatKeys(e->emissionRate);
    r.floatKeys(e->boxX);
    r.floatKeys(e->boxZ);
    if (v >= 16) r.floatKeys(e->boxY);
    e->visibility.interpolation = KEY_INTERPOLATION_STEP;
    for (KeyFrames<float>* track : {&e->speed, &e->speedVariation, &e->latitude, &e->gravity, &e->attraction,
                                    &e->emissionRate, &e->boxX, &e->boxZ, &e->boxY})
        track->interpolation = KEY_INTERPOLATION_LINEAR;
    e->boneId = boneId;
    if (r.exhausted()) return;
    if (MzDecodeStaging* staging = m_model.m_decodeStaging.get())
        staging->particleEmitters.push_back(std::move(e));
    else
        m_model.m_particleEmitters.push_back(e.release());
}

// ---------------------------------------------------------------------------
// Checks after the last chunk

std::vector<SubModel*> MzModelReader::decodedSubModels()
{
    std::vector<SubModel*> all;
    for (SubModel& subModel : m_model.m_subModels) all.push_back(&subModel);
    if (MzDecodeStaging* staging = m_model.m_decodeStaging.get())
        for (SubModel& subModel : staging->subModels) all.push_back(&subModel);
    return all;
}

bool MzModelReader::checkSubModels()
{
    const std::uint32_t vertices = m_model.m_numVertices;
    const std::uint32_t indexSize = m_version < 19 ? 4 : 2;
    const std::uint32_t indices = m_model.m_faceDataSize / (indexSize * 3) * 3;
    const std::uint8_t* faces = m_model.m_faceData.get();
    bool ok = !m_badSubModel;
    const std::vector<SubModel*> subModels = decodedSubModels();
    for (std::size_t s = 0; ok && s < subModels.size(); ++s) {
        SubModel& subModel = *subModels[s];
        const std::uint32_t first = subModel.getVertexStart();
        const std::uint32_t last = subModel.getVertexEnd();
        const std::uint32_t indexStart = subModel.getIndexStart();
        const std::uint32_t indexCount = subModel.getIndexCount();
        if (last < first) {
            // No vertices: nothing may be drawn from it.
            ok = indexCount == 0;
            continue;
        }
        if (last >= vertices || indexStart + indexCount > indices) {
            ok = false;
            break;
        }
        // Every index drawn must name a vertex of the model (the index buffer
        // keeps the low 16 bits of older 32-bit indices).
        const std::uint32_t highest = indexSize == 2 ? highestIndex<2>(faces, indexStart, indexCount)
                                                     : highestIndex<4>(faces, indexStart, indexCount);
        if (indexCount && highest >= vertices) ok = false;
    }
    if (!ok) error(LINE_BAD_SUBMODEL, "mz file error, reason: sub-model out of range, ", m_model.m_fileName);
    return ok;
}

bool MzModelReader::checkBones()
{
    std::vector<std::int32_t> parents;
    for (const BoneData* bone : m_model.m_bones) parents.push_back(bone->parentId);
    if (const MzDecodeStaging* staging = m_model.m_decodeStaging.get()) {
        for (const std::unique_ptr<BoneData>& bone : staging->bones) parents.push_back(bone->parentId);
        for (const MzDecodeStaging::BoneIdentity& identity : staging->boneIdentities)
            if (identity.bone < parents.size()) parents[identity.bone] = identity.parentId;
    }
    const std::size_t count = parents.size();

    bool ok = true;
    for (std::size_t i = 0; ok && i < count; ++i) {
        const std::int32_t parent = parents[i];
        if (parent == -1) continue;
        ok = parent >= 0 && static_cast<std::uint32_t>(parent) <= MAX_PARENT_INDEX &&
             static_cast<std::size_t>(parent) < count && static_cast<std::size_t>(parent) != i;
    }
    // Every chain of parents must end at a root: follow each chain once,
    // marking bones on the current chain (1) and bones known to end well (2).
    std::vector<std::uint8_t> mark(ok ? count : 0, 0);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; ok && i < count; ++i) {
        chain.clear();
        std::size_t b = i;
        while (mark[b] == 0) {
            mark[b] = 1;
            chain.push_back(b);
            if (parents[b] == -1) break;
            b = static_cast<std::size_t>(parents[b]);
        }
        if (mark[b] == 1 && parents[b] != -1) {
            ok = false;
            break;
        }
        for (std::size_t c : chain) mark[c] = 2;
    }
    if (!ok) {
        const bool info = m_model.getLoadState() == MODEL_STATE_NEW;
        error(LINE_BAD_BONE_PARENT,
              info ? "mz info error, reason: bad bone parent, " : "mz file error, reason: bad bone parent, ",
              m_model.m_fileName);
    }
    return ok;
}

bool MzModelReader::checkVertexBones()
{
    // readVertices noted the highest bone a weighted influence names.
    const MzDecodeStaging* staging = m_model.m_decodeStaging.get();
    const std::size_t bones = m_model.m_bones.size() + (staging ? staging->bones.size() : 0);
    if (m_weightedBones <= bones) return true;
    error(LINE_BAD_VERTEX_BONE, "mz file error, reason: vertex bone index out of range, ", m_model.m_fileName);
    return false;
}

void MzModelReader::remapBonePalettes()
{
    ModelVertex* vertices = m_model.m_vertices.get();
    MzDecodeStaging* staging = m_model.m_decodeStaging.get();
    const std::vector<SubModel*> subModels = decodedSubModels();
    if (staging) {
        // The sub-models themselves may be in the render thread's hands.
        staging->hasBonePalettes = true;
        staging->bonePalettes.assign(subModels.size(), {});
    }
    for (std::size_t s = 0; s < subModels.size(); ++s) {
        SubModel& subModel = *subModels[s];
        std::vector<std::int32_t>& palette = staging ? staging->bonePalettes[s] : subModel.getBonePalette();
        palette.clear();
        // This decode's own table: bone index -> palette index.
        std::int16_t slot[256];
        std::fill(std::begin(slot), std::end(slot), static_cast<std::int16_t>(-1));
        const std::uint32_t first = subModel.getVertexStart();
        const std::uint32_t last = subModel.getVertexEnd();
        if (last < first || !vertices) continue;
        for (std::uint32_t i = first; i <= last; ++i) {
            const ModelVertex& v = vertices[i];
            for (int k = 0; k < 4; ++k) {
                if (!(v.weights[k] > PALETTE_MIN_WEIGHT)) continue;
                const std::uint8_t bone = v.bones[k];
                if (slot[bone] < 0) {
                    slot[bone] = static_cast<std::int16_t>(palette.size());
                    palette.push_back(bone);
                }
            }
        }
        for (std::uint32_t i = first; i <= last; ++i) {
            ModelVertex& v = vertices[i];
            bool weighted = false;
            for (int k = 0; k < 4; ++k) {
                if (v.weights[k] > PALETTE_MIN_WEIGHT) {
                    weighted = true;
                    const std::int16_t s = slot[v.bones[k]];
                    v.bones[k] = s < 0 || s > PALETTE_NO_BONE ? PALETTE_NO_BONE : static_cast<std::uint8_t>(s);
                } else {
                    v.bones[k] = PALETTE_NO_BONE;
                }
            }
            // A vertex left with no bone at all keeps its bind pose through
            // slot 60, whatever its negligible weights add up to.
            const float sum = v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3];
            if (sum < PALETTE_MIN_WEIGHT || !weighted) v.weights[0] = 1.0f;
        }
    }
}

}  // namespace qel

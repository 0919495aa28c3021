/*
 * Merges one Fb file into a model. merge resets the per-file state and walks the file's chunks,
 * dispatching each one by tag. MVER sets m_version, which controls which MTRS keys are read. MANM
 * sets m_offset, the time-line shift that every later key read uses. MTRS and MBON read keys and
 * merge them into sub-model and bone tracks, adding their size to m_addedBytes. A handler that
 * returns false, or a bad_alloc or length_error, ends the walk and keeps what was already merged.
 */
#include "model/FbFileReader.h"

#include "core/NameCompare.h"
#include "core/Trace.h"
#include "model/ModelCodecMz.h"
#include "model/MzChunkWalk.h"
#include "model/MzReader.h"

#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/Material.h>
#include <stolvar/Profile.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelCodecMz";
const int LINE_UNKNOWN_ANIMATION = 2166;

const std::uint32_t TAG_MVER = 0x4d564552;
const std::uint32_t TAG_MANM = 0x4d414e4d;
const std::uint32_t TAG_MBON = 0x4d424f4e;
const std::uint32_t TAG_MTRS = 0x4d545253;

// Fb versions from which MTRS carries the colour keys, then the speed and
// tile-mode keys.
const std::uint32_t FB_VERSION_COLOR = 10;
const std::uint32_t FB_VERSION_SPEEDS = 26;

#ifndef MORVANE_OLDER_BUILD
// The sample is a scoped object, so it times the rest of the enclosing block; in older builds the
// macro expands to nothing.
#define QEL_PROFILE_SAMPLE(label) stolvar::ppSample profileSample_(label)
#else
#define QEL_PROFILE_SAMPLE(label) ((void)0)
#endif

}  // namespace

FbFileReader::FbFileReader(ModelCodecMz& model, MaterialKeys materialKeys)
    : m_model(model), m_materialKeys(materialKeys), m_version(0), m_offset(0), m_addedBytes(0)
{
}

std::uint32_t FbFileReader::animationOffset(std::uint32_t previousEnd)
{
    // Unsigned arithmetic up to the frame, like the posing snap, so the float
    // product stays well inside the u32 range.
    const std::uint32_t frames = previousEnd * 3u / 100u + 2u;
    // With previousEnd 1000, the frame count is 1000*3/100 + 2 = 32, and 32 * 33.333332 ≈ 1066.67,
    // which is truncated to 1066.
    const float offset = static_cast<float>(frames) * 33.333332f;
    return static_cast<std::uint32_t>(offset);
}

void FbFileReader::merge(stolvar::Stream* stream, const std::string& animationName, std::uint32_t* addedBytes)
{
    QEL_PROFILE_SAMPLE("ModelCodecMz::loadFeiBian");
    // The fields are reset so that a reader used for a second file starts again at version 0 and
    // offset 0.
    m_version = 0;
    m_offset = 0;
    m_addedBytes = 0;
    try {
        walkMzChunks(stream, [&](std::uint32_t tag, MzReader& r) {
            switch (tag) {
            case TAG_MVER: m_version = r.u32(); return true;
            case TAG_MANM: return readAnimation(r, animationName);
            case TAG_MTRS: readMaterialTracks(r); return true;
            case TAG_MBON: return readBoneTracks(r);
            default: return true;
            }
        });
    } catch (const std::bad_alloc&) {
        // What was merged before stays; the rest of the file is dropped.
    } catch (const std::length_error&) {
    }
    // Bytes are reported even when an exception cut the walk short, because the keys merged before
    // it stay in the model.
    if (addedBytes) *addedBytes += m_addedBytes;
}

bool FbFileReader::readAnimation(MzReader& r, const std::string& animationName)
{
    QEL_PROFILE_SAMPLE("MANM");
    // With the info pass loaded, MANM's span is not read: the animation must already exist, and
    // its timeStart becomes the offset. An unknown name keeps the offset as it was, and the walk
    // goes on.
    if (m_model.m_bInfoLoaded && !m_model.m_animations.empty()) {
        auto it = m_model.m_animationMap.find(animationName);
        if (it == m_model.m_animationMap.end()) {
            traceLine(TRACE_ERROR, TRACE_FILE, LINE_UNKNOWN_ANIMATION, {"mz info error(fb)"});
            return true;
        }
        it->second->loaded = 1;
        m_offset = it->second->timeStart;
        return true;
    }

    const std::uint32_t start = r.u32();
    const std::uint32_t end = r.u32();
    // A span cut short would place every later key at a guessed time.
    if (r.exhausted()) return false;
    // The first animation of a model starts at offset 0, and each later one is placed after the
    // current last animation's end.
    if (!m_model.m_animations.empty()) m_offset = animationOffset(m_model.m_animations.back()->timeEnd);
    std::unique_ptr<Animation> animation(new Animation(MzReader::keyTime(m_offset, start),
                                                       MzReader::keyTime(m_offset, end), false,
                                                       animationName.c_str(), true));
    // The name is the caller's, not the C string's: it may hold a NUL.
    animation->name = animationName;
    // The animation is pushed while unique_ptr still owns it, so a push_back that throws frees it;
    // after the push, the vector holds it.
    m_model.m_animations.push_back(animation.get());
    Animation* added = animation.release();
    // Of two animations with one name the first stays the one found.
    m_model.m_animationMap.insert(std::make_pair(animationName, added));
    return true;
}

template <class T>
void FbFileReader::mergeMaterialTrack(KeyFrames<T>& track, const KeyFrames<T>& added)
{
    // m_materialKeys chooses between the sorted insert and the plain append for every material
    // track of this reader.
    m_addedBytes += m_materialKeys == SORT_MATERIAL_KEYS ? insertKeys(track, added) : appendKeys(track, added);
}

void FbFileReader::readMaterialTracks(MzReader& r)
{
    QEL_PROFILE_SAMPLE("MTRS");
    std::string name;
    if (!r.name(name)) return;
    std::size_t materialIndex = 0;
    for (; materialIndex < m_model.m_materials.size(); ++materialIndex)
        if (equalsNameNoCase(m_model.m_materials[materialIndex].getName().c_str(), name.c_str())) break;
    // A chunk for a material the model lacks is skipped without reading its keys, and the walk
    // continues.
    if (materialIndex == m_model.m_materials.size()) return;

    KeyFrames<float> alpha;
    KeyFrames<Color3> color;
    KeyFrames<float> speedU;
    KeyFrames<float> speedV;
    KeyFrames<float> thirdSpeed;
    KeyFrames<std::uint16_t> tileMode;
    // The keys are read in file order, and the version decides which ones are present. With
    // version 12, only alpha and colour are read. Before MVER, the version is 0, so only alpha is
    // read.
    r.floatKeys(alpha, m_offset);
    if (m_version >= FB_VERSION_COLOR) r.colorKeys(color, m_offset);
    if (m_version >= FB_VERSION_SPEEDS) {
        r.floatKeys(speedU, m_offset);
        r.floatKeys(speedV, m_offset);
        r.floatKeys(thirdSpeed, m_offset);
        r.u16Keys(tileMode, m_offset);
    }

    // Only the first sub-model of the material takes the keys.
    for (SubModel& subModel : m_model.m_subModels) {
        if (subModel.getMaterialIndex() != materialIndex) continue;
        SubModelTracks& tracks = subModel.tracks();
        mergeMaterialTrack(tracks.alpha, alpha);
        if (m_version >= FB_VERSION_COLOR) mergeMaterialTrack(tracks.color, color);
        if (m_version >= FB_VERSION_SPEEDS) {
            mergeMaterialTrack(tracks.scrollSpeedU, speedU);
            mergeMaterialTrack(tracks.scrollSpeedV, speedV);
            mergeMaterialTrack(tracks.rotationSpeed, thirdSpeed);
            mergeMaterialTrack(tracks.tileMode, tileMode);
        }
        break;
    }
}

bool FbFileReader::readBoneTracks(MzReader& r)
{
    std::vector<BoneData*>& bones = m_model.m_bones;
    // A model without bones ignores MBON before reading its count.
    if (bones.empty()) return true;
    QEL_PROFILE_SAMPLE("MBON");
    const std::uint32_t count = r.u32();
    // Records are matched to bones by index, so a count above the bone count ends the merge before
    // any bone is touched.
    if (r.exhausted() || count > bones.size()) return false;
    KeyFrames<Vector3> translation;
    KeyFrames<Quaternion> rotation;
    KeyFrames<Vector3> scaling;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The three buffers are reused, so each record starts from empty tracks.
        translation.keys.clear();
        rotation.keys.clear();
        scaling.keys.clear();
        // Two u32 values and, after the keys, two u8 values are read only to step past them.
        r.u32();
        r.u32();
        r.vector3Keys(translation, m_offset);
        r.quaternionKeys(rotation, m_offset);
        r.vector3Keys(scaling, m_offset);
        r.u8();
        r.u8();
        // A record cut short is not merged, and ends the merge.
        if (r.exhausted()) return false;
        BoneData* bone = bones[i];
        // Bone keys always go through the sorted insert, whatever m_materialKeys says.
        m_addedBytes += insertKeys(bone->translation, translation);
        m_addedBytes += insertKeys(bone->rotation, rotation);
        m_addedBytes += insertKeys(bone->scaling, scaling);
    }
    return true;
}

}  // namespace qel

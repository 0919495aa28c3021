// MzModelReader: animations and bones, from the information pass and from
// the model file, and the checks on the bone links and on the bones that
// vertices name.
#include "model/MzModelReader.h"

#include "model/ModelCodecMz.h"
#include "model/MzDecodeStaging.h"
#include "model/MzReader.h"

#include <morvane/Animation.h>
#include <morvane/BoneData.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qel {

namespace {

const int LINE_ANIMATION_COUNT = 1431;
const int LINE_ANIMATION_NAME = 1452;
const int LINE_BONE_COUNT = 1497;
const int LINE_BONE_NAME = 1513;
const int LINE_INFO_ANIMATION_NAME = 1903;
const int LINE_INFO_BONE_NAME = 1941;
const int LINE_BAD_BONE_PARENT = 2034;
const int LINE_BAD_VERTEX_BONE = 2051;

const std::size_t MAX_ANIMATION_NAME = 63;
const std::size_t MAX_BONE_NAME = 80;

// posing reads a parent link as a 16-bit signed index.
const std::uint32_t MAX_PARENT_INDEX = 0x7fff;

void setBoneName(BoneData& bone, const std::string& name)
{
    std::memset(bone.name, 0, sizeof bone.name);
    std::memcpy(bone.name, name.data(), std::min(name.size(), MAX_BONE_NAME));
}

}  // namespace

// ---------------------------------------------------------------------------
// Animations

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
    MzDecodeStaging* staging = m_staging;
    if (staging)
        staging->animations.reserve(staging->animations.size() + r.boundedCount(count, 9));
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

bool MzModelReader::readAnimations(MzReader& r)
{
    const std::uint32_t count = r.u32();
    if (!m_model.m_bInfoLoaded || m_model.m_animations.empty()) {
        if (count == 0) m_staging->fbMode = true;
        if (!appendAnimations(r, count, LINE_ANIMATION_NAME, 1)) return false;
    } else if (!m_model.m_bFbMode) {
        if (count != m_model.m_animations.size()) {
            error(LINE_ANIMATION_COUNT, "mz info error, reason:animation number do not match, ", m_model.m_fileName);
            return false;
        }
        m_staging->markAnimationsLoaded = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Bones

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

bool MzModelReader::readBones(MzReader& r)
{
    const std::uint32_t count = r.u32();
    // The information pass's bones are only counted here; the records that
    // complete them wait with the new ones.
    // A second chunk meets the bones the first one made.
    const std::size_t existing = m_model.m_bones.empty() ? m_staging->bones.size() : m_model.m_bones.size();
    if (existing && count != existing) {
        error(LINE_BONE_COUNT, "mz info error, reason: bone number do not match, ", m_model.m_fileName);
        return false;
    }
    // A later chunk goes on with the records the first one read: a file may
    // split long tracks over several chunks, so each record sets its bone's
    // identity and bind pose again and appends its keys.
    std::vector<std::unique_ptr<BoneData>>& bones = m_staging->bones;
    bones.reserve(std::max<std::size_t>(bones.size(), r.boundedCount(count, 38)));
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

        if (i >= bones.size()) bones.emplace_back(new BoneData);
        BoneData* bone = bones[i].get();
        const std::int32_t id = static_cast<std::int32_t>(objectId);
        std::memset(bone->flags, 0, sizeof bone->flags);
        setBoneName(*bone, name);
        bone->objectId = id;
        bone->parentId = static_cast<std::int32_t>(parentId);
        bone->pivot = pivot;
        bone->initialMatrix = initial;
        bone->initialMatrixFlag = 0;
        bone->translation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->rotation.interpolation = KEY_INTERPOLATION_LINEAR;
        bone->scaling.interpolation = KEY_INTERPOLATION_LINEAR;
        r.keyListAsStored(bone->translation, 12, [](MzReader& v) { return v.vector3(); });
        r.keyListAsStored(bone->rotation, 16, [](MzReader& v) { return v.quaternion(); });
        r.keyListAsStored(bone->scaling, 12, [](MzReader& v) { return v.vector3(); });

        const std::uint8_t ribbon = r.u8();
        const std::uint8_t particle = r.u8();
        if (r.exhausted()) break;
        if (ribbon) readRibbon(r, id);
        if (particle) readParticle(r, id);
    }
    return true;
}

bool MzModelReader::checkBones()
{
    // The links the model will have: its own bones', as completed or
    // followed by the decode's records.
    std::vector<std::int32_t> parents;
    for (const BoneData* bone : m_model.m_bones) parents.push_back(bone->parentId);
    if (m_staging) {
        for (std::size_t i = 0; i < m_staging->bones.size(); ++i) {
            const std::int32_t parent = m_staging->bones[i]->parentId;
            if (i < parents.size())
                parents[i] = parent;
            else
                parents.push_back(parent);
        }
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
    const std::size_t bones = std::max(m_model.m_bones.size(), m_staging ? m_staging->bones.size() : 0);
    if (m_weightedBones <= bones) return true;
    error(LINE_BAD_VERTEX_BONE, "mz file error, reason: vertex bone index out of range, ", m_model.m_fileName);
    return false;
}

}  // namespace qel

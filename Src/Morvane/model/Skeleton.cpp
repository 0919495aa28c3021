/*
 * Owns an array of bones that is created once and copied deeply. Copy construction and assignment
 * rebuild the array and rewire each bone's parent and skeleton links into the new copy. Bones are
 * found either by a bounds-checked index or by a case-insensitive name taken from each bone's
 * data.
 */
#include <morvane/Skeleton.h>

#include "core/NameCompare.h"

#include <morvane/Bone.h>
#include <morvane/BoneData.h>

namespace qel {

Skeleton::Skeleton() : m_pBones(nullptr), m_boneCount(0), m_pModelSkeleton(nullptr) {}

Skeleton::~Skeleton() { delete[] m_pBones; }

Skeleton::Skeleton(const Skeleton& other) : m_pBones(nullptr), m_boneCount(0), m_pModelSkeleton(nullptr)
{
    copyFrom(other);
}

Skeleton& Skeleton::operator=(const Skeleton& other)
{
    // Self-assignment returns early, because freeing the array first would leave copyFrom reading
    // deleted bones.
    if (this == &other) return *this;
    delete[] m_pBones;
    m_pBones = nullptr;
    m_boneCount = 0;
    copyFrom(other);
    return *this;
}

void Skeleton::copyFrom(const Skeleton& other)
{
    m_pModelSkeleton = other.m_pModelSkeleton;
    // An empty source leaves this skeleton with no bones, but it still shares the model skeleton
    // pointer.
    if (!other.m_pBones || other.m_boneCount == 0) return;
    m_pBones = new Bone[other.m_boneCount];
    m_boneCount = other.m_boneCount;
    // Each copy owns its bones: links into the other skeleton's array are
    // moved to the same places in this one, so neither copy can reach (or
    // free) the other's bones.
    const Bone* const begin = other.m_pBones;
    const Bone* const end = other.m_pBones + other.m_boneCount;
    for (std::uint32_t i = 0; i < m_boneCount; ++i) {
        Bone& bone = m_pBones[i];
        bone = other.m_pBones[i];
        const Bone* parent = bone.getParent();
        // A parent outside the other array is kept as it is.
        if (parent >= begin && parent < end) bone.setParent(m_pBones + (parent - begin));
        if (bone.getSkeleton() == &other) bone.setSkeleton(this);
    }
}

Bone* Skeleton::createBones(std::uint32_t n)
{
    // Only the first call allocates. Later calls return the existing array and ignore n.
    if (!m_pBones) {
        m_boneCount = n;
        m_pBones = new Bone[n];
    }
    return m_pBones;
}

Bone* Skeleton::getBone(std::uint16_t index) const { return index < m_boneCount ? &m_pBones[index] : nullptr; }

Bone* Skeleton::getBone(const char* name) const
{
    if (!name) return nullptr;
    for (std::uint32_t i = 0; i < m_boneCount; ++i) {
        const BoneData* data = m_pBones[i].getBoneData();
        if (data && equalsNameNoCase(data->name, name)) return &m_pBones[i];
    }
    return nullptr;
}

}  // namespace qel

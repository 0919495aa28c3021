/*
 * Sets a bone's defaults and reports the memory the bone and its three tracks take.
 */
#include <morvane/BoneData.h>

#include <cstring>

namespace qel {

namespace {
// Identity matrix used to start every matrix member.
constexpr Matrix4 kIdentity(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            1.0f);
}

BoneData::BoneData()
    : objectId(-1),
      parentId(-1),
      pivot(0.0f, 0.0f, 0.0f),
      initialMatrix(kIdentity),
      initialMatrixFlag(0),
      extraMatrix(kIdentity),
      inverseInitialMatrix(kIdentity),
      inverseInitialKey(kIdentity),
      inverseInitialValid(0)
{
    // Zeroing the whole name buffer leaves an empty, terminated string.
    std::memset(name, 0, sizeof name);
    std::memset(flags, 0, sizeof flags);
    // The static track values form a rest pose: no translation, identity rotation and unit scale.
    translation.staticValue = Vector3(0.0f, 0.0f, 0.0f);
    rotation.staticValue = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    scaling.staticValue = Vector3(1.0f, 1.0f, 1.0f);
}

std::uint32_t BoneData::getMemorySize() const
{
    // Adds the tracks' own sizes to the struct's size, because their key storage lies outside it.
    return static_cast<std::uint32_t>(sizeof(BoneData)) + translation.getMemorySize() + rotation.getMemorySize() +
           scaling.getMemorySize();
}

}  // namespace qel

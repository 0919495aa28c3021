#pragma once
// A bone's posed state read inline: the library's own per-frame readers
// (placing nodes on bones, effects) reach the pose without a call through the
// exported Bone getters, which answer the same through this code.
#include <morvane/Bone.h>
#include <morvane/Skeleton.h>

#include "model/BoneState.h"
#include "model/ModelSkeleton.h"

#include <cstdint>

namespace qel {
namespace bonepose {

// The pose of the bone, or null while its skeleton has none (or a pose of a
// model with fewer bones).
inline const BoneState* stateOf(const Bone& bone)
{
    const Skeleton* skeleton = bone.getSkeleton();
    const ModelSkeleton* pose = skeleton ? skeleton->getModelSkeleton() : nullptr;
    const std::uint32_t index = bone.getBoneIndex();
    if (!pose || !pose->getStates() || index >= pose->getStateCount()) return nullptr;
    return &pose->getStates()[index];
}

inline const Vector3& transformedPivot(const Bone& bone)
{
    const BoneState* state = stateOf(bone);
    return state ? state->transformedPivot : Bone::FALLBACK_PIVOT;
}

inline const Matrix4& fullTransform(const Bone& bone)
{
    const BoneState* state = stateOf(bone);
    return state ? state->fullTransform : Bone::FALLBACK_TRANSFORM;
}

inline const Quaternion& fullRotation(const Bone& bone)
{
    const BoneState* state = stateOf(bone);
    return state ? state->fullRotation : Bone::FALLBACK_ROTATION;
}

}  // namespace bonepose
}  // namespace qel

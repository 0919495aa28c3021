#include <morvane/Bone.h>

#include <morvane/BoneData.h>
#include <morvane/Skeleton.h>

#include "model/ModelSkeleton.h"

namespace qel {

// Constant-initialised, so other libraries' static constructors may use them.
const Vector3 Bone::FALLBACK_PIVOT(0.0f, 0.0f, 0.0f);
const Matrix4 Bone::FALLBACK_TRANSFORM(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, 1.0f);
const Quaternion Bone::FALLBACK_ROTATION(0.0f, 0.0f, 0.0f, 1.0f);

namespace {

// The pose of the bone, or null while its skeleton has none (or a pose of a
// model with fewer bones).
const BoneState* poseOf(const Skeleton* skeleton, std::uint32_t index)
{
    const ModelSkeleton* pose = skeleton ? skeleton->getModelSkeleton() : nullptr;
    if (!pose || !pose->getStates() || index >= pose->getStateCount()) return nullptr;
    return &pose->getStates()[index];
}

}  // namespace

Bone::Bone()
    : m_localPosition(0.0f, 0.0f, 0.0f),
      m_localMatrix(FALLBACK_TRANSFORM),
      m_localRotation(0.0f, 0.0f, 0.0f, 1.0f),
      m_pParent(nullptr),
      m_pData(nullptr),
      m_pSkeleton(nullptr),
      m_boneIndex(0)
{
}

char* Bone::getName() const { return m_pData->name; }

const Vector3& Bone::getPivot() const { return m_pData->pivot; }

const Matrix4& Bone::getInitialMatrix() const { return m_pData->initialMatrix; }

const Vector3& Bone::getTransformedPivot() const
{
    const BoneState* state = poseOf(m_pSkeleton, m_boneIndex);
    return state ? state->transformedPivot : FALLBACK_PIVOT;
}

const Matrix4& Bone::getFullTransform() const
{
    const BoneState* state = poseOf(m_pSkeleton, m_boneIndex);
    return state ? state->fullTransform : FALLBACK_TRANSFORM;
}

const Quaternion& Bone::getFullRotation() const
{
    const BoneState* state = poseOf(m_pSkeleton, m_boneIndex);
    return state ? state->fullRotation : FALLBACK_ROTATION;
}

}  // namespace qel

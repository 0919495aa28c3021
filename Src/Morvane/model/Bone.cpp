/*
 * Answers a bone's static values from its BoneData and its posed values from the skeleton's
 * current pose through bonepose. When there is no pose, it falls back to constant identity values.
 */
#include <morvane/Bone.h>

#include <morvane/BoneData.h>
#include <morvane/Skeleton.h>

#include "model/BonePose.h"

namespace qel {

// Constant-initialised, so other libraries' static constructors may use them.
const Vector3 Bone::FALLBACK_PIVOT(0.0f, 0.0f, 0.0f);
// The fallback transform is the identity matrix, returned while no pose covers the bone.
const Matrix4 Bone::FALLBACK_TRANSFORM(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, 1.0f);
const Quaternion Bone::FALLBACK_ROTATION(0.0f, 0.0f, 0.0f, 1.0f);

// m_pData starts null, so getName, getPivot and getInitialMatrix must not be called until data is
// attached.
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

// These go through bonepose, which checks the skeleton, its pose and the bone index before reading
// a state.
const Vector3& Bone::getTransformedPivot() const { return bonepose::transformedPivot(*this); }

const Matrix4& Bone::getFullTransform() const { return bonepose::fullTransform(*this); }

const Quaternion& Bone::getFullRotation() const { return bonepose::fullRotation(*this); }

}  // namespace qel

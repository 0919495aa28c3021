#pragma once
// One bone of an instance's skeleton: a view onto the model's bone record
// and onto the pose that the model attached to the skeleton. Instances,
// cloaks, effects and scene nodes read bone positions and matrices here.
//
// A bone reads its pose through its skeleton, so the skeleton and the record
// must be set (setSkeleton, setBoneData) before any getter is called. While
// the skeleton has no pose attached, the pose getters answer the rest pose:
// (0, 0, 0), the identity matrix and the identity rotation.
#include <morvane/Export.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

class Skeleton;
struct BoneData;

class MORVANE_API Bone {
public:
    Bone();
    Bone(const Bone&) = default;
    Bone& operator=(const Bone&) = default;

    char* getName() const;
    const Vector3& getPivot() const;
    const Matrix4& getInitialMatrix() const;

    const Vector3& getTransformedPivot() const;
    const Matrix4& getFullTransform() const;
    const Quaternion& getFullRotation() const;

    Bone* getParent() const { return m_pParent; }
    void setParent(Bone* parent) { m_pParent = parent; }
    BoneData* getBoneData() const { return m_pData; }
    void setBoneData(BoneData* data) { m_pData = data; }
    Skeleton* getSkeleton() const { return m_pSkeleton; }
    void setSkeleton(Skeleton* skeleton) { m_pSkeleton = skeleton; }
    std::uint32_t getBoneIndex() const { return m_boneIndex; }
    void setBoneIndex(std::uint32_t index) { m_boneIndex = index; }

    // The rest-pose answers, fixed for the life of the library.
    static const Vector3 FALLBACK_PIVOT;
    static const Matrix4 FALLBACK_TRANSFORM;
    static const Quaternion FALLBACK_ROTATION;

private:
    // A local pose carried with the bone for its users; posing does not use it.
    Vector3 m_localPosition;
    [[maybe_unused]] Matrix4 m_localMatrix;
    Quaternion m_localRotation;
    Bone* m_pParent;
    BoneData* m_pData;
    Skeleton* m_pSkeleton;
    std::uint32_t m_boneIndex;
};

}  // namespace qel

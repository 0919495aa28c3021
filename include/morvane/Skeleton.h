#pragma once
// An instance's skeleton: one Bone per bone of its model, and the posed
// skeleton the model attached on the latest update (not owned).
//
// The instance creates the bones once and wires each one (record, parent,
// skeleton, index). A copy gets bones of its own, wired to itself the same
// way, and shares the attached pose.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class Bone;
class ModelSkeleton;

class MORVANE_API Skeleton {
public:
    Skeleton();
    ~Skeleton();
    Skeleton(const Skeleton& other);
    Skeleton& operator=(const Skeleton& other);

    // Makes n default bones when the skeleton has none yet; a skeleton that
    // has bones keeps them (and its count). Returns the bones.
    Bone* createBones(std::uint32_t n);
    std::uint32_t getBoneCount() const { return m_boneCount; }
    Bone* getBones() const { return m_pBones; }
    // Null past the last bone.
    Bone* getBone(std::uint16_t index) const;
    // The first bone, in index order, whose name matches ignoring ASCII case;
    // null when none does.
    Bone* getBone(const char* name) const;

    void setModelSkeleton(ModelSkeleton* pose) { m_pModelSkeleton = pose; }
    ModelSkeleton* getModelSkeleton() const { return m_pModelSkeleton; }

private:
    void copyFrom(const Skeleton& other);

    Bone* m_pBones;
    std::uint32_t m_boneCount;
    ModelSkeleton* m_pModelSkeleton;
};

}  // namespace qel

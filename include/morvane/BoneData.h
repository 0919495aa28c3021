#pragma once
// One bone of a model as read from its file: identity, parent, keyframe
// tracks and bind pose. A bone's index is its position in the model's list;
// its parent is the bone whose objectId equals parentId (-1: none).
#include <morvane/Export.h>
#include <morvane/KeyFrames.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

struct MORVANE_API BoneData {
    BoneData();

    // Bytes of the record plus its three tracks' memory sizes (the track
    // objects are thus counted twice, once inside the record).
    std::uint32_t getMemorySize() const;

    char name[84];                    // NUL-terminated, at most 80 bytes of name
    std::int32_t objectId;
    std::int32_t parentId;
    KeyFrames<Vector3> translation;   // static (0, 0, 0)
    KeyFrames<Quaternion> rotation;   // static identity
    KeyFrames<Vector3> scaling;       // static (1, 1, 1)
    std::uint8_t flags[8];            // bytes 3 to 6 select a billboard kind
    Vector3 pivot;
    Matrix4 initialMatrix;            // bind pose
    std::uint8_t initialMatrixFlag;
    Matrix4 extraMatrix;              // carried, never changed

    // Posing's copy of inverse(initialMatrix), so the constant bind matrix is
    // not inverted on every update. Kept by posing alone, on the render
    // thread; it holds while inverseInitialKey still has initialMatrix's
    // bits, so a bind matrix changed afterwards is inverted again.
    mutable Matrix4 inverseInitialMatrix;
    mutable Matrix4 inverseInitialKey;
    mutable std::uint8_t inverseInitialValid;  // 0 until the first pose
};

}  // namespace qel

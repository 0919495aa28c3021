#pragma once
// One bone's pose, as posing leaves it.
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

struct BoneState {
    // Where the bone's pivot is after posing.
    Vector3 transformedPivot;
    // The bone's world matrix (files before version 8) or its skinning matrix,
    // world times inverse bind (version 8 and later).
    Matrix4 fullTransform;
    Quaternion fullRotation;
    // 0 none, 1 to 4 a billboard kind (all four face the camera alike).
    std::int32_t billboardKind;
};

}  // namespace qel

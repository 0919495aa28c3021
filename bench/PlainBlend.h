#pragma once
// The blend between two keys written plainly, for benchmark references that
// must give the engine's exact bits: a straight lerp, and the math helper's
// slerp for rotations.
#include <morvane/Quaternion.h>
#include <qmathx/qmathx.h>

template <class T>
T plainBlend(float s, const T& a, const T& b)
{
    return a * (1.0f - s) + b * s;
}

template <>
inline qel::Quaternion plainBlend<qel::Quaternion>(float s, const qel::Quaternion& a, const qel::Quaternion& b)
{
    qel::Quaternion r;
    qmx::QuaternionSlerp(r.ptr(), a.ptr(), b.ptr(), s);
    return r;
}

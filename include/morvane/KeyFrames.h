#pragma once
// A keyframe track: the value of one animated quantity (a bone's translation,
// a material's alpha, an emitter's speed...) over the model's time line.
//
// A track that has no keys is static and always gives staticValue; so does a
// time before the first key or outside the animation's window. Evaluation
// never changes the track, allocates nothing, and finds the keys around the
// time by halving, so one track can serve many instances at once.
//
// Tracks exist for float, std::int32_t, std::uint16_t, Color3, Vector3 and
// Quaternion. Evaluation exists for float, std::uint16_t, Color3, Vector3 and
// Quaternion; evaluateAnimation only for float, Vector3 and Quaternion.
#include <morvane/Export.h>
#include <morvane/AnimationTime.h>
#include <morvane/KeyFrame.h>
#include <morvane/KeyRange.h>
#include <morvane/LibraryHeap.h>

#include <cstdint>

namespace qel {

class Color3;
class Vector3;
class Quaternion;

enum KeyInterpolation {
    KEY_INTERPOLATION_STEP = 0,     // hold the earlier key
    KEY_INTERPOLATION_LINEAR = 1,
    KEY_INTERPOLATION_HERMITE = 2,  // the keys serve as their own tangents
    KEY_INTERPOLATION_BEZIER = 3,   // the keys serve as their own control points
};

template <class T>
class MORVANE_API KeyFrames {
public:
    // Static, no keys, step interpolation; the static value is the identity
    // for Quaternion, white for Color3 and zero for the other types (the
    // records that own tracks set their own).
    KeyFrames();

    // The value at time.current over the whole key list.
    T evaluate(const AnimationTime& time) const;
    // The value found between key indices lo and hi.
    T evaluateRange(int lo, int hi, const AnimationTime& time) const;
    // -1 evaluates over all keys; another index uses that animation's key range.
    T evaluateAnimation(int animationIndex, const AnimationTime& time) const;

    // Bytes of the track object, its keys and its key ranges.
    std::uint32_t getMemorySize() const
    {
        return static_cast<std::uint32_t>(sizeof(KeyFrames) + keys.size() * sizeof(KeyFrame<T>) +
                                          ranges.size() * sizeof(KeyRange));
    }

    // On the library's heap in the older build: the model's readers fill them
    // and a client may grow or empty them in place.
    LibraryVector<KeyFrame<T>> keys;  // ascending time order
    LibraryVector<KeyRange> ranges;   // per animation; nothing fills them yet
    std::uint32_t interpolation;    // KeyInterpolation
    std::uint32_t reserved0;        // carried with the track, never read
    std::uint32_t reserved1;
    std::uint8_t isStatic;          // set while the track has no keys
    T staticValue;
    std::int32_t reserved2;         // carried with the track, never read
};

// The cubic blends of the Hermite and Bezier tracks.
// hermite: p0 (2s^3 - 3s^2 + 1) + t0 (s^3 - 2s^2 + s) + t1 (s^3 - s^2) + p1 (3s^2 - 2s^3)
MORVANE_API float hermiteInterpolate(float s, float p0, float p1, float t1, float t0);
MORVANE_API std::uint16_t hermiteInterpolate(float s, std::uint16_t p0, std::uint16_t p1, std::uint16_t t1,
                                           std::uint16_t t0);
MORVANE_API Color3 hermiteInterpolate(float s, const Color3& p0, const Color3& p1, const Color3& t1,
                                      const Color3& t0);
MORVANE_API Vector3 hermiteInterpolate(float s, const Vector3& p0, const Vector3& p1, const Vector3& t1,
                                       const Vector3& t0);
// bezier: p0 (1 - s)^3 + c1 3s(1 - s)^2 + c2 3s^2(1 - s) + p3 s^3
MORVANE_API float bezierInterpolate(float s, float p0, float p3, float c2, float c1);
MORVANE_API std::uint16_t bezierInterpolate(float s, std::uint16_t p0, std::uint16_t p3, std::uint16_t c2,
                                          std::uint16_t c1);
MORVANE_API Color3 bezierInterpolate(float s, const Color3& p0, const Color3& p3, const Color3& c2,
                                     const Color3& c1);
MORVANE_API Vector3 bezierInterpolate(float s, const Vector3& p0, const Vector3& p3, const Vector3& c2,
                                      const Vector3& c1);
// Spherical quadrangle interpolation from q1 (s = 0) to q2 (s = 1) with the
// neighbours q0 and q3. Gives the identity when no squad implementation can be
// found. Returns out.
MORVANE_API Quaternion& squadInterpolate(Quaternion& out, float s, const Quaternion& q0, const Quaternion& q1,
                                         const Quaternion& q2, const Quaternion& q3);

}  // namespace qel

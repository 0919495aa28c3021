#pragma once
// The keyframe evaluation itself, inline, so that the hot callers (posing
// evaluates three tracks per bone per update) can have it expanded in place
// instead of calling through the exported members. KeyFrames' members are
// thin wrappers over these; both give the same bits.
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {
namespace keyframes {

// u16 tracks blend their keys as signed 16-bit numbers and keep the truncated
// result's low 16 bits. A non-finite or huge blend (only reachable with
// damaged keys) must not reach an out-of-range float-to-int conversion.
inline std::uint16_t truncateToU16(float v)
{
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
}

inline float asSigned(std::uint16_t v) { return static_cast<float>(static_cast<std::int16_t>(v)); }

template <class T>
inline T lerp(float s, const T& a, const T& b)
{
    return a * (1.0f - s) + b * s;
}

// The blend between the keys around the time, by interpolation type. Linear
// is tested first: every bone track and most material tracks are linear.
inline float blend(std::uint32_t interpolation, float s, float a, float b)
{
    if (interpolation == KEY_INTERPOLATION_LINEAR) return lerp(s, a, b);
    switch (interpolation) {
    case KEY_INTERPOLATION_HERMITE:
        return hermiteInterpolate(s, a, b, b, a);
    case KEY_INTERPOLATION_BEZIER:
        return bezierInterpolate(s, a, b, b, a);
    default:
        break;
    }
    return 0.0f;
}

inline Color3 blend(std::uint32_t interpolation, float s, const Color3& a, const Color3& b)
{
    if (interpolation == KEY_INTERPOLATION_LINEAR) return lerp(s, a, b);
    switch (interpolation) {
    case KEY_INTERPOLATION_HERMITE:
        return hermiteInterpolate(s, a, b, b, a);
    case KEY_INTERPOLATION_BEZIER:
        return bezierInterpolate(s, a, b, b, a);
    default:
        break;
    }
    return Color3(1.0f, 1.0f, 1.0f);
}

inline Vector3 blend(std::uint32_t interpolation, float s, const Vector3& a, const Vector3& b)
{
    if (interpolation == KEY_INTERPOLATION_LINEAR) return lerp(s, a, b);
    switch (interpolation) {
    case KEY_INTERPOLATION_HERMITE:
        return hermiteInterpolate(s, a, b, b, a);
    case KEY_INTERPOLATION_BEZIER:
        return bezierInterpolate(s, a, b, b, a);
    default:
        break;
    }
    // No track blends vectors any other way; holding the earlier key is the
    // least surprising answer.
    return a;
}

inline std::uint16_t blend(std::uint32_t interpolation, float s, std::uint16_t a, std::uint16_t b)
{
    switch (interpolation) {
    case KEY_INTERPOLATION_LINEAR:
        return truncateToU16(lerp(s, asSigned(a), asSigned(b)));
    case KEY_INTERPOLATION_HERMITE:
        return hermiteInterpolate(s, a, b, b, a);
    case KEY_INTERPOLATION_BEZIER:
        return bezierInterpolate(s, a, b, b, a);
    default:
        break;
    }
    return 0;
}

inline Quaternion blend(std::uint32_t interpolation, float s, const Quaternion& a, const Quaternion& b)
{
    if (interpolation == KEY_INTERPOLATION_LINEAR) return Quaternion::Slerp(s, a, b);
    switch (interpolation) {
    case KEY_INTERPOLATION_HERMITE:
    case KEY_INTERPOLATION_BEZIER: {
        Quaternion out;
        return squadInterpolate(out, s, a, a, b, b);
    }
    default:
        break;
    }
    return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
}

// The value between keys lo and hi once the time t (already wrapped) and the
// bounds are known good.
template <class T>
inline T evaluateSpan(const KeyFrames<T>& track, int lo, int hi, std::uint32_t t, const AnimationTime& time)
{
    const KeyFrame<T>* keys = track.keys.data();
    if (keys[lo].time <= t) {
        // Once keys[lo].time <= t holds it holds for every later lo, so the
        // halving test reduces to t <= keys[mid].time; the loop visits the
        // same mids (the same keys, sorted or not). A branch, not a select:
        // the processor runs ahead through predicted levels, where a select
        // chains every level's load behind the one before.
        while (lo < hi - 1) {
            const int mid = static_cast<int>(static_cast<unsigned>(lo + hi) >> 1);
            if (t <= keys[mid].time)
                hi = mid;
            else
                lo = mid;
        }
    } else {
        while (lo < hi - 1) {
            const int mid = (lo + hi) / 2;
            if (keys[lo].time <= t && t <= keys[mid].time)
                hi = mid;
            else
                lo = mid;
        }
    }
    const KeyFrame<T>& a = keys[lo];
    const KeyFrame<T>& b = keys[hi];

    if (a.time < time.start) return time.end < b.time ? track.staticValue : b.value;
    if (time.end < b.time || t == a.time) return a.value;
    if (t == b.time) return b.value;
    if (track.interpolation == KEY_INTERPOLATION_STEP) return a.value;
    // Equal key times can only meet here when the keys are out of order.
    if (b.time == a.time) return a.value;

    const float s = static_cast<float>(static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time));
    return blend(track.interpolation, s, a.value, b.value);
}

template <class T>
inline T evaluateRange(const KeyFrames<T>& track, int lo, int hi, const AnimationTime& time)
{
    const int count = static_cast<int>(track.keys.size());
    // Ranges come from records; one that points outside the keys is answered
    // with the static value rather than read past the end.
    if (count == 0 || lo < 0 || hi < lo || hi >= count) return track.staticValue;

    // The whole track's last key closes the time line, whatever the range.
    const std::uint32_t span = track.keys[static_cast<std::size_t>(count - 1)].time;
    // The remainder only matters past the span; skipping the division for
    // the usual time inside it is worth it at this call rate.
    const std::uint32_t t = (span && time.current >= span) ? time.current % span : time.current;
    return evaluateSpan(track, lo, hi, t, time);
}

template <class T>
inline T evaluate(const KeyFrames<T>& track, const AnimationTime& time)
{
    // A track cleared of its static flag always has keys; an empty one is
    // still answered safely.
    if (track.isStatic || track.keys.empty()) return track.staticValue;
    const KeyFrame<T>* keys = track.keys.data();
    const int last = static_cast<int>(track.keys.size()) - 1;
    if (time.current < keys[0].time) return track.staticValue;
    // Inside the keyed span the time needs no wrapping.
    if (time.current < keys[last].time) return evaluateSpan(track, 0, last, time.current, time);
    return keys[last].value;
}

template <class T>
inline T evaluateAnimation(const KeyFrames<T>& track, int animationIndex, const AnimationTime& time)
{
    if (track.isStatic) return track.staticValue;
    if (animationIndex == -1) return evaluate(track, time);
    if (animationIndex < 0 || static_cast<std::size_t>(animationIndex) >= track.ranges.size())
        return track.staticValue;
    const KeyRange& r = track.ranges[static_cast<std::size_t>(animationIndex)];
    return evaluateRange(track, r.firstKey, r.lastKey, time);
}

}  // namespace keyframes
}  // namespace qel

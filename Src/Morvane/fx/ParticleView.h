#pragma once
// The camera-facing view frame of a particle: forward toward the eye, right
// and up square to it. Each of the three is a square root and a division
// after the last, so one particle at a time spends most of its update
// waiting on them; four particles side by side in SSE lanes share the wait.
// Both paths give the same bits: the same products summed in the same order,
// IEEE square root and division in either, and no fused multiply-add.
#include <morvane/Vector3.h>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_PARTICLE_VIEW_SSE 1
#else
#define MORVANE_PARTICLE_VIEW_SSE 0
#endif

namespace qel {
namespace particleview {

const int LANES = 4;

// A zero vector stays zero, so no NaN reaches a vertex.
inline Vector3 normalised(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return Vector3(0.0f, 0.0f, 0.0f);
    const float inverse = 1.0f / length;
    return Vector3(v.x * inverse, v.y * inverse, v.z * inverse);
}

// The frames of up to four particles, one lane each.
struct Frames {
    Vector3 forward[LANES];
    Vector3 right[LANES];
    Vector3 up[LANES];
};

inline void frameOf(const Vector3& eye, const Vector3& cameraUp, const Vector3& position, Vector3& forward,
                    Vector3& right, Vector3& up)
{
    forward = normalised(eye - position);
    right = normalised(cameraUp.crossProduct(forward));
    up = normalised(forward.crossProduct(right));
}

inline void framesPortable(const Vector3& eye, const Vector3& cameraUp, const Vector3* const* positions, Frames& out)
{
    for (int i = 0; i < LANES; ++i) frameOf(eye, cameraUp, *positions[i], out.forward[i], out.right[i], out.up[i]);
}

#if MORVANE_PARTICLE_VIEW_SSE
namespace detail {

inline void normalise(__m128& x, __m128& y, __m128& z)
{
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
    const __m128 zero = _mm_cmpeq_ps(length, _mm_setzero_ps());
    x = _mm_andnot_ps(zero, _mm_mul_ps(x, inverse));
    y = _mm_andnot_ps(zero, _mm_mul_ps(y, inverse));
    z = _mm_andnot_ps(zero, _mm_mul_ps(z, inverse));
}

// a x b, as Vector3::crossProduct forms it.
inline void cross(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz, __m128& x, __m128& y, __m128& z)
{
    x = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    y = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    z = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
}

inline void store(__m128 x, __m128 y, __m128 z, Vector3* out)
{
    alignas(16) float lx[LANES], ly[LANES], lz[LANES];
    _mm_store_ps(lx, x);
    _mm_store_ps(ly, y);
    _mm_store_ps(lz, z);
    for (int i = 0; i < LANES; ++i) out[i] = Vector3(lx[i], ly[i], lz[i]);
}

}  // namespace detail
#endif

inline void frames(const Vector3& eye, const Vector3& cameraUp, const Vector3* const* positions, Frames& out)
{
#if MORVANE_PARTICLE_VIEW_SSE
    using namespace detail;
    const Vector3& p0 = *positions[0];
    const Vector3& p1 = *positions[1];
    const Vector3& p2 = *positions[2];
    const Vector3& p3 = *positions[3];
    __m128 fx = _mm_sub_ps(_mm_set1_ps(eye.x), _mm_setr_ps(p0.x, p1.x, p2.x, p3.x));
    __m128 fy = _mm_sub_ps(_mm_set1_ps(eye.y), _mm_setr_ps(p0.y, p1.y, p2.y, p3.y));
    __m128 fz = _mm_sub_ps(_mm_set1_ps(eye.z), _mm_setr_ps(p0.z, p1.z, p2.z, p3.z));
    normalise(fx, fy, fz);
    __m128 rx, ry, rz;
    cross(_mm_set1_ps(cameraUp.x), _mm_set1_ps(cameraUp.y), _mm_set1_ps(cameraUp.z), fx, fy, fz, rx, ry, rz);
    normalise(rx, ry, rz);
    __m128 ux, uy, uz;
    cross(fx, fy, fz, rx, ry, rz, ux, uy, uz);
    normalise(ux, uy, uz);
    store(fx, fy, fz, out.forward);
    store(rx, ry, rz, out.right);
    store(ux, uy, uz, out.up);
#else
    framesPortable(eye, cameraUp, positions, out);
#endif
}

}  // namespace particleview
}  // namespace qel

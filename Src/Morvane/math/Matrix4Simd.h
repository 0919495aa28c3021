#pragma once
// Matrix4 arithmetic for the per-frame hot paths (posing, skinning, placing),
// inline inside the library; the products in SSE where the target has it and
// plain code elsewhere. Each gives the bits of the plain arithmetic: the same
// products, summed in the same order, with no fused multiply-add, so the
// vector and plain paths agree exactly. Matrix4's exported members call the
// same code.
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_MATRIX_SSE 1
#else
#define MORVANE_MATRIX_SSE 0
#endif

namespace qel {
namespace simd {

// out = a * b as Matrix4::operator* means it (b applied first): row i of out
// is b[i][0] * a.row0 + b[i][1] * a.row1 + b[i][2] * a.row2 + b[i][3] * a.row3.
// out may be a or b.
inline void multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
#if MORVANE_MATRIX_SSE
    const __m128 a0 = _mm_loadu_ps(a.m[0]);
    const __m128 a1 = _mm_loadu_ps(a.m[1]);
    const __m128 a2 = _mm_loadu_ps(a.m[2]);
    const __m128 a3 = _mm_loadu_ps(a.m[3]);
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        __m128 row = _mm_mul_ps(_mm_set1_ps(b.m[i][0]), a0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(b.m[i][1]), a1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(b.m[i][2]), a2));
        r[i] = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(b.m[i][3]), a3));
    }
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out.m[i], r[i]);
#else
    qmx::MatrixMultiply(out.ptr(), b.ptr(), a.ptr());
#endif
}

inline Matrix4 product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    multiply(r, a, b);
    return r;
}

// Matrix4::transform inline: scale, then rotate, then translate. Each
// rotation element (qmx::MatrixRotationQuaternion's expressions) is rounded
// before it is scaled, as when the rotation is stored first; the fourth
// column and the corner stay 0, 0, 0, 1 whatever the scale holds. The
// elements are named one by one: built through an array, the compiler's
// vectorising of it stalled on stores read back at other widths.
struct ScaledRotation {
    float e00, e01, e02, e10, e11, e12, e20, e21, e22;
};

inline ScaledRotation scaledRotation(const Vector3& scale, const Quaternion& orientation)
{
    const float x = orientation.x, y = orientation.y, z = orientation.z, w = orientation.w;
    const float sx = scale.x, sy = scale.y, sz = scale.z;
    return ScaledRotation{(1 - 2 * y * y - 2 * z * z) * sx, (2 * x * y + 2 * z * w) * sx,
                          (2 * x * z - 2 * y * w) * sx,     (2 * x * y - 2 * z * w) * sy,
                          (1 - 2 * x * x - 2 * z * z) * sy, (2 * y * z + 2 * x * w) * sy,
                          (2 * x * z + 2 * y * w) * sz,     (2 * y * z - 2 * x * w) * sz,
                          (1 - 2 * x * x - 2 * y * y) * sz};
}

// The plain twin of compose, element by element.
inline void composePortable(Matrix4& out, const Vector3& position, const Vector3& scale,
                            const Quaternion& orientation)
{
    const ScaledRotation r = scaledRotation(scale, orientation);
    const float px = position.x, py = position.y, pz = position.z;
    out = Matrix4(r.e00, r.e01, r.e02, 0.0f, r.e10, r.e11, r.e12, 0.0f, r.e20, r.e21, r.e22, 0.0f, px, py, pz,
                  1.0f);
}

inline void compose(Matrix4& out, const Vector3& position, const Vector3& scale, const Quaternion& orientation)
{
#if MORVANE_MATRIX_SSE
    // Whole rows stored at once: a product reading the rows next finds each
    // in one store instead of waiting for four.
    const ScaledRotation r = scaledRotation(scale, orientation);
    const __m128 r3 = _mm_setr_ps(position.x, position.y, position.z, 1.0f);
    _mm_storeu_ps(out.m[0], _mm_setr_ps(r.e00, r.e01, r.e02, 0.0f));
    _mm_storeu_ps(out.m[1], _mm_setr_ps(r.e10, r.e11, r.e12, 0.0f));
    _mm_storeu_ps(out.m[2], _mm_setr_ps(r.e20, r.e21, r.e22, 0.0f));
    _mm_storeu_ps(out.m[3], r3);
#else
    composePortable(out, position, scale, orientation);
#endif
}

// Matrix4 * Vector3 inline: the first three components of (v, 1) * m.
inline Vector3 transformPoint(const Matrix4& m, const Vector3& v)
{
    float r[4];
    qmx::Vec3Transform(r, v.ptr(), m.ptr());
    return Vector3(r[0], r[1], r[2]);
}

// Whether two matrices hold the same bits (so NaNs match themselves).
inline bool sameBits(const Matrix4& a, const Matrix4& b)
{
#if MORVANE_MATRIX_SSE
    __m128i eq = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.m[0])),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.m[0])));
    for (int i = 1; i < 4; ++i)
        eq = _mm_and_si128(eq, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.m[i])),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.m[i]))));
    return _mm_movemask_epi8(eq) == 0xFFFF;
#else
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
#endif
}

}  // namespace simd
}  // namespace qel

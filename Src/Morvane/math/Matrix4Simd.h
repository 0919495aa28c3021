#pragma once
// Matrix4 products for the per-frame hot paths (posing, skinning), in SSE
// where the target has it and plain code elsewhere. Each gives the bits of
// Matrix4's own operators: the same products, summed in the same order, with
// no fused multiply-add, so the vector and plain paths agree exactly.
#include <morvane/Matrix4.h>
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

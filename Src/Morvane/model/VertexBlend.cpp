#include "model/VertexBlend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_VERTEX_BLEND_SSE 1
#else
#define MORVANE_VERTEX_BLEND_SSE 0
#endif

namespace qel {
namespace vertexblend {

namespace {

// Below this every weight counts as none in the several-stream blend (the
// single-stream blend tests for exactly zero instead).
const float MIN_BLEND_WEIGHT = 0.0001f;

// Whether every weighted influence of v names a bone of the table.
inline bool bonesKnown(const ModelVertex& v, std::uint32_t boneCount)
{
    for (int k = 0; k < 4; ++k)
        if (v.weights[k] > 0.0f && v.bones[k] >= boneCount) return false;
    return true;
}

inline bool noWeightAbove(const ModelVertex& v, float floor)
{
    return v.weights[0] <= floor && v.weights[1] <= floor && v.weights[2] <= floor && v.weights[3] <= floor;
}

inline bool allWeightsZero(const ModelVertex& v)
{
    return v.weights[0] == 0.0f && v.weights[1] == 0.0f && v.weights[2] == 0.0f && v.weights[3] == 0.0f;
}

// The weighted sum of the posed bind position over the influences with a
// weight above zero, each product summed in the order the SSE path keeps.
inline void blendPlain(const ModelVertex& v, const Matrix4* bones, float* out)
{
    const float px = v.position[0];
    const float py = v.position[1];
    const float pz = v.position[2];
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float w = v.weights[k];
        if (w > 0.0f) {
            const float(*m)[4] = bones[v.bones[k]].m;
            x += (px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0]) * w;
            y += (px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1]) * w;
            z += (px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2]) * w;
        }
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

#if MORVANE_VERTEX_BLEND_SSE
// One influence's term of the sum, x, y and z in the lanes of one register:
// row r of a bone matrix holds the factors of the position's r-th coordinate.
inline __m128 weightedTerm(const float (*m)[4], __m128 px, __m128 py, __m128 pz, __m128 w)
{
    __m128 p = _mm_mul_ps(px, _mm_loadu_ps(m[0]));
    p = _mm_add_ps(p, _mm_mul_ps(py, _mm_loadu_ps(m[1])));
    p = _mm_add_ps(p, _mm_mul_ps(pz, _mm_loadu_ps(m[2])));
    p = _mm_add_ps(p, _mm_loadu_ps(m[3]));
    return _mm_mul_ps(p, w);
}

template <int lane>
inline __m128 broadcast(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// The plain sum, four lanes at a time; positive has bit k set when weight k
// is above zero. Influences are added in the same order and skipped alike.
// wide: the four bytes after out may be overwritten (the next vertex's,
// written after this one in any case).
inline void blendSse(const ModelVertex& v, __m128 w4, int positive, const Matrix4* bones, float* out, bool wide)
{
    // The position and the first weight: sixteen bytes inside the vertex.
    const __m128 p4 = _mm_loadu_ps(v.position);
    const __m128 px = broadcast<0>(p4);
    const __m128 py = broadcast<1>(p4);
    const __m128 pz = broadcast<2>(p4);
    __m128 sum = _mm_setzero_ps();
    if (positive == 0xF) {
        // Every influence counts: the common case, with no test per influence.
        sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[0]].m, px, py, pz, broadcast<0>(w4)));
        sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[1]].m, px, py, pz, broadcast<1>(w4)));
        sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[2]].m, px, py, pz, broadcast<2>(w4)));
        sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[3]].m, px, py, pz, broadcast<3>(w4)));
    } else {
        if (positive & 1) sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[0]].m, px, py, pz, broadcast<0>(w4)));
        if (positive & 2) sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[1]].m, px, py, pz, broadcast<1>(w4)));
        if (positive & 4) sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[2]].m, px, py, pz, broadcast<2>(w4)));
        if (positive & 8) sum = _mm_add_ps(sum, weightedTerm(bones[v.bones[3]].m, px, py, pz, broadcast<3>(w4)));
    }
    if (wide) {
        _mm_storeu_ps(out, sum);
    } else {
        // Twelve bytes: the next float may belong to something else.
        _mm_storel_pi(reinterpret_cast<__m64*>(out), sum);
        _mm_store_ss(out + 2, _mm_movehl_ps(sum, sum));
    }
}

// Whether a weighted influence names a bone past the table.
inline bool unknownBoneSse(const ModelVertex& v, int positive, std::uint32_t boneCount)
{
    for (int k = 0; k < 4; ++k)
        if ((positive >> k & 1) && v.bones[k] >= boneCount) return true;
    return false;
}

std::uint32_t positionsSse(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, float* out)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 floor = _mm_set1_ps(MIN_BLEND_WEIGHT);
    for (std::uint32_t i = 0; i < count; ++i, out += 3) {
        const ModelVertex& v = vertices[i];
        const __m128 w4 = _mm_loadu_ps(v.weights);
        // NaN weights compare false both ways, as in the plain tests.
        if (_mm_movemask_ps(_mm_cmple_ps(w4, floor)) == 0xF) {
            std::memcpy(out, v.position, 12);
            continue;
        }
        const int positive = _mm_movemask_ps(_mm_cmpgt_ps(w4, zero));
        if (bones.checked && unknownBoneSse(v, positive, bones.boneCount)) return i;
        // Unless blending may stop at the next vertex, it is written after
        // this one whatever it holds: a whole register can be stored.
        blendSse(v, w4, positive, bones.matrices, out, !bones.checked && i + 1 < count);
    }
    return count;
}

std::uint32_t verticesSse(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, ModelVertex* out)
{
    const __m128 zero = _mm_setzero_ps();
    for (std::uint32_t i = 0; i < count; ++i) {
        const ModelVertex& v = vertices[i];
        const __m128 w4 = _mm_loadu_ps(v.weights);
        if (_mm_movemask_ps(_mm_cmpeq_ps(w4, zero)) == 0xF) continue;
        const int positive = _mm_movemask_ps(_mm_cmpgt_ps(w4, zero));
        if (bones.checked && unknownBoneSse(v, positive, bones.boneCount)) return i;
        blendSse(v, w4, positive, bones.matrices, out[i].position, false);
    }
    return count;
}
#endif

std::uint32_t positionsPlain(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, float* out)
{
    for (std::uint32_t i = 0; i < count; ++i, out += 3) {
        const ModelVertex& v = vertices[i];
        if (noWeightAbove(v, MIN_BLEND_WEIGHT)) {
            std::memcpy(out, v.position, 12);
            continue;
        }
        if (bones.checked && !bonesKnown(v, bones.boneCount)) return i;
        blendPlain(v, bones.matrices, out);
    }
    return count;
}

std::uint32_t verticesPlain(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, ModelVertex* out)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const ModelVertex& v = vertices[i];
        if (allWeightsZero(v)) continue;
        if (bones.checked && !bonesKnown(v, bones.boneCount)) return i;
        blendPlain(v, bones.matrices, out[i].position);
    }
    return count;
}

}  // namespace

bool hasPath(Path path) { return path == PATH_PLAIN || (path == PATH_SSE && MORVANE_VERTEX_BLEND_SSE); }

Path bestPath() { return MORVANE_VERTEX_BLEND_SSE ? PATH_SSE : PATH_PLAIN; }

std::uint32_t blendPositions(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, float* out,
                             Path path)
{
#if MORVANE_VERTEX_BLEND_SSE
    if (path == PATH_SSE) return positionsSse(vertices, count, bones, out);
#endif
    (void)path;
    return positionsPlain(vertices, count, bones, out);
}

std::uint32_t blendVertices(const ModelVertex* vertices, std::uint32_t count, const Bones& bones, ModelVertex* out,
                            Path path)
{
#if MORVANE_VERTEX_BLEND_SSE
    if (path == PATH_SSE) return verticesSse(vertices, count, bones, out);
#endif
    (void)path;
    return verticesPlain(vertices, count, bones, out);
}

}  // namespace vertexblend
}  // namespace qel

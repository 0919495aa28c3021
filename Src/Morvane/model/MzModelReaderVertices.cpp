#include "model/MzModelReaderVertices.h"

#include "core/ByteOrder.h"

#include <morvane/Color4.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_MZ_VERTICES_SSE 1
#else
#define MORVANE_MZ_VERTICES_SSE 0
#endif

namespace qel {
namespace mzvertices {

namespace {

template <Layout L>
struct Record {
    static constexpr std::uint32_t size = L == Layout::Plain ? 52 : 68;
    static constexpr bool color = L != Layout::Plain;
    static constexpr std::uint32_t colorAt = L == Layout::Old ? 24 : 52;
    static constexpr std::uint32_t weightsAt = L == Layout::Old ? 40 : 24;
    static constexpr std::uint32_t bonesAt = L == Layout::Old ? 56 : 40;
    static constexpr std::uint32_t uvAt = L == Layout::Old ? 60 : 44;
};

// A stored colour channel; an infinite or NaN one packs as 0.
float colorChannel(const std::uint8_t* p)
{
    const float c = loadLEFloat(p);
    return std::isfinite(c) ? c : 0.0f;
}

template <Layout L>
std::uint32_t colorOf(const std::uint8_t* p)
{
    using R = Record<L>;
    if (!R::color) return 0;
    return Color4(colorChannel(p + R::colorAt), colorChannel(p + R::colorAt + 4), colorChannel(p + R::colorAt + 8),
                  colorChannel(p + R::colorAt + 12))
        .getAsARGB();
}

// S is the texture-coordinate stream's bytes a vertex: 0 without streams.
template <Layout L, std::uint32_t S>
std::uint32_t fillPlain(const std::uint8_t* p, std::uint32_t count, ModelVertex* out, Vector3& lo, Vector3& hi,
                        float* positions, std::uint8_t* texcoords)
{
    using R = Record<L>;
    // Locals rather than lo and hi themselves, which the stores to out could
    // alias as far as the compiler knows.
    float x0 = loadLEFloat(p), y0 = loadLEFloat(p + 4), z0 = loadLEFloat(p + 8);
    float x1 = x0, y1 = y0, z1 = z0;
    std::uint32_t weightedBones = 0;
    for (std::uint32_t i = 0; i < count; ++i, ++out, p += R::size) {
        const float x = loadLEFloat(p), y = loadLEFloat(p + 4), z = loadLEFloat(p + 8);
        out->position[0] = x;
        out->position[1] = y;
        out->position[2] = z;
        std::uint32_t named = 0;
        for (int k = 0; k < 4; ++k) {
            const float weight = loadLEFloat(p + R::weightsAt + 4 * k);
            const std::uint32_t bone = p[R::bonesAt + k];
            out->weights[k] = weight;
            const std::uint32_t one = weight > 0.0f ? bone + 1u : 0u;
            named = one > named ? one : named;
        }
        weightedBones = named > weightedBones ? named : weightedBones;
        std::memcpy(out->bones, p + R::bonesAt, 4);
        const std::uint32_t color = colorOf<L>(p);
        const float u = loadLEFloat(p + R::uvAt), v = loadLEFloat(p + R::uvAt + 4);
        out->color = color;
        out->uv[0] = u;
        out->uv[1] = v;
        if (S) {
            positions[0] = x;
            positions[1] = y;
            positions[2] = z;
            positions += 3;
            std::memcpy(texcoords, &u, 4);
            std::memcpy(texcoords + 4, &v, 4);
            if (S == 12) std::memcpy(texcoords + 8, &color, 4);
            texcoords += S;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        z0 = std::min(z0, z);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        z1 = std::max(z1, z);
    }
    lo = Vector3(x0, y0, z0);
    hi = Vector3(x1, y1, z1);
    return weightedBones;
}

#if MORVANE_MZ_VERTICES_SSE
// The plain loop spends most of its time on the extents and the weighted
// bones, one lane at a time; here a vertex is a few whole-register steps.
// minps and maxps keep the plain loop's choices exactly: the new position
// when it is strictly below (above) the extent, else the extent, so NaNs and
// signed zeros come out as they do there. Bone numbers stay below 257 and
// fit the 16-bit maximum. The records are little-endian, as x86 is.
template <Layout L, std::uint32_t S>
std::uint32_t fillSse(const std::uint8_t* p, std::uint32_t count, ModelVertex* out, Vector3& lo, Vector3& hi,
                      float* positions, std::uint8_t* texcoords)
{
    using R = Record<L>;
    const __m128 zero = _mm_setzero_ps();
    const __m128i zeroi = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    __m128 high = low;
    __m128i named = zeroi;
    for (std::uint32_t i = 0; i < count; ++i, ++out, p += R::size) {
        // The position's fourth lane is the next field of the record: it is
        // stored over by the weights and never reaches the extents.
        const __m128 position = _mm_loadu_ps(reinterpret_cast<const float*>(p));
        const __m128 weights = _mm_loadu_ps(reinterpret_cast<const float*>(p + R::weightsAt));
        std::uint32_t bones;
        std::memcpy(&bones, p + R::bonesAt, 4);
        std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out);
        _mm_storeu_ps(reinterpret_cast<float*>(o), position);
        _mm_storeu_ps(reinterpret_cast<float*>(o + offsetof(ModelVertex, weights)), weights);
        std::memcpy(o + offsetof(ModelVertex, bones), &bones, 4);
        const std::uint32_t color = colorOf<L>(p);
        std::memcpy(o + offsetof(ModelVertex, color), &color, 4);
        std::memcpy(o + offsetof(ModelVertex, uv), p + R::uvAt, 8);
        if (S) {
            // The stream has a spare float at its end for the last vertex's
            // fourth lane.
            _mm_storeu_ps(positions, position);
            positions += 3;
            std::memcpy(texcoords, p + R::uvAt, 8);
            if (S == 12) std::memcpy(texcoords + 8, &color, 4);
            texcoords += S;
        }

        low = _mm_min_ps(position, low);
        high = _mm_max_ps(position, high);
        const __m128i boneLanes =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bones)), zeroi), zeroi);
        const __m128i weighted = _mm_castps_si128(_mm_cmpgt_ps(weights, zero));
        named = _mm_max_epi16(named, _mm_and_si128(_mm_add_epi32(boneLanes, one), weighted));
    }
    float l[4], h[4];
    _mm_storeu_ps(l, low);
    _mm_storeu_ps(h, high);
    lo = Vector3(l[0], l[1], l[2]);
    hi = Vector3(h[0], h[1], h[2]);
    named = _mm_max_epi16(named, _mm_srli_si128(named, 8));
    named = _mm_max_epi16(named, _mm_srli_si128(named, 4));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(named));
}
#endif

template <Layout L, std::uint32_t S>
std::uint32_t fillPath(const std::uint8_t* p, std::uint32_t count, ModelVertex* out, Vector3& lo, Vector3& hi,
                       Path path, const Streams& streams)
{
#if MORVANE_MZ_VERTICES_SSE
    if (path == PATH_SSE) return fillSse<L, S>(p, count, out, lo, hi, streams.positions, streams.texcoords);
#endif
    (void)path;
    return fillPlain<L, S>(p, count, out, lo, hi, streams.positions, streams.texcoords);
}

template <Layout L>
std::uint32_t fillLayout(const std::uint8_t* p, std::uint32_t count, ModelVertex* out, Vector3& lo, Vector3& hi,
                         Path path, const Streams& streams)
{
    if (!streams.positions || !streams.texcoords) return fillPath<L, 0>(p, count, out, lo, hi, path, streams);
    if (streams.color) return fillPath<L, 12>(p, count, out, lo, hi, path, streams);
    return fillPath<L, 8>(p, count, out, lo, hi, path, streams);
}

}  // namespace

bool hasPath(Path path) { return path == PATH_PLAIN || (path == PATH_SSE && MORVANE_MZ_VERTICES_SSE); }

Path bestPath() { return MORVANE_MZ_VERTICES_SSE ? PATH_SSE : PATH_PLAIN; }

std::uint32_t recordSize(Layout layout)
{
    switch (layout) {
    case Layout::Old: return Record<Layout::Old>::size;
    case Layout::Color: return Record<Layout::Color>::size;
    case Layout::Plain: break;
    }
    return Record<Layout::Plain>::size;
}

std::uint32_t fill(Layout layout, const std::uint8_t* records, std::uint32_t count, ModelVertex* out, Vector3& lo,
                   Vector3& hi, Path path, const Streams& streams)
{
    switch (layout) {
    case Layout::Old: return fillLayout<Layout::Old>(records, count, out, lo, hi, path, streams);
    case Layout::Color: return fillLayout<Layout::Color>(records, count, out, lo, hi, path, streams);
    case Layout::Plain: break;
    }
    return fillLayout<Layout::Plain>(records, count, out, lo, hi, path, streams);
}

}  // namespace mzvertices
}  // namespace qel

#pragma once
// The four vertices of a queued FreeType glyph: top-left, bottom-left,
// top-right, bottom-right, with the corner colours top-left, top-right,
// bottom-left, bottom-right. Text is written straight into the batch memory,
// so the vector paths build the 96 bytes in registers and store them in six
// 16-byte writes (SSE2) or three 32-byte ones (AVX2, where the processor has
// it) instead of twenty-four small ones, from the glyph's lanes that prepare()
// laid out beforehand. Every path makes the same sums in the same order, so
// their bytes agree exactly.
#include "text2d/FreetypeGlyph.h"

#include <morvane/PosColorTex0.h>

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_GLYPH_QUAD_SSE 1
#else
#define MORVANE_GLYPH_QUAD_SSE 0
#endif
// The AVX2 writer is built for the baseline machine with a target attribute
// and taken only where the processor has AVX2.
#if MORVANE_GLYPH_QUAD_SSE && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MORVANE_GLYPH_QUAD_AVX2 1
#define MORVANE_GLYPH_QUAD_AVX2_CODE __attribute__((target("avx2")))
#else
#define MORVANE_GLYPH_QUAD_AVX2 0
#define MORVANE_GLYPH_QUAD_AVX2_CODE
#endif

namespace qel {

class GlyphQuad {
public:
    // The writers; every one gives the same bytes.
    enum class Path : unsigned { Plain = 0, Sse = 1, Avx2 = 2 };
    using Writer = void (GlyphQuad::*)(PosColorTex0*, int, const FreetypeGlyph&) const;

    // The best path the target and the processor have.
    static Path bestPath();
    // The path queued text takes: the best one, unless a test asked for
    // another with setPath.
    static Path path();
    // Makes queued text take path (or the best one below it) and returns the
    // path taken before; for tests comparing the paths.
    static Path setPath(Path path);

    // top: the line's top plus the pixel size; colours: the four packed
    // corner colours, read once here.
    GlyphQuad(float top, const std::uint32_t* colours)
        : m_top(top), m_colours{colours[0], colours[1], colours[2], colours[3]} {
#if MORVANE_GLYPH_QUAD_SSE
        for (int i = 0; i < 4; ++i) m_zeroColour[i] = _mm_castsi128_ps(_mm_setr_epi32(0, int(colours[i]), 0, 0));
        m_tops = _mm_setr_ps(0.0f, top, 0.0f, top);
#endif
#if MORVANE_GLYPH_QUAD_AVX2
        // Stored in halves: the baseline code that makes a line's look has
        // no 32-byte registers.
        const __m128 zero = _mm_setzero_ps();
        _mm_store_ps(m_colourRows[0], _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int(colours[0]))));
        _mm_store_ps(m_colourRows[0] + 4, zero);
        _mm_store_ps(m_colourRows[1], m_zeroColour[2]);
        _mm_store_ps(m_colourRows[1] + 4, _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int(colours[1]))));
        _mm_store_ps(m_colourRows[2], zero);
        _mm_store_ps(m_colourRows[2] + 4, m_zeroColour[3]);
#endif
    }

    void writePlain(PosColorTex0* v, int pen, const FreetypeGlyph& g) const {
        const float L = static_cast<float>(pen) + g.bearingX;
        const float R = L + g.width;
        const float T = m_top - g.bearingY;
        const float B = T + g.height;
        v[0] = PosColorTex0{L, T, 0, m_colours[0], g.uL, g.vT};
        v[1] = PosColorTex0{L, B, 0, m_colours[2], g.uL, g.vB};
        v[2] = PosColorTex0{R, T, 0, m_colours[1], g.uR, g.vT};
        v[3] = PosColorTex0{R, B, 0, m_colours[3], g.uR, g.vB};
    }

#if MORVANE_GLYPH_QUAD_SSE
    void writeSse(PosColorTex0* v, int pen, const FreetypeGlyph& g) const {
        // pen, top, pen, top: the pen converted twice in one step, the top
        // joined by its bits.
        const __m128i pens = _mm_cvtsi32_si128(pen);
        const __m128 penTop = _mm_or_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi64(pens, pens)), m_tops);
        const __m128 lt = _mm_add_ps(penTop, _mm_load_ps(g.lanes[0]));         // L T L T
        const __m128 rb = _mm_add_ps(lt, _mm_load_ps(g.lanes[1]));             // R B R B
        const __m128 ltrb = _mm_shuffle_ps(lt, rb, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 uv = _mm_loadu_ps(&g.uL);  // uL vT uR vB
        float* out = &v[0].x;
        _mm_storeu_ps(out, _mm_movelh_ps(lt, m_zeroColour[0]));                                 // L T 0 c0
        _mm_storeu_ps(out + 4, _mm_shuffle_ps(uv, ltrb, _MM_SHUFFLE(3, 0, 1, 0)));              // uL vT L B
        _mm_storeu_ps(out + 8, _mm_or_ps(m_zeroColour[2], _mm_load_ps(g.lanes[2])));            // 0 c2 uL vB
        _mm_storeu_ps(out + 12, _mm_shuffle_ps(ltrb, m_zeroColour[1], _MM_SHUFFLE(1, 0, 1, 2)));  // R T 0 c1
        _mm_storeu_ps(out + 16, _mm_shuffle_ps(uv, ltrb, _MM_SHUFFLE(3, 2, 1, 2)));             // uR vT R B
        _mm_storeu_ps(out + 20, _mm_or_ps(m_zeroColour[3], _mm_load_ps(g.lanes[3])));           // 0 c3 uR vB
    }

#if MORVANE_GLYPH_QUAD_AVX2
    // The 96 bytes as three rows of eight floats:
    //   L T 0 c0 uL vT L B | 0 c2 uL vB R T 0 c1 | uR vT R B 0 c3 uR vB
    // One row of the SSE sums holds every corner where a row wants it
    // (L T R B R T L B), and each row of the quad is that, the glyph's
    // texture coordinates and the line's colours blended by position: no
    // shuffles.
    MORVANE_GLYPH_QUAD_AVX2_CODE void writeAvx2(PosColorTex0* v, int pen, const FreetypeGlyph& g) const {
        const __m256i pens = _mm256_broadcastq_epi64(_mm_cvtsi32_si128(pen));
        const __m256 penTop = _mm256_or_ps(_mm256_cvtepi32_ps(pens), _mm256_broadcast_ps(&m_tops));
        const __m256 lt = _mm256_add_ps(penTop, broadcast(g.lanes[0]));    // L T L T L T L T
        const __m256 rb = _mm256_add_ps(lt, broadcast(g.lanes[1]));        // R B R B R B R B
        const __m256 corners = _mm256_blend_ps(lt, rb, 0x9C);              // L T R B R T L B
        const __m256 uv = _mm256_load_ps(g.wideCoords);                    // uR vT uL vB uL vT uR vB
        float* out = &v[0].x;
        _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(corners, uv, 0x30), colourRow(0), 0x0C));
        _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(corners, uv, 0x0C), colourRow(1), 0xC3));
        _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(corners, uv, 0xC3), colourRow(2), 0x30));
    }
#endif

    // Fills the glyph's lanes from its placement and texture coordinates:
    // what depends on the glyph alone is rearranged once, not at every quad.
    static void prepare(FreetypeGlyph& g) {
        const __m128 metrics = _mm_loadu_ps(&g.bearingX);
        // Times -1 leaves a NaN as it is, so top + (-1 * bearingY) gives the
        // bits of top - bearingY.
        _mm_store_ps(g.lanes[0], _mm_mul_ps(_mm_shuffle_ps(metrics, metrics, _MM_SHUFFLE(1, 0, 1, 0)),
                                            _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f)));
        _mm_store_ps(g.lanes[1], _mm_shuffle_ps(metrics, metrics, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m128 uv = _mm_loadu_ps(&g.uL);
        const __m128 zero = _mm_setzero_ps();
        _mm_store_ps(g.lanes[2], _mm_shuffle_ps(zero, uv, _MM_SHUFFLE(3, 0, 0, 0)));  // 0 0 uL vB
        _mm_store_ps(g.lanes[3], _mm_shuffle_ps(zero, uv, _MM_SHUFFLE(3, 2, 0, 0)));  // 0 0 uR vB
#if MORVANE_GLYPH_QUAD_AVX2
        _mm_store_ps(g.wideCoords, _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2)));  // uR vT uL vB
        _mm_store_ps(g.wideCoords + 4, _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 2, 1, 0)));  // uL vT uR vB
#endif
    }
#else
    static void prepare(FreetypeGlyph&) {}
#endif

private:
    // The vector path reads these four as one each.
    static_assert(offsetof(FreetypeGlyph, vT) == offsetof(FreetypeGlyph, uL) + 4 &&
                      offsetof(FreetypeGlyph, uR) == offsetof(FreetypeGlyph, uL) + 8 &&
                      offsetof(FreetypeGlyph, vB) == offsetof(FreetypeGlyph, uL) + 12,
                  "texture coordinates side by side");
    static_assert(offsetof(FreetypeGlyph, bearingY) == offsetof(FreetypeGlyph, bearingX) + 4 &&
                      offsetof(FreetypeGlyph, width) == offsetof(FreetypeGlyph, bearingX) + 8 &&
                      offsetof(FreetypeGlyph, height) == offsetof(FreetypeGlyph, bearingX) + 12,
                  "placement side by side");

#if MORVANE_GLYPH_QUAD_AVX2
    static MORVANE_GLYPH_QUAD_AVX2_CODE __m256 broadcast(const float* lanes) {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(lanes));
    }
    MORVANE_GLYPH_QUAD_AVX2_CODE __m256 colourRow(int i) const {
        return _mm256_load_ps(m_colourRows[i]);
    }
#endif

    float m_top;
    std::uint32_t m_colours[4];
#if MORVANE_GLYPH_QUAD_SSE
    __m128 m_zeroColour[4];  // 0 and each corner's colour, the z and colour of its vertex
    __m128 m_tops;           // 0, top, 0, top
#endif
#if MORVANE_GLYPH_QUAD_AVX2
    // The z and colours of each 32-byte row of the quad, zero elsewhere.
    alignas(32) float m_colourRows[3][8];
#endif
};

}  // namespace qel

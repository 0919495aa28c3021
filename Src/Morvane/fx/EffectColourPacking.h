#pragma once
// A particle's colour packed for its vertices, once per particle per frame.
// Color4::getAsARGB works channel by channel through doubles and, being out
// of line, costs as much as the rest of a quad; here the four channels go
// through SSE2 doubles at once, with the same widening, product by 255 and
// truncation, so the bits are getAsARGB's. Any channel whose product falls
// outside the int range (or is NaN) takes getAsARGB itself, which owns the
// rules for those.
#include <morvane/Color4.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_EFFECT_COLOUR_SSE 1
#else
#define MORVANE_EFFECT_COLOUR_SSE 0
#endif

namespace qel {

inline std::uint32_t packEffectColourPortable(const Color4& c) { return c.getAsARGB(); }

inline std::uint32_t packEffectColour(const Color4& c)
{
#if MORVANE_EFFECT_COLOUR_SSE
    const __m128 channels = _mm_setr_ps(c.r, c.g, c.b, c.a);
    const __m128d scale = _mm_set1_pd(255.0);
    const __m128d rg = _mm_mul_pd(_mm_cvtps_pd(channels), scale);
    const __m128d ba = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(channels, channels)), scale);
    const __m128d low = _mm_set1_pd(-2147483648.0);
    const __m128d high = _mm_set1_pd(2147483648.0);
    const int inside = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(rg, low), _mm_cmplt_pd(rg, high))) &
                       _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(ba, low), _mm_cmplt_pd(ba, high)));
    if (inside != 3) return c.getAsARGB();
    const __m128i irg = _mm_cvttpd_epi32(rg);
    const __m128i iba = _mm_cvttpd_epi32(ba);
    const std::uint32_t r = static_cast<std::uint32_t>(_mm_cvtsi128_si32(irg)) & 0xFFu;
    const std::uint32_t g = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(irg, 4))) & 0xFFu;
    const std::uint32_t b = static_cast<std::uint32_t>(_mm_cvtsi128_si32(iba)) & 0xFFu;
    const std::uint32_t a = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(iba, 4))) & 0xFFu;
    return (a << 24) | (r << 16) | (g << 8) | b;
#else
    return packEffectColourPortable(c);
#endif
}

}  // namespace qel

#include "model/MzModelReaderFaces.h"

#include "core/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVANE_MZ_FACES_SSE 1
#else
#define MORVANE_MZ_FACES_SSE 0
#endif

namespace qel {
namespace mzfaces {

namespace {

template <std::uint32_t Stride>
std::uint32_t highestOf(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count)
{
    // Four quarters side by side: a single running maximum makes every step
    // wait for the one before; four independent ones vectorise and overlap.
    const std::uint8_t* p0 = faces + static_cast<std::size_t>(first) * Stride;
    const std::uint32_t quarter = count / 4;
    const std::size_t quarterBytes = static_cast<std::size_t>(quarter) * Stride;
    const std::uint8_t* p1 = p0 + quarterBytes;
    const std::uint8_t* p2 = p1 + quarterBytes;
    const std::uint8_t* p3 = p2 + quarterBytes;
    std::uint16_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
    for (std::uint32_t i = 0; i < quarter; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * Stride;
        const std::uint16_t v0 = loadLE16(p0 + at), v1 = loadLE16(p1 + at);
        const std::uint16_t v2 = loadLE16(p2 + at), v3 = loadLE16(p3 + at);
        h0 = v0 > h0 ? v0 : h0;
        h1 = v1 > h1 ? v1 : h1;
        h2 = v2 > h2 ? v2 : h2;
        h3 = v3 > h3 ? v3 : h3;
    }
    std::uint16_t top = std::max(std::max(h0, h1), std::max(h2, h3));
    for (std::uint32_t i = 4 * quarter; i < count; ++i) {
        const std::uint16_t index = loadLE16(p0 + static_cast<std::size_t>(i) * Stride);
        top = index > top ? index : top;
    }
    return top;
}

template <std::uint32_t Stride>
void spanOf(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count, std::uint32_t& lowest,
            std::uint32_t& top)
{
    // Two independent lanes of each, for the same reason as above.
    const std::uint8_t* p = faces + static_cast<std::size_t>(first) * Stride;
    const std::uint32_t pairs = count / 2;
    std::uint16_t lo0 = 0xFFFF, lo1 = 0xFFFF, hi0 = 0, hi1 = 0;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2 * Stride;
        const std::uint16_t v0 = loadLE16(p + at), v1 = loadLE16(p + at + Stride);
        lo0 = v0 < lo0 ? v0 : lo0;
        lo1 = v1 < lo1 ? v1 : lo1;
        hi0 = v0 > hi0 ? v0 : hi0;
        hi1 = v1 > hi1 ? v1 : hi1;
    }
    if (count & 1) {
        const std::uint16_t v = loadLE16(p + static_cast<std::size_t>(count - 1) * Stride);
        lo0 = v < lo0 ? v : lo0;
        hi0 = v > hi0 ? v : hi0;
    }
    lowest = std::min(lo0, lo1);
    top = std::max(hi0, hi1);
}

// Block by block, so that each block is scanned while it is still in the
// first-level cache rather than in a second pass over the whole copy.
template <std::uint32_t Stride>
std::uint32_t copyPlain(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count)
{
    const std::uint32_t block = 4096;
    std::uint32_t top = 0;
    for (std::uint32_t first = 0; first < count; first += block) {
        const std::uint32_t n = count - first < block ? count - first : block;
        const std::size_t offset = static_cast<std::size_t>(first) * Stride;
        std::memcpy(out + offset, in + offset, static_cast<std::size_t>(n) * Stride);
        top = std::max(top, highestOf<Stride>(out + offset, 0, n));
    }
    return top;
}

#if MORVANE_MZ_FACES_SSE
// a + (b - a, saturated at 0) is the larger of two unsigned 16-bit lanes.
inline __m128i maxU16(__m128i a, __m128i b) { return _mm_adds_epu16(a, _mm_subs_epu16(b, a)); }

// One pass: each 64 bytes are stored as loaded and folded into four running
// maxima. A 32-bit index keeps its low 16 bits in the fold (its high half is
// masked to 0, which no maximum exceeds). x86 is little-endian, as the file.
template <std::uint32_t Stride>
std::uint32_t copySse(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count)
{
    const __m128i keep = Stride == 4 ? _mm_set1_epi32(0xFFFF) : _mm_set1_epi32(-1);
    __m128i m0 = _mm_setzero_si128(), m1 = m0, m2 = m0, m3 = m0;
    const std::size_t bytes = static_cast<std::size_t>(count) * Stride;
    std::size_t at = 0;
    for (; at + 64 <= bytes; at += 64) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 32), v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 48), v3);
        m0 = maxU16(m0, _mm_and_si128(v0, keep));
        m1 = maxU16(m1, _mm_and_si128(v1, keep));
        m2 = maxU16(m2, _mm_and_si128(v2, keep));
        m3 = maxU16(m3, _mm_and_si128(v3, keep));
    }
    __m128i m = maxU16(maxU16(m0, m1), maxU16(m2, m3));
    m = maxU16(m, _mm_srli_si128(m, 8));
    m = maxU16(m, _mm_srli_si128(m, 4));
    m = maxU16(m, _mm_srli_si128(m, 2));
    std::uint32_t top = static_cast<std::uint32_t>(_mm_cvtsi128_si32(m)) & 0xFFFFu;
    const std::uint32_t done = static_cast<std::uint32_t>(at / Stride);
    if (done < count) top = std::max(top, copyPlain<Stride>(in + at, out + at, count - done));
    return top;
}
#endif

}  // namespace

bool hasPath(Path path) { return path == PATH_PLAIN || (path == PATH_SSE && MORVANE_MZ_FACES_SSE); }

Path bestPath() { return MORVANE_MZ_FACES_SSE ? PATH_SSE : PATH_PLAIN; }

std::uint32_t highest(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count, std::uint32_t indexSize)
{
    return indexSize == 4 ? highestOf<4>(faces, first, count) : highestOf<2>(faces, first, count);
}

void span(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count, std::uint32_t indexSize,
          std::uint32_t& lowest, std::uint32_t& top)
{
    if (indexSize == 4)
        spanOf<4>(faces, first, count, lowest, top);
    else
        spanOf<2>(faces, first, count, lowest, top);
}

std::uint32_t copy(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, std::uint32_t indexSize,
                   Path path)
{
#if MORVANE_MZ_FACES_SSE
    if (path == PATH_SSE) return indexSize == 4 ? copySse<4>(in, out, count) : copySse<2>(in, out, count);
#endif
    (void)path;
    return indexSize == 4 ? copyPlain<4>(in, out, count) : copyPlain<2>(in, out, count);
}

}  // namespace mzfaces
}  // namespace qel

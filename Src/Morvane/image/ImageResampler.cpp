#include "image/ImageResampler.h"

#include <morvane/Color4.h>
#include <morvane/PixelUtil.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define MORVANE_RESAMPLE_X86 1
#include <immintrin.h>
#else
#define MORVANE_RESAMPLE_X86 0
#endif

namespace qel {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// One axis of a walk: where sampling starts and how far it moves per
// destination pixel. Extents beyond 16 bits wrap the 16.48 step; the callers
// clamp indices so such extents stay inside the source.
struct Axis {
    u64 step;
    u64 start;
    Axis(u32 srcExtent, u32 dstExtent)
        : step(dstExtent ? (u64(srcExtent) << 48) / dstExtent : 0), start((step >> 1) - 1)
    {
    }
};

inline u32 clampIndex(u64 index, u32 extent) { return index < extent ? u32(index) : extent - 1; }

// Nothing can be sampled from an empty source or written to an empty target.
inline bool hasWork(const PixelBox& src, const PixelBox& dst)
{
    return src.getWidth() && src.getHeight() && src.getDepth() && dst.getWidth() && dst.getHeight() &&
           dst.getDepth();
}

inline const u8* pixelAt(const PixelBox& box, std::size_t elem, u32 x, u32 y, u32 z)
{
    return static_cast<const u8*>(box.data) +
           (std::size_t(z) * box.sliceStride + std::size_t(y) * box.rowStride + x) * elem;
}

template <unsigned E>
void nearestT(const PixelBox& src, const PixelBox& dst)
{
    const u32 sw = src.getWidth(), sh = src.getHeight(), sd = src.getDepth();
    const u32 dw = dst.getWidth(), dh = dst.getHeight(), dd = dst.getDepth();
    const Axis ax(sw, dw), ay(sh, dh), az(sd, dd);
    u64 pz = az.start;
    for (u32 z = 0; z < dd; ++z, pz += az.step) {
        const u32 sz = clampIndex(pz >> 48, sd);
        u64 py = ay.start;
        for (u32 y = 0; y < dh; ++y, py += ay.step) {
            const u32 sy = clampIndex(py >> 48, sh);
            const u8* srcRow = pixelAt(src, E, 0, sy, sz);
            u8* out = static_cast<u8*>(dst.data) + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * E;
            u64 px = ax.start;
            for (u32 x = 0; x < dw; ++x, px += ax.step, out += E)
                std::memcpy(out, srcRow + std::size_t(clampIndex(px >> 48, sw)) * E, E);
        }
    }
}

// The two samples and the 12-bit weight of the byte resampler on one axis.
struct ByteSample {
    u32 first, second, weight;
};

inline ByteSample byteSample(u64 position, u32 extent)
{
    u64 t = position >> 36;
    t = t > 0x800 ? t - 0x800 : 0;
    const u32 first = clampIndex(t >> 12, extent);
    return {first, std::min(first + 1, extent - 1), u32(t & 0xFFF)};
}

// The byte blend is separable and exact in 32 bits: with h = (4096 - fx) * p1
// + fx * p2 per source row (at most 20 bits), the sum of the four weighted
// samples is (4096 - fy) * h1 + fy * h2 < 2^32, the very sum the four
// products give. So each source row is blended across once into a row of h,
// and each destination row blends two such rows, which neighbouring
// destination rows share when enlarging.
//
// A column's two samples are taken as one pair of neighbours, first and
// first + 1, with weights w0 and w1: at the right edge, where both samples
// are the last pixel, the pair moves one to the left with weights 0 and 4096,
// which gives the same 4096 * p. Only a one-pixel-wide source keeps both
// samples on its one pixel.
struct ByteColumns {
    std::vector<u32> first;   // pixel index of the pair's left sample
    std::vector<u32> second;  // pixel index of its right sample
    std::vector<u32> weights; // w0 | w1 << 16
    // An exact halving: each pair starts two pixels after the one before and
    // every column weighs its second sample kHalvingWeight.
    bool halving = false;
};

// The weight of the second sample on an axis that an exact halving samples:
// its positions fall one 4096th of a pixel short of the middle of each pair.
constexpr u32 kHalvingWeight = 0x7FF;

// The per-thread tables of the byte resampler, kept so that a warm thread
// scales without allocating.
struct ByteScratch {
    ByteColumns columns;
    std::vector<u32> rows[2];
};

ByteScratch& byteScratch()
{
    thread_local ByteScratch scratch;
    return scratch;
}

void fillColumns(ByteColumns& columns, u32 sw, u32 dw)
{
    columns.first.resize(dw);
    columns.second.resize(dw);
    columns.weights.resize(dw);
    const Axis ax(sw, dw);
    u64 px = ax.start;
    for (u32 x = 0; x < dw; ++x, px += ax.step) {
        const ByteSample sx = byteSample(px, sw);
        u32 first = sx.first, second = sx.second, w1 = sx.weight;
        if (first == second && sw > 1) {
            first = sw - 2;
            w1 = 0x1000;
        }
        columns.first[x] = first;
        columns.second[x] = second;
        columns.weights[x] = (0x1000 - w1) | w1 << 16;
    }
    const u32 halvingWeights = (0x1000 - kHalvingWeight) | kHalvingWeight << 16;
    columns.halving = true;
    for (u32 x = 0; x < dw && columns.halving; ++x)
        columns.halving = columns.weights[x] == halvingWeights && columns.second[x] == columns.first[x] + 1 &&
                          (x == 0 || columns.first[x] == columns.first[x - 1] + 2);
}

// Halving on both axes blends each 2 x 2 block a, b (top) and c, d (bottom)
// with the weights 2049 and 2047 on each axis, so the sum is
// 2^22 (a + b + c + d) + 2^12 (a - d) + (a + d - b - c); the last two terms
// together, E, stay below 2^22 in size. The stored byte is therefore
// (a + b + c + d + 2) / 4 rounded down, one less when E < 0 and 4 divides
// a + b + c + d + 2: the rounded box average, with the tie broken by the
// sign of E, which is that of a - d, or of a + d - b - c when a = d.
inline u8 halvedChannel(u32 a, u32 b, u32 c, u32 d)
{
    // E in 32-bit two's complement; its top bit is its sign.
    const u32 below = (((a - d) << 12) + (a + d) - (b + c)) >> 31;
    return u8((a + b + c + d + 2 - below) >> 2);
}

// The loop is plain so that the compiler vectorises it; it is built twice,
// for the machine's baseline and for AVX2.
template <unsigned C>
__attribute__((always_inline)) inline void halveRowLoop(const u8* row1, const u8* row2, const ByteColumns& columns,
                                                        u32 dw, u8* out)
{
    row1 += std::size_t(columns.first[0]) * C;
    row2 += std::size_t(columns.first[0]) * C;
    for (u32 x = 0; x < dw; ++x)
        for (unsigned c = 0; c < C; ++c)
            out[std::size_t(x) * C + c] =
                halvedChannel(row1[std::size_t(x) * 2 * C + c], row1[std::size_t(x) * 2 * C + C + c],
                              row2[std::size_t(x) * 2 * C + c], row2[std::size_t(x) * 2 * C + C + c]);
}

template <unsigned C>
void halveRowPortable(const u8* row1, const u8* row2, const ByteColumns& columns, u32 dw, u8* out)
{
    halveRowLoop<C>(row1, row2, columns, dw, out);
}

template <unsigned C>
void blendRowPortable(const u8* row, const ByteColumns& columns, u32 dw, u32* out)
{
    for (u32 x = 0; x < dw; ++x, out += C) {
        const u8* p1 = row + std::size_t(columns.first[x]) * C;
        const u8* p2 = row + std::size_t(columns.second[x]) * C;
        const u32 w0 = columns.weights[x] & 0xFFFF, w1 = columns.weights[x] >> 16;
        for (unsigned c = 0; c < C; ++c) out[c] = p1[c] * w0 + p2[c] * w1;
    }
}

// (4096 - fy) * h1 + fy * h2 written as 4096 * h1 + fy * (h2 - h1): the
// difference may wrap, but the sum is below 2^32 so 32-bit arithmetic gives
// it exactly.
void blendRowsPortable(const u32* h1, const u32* h2, u32 fy, u8* out, std::size_t lanes)
{
    for (std::size_t i = 0; i < lanes; ++i) out[i] = u8((h1[i] * 0x1000u + fy * (h2[i] - h1[i]) + 0x800000u) >> 24);
}

#if MORVANE_RESAMPLE_X86
// Eight lanes of blendRowsPortable.
__attribute__((target("avx2"))) inline __m256i blendRows8(const u32* h1, const u32* h2, __m256i top, __m256i bottom)
{
    const __m256i a = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1)), top);
    const __m256i b = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h2)), bottom);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(0x800000)), b), 24);
}

__attribute__((target("avx2"))) void blendRowsAvx2(const u32* h1, const u32* h2, u32 fy, u8* out, std::size_t lanes)
{
    const __m256i top = _mm256_set1_epi32(int(0x1000 - fy)), bottom = _mm256_set1_epi32(int(fy));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 32 <= lanes; i += 32) {
        // The packs work within lanes: the bytes come out as four lanes of
        // each group of eight, then the other four of each.
        const __m256i low = _mm256_packus_epi32(blendRows8(h1 + i, h2 + i, top, bottom),
                                                blendRows8(h1 + i + 8, h2 + i + 8, top, bottom));
        const __m256i high = _mm256_packus_epi32(blendRows8(h1 + i + 16, h2 + i + 16, top, bottom),
                                                 blendRows8(h1 + i + 24, h2 + i + 24, top, bottom));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
    }
    blendRowsPortable(h1 + i, h2 + i, fy, out + i, lanes - i);
}

// Four destination pixels a step: each pixel's pair of source pixels is one
// 8-byte load, spread to 16-bit (left, right) couples per channel and
// multiplied by (w0, w1) with one multiply-add per channel.
__attribute__((target("avx2"))) void blendRow4Avx2(const u8* row, const ByteColumns& columns, u32 dw, u32* out)
{
    const __m256i spreadLow = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                               1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i spreadHigh = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                                12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const u32* first = columns.first.data();
    const u32* weights = columns.weights.data();
    auto pair = [row](u32 index) { return row + std::size_t(index) * 4; };
    u32 x = 0;
    for (; x + 4 <= dw; x += 4, out += 16) {
        // Lane 0 holds pixels x and x + 2, lane 1 pixels x + 1 and x + 3, so
        // that each spread gives two neighbouring pixels in order.
        __m128i even = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(first[x])));
        __m128i odd = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(first[x + 1])));
        even = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(even), reinterpret_cast<const double*>(pair(first[x + 2]))));
        odd = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(odd), reinterpret_cast<const double*>(pair(first[x + 3]))));
        const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(even), odd, 1);
        const __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadLow),
                                              _mm256_permutevar8x32_epi32(w, firstPair)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                            _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadHigh),
                                              _mm256_permutevar8x32_epi32(w, secondPair)));
    }
    for (; x < dw; ++x, out += 4) {
        const u8* p1 = pair(first[x]);
        const u32 w0 = weights[x] & 0xFFFF, w1 = weights[x] >> 16;
        for (unsigned c = 0; c < 4; ++c) out[c] = p1[c] * w0 + p1[4 + c] * w1;
    }
}

// Straight from two source rows to a destination row, for shrinking, where a
// source row rarely serves two destination rows: both rows' pairs of a
// pixel share one register, so the horizontal blends of the two rows and
// the vertical one stay in registers. Two pixels a register, eight a step.
struct Direct4 {
    const u8* row1;
    const u8* row2;
    const u32* first;
    const u32* weights;
    __m256i top, bottom;  // 4096 - fy and fy
};

// Pixels x and x + 1, as 32-bit channels: lane 0 holds the first one's pairs
// in row 1 and row 2, lane 1 the second one's.
__attribute__((target("avx2"))) inline __m256i direct4Two(const Direct4& d, u32 x)
{
    const __m256i spreadRow1 = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                                1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i spreadRow2 = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                                12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const std::size_t p = std::size_t(d.first[x]) * 4, q = std::size_t(d.first[x + 1]) * 4;
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.row1 + p));
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.row1 + q));
    a = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), reinterpret_cast<const double*>(d.row2 + p)));
    b = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(b), reinterpret_cast<const double*>(d.row2 + q)));
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    const __m256i w = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.weights + x))),
        _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    const __m256i h1 = _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadRow1), w);
    const __m256i h2 = _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spreadRow2), w);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h1, d.top), _mm256_set1_epi32(0x800000)),
                                         _mm256_mullo_epi32(h2, d.bottom));
    return _mm256_srli_epi32(sum, 24);
}

// The pixels from x on, one at a time.
void blendDirect4Tail(const Direct4& d, u32 x, u32 dw, u32 fy, u8* out)
{
    for (; x < dw; ++x, out += 4) {
        const u8* p1 = d.row1 + std::size_t(d.first[x]) * 4;
        const u8* p2 = d.row2 + std::size_t(d.first[x]) * 4;
        const u32 w0 = d.weights[x] & 0xFFFF, w1 = d.weights[x] >> 16;
        for (unsigned c = 0; c < 4; ++c) {
            const u32 h1 = p1[c] * w0 + p1[4 + c] * w1, h2 = p2[c] * w0 + p2[4 + c] * w1;
            out[c] = u8((h1 * 0x1000u + fy * (h2 - h1) + 0x800000u) >> 24);
        }
    }
}

__attribute__((target("avx2"))) void blendDirect4Avx2(const u8* row1, const u8* row2, const ByteColumns& columns,
                                                      u32 dw, u32 fy, u8* out)
{
    const Direct4 d{row1, row2, columns.first.data(), columns.weights.data(), _mm256_set1_epi32(int(0x1000 - fy)),
                    _mm256_set1_epi32(int(fy))};
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    u32 x = 0;
    for (; x + 8 <= dw; x += 8, out += 32) {
        // The packs work within lanes: bytes come out as pixels x, x + 2,
        // x + 4, x + 6 then x + 1, x + 3, x + 5, x + 7.
        const __m256i low = _mm256_packus_epi32(direct4Two(d, x), direct4Two(d, x + 2));
        const __m256i high = _mm256_packus_epi32(direct4Two(d, x + 4), direct4Two(d, x + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
    }
    blendDirect4Tail(d, x, dw, fy, out);
}

// halvedChannel on sixteen channels at once in 16-bit lanes; the compares
// give -1 for true, so below is added rather than subtracted.
__attribute__((target("avx2"))) inline __m256i halved16(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i ad = _mm256_add_epi16(a, d), bc = _mm256_add_epi16(b, c);
    const __m256i below = _mm256_or_si256(_mm256_cmpgt_epi16(d, a),
                                          _mm256_and_si256(_mm256_cmpeq_epi16(a, d), _mm256_cmpgt_epi16(bc, ad)));
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(ad, bc), _mm256_set1_epi16(2));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, below), 2);
}

template <unsigned C>
__attribute__((target("avx2"))) void halveRowAvx2(const u8* row1, const u8* row2, const ByteColumns& columns, u32 dw,
                                                  u8* out)
{
    halveRowLoop<C>(row1, row2, columns, dw, out);
}

// halvedChannel on eight 16-bit lanes, as halved16.
__attribute__((target("ssse3"))) inline __m128i halved8(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ad = _mm_add_epi16(a, d), bc = _mm_add_epi16(b, c);
    const __m128i below =
        _mm_or_si128(_mm_cmpgt_epi16(d, a), _mm_and_si128(_mm_cmpeq_epi16(a, d), _mm_cmpgt_epi16(bc, ad)));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(ad, bc), _mm_set1_epi16(2));
    return _mm_srli_epi16(_mm_add_epi16(sum, below), 2);
}

// Two destination pixels of 3 bytes, in the low twelve bytes of a 16-bit
// result, from one 16-byte load a row holding four source pixels.
__attribute__((target("ssse3"))) inline __m128i halved3Two(const u8* s1, const u8* s2)
{
    // Pixels 0 and 2, then 1 and 3, each channel a 16-bit lane.
    const __m128i even = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1);
    const __m128i odd = _mm_setr_epi8(3, -1, 4, -1, 5, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2));
    return halved8(_mm_shuffle_epi8(r1, even), _mm_shuffle_epi8(r1, odd), _mm_shuffle_epi8(r2, even),
                   _mm_shuffle_epi8(r2, odd));
}

// 3-byte pixels, four destination pixels a step from two 16-byte loads a
// row, each holding four source pixels and four bytes beyond them. The store
// writes four bytes past the step's twelve, which the next step overwrites,
// so the loop stops while the loads and the store stay inside their rows.
__attribute__((target("ssse3"))) void halveRow3Ssse3(const u8* row1, const u8* row2, const ByteColumns& columns,
                                                     u32 dw, u8* out)
{
    const u8* s1 = row1 + std::size_t(columns.first[0]) * 3;
    const u8* s2 = row2 + std::size_t(columns.first[0]) * 3;
    const __m128i compact = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    u32 x = 0;
    // The rows hold 6 * dw bytes from s1 and 3 * dw from out: a step reads
    // 6 * x + 28 and writes 3 * x + 16 of them.
    for (; x + 6 <= dw; x += 4, s1 += 24, s2 += 24, out += 12) {
        const __m128i bytes = _mm_packus_epi16(halved3Two(s1, s2), halved3Two(s1 + 12, s2 + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, compact));
    }
    for (; x < dw; ++x, s1 += 6, s2 += 6, out += 3)
        for (unsigned c = 0; c < 3; ++c) out[c] = halvedChannel(s1[c], s1[3 + c], s2[c], s2[3 + c]);
}

// Eight destination pixels a step from sixteen source pixels of each row.
__attribute__((target("avx2"))) void halveRow4Avx2(const u8* row1, const u8* row2, const ByteColumns& columns,
                                                   u32 dw, u8* out)
{
    // Within each lane: the even pixels' channels, then the odd ones', as
    // 16-bit lanes.
    const __m256i even = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0, -1, 1, -1, 2,
                                          -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
    const __m256i odd = _mm256_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1, 4, -1, 5, -1, 6,
                                         -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    const u8* s1 = row1 + std::size_t(columns.first[0]) * 4;
    const u8* s2 = row2 + std::size_t(columns.first[0]) * 4;
    u32 x = 0;
    for (; x + 8 <= dw; x += 8, s1 += 64, s2 += 64, out += 32) {
        __m256i half[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 32 * k));
            const __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s2 + 32 * k));
            half[k] = halved16(_mm256_shuffle_epi8(r1, even), _mm256_shuffle_epi8(r1, odd),
                               _mm256_shuffle_epi8(r2, even), _mm256_shuffle_epi8(r2, odd));
        }
        // The pack gives pixel pairs (x, x + 1), (x + 4, x + 5), (x + 2,
        // x + 3), (x + 6, x + 7).
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8));
    }
    for (; x < dw; ++x, s1 += 8, s2 += 8, out += 4)
        for (unsigned c = 0; c < 4; ++c) out[c] = halvedChannel(s1[c], s1[4 + c], s2[c], s2[4 + c]);
}
#endif

template <unsigned C>
void linearByteT(const PixelBox& src, const PixelBox& dst, PixelConverter::Path path)
{
    const u32 sw = src.getWidth(), sh = src.getHeight();
    const u32 dw = dst.getWidth(), dh = dst.getHeight();
    const std::size_t lanes = std::size_t(dw) * C;

    ByteScratch& scratch = byteScratch();
    fillColumns(scratch.columns, sw, dw);
    scratch.rows[0].resize(lanes);
    scratch.rows[1].resize(lanes);

    const ByteColumns& columns = scratch.columns;
    void (*blendRow)(const u8*, const ByteColumns&, u32, u32*) = blendRowPortable<C>;
    void (*blendRows)(const u32*, const u32*, u32, u8*, std::size_t) = blendRowsPortable;
    void (*halveRow)(const u8*, const u8*, const ByteColumns&, u32, u8*) = halveRowPortable<C>;
    // Straight from two source rows, for shrinking 32-bit pictures.
    void (*direct)(const u8*, const u8*, const ByteColumns&, u32, u32, u8*) = nullptr;
#if MORVANE_RESAMPLE_X86
    if (C == 3 && path >= PixelConverter::PATH_SSE) halveRow = halveRow3Ssse3;
    if (path >= PixelConverter::PATH_AVX2) {
        blendRows = blendRowsAvx2;
        if (C != 3) halveRow = halveRowAvx2<C>;
        // The pair loads need two pixels in the source row.
        if (C == 4 && sw > 1) {
            blendRow = blendRow4Avx2;
            halveRow = halveRow4Avx2;
            if (dh <= sh) direct = blendDirect4Avx2;
        }
    }
#endif
    (void)path;

    // rows[k] holds source row tag[k] blended across; no row is ~0u.
    u32* rows[2] = {scratch.rows[0].data(), scratch.rows[1].data()};
    u32 tag[2] = {~0u, ~0u};
    auto sourceRow = [&](u32 y) { return pixelAt(src, C, 0, y, 0); };
    const Axis ay(sh, dh);
    u64 py = ay.start;
    for (u32 y = 0; y < dh; ++y, py += ay.step) {
        const ByteSample sy = byteSample(py, sh);
        u8* out = static_cast<u8*>(dst.data) + std::size_t(y) * dst.rowStride * C;
        if (columns.halving && sy.weight == kHalvingWeight && sy.second == sy.first + 1) {
            halveRow(sourceRow(sy.first), sourceRow(sy.second), columns, dw, out);
            continue;
        }
        if (direct) {
            direct(sourceRow(sy.first), sourceRow(sy.second), columns, dw, sy.weight, out);
            continue;
        }
        if (tag[0] != sy.first && tag[1] == sy.first) {
            std::swap(rows[0], rows[1]);
            std::swap(tag[0], tag[1]);
        }
        if (tag[0] != sy.first) {
            blendRow(sourceRow(sy.first), scratch.columns, dw, rows[0]);
            tag[0] = sy.first;
        }
        // A zero weight or the last row needs no second row.
        const u32* second = rows[0];
        if (sy.second != sy.first && sy.weight != 0) {
            if (tag[1] != sy.second) {
                blendRow(sourceRow(sy.second), scratch.columns, dw, rows[1]);
                tag[1] = sy.second;
            }
            second = rows[1];
        }
        blendRows(rows[0], second, sy.weight, out, lanes);
    }
}

// Samples and float weight of the float and general resamplers on one axis.
struct FloatSample {
    u32 first, second;
    float weight;
};

inline FloatSample floatSample(u64 position, u32 extent)
{
    u64 t = position >> 32;
    t = t > 0x8000 ? t - 0x8000 : 0;
    const u32 first = clampIndex(t >> 16, extent);
    return {first, std::min(first + 1, extent - 1), float(t & 0xFFFF) / 65536.0f};
}

// Calls blend(p[8], w[8]) for every destination pixel with the eight source
// neighbours and their trilinear weights, then store(out).
template <class Blend>
void walkTrilinear(const PixelBox& src, const PixelBox& dst, std::size_t srcElem, std::size_t dstElem, Blend blend)
{
    const u32 sw = src.getWidth(), sh = src.getHeight(), sd = src.getDepth();
    const u32 dw = dst.getWidth(), dh = dst.getHeight(), dd = dst.getDepth();
    const Axis ax(sw, dw), ay(sh, dh), az(sd, dd);
    u64 pz = az.start;
    for (u32 z = 0; z < dd; ++z, pz += az.step) {
        const FloatSample sz = floatSample(pz, sd);
        u64 py = ay.start;
        for (u32 y = 0; y < dh; ++y, py += ay.step) {
            const FloatSample sy = floatSample(py, sh);
            u8* out = static_cast<u8*>(dst.data) +
                      (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * dstElem;
            u64 px = ax.start;
            for (u32 x = 0; x < dw; ++x, px += ax.step, out += dstElem) {
                const FloatSample sx = floatSample(px, sw);
                const float fx = sx.weight, fy = sy.weight, fz = sz.weight;
                const u8* p[8] = {
                    pixelAt(src, srcElem, sx.first, sy.first, sz.first),
                    pixelAt(src, srcElem, sx.second, sy.first, sz.first),
                    pixelAt(src, srcElem, sx.first, sy.second, sz.first),
                    pixelAt(src, srcElem, sx.second, sy.second, sz.first),
                    pixelAt(src, srcElem, sx.first, sy.first, sz.second),
                    pixelAt(src, srcElem, sx.second, sy.first, sz.second),
                    pixelAt(src, srcElem, sx.first, sy.second, sz.second),
                    pixelAt(src, srcElem, sx.second, sy.second, sz.second),
                };
                const float w[8] = {
                    (1 - fx) * (1 - fy) * (1 - fz), fx * (1 - fy) * (1 - fz), (1 - fx) * fy * (1 - fz),
                    fx * fy * (1 - fz),             (1 - fx) * (1 - fy) * fz, fx * (1 - fy) * fz,
                    (1 - fx) * fy * fz,             fx * fy * fz,
                };
                blend(p, w, out);
            }
        }
    }
}

}  // namespace

void ImageResampler::nearest(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    switch (PixelUtil::getNumElemBytes(src.format)) {
    case 1: nearestT<1>(src, dst); break;
    case 2: nearestT<2>(src, dst); break;
    case 3: nearestT<3>(src, dst); break;
    case 4: nearestT<4>(src, dst); break;
    case 6: nearestT<6>(src, dst); break;
    case 8: nearestT<8>(src, dst); break;
    case 12: nearestT<12>(src, dst); break;
    case 16: nearestT<16>(src, dst); break;
    default: break;
    }
}

void ImageResampler::linearByte(const PixelBox& src, const PixelBox& dst, PixelConverter::Path path)
{
    if (src.getDepth() > 1 || dst.getDepth() > 1) {
        linearGeneral(src, dst);
        return;
    }
    if (!hasWork(src, dst)) return;
    // The widest path the cap allows and the machine runs.
    path = std::min(path, PixelConverter::machinePath());
    switch (PixelUtil::getNumElemBytes(src.format)) {
    case 1: linearByteT<1>(src, dst, path); break;
    case 2: linearByteT<2>(src, dst, path); break;
    case 3: linearByteT<3>(src, dst, path); break;
    case 4: linearByteT<4>(src, dst, path); break;
    default: break;
    }
}

void ImageResampler::linearFloat(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    const std::size_t srcChannels = PixelUtil::getNumElemBytes(src.format) / 4;
    const std::size_t dstChannels = PixelUtil::getNumElemBytes(dst.format) / 4;
    const bool colourOnly = srcChannels == 3 || dstChannels == 3;
    walkTrilinear(src, dst, srcChannels * 4, dstChannels * 4, [&](const u8* const* p, const float* w, u8* out) {
        float accum[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const std::size_t blended = colourOnly ? 3 : 4;
        for (std::size_t c = 0; c < blended; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < 8; ++i) {
                float v;
                std::memcpy(&v, p[i] + c * 4, 4);
                sum += v * w[i];
            }
            accum[c] = sum;
        }
        std::memcpy(out, accum, dstChannels * 4);
    });
}

void ImageResampler::linearGeneral(const PixelBox& src, const PixelBox& dst)
{
    if (!hasWork(src, dst)) return;
    const std::size_t srcElem = PixelUtil::getNumElemBytes(src.format);
    const std::size_t dstElem = PixelUtil::getNumElemBytes(dst.format);
    walkTrilinear(src, dst, srcElem, dstElem, [&](const u8* const* p, const float* w, u8* out) {
        Color4 accum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 8; ++i) {
            Color4 c;
            PixelUtil::unpackColor(&c, src.format, p[i]);
            accum += c * w[i];
        }
        PixelUtil::packColor(accum, dst.format, out);
    });
}

}  // namespace qel

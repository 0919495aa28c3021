#include "image/DxtDecoder.h"

#include "core/ByteOrder.h"
#include "core/CpuFeatures.h"

#include <stolvar/Stream.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVANE_DXT_X86 1
#endif

namespace qel {

namespace {

enum class Kind { Dxt1, Dxt1Alpha, Dxt3, Dxt5 };

constexpr bool isDxt1(Kind k) { return k == Kind::Dxt1 || k == Kind::Dxt1Alpha; }
constexpr unsigned blockBytesOf(Kind k) { return isDxt1(k) ? DXT1_BLOCK_BYTES : DXT35_BLOCK_BYTES; }

inline std::uint64_t load48(const std::uint8_t* p) {
    return std::uint64_t(loadLE32(p)) | std::uint64_t(loadLE16(p + 4)) << 32;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    return std::uint64_t(loadLE32(p)) | std::uint64_t(loadLE32(p + 4)) << 32;
}

inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return b << 16 | g << 8 | r; }

// The four colours of a colour block. Channels are widened by a plain shift
// (0xFFFF gives 248, 252, 248), not by replicating the high bits, and the mode
// is chosen by comparing c0 with c1 for every format, DXT3 and DXT5 included.
// DXT1 colours carry alpha 255; DXT3 and DXT5 colours carry none, so that
// the alpha of the block can be ORed in.
template <Kind K>
inline void colourTable(const std::uint8_t* block, std::uint32_t table[4]) {
    constexpr std::uint32_t opaque = isDxt1(K) ? 0xFF000000u : 0u;
    const std::uint32_t c0 = loadLE16(block), c1 = loadLE16(block + 2);
    const std::uint32_t r0 = (c0 >> 11) << 3, g0 = ((c0 >> 5) & 63) << 2, b0 = (c0 & 31) << 3;
    const std::uint32_t r1 = (c1 >> 11) << 3, g1 = ((c1 >> 5) & 63) << 2, b1 = (c1 & 31) << 3;
    table[0] = opaque | pack(r0, g0, b0);
    table[1] = opaque | pack(r1, g1, b1);
    if (c0 > c1) {
        table[2] = opaque | pack((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        table[3] = opaque | pack((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    } else {
        table[2] = opaque | pack((r0 + r1) >> 1, (g0 + g1) >> 1, (b0 + b1) >> 1);
        table[3] = K == Kind::Dxt1Alpha ? 0u : opaque;
    }
}

// The eight alphas of a DXT5 block, already shifted to bits 24 to 31. The
// interpolation is defined on floats scaled by a constant a shade above
// 1/255 and truncated; that bias makes the result the exact integer quotient
// for every pair of endpoints, which is what is computed here.
inline void alphaTable(std::uint32_t a0, std::uint32_t a1, std::uint32_t table[8]) {
    table[0] = a0 << 24;
    table[1] = a1 << 24;
    if (a0 > a1) {
        for (std::uint32_t i = 2; i < 8; ++i) table[i] = (((8 - i) * a0 + (i - 1) * a1) / 7) << 24;
    } else {
        for (std::uint32_t i = 2; i < 6; ++i) table[i] = (((6 - i) * a0 + (i - 1) * a1) / 5) << 24;
        table[6] = 0;
        table[7] = 0xFFu << 24;
    }
}

// One block into a 4 x 4 window of out whose rows are stride pixels apart.
template <Kind K>
inline void decodeBlock(const std::uint8_t* block, std::uint32_t* out, std::size_t stride) {
    const std::uint8_t* colour = isDxt1(K) ? block : block + 8;
    std::uint32_t table[4];
    colourTable<K>(colour, table);
    const std::uint32_t bits = loadLE32(colour + 4);
    if constexpr (isDxt1(K)) {
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            out[0] = table[row & 3];
            out[1] = table[(row >> 2) & 3];
            out[2] = table[(row >> 4) & 3];
            out[3] = table[(row >> 6) & 3];
        }
    } else if constexpr (K == Kind::Dxt3) {
        const std::uint64_t alpha = load64(block);
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            const std::uint32_t a = std::uint32_t(alpha >> (16 * y));
            out[0] = table[row & 3] | ((a & 15) * 17) << 24;
            out[1] = table[(row >> 2) & 3] | (((a >> 4) & 15) * 17) << 24;
            out[2] = table[(row >> 4) & 3] | (((a >> 8) & 15) * 17) << 24;
            out[3] = table[(row >> 6) & 3] | (((a >> 12) & 15) * 17) << 24;
        }
    } else {
        std::uint32_t alphas[8];
        alphaTable(block[0], block[1], alphas);
        const std::uint64_t indices = load48(block + 2);
        for (unsigned y = 0; y < 4; ++y, out += stride) {
            const std::uint32_t row = bits >> (8 * y);
            const std::uint32_t a = std::uint32_t(indices >> (12 * y));
            out[0] = table[row & 3] | alphas[a & 7];
            out[1] = table[(row >> 2) & 3] | alphas[(a >> 3) & 7];
            out[2] = table[(row >> 4) & 3] | alphas[(a >> 6) & 7];
            out[3] = table[(row >> 6) & 3] | alphas[(a >> 9) & 7];
        }
    }
}

// count blocks of the block row that starts at pixel row y0, beginning with
// block column bx0, each decoded by Block; Pair, when given, decodes two
// neighbouring whole blocks at once. Blocks reaching past the level's right
// or bottom edge are decoded aside and only their inside pixels are stored.
using BlockDecoder = void (*)(const std::uint8_t*, std::uint32_t*, std::size_t);

template <Kind K, BlockDecoder Block, BlockDecoder Pair = nullptr>
inline __attribute__((always_inline)) void runBlocks(const std::uint8_t* blocks, unsigned count, unsigned bx0,
                                                     std::uint32_t* destination, unsigned width, unsigned height,
                                                     unsigned y0) {
    constexpr unsigned bytes = blockBytesOf(K);
    const unsigned rows = std::min(4u, height - y0);
    std::uint32_t* rowStart = destination + std::size_t(y0) * width;
    unsigned i = 0;
    if constexpr (Pair != nullptr) {
        if (rows == 4) {
            // Whole pairs: both blocks inside the level.
            for (; i + 1 < count && (bx0 + i) * 4 + 8 <= width; i += 2, blocks += 2 * bytes)
                Pair(blocks, rowStart + (bx0 + i) * 4, width);
        }
    }
    for (; i < count; ++i, blocks += bytes) {
        const unsigned x0 = (bx0 + i) * 4;
        const unsigned columns = std::min(4u, width - x0);
        if (rows == 4 && columns == 4) {
            Block(blocks, rowStart + x0, width);
        } else {
            std::uint32_t block[16];
            Block(blocks, block, 4);
            for (unsigned y = 0; y < rows; ++y)
                std::memcpy(rowStart + std::size_t(y) * width + x0, block + 4 * y, columns * sizeof(std::uint32_t));
        }
    }
}

template <Kind K>
void decodeRunPortable(const std::uint8_t* blocks, unsigned count, unsigned bx0, std::uint32_t* destination,
                       unsigned width, unsigned height, unsigned y0) {
    runBlocks<K, &decodeBlock<K>>(blocks, count, bx0, destination, width, height, y0);
}

#ifdef MORVANE_DXT_X86

// The SSSE3 path: a block's four colours are worked out side by
// side in 16-bit lanes and packed into one register, and each row of four
// pixels is a single byte shuffle of that register. The integer rules are
// the portable path's exactly, so both give the same bytes.

// Shuffle controls, by the byte of a row's four 2-bit indices: pixel j takes
// the four bytes of colour index j.
struct RowControls {
    alignas(16) std::uint8_t bytes[256][16];
    constexpr RowControls() : bytes() {
        for (unsigned r = 0; r < 256; ++r)
            for (unsigned j = 0; j < 4; ++j)
                for (unsigned b = 0; b < 4; ++b) bytes[r][4 * j + b] = std::uint8_t(4 * ((r >> (2 * j)) & 3) + b);
    }
};
constexpr RowControls ROW_CONTROLS;

// For DXT5: where each pixel's 3-bit alpha index lies in the block. Pixel p
// takes bits 3p to 3p + 2 of the six index bytes (block bytes 2 to 7): the
// shuffle puts the two bytes holding them in the pixel's 16-bit lane and the
// multiply moves them to bits 7 to 9. Row placement: alpha byte 4y + j goes
// to the top byte of pixel j of row y.
struct AlphaControls {
    alignas(16) std::uint8_t gather[2][16];
    alignas(16) std::uint16_t shift[2][8];
    alignas(16) std::uint8_t row[4][16];
    constexpr AlphaControls() : gather(), shift(), row() {
        for (unsigned p = 0; p < 16; ++p) {
            const unsigned byte = 2 + 3 * p / 8, bit = 3 * p % 8;
            gather[p / 8][2 * (p % 8)] = std::uint8_t(byte);
            gather[p / 8][2 * (p % 8) + 1] = std::uint8_t(byte + 1);
            shift[p / 8][p % 8] = std::uint16_t(1u << (7 - bit));
        }
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned i = 0; i < 16; ++i) row[y][i] = i % 4 == 3 ? std::uint8_t(4 * y + i / 4) : 0x80;
    }
};
constexpr AlphaControls ALPHA_CONTROLS;

inline __m128i lanes16(int a, int b, int c, int d, int e, int f, int g, int h) {
    return _mm_setr_epi16(short(a), short(b), short(c), short(d), short(e), short(f), short(g), short(h));
}

// The four colours as 16 bytes R, G, B, A per colour (see colourTable).
template <Kind K>
__attribute__((target("ssse3"))) inline __m128i colourTableSsse3(const std::uint8_t* colour) {
    const std::uint32_t c0 = loadLE16(colour), c1 = loadLE16(colour + 2);
    // c0 in lanes 0 to 3, c1 in lanes 4 to 7; R, G, B widened by a shift each.
    const __m128i c = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(c0 | c1 << 16)),
                                       _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
    const __m128i masked = _mm_and_si128(c, lanes16(0xF800, 0x07E0, 0x001F, 0, 0xF800, 0x07E0, 0x001F, 0));
    const __m128i ends = _mm_or_si128(_mm_mulhi_epu16(masked, lanes16(256, 8192, 0, 0, 256, 8192, 0, 0)),
                                      _mm_mullo_epi16(masked, lanes16(0, 0, 8, 0, 0, 0, 8, 0)));
    const __m128i swapped = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
    // Four colours: (2 c0 + c1) / 3 and (c0 + 2 c1) / 3, the quotient by a
    // multiply that is exact up to 765. Three: (c0 + c1) / 2 and black.
    const __m128i thirds =
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(ends, ends), swapped), _mm_set1_epi16(short(0xAAAB))), 1);
    const __m128i half =
        _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(ends, swapped), 1), lanes16(-1, -1, -1, -1, 0, 0, 0, 0));
    const __m128i four = _mm_set1_epi32(c0 > c1 ? -1 : 0);
    __m128i mid = _mm_or_si128(_mm_and_si128(four, thirds), _mm_andnot_si128(four, half));
    __m128i endsA = ends;
    if constexpr (isDxt1(K)) {
        endsA = _mm_or_si128(endsA, lanes16(0, 0, 0, 255, 0, 0, 0, 255));
        if constexpr (K == Kind::Dxt1Alpha)
            mid = _mm_or_si128(mid, _mm_or_si128(lanes16(0, 0, 0, 255, 0, 0, 0, 0),
                                                 _mm_and_si128(four, lanes16(0, 0, 0, 0, 0, 0, 0, 255))));
        else
            mid = _mm_or_si128(mid, lanes16(0, 0, 0, 255, 0, 0, 0, 255));
    }
    return _mm_packus_epi16(endsA, mid);
}

// The sixteen alphas of a DXT3 or DXT5 block, one byte per pixel in pixel
// order.
template <Kind K>
__attribute__((target("ssse3"))) inline __m128i alphasSsse3(const std::uint8_t* block) {
    if constexpr (K == Kind::Dxt3) {
        const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block));
        const __m128i low = _mm_set1_epi8(0x0F);
        const __m128i nibbles =
            _mm_unpacklo_epi8(_mm_and_si128(packed, low), _mm_and_si128(_mm_srli_epi16(packed, 4), low));
        return _mm_or_si128(_mm_slli_epi16(nibbles, 4), nibbles);  // n * 17
    } else {
        const __m128i a0 = _mm_set1_epi16(short(block[0])), a1 = _mm_set1_epi16(short(block[1]));
        // Eight alphas: x / 7 with x = (8 - i) a0 + (i - 1) a1 (7 a0 and 7 a1
        // for the endpoints), exact by the multiply up to 13,106. Six:
        // x / 5 (exact up to 16,383), then 0 and 255.
        const __m128i sevenths = _mm_mulhi_epu16(
            _mm_add_epi16(_mm_mullo_epi16(a0, lanes16(7, 0, 6, 5, 4, 3, 2, 1)),
                          _mm_mullo_epi16(a1, lanes16(0, 7, 1, 2, 3, 4, 5, 6))),
            _mm_set1_epi16(9363));
        const __m128i fifths = _mm_or_si128(
            _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a0, lanes16(5, 0, 4, 3, 2, 1, 0, 0)),
                                          _mm_mullo_epi16(a1, lanes16(0, 5, 1, 2, 3, 4, 0, 0))),
                            _mm_set1_epi16(13108)),
            lanes16(0, 0, 0, 0, 0, 0, 0, 255));
        const __m128i eight = _mm_set1_epi32(block[0] > block[1] ? -1 : 0);
        const __m128i table16 = _mm_or_si128(_mm_and_si128(eight, sevenths), _mm_andnot_si128(eight, fifths));
        const __m128i table = _mm_packus_epi16(table16, table16);

        const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i seven = _mm_set1_epi16(7);
        const __m128i* gather = reinterpret_cast<const __m128i*>(ALPHA_CONTROLS.gather);
        const __m128i* shift = reinterpret_cast<const __m128i*>(ALPHA_CONTROLS.shift);
        const __m128i first = _mm_and_si128(
            _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(whole, _mm_load_si128(gather)), _mm_load_si128(shift)), 7),
            seven);
        const __m128i second = _mm_and_si128(
            _mm_srli_epi16(
                _mm_mullo_epi16(_mm_shuffle_epi8(whole, _mm_load_si128(gather + 1)), _mm_load_si128(shift + 1)), 7),
            seven);
        return _mm_shuffle_epi8(table, _mm_packus_epi16(first, second));
    }
}

template <Kind K>
__attribute__((target("ssse3"))) inline void decodeBlockSsse3(const std::uint8_t* block, std::uint32_t* out,
                                                              std::size_t stride) {
    const std::uint8_t* colour = isDxt1(K) ? block : block + 8;
    const __m128i table = colourTableSsse3<K>(colour);
    const std::uint32_t bits = loadLE32(colour + 4);
    __m128i alphas = _mm_setzero_si128();
    if constexpr (!isDxt1(K)) alphas = alphasSsse3<K>(block);
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        __m128i row = _mm_shuffle_epi8(
            table, _mm_load_si128(reinterpret_cast<const __m128i*>(ROW_CONTROLS.bytes[(bits >> (8 * y)) & 255])));
        if constexpr (!isDxt1(K))
            row = _mm_or_si128(row, _mm_shuffle_epi8(alphas, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 ALPHA_CONTROLS.row[y]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), row);
    }
}

template <Kind K>
__attribute__((target("ssse3"))) void decodeRunSsse3(const std::uint8_t* blocks, unsigned count, unsigned bx0,
                                                     std::uint32_t* destination, unsigned width, unsigned height,
                                                     unsigned y0) {
    runBlocks<K, &decodeBlockSsse3<K>>(blocks, count, bx0, destination, width, height, y0);
}

// The AVX2 path: two neighbouring blocks side by side, one in each 128-bit
// half, with the same steps as the SSSE3 path; a row of both blocks is one
// 32-byte store. Constants are the SSSE3 ones repeated in both halves.
__attribute__((target("avx2"))) inline __m256i both(__m128i v) { return _mm256_broadcastsi128_si256(v); }

template <Kind K>
__attribute__((target("avx2"))) inline void decodePairAvx2(const std::uint8_t* blocks, std::uint32_t* out,
                                                           std::size_t stride) {
    // Half h holds block h; DXT1 pairs are 16 bytes, so both halves hold both
    // and each half picks its own block's bytes.
    __m256i v;
    __m256i endCtl;
    if constexpr (isDxt1(K)) {
        v = both(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)));
        endCtl = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10,
                                  11, 10, 11, 10, 11);
    } else {
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks));
        endCtl = both(_mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11));
    }
    const std::uint8_t* colourA = isDxt1(K) ? blocks : blocks + 8;
    const std::uint8_t* colourB = colourA + blockBytesOf(K);

    const __m256i c = _mm256_shuffle_epi8(v, endCtl);
    const __m256i masked = _mm256_and_si256(c, both(lanes16(0xF800, 0x07E0, 0x001F, 0, 0xF800, 0x07E0, 0x001F, 0)));
    const __m256i ends = _mm256_or_si256(_mm256_mulhi_epu16(masked, both(lanes16(256, 8192, 0, 0, 256, 8192, 0, 0))),
                                         _mm256_mullo_epi16(masked, both(lanes16(0, 0, 8, 0, 0, 0, 8, 0))));
    const __m256i swapped = _mm256_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256i thirds = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(ends, ends), swapped), _mm256_set1_epi16(short(0xAAAB))),
        1);
    const __m256i half = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(ends, swapped), 1),
                                          both(lanes16(-1, -1, -1, -1, 0, 0, 0, 0)));
    // c0 > c1 (unsigned) in every lane of each half.
    const __m256i bias = _mm256_set1_epi16(short(0x8000));
    const __m256i greater = _mm256_cmpgt_epi16(_mm256_xor_si256(c, bias),
                                               _mm256_xor_si256(_mm256_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2)), bias));
    const __m256i four = _mm256_shuffle_epi32(greater, _MM_SHUFFLE(1, 0, 1, 0));
    __m256i mid = _mm256_or_si256(_mm256_and_si256(four, thirds), _mm256_andnot_si256(four, half));
    __m256i endsA = ends;
    if constexpr (isDxt1(K)) {
        endsA = _mm256_or_si256(endsA, both(lanes16(0, 0, 0, 255, 0, 0, 0, 255)));
        if constexpr (K == Kind::Dxt1Alpha)
            mid = _mm256_or_si256(mid, _mm256_or_si256(both(lanes16(0, 0, 0, 255, 0, 0, 0, 0)),
                                                       _mm256_and_si256(four, both(lanes16(0, 0, 0, 0, 0, 0, 0, 255)))));
        else
            mid = _mm256_or_si256(mid, both(lanes16(0, 0, 0, 255, 0, 0, 0, 255)));
    }
    const __m256i table = _mm256_packus_epi16(endsA, mid);

    __m256i alphas = _mm256_setzero_si256();
    if constexpr (K == Kind::Dxt3) {
        const __m256i low = _mm256_set1_epi8(0x0F);
        const __m256i nibbles =
            _mm256_unpacklo_epi8(_mm256_and_si256(v, low), _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        alphas = _mm256_or_si256(_mm256_slli_epi16(nibbles, 4), nibbles);
    } else if constexpr (K == Kind::Dxt5) {
        const __m256i a0 = _mm256_shuffle_epi8(v, _mm256_set1_epi16(short(0x8000)));
        const __m256i a1 = _mm256_shuffle_epi8(v, _mm256_set1_epi16(short(0x8001)));
        const __m256i sevenths = _mm256_mulhi_epu16(
            _mm256_add_epi16(_mm256_mullo_epi16(a0, both(lanes16(7, 0, 6, 5, 4, 3, 2, 1))),
                             _mm256_mullo_epi16(a1, both(lanes16(0, 7, 1, 2, 3, 4, 5, 6)))),
            _mm256_set1_epi16(9363));
        const __m256i fifths = _mm256_or_si256(
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(a0, both(lanes16(5, 0, 4, 3, 2, 1, 0, 0))),
                                                _mm256_mullo_epi16(a1, both(lanes16(0, 5, 1, 2, 3, 4, 0, 0)))),
                               _mm256_set1_epi16(13108)),
            both(lanes16(0, 0, 0, 0, 0, 0, 0, 255)));
        const __m256i eight = _mm256_cmpgt_epi16(a0, a1);
        const __m256i table16 =
            _mm256_or_si256(_mm256_and_si256(eight, sevenths), _mm256_andnot_si256(eight, fifths));
        const __m256i alphaTable = _mm256_packus_epi16(table16, table16);
        const __m128i* gather = reinterpret_cast<const __m128i*>(ALPHA_CONTROLS.gather);
        const __m128i* shift = reinterpret_cast<const __m128i*>(ALPHA_CONTROLS.shift);
        const __m256i seven = _mm256_set1_epi16(7);
        const __m256i first = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, both(_mm_load_si128(gather))),
                                                 both(_mm_load_si128(shift))),
                              7),
            seven);
        const __m256i second = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, both(_mm_load_si128(gather + 1))),
                                                 both(_mm_load_si128(shift + 1))),
                              7),
            seven);
        alphas = _mm256_shuffle_epi8(alphaTable, _mm256_packus_epi16(first, second));
    }

    const std::uint32_t bitsA = loadLE32(colourA + 4), bitsB = loadLE32(colourB + 4);
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        const __m256i control = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(ROW_CONTROLS.bytes[(bitsA >> (8 * y)) & 255]))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(ROW_CONTROLS.bytes[(bitsB >> (8 * y)) & 255])), 1);
        __m256i row = _mm256_shuffle_epi8(table, control);
        if constexpr (!isDxt1(K))
            row = _mm256_or_si256(
                row, _mm256_shuffle_epi8(alphas, both(_mm_load_si128(
                                                     reinterpret_cast<const __m128i*>(ALPHA_CONTROLS.row[y])))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), row);
    }
}

template <Kind K>
__attribute__((target("avx2"))) void decodeRunAvx2(const std::uint8_t* blocks, unsigned count, unsigned bx0,
                                                   std::uint32_t* destination, unsigned width, unsigned height,
                                                   unsigned y0) {
    runBlocks<K, &decodeBlockSsse3<K>, &decodePairAvx2<K>>(blocks, count, bx0, destination, width, height, y0);
}

DxtPath bestPath() {
    if (cpuHasAvx2()) return DxtPath::Avx2;
    if (cpuHasSsse3()) return DxtPath::Ssse3;
    return DxtPath::Portable;
}

#else

DxtPath bestPath() { return DxtPath::Portable; }

#endif

// The path the decoders take: the best one the processor has, unless a test
// or benchmark asks for another. Chosen while the library loads, so threads
// decoding their first pictures at once never race to choose it.
std::atomic<DxtPath> g_path(bestPath());

std::atomic<DxtPath>& currentPath() { return g_path; }

template <Kind K>
void decodeRun(const std::uint8_t* blocks, unsigned count, unsigned bx0, std::uint32_t* destination, unsigned width,
               unsigned height, unsigned y0) {
    switch (currentPath().load(std::memory_order_relaxed)) {
#ifdef MORVANE_DXT_X86
    case DxtPath::Avx2: decodeRunAvx2<K>(blocks, count, bx0, destination, width, height, y0); return;
    case DxtPath::Ssse3: decodeRunSsse3<K>(blocks, count, bx0, destination, width, height, y0); return;
#endif
    default: decodeRunPortable<K>(blocks, count, bx0, destination, width, height, y0); return;
    }
}

template <Kind K>
void decodeMemory(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    const unsigned across = (width + 3) / 4;
    for (unsigned y0 = 0; y0 < height; y0 += 4) {
        decodeRun<K>(blocks, across, 0, destination, width, height, y0);
        blocks += std::size_t(across) * blockBytesOf(K);
    }
}

// Reads the blocks in pieces of a few kilobytes, each piece exactly the blocks
// it decodes, so the stream is left right behind the level.
template <Kind K>
bool decodeStream(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    constexpr unsigned bytes = blockBytesOf(K);
    constexpr unsigned piece = 4096 / bytes;
    std::uint8_t buffer[piece * bytes];
    bool complete = true;
    const unsigned across = (width + 3) / 4;
    for (unsigned y0 = 0; y0 < height; y0 += 4) {
        for (unsigned bx = 0; bx < across; bx += piece) {
            const unsigned count = std::min(piece, across - bx);
            const std::uint32_t want = count * bytes;
            std::uint32_t got = 0;
            if (complete) {
                got = stream->read(buffer, want);
                if (got > want) got = 0;
            }
            if (got < want) {
                // Missing blocks decode as zero bytes so that nothing of the
                // level is left unwritten.
                std::memset(buffer + got, 0, want - got);
                complete = false;
            }
            decodeRun<K>(buffer, count, bx, destination, width, height, y0);
        }
    }
    return complete;
}

}  // namespace

DxtPath bestDxtPath() {
    return bestPath();
}

DxtPath setDxtPath(DxtPath path) {
    const DxtPath best = bestPath();
    return currentPath().exchange(path > best ? best : path);
}

std::uint64_t dxtLevelBytes(std::uint32_t width, std::uint32_t height, unsigned blockBytes) {
    // Up to 2^60 blocks: 16 bytes each would wrap to 0, so the product saturates.
    const std::uint64_t blocks = ((std::uint64_t(width) + 3) / 4) * ((std::uint64_t(height) + 3) / 4);
    std::uint64_t bytes;
    return __builtin_mul_overflow(blocks, std::uint64_t(blockBytes), &bytes) ? UINT64_MAX : bytes;
}

bool decodeDxt1Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height,
                     bool alpha) {
    return alpha ? decodeStream<Kind::Dxt1Alpha>(stream, destination, width, height)
                 : decodeStream<Kind::Dxt1>(stream, destination, width, height);
}

bool decodeDxt3Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    return decodeStream<Kind::Dxt3>(stream, destination, width, height);
}

bool decodeDxt5Level(stolvar::Stream* stream, std::uint32_t* destination, unsigned width, unsigned height) {
    return decodeStream<Kind::Dxt5>(stream, destination, width, height);
}

void decodeDxt1Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height,
                      bool alpha) {
    if (alpha)
        decodeMemory<Kind::Dxt1Alpha>(blocks, destination, width, height);
    else
        decodeMemory<Kind::Dxt1>(blocks, destination, width, height);
}

void decodeDxt3Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    decodeMemory<Kind::Dxt3>(blocks, destination, width, height);
}

void decodeDxt5Blocks(const std::uint8_t* blocks, std::uint32_t* destination, unsigned width, unsigned height) {
    decodeMemory<Kind::Dxt5>(blocks, destination, width, height);
}

}  // namespace qel

#include "image/PixelConverter.h"

#include "core/CpuFeatures.h"

#include <morvane/PixelUtil.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define MORVANE_PIXEL_X86 1
#include <immintrin.h>
#else
#define MORVANE_PIXEL_X86 0
#endif

// Pixel values of 2 and 4 bytes are little-endian in memory; the direct
// converters load and store them with plain copies, which is only right on a
// little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel converters assume a little-endian machine");

namespace qel {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline u32 load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
inline u16 load16(const u8* p)
{
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(u8* p, u16 v) { std::memcpy(p, &v, 2); }

inline u32 bswap(u32 v) { return __builtin_bswap32(v); }
inline u32 rotl8(u32 v) { return (v << 8) | (v >> 24); }
inline u32 rotr8(u32 v) { return (v >> 8) | (v << 24); }
// Exchanges bits 0-7 with bits 16-23.
inline u32 swap02(u32 v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16); }
// Exchanges bits 8-15 with bits 24-31.
inline u32 swap13(u32 v) { return (v & 0x00FF00FFu) | ((v >> 16) & 0xFF00u) | ((v & 0xFF00u) << 16); }

// Runs op over every pixel of the source extent. Two consecutive boxes are
// one long row, which keeps the inner loop free of stride arithmetic.
template <unsigned SB, unsigned DB, class Op>
inline void walk(const PixelBox& src, const PixelBox& dst, Op op)
{
    const u32 width = src.getWidth();
    const u32 height = src.getHeight();
    const u32 depth = src.getDepth();
    const u8* srcBase = static_cast<const u8*>(src.data);
    u8* dstBase = static_cast<u8*>(dst.data);
    if (src.isConsecutive() && dst.isConsecutive()) {
        const std::size_t count = std::size_t(width) * height * depth;
        const u8* s = srcBase;
        u8* d = dstBase;
        for (std::size_t i = 0; i < count; ++i, s += SB, d += DB) op(s, d);
        return;
    }
    for (u32 z = 0; z < depth; ++z) {
        for (u32 y = 0; y < height; ++y) {
            const u8* s = srcBase + (std::size_t(z) * src.sliceStride + std::size_t(y) * src.rowStride) * SB;
            u8* d = dstBase + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * DB;
            for (u32 x = 0; x < width; ++x, s += SB, d += DB) op(s, d);
        }
    }
}

using ConvertFn = void (*)(const PixelBox&, const PixelBox&);

// Like walk, but hands op whole runs of pixels: op(s, d, count).
template <unsigned SB, unsigned DB, class Op>
inline void walkRuns(const PixelBox& src, const PixelBox& dst, Op op)
{
    const u32 width = src.getWidth();
    const u32 height = src.getHeight();
    const u32 depth = src.getDepth();
    const u8* srcBase = static_cast<const u8*>(src.data);
    u8* dstBase = static_cast<u8*>(dst.data);
    if (src.isConsecutive() && dst.isConsecutive()) {
        op(srcBase, dstBase, std::size_t(width) * height * depth);
        return;
    }
    for (u32 z = 0; z < depth; ++z) {
        for (u32 y = 0; y < height; ++y) {
            op(srcBase + (std::size_t(z) * src.sliceStride + std::size_t(y) * src.rowStride) * SB,
               dstBase + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * DB, std::size_t(width));
        }
    }
}

// A converter between 4-byte pixels given as a value transform.
template <u32 (*F)(u32)>
void conv44(const PixelBox& src, const PixelBox& dst)
{
    walk<4, 4>(src, dst, [](const u8* s, u8* d) { store32(d, F(load32(s))); });
}

// 3-byte sources into 4-byte destinations. O0..O3 name, for each destination
// byte in memory order, the source byte it takes, or -1 for an opaque alpha.
inline u8 pick3(const u8* s, int o) { return o < 0 ? u8(0xFF) : s[o]; }

template <int O0, int O1, int O2, int O3>
void run34Portable(const u8* s, u8* d, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, s += 3, d += 4) {
        d[0] = pick3(s, O0);
        d[1] = pick3(s, O1);
        d[2] = pick3(s, O2);
        d[3] = pick3(s, O3);
    }
}

#if MORVANE_PIXEL_X86
// Sixteen pixels a step: four 16-byte loads inside the 48 source bytes (the
// last one starts 4 bytes early so that nothing past the run is read), one
// byte shuffle each, and the opaque alpha merged in.
template <int O0, int O1, int O2, int O3>
__attribute__((target("ssse3"))) void run34Ssse3(const u8* s, u8* d, std::size_t count)
{
    const int order[4] = {O0, O1, O2, O3};
    alignas(16) std::int8_t first[16], last[16], alpha[16];
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) {
            const int o = order[c];
            first[p * 4 + c] = o < 0 ? std::int8_t(-128) : std::int8_t(p * 3 + o);
            last[p * 4 + c] = o < 0 ? std::int8_t(-128) : std::int8_t(p * 3 + o + 4);
            alpha[p * 4 + c] = o < 0 ? std::int8_t(-1) : std::int8_t(0);
        }
    const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    const __m128i ma = _mm_load_si128(reinterpret_cast<const __m128i*>(alpha));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, s += 48, d += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(a, m0), ma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_shuffle_epi8(b, m0), ma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_shuffle_epi8(c, m0), ma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_or_si128(_mm_shuffle_epi8(e, m1), ma));
    }
    run34Portable<O0, O1, O2, O3>(s, d, count - i);
}
#endif

template <int O0, int O1, int O2, int O3>
void conv34Portable(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<3, 4>(src, dst, run34Portable<O0, O1, O2, O3>);
}

#if MORVANE_PIXEL_X86
template <int O0, int O1, int O2, int O3>
void conv34Ssse3(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<3, 4>(src, dst, run34Ssse3<O0, O1, O2, O3>);
}

#endif

// The vector converter of a 3-byte to 4-byte pair, or nullptr where the path
// or the machine allows none.
template <int O0, int O1, int O2, int O3>
ConvertFn conv34(PixelConverter::Path path)
{
#if MORVANE_PIXEL_X86
    if (path >= PixelConverter::PATH_SSE && cpuHasSsse3()) return conv34Ssse3<O0, O1, O2, O3>;
#endif
    (void)path;
    return nullptr;
}

// 4-byte sources of 8-bit channels into 16-bit formats. R, G, B, A are the
// byte indexes of the channels (A -1: the source has no alpha, so the
// destination's is opaque); RB..AB the destination widths and RS..AS their
// shifts. Each channel keeps its top bits, as convertPacked explains.
template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
inline u32 narrow16(u32 v)
{
    const u32 r = (v >> (8 * R)) & 0xFFu, g = (v >> (8 * G)) & 0xFFu, b = (v >> (8 * B)) & 0xFFu;
    const u32 a = A >= 0 ? (v >> (8 * (A & 3))) & 0xFFu : 0xFFu;
    return (r >> (8 - RB)) << RS | (g >> (8 - GB)) << GS | (b >> (8 - BB)) << BS | (AB ? (a >> (8 - AB)) << AS : 0u);
}

#if MORVANE_PIXEL_X86
// The vector form of narrow16 works on the bytes in the order B, G, R, A.
// Each byte is cut to its top bits by one mask; one multiply-add of byte
// pairs then joins blue with green and red with alpha into 16-bit halves,
// and one of 16-bit pairs joins the halves. Every factor is a power of two
// and no sum carries, so the result is the destination value shifted left by
// Up, as an exact integer. Formats whose blue sits at bit 0 under green,
// red and alpha in that order (565, 1555, 4444) fit.
template <u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
struct Narrow16Plan {
    static constexpr int Up = 8 - int(BB);
    static constexpr int GreenUp = int(GS) + Up - (8 - int(GB));
    static constexpr int HighUp = int(RS) + Up - (8 - int(RB));
    static constexpr int AlphaUp = AB ? int(AS) + Up - (8 - int(AB)) - HighUp : 0;
    static_assert(BS == 0 && GreenUp >= 0 && GreenUp <= 6 && HighUp >= 0 && HighUp <= 14 && AlphaUp >= 0 &&
                      AlphaUp <= 6,
                  "layout outside what the multiply-add plan can join");
    static constexpr std::int8_t top(u32 bits) { return std::int8_t(bits ? (0xFF00u >> bits) & 0xFFu : 0u); }
};

template <int R, int G, int B, int A>
constexpr bool inBgraOrder()
{
    return B == 0 && G == 1 && R == 2 && (A < 0 || A == 3);
}

template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
__attribute__((target("ssse3"))) void run42Ssse3(const u8* s, u8* d, std::size_t count)
{
    using P = Narrow16Plan<RB, GB, BB, AB, RS, GS, BS, AS>;
    const __m128i order = _mm_setr_epi8(B, G, R, A < 0 ? 3 : A, B + 4, G + 4, R + 4, (A < 0 ? 3 : A) + 4, B + 8, G + 8,
                                        R + 8, (A < 0 ? 3 : A) + 8, B + 12, G + 12, R + 12, (A < 0 ? 3 : A) + 12);
    const std::int8_t ka = A < 0 ? std::int8_t(0) : P::top(AB);
    const __m128i keep = _mm_set1_epi32(int(u32(u8(P::top(BB))) | u32(u8(P::top(GB))) << 8 | u32(u8(P::top(RB))) << 16 |
                                            u32(u8(ka)) << 24));
    const __m128i byteFactors = _mm_set1_epi32(int(1u | (1u << P::GreenUp) << 8 | 1u << 16 |
                                                   u32(A < 0 || !AB ? 0u : 1u << P::AlphaUp) << 24));
    const __m128i halfFactors = _mm_set1_epi32(int(1u | (1u << P::HighUp) << 16));
    const __m128i opaque = _mm_set1_epi32(int(A < 0 && AB ? ((1u << AB) - 1u) << AS : 0u));
    const __m128i compact = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
        if (!inBgraOrder<R, G, B, A>()) {
            a = _mm_shuffle_epi8(a, order);
            b = _mm_shuffle_epi8(b, order);
        }
        a = _mm_madd_epi16(_mm_maddubs_epi16(_mm_and_si128(a, keep), byteFactors), halfFactors);
        b = _mm_madd_epi16(_mm_maddubs_epi16(_mm_and_si128(b, keep), byteFactors), halfFactors);
        a = _mm_shuffle_epi8(_mm_or_si128(_mm_srli_epi32(a, P::Up), opaque), compact);
        b = _mm_shuffle_epi8(_mm_or_si128(_mm_srli_epi32(b, P::Up), opaque), compact);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi64(a, b));
    }
    for (; i < count; ++i)
        store16(d + 2 * i, u16(narrow16<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>(load32(s + 4 * i))));
}

template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
__attribute__((target("avx2"))) void run42Avx2(const u8* s, u8* d, std::size_t count)
{
    using P = Narrow16Plan<RB, GB, BB, AB, RS, GS, BS, AS>;
    constexpr int a3 = A < 0 ? 3 : A;
    const __m256i order = _mm256_setr_epi8(B, G, R, a3, B + 4, G + 4, R + 4, a3 + 4, B + 8, G + 8, R + 8, a3 + 8, B + 12,
                                           G + 12, R + 12, a3 + 12, B, G, R, a3, B + 4, G + 4, R + 4, a3 + 4, B + 8,
                                           G + 8, R + 8, a3 + 8, B + 12, G + 12, R + 12, a3 + 12);
    const std::int8_t ka = A < 0 ? std::int8_t(0) : P::top(AB);
    const __m256i keep = _mm256_set1_epi32(int(u32(u8(P::top(BB))) | u32(u8(P::top(GB))) << 8 |
                                               u32(u8(P::top(RB))) << 16 | u32(u8(ka)) << 24));
    const __m256i byteFactors = _mm256_set1_epi32(int(1u | (1u << P::GreenUp) << 8 | 1u << 16 |
                                                      u32(A < 0 || !AB ? 0u : 1u << P::AlphaUp) << 24));
    const __m256i halfFactors = _mm256_set1_epi32(int(1u | (1u << P::HighUp) << 16));
    const __m256i opaque = _mm256_set1_epi32(int(A < 0 && AB ? ((1u << AB) - 1u) << AS : 0u));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i + 32));
        if (!inBgraOrder<R, G, B, A>()) {
            a = _mm256_shuffle_epi8(a, order);
            b = _mm256_shuffle_epi8(b, order);
        }
        a = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(a, keep), byteFactors), halfFactors);
        b = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(b, keep), byteFactors), halfFactors);
        a = _mm256_or_si256(_mm256_srli_epi32(a, P::Up), opaque);
        b = _mm256_or_si256(_mm256_srli_epi32(b, P::Up), opaque);
        // The pack interleaves the 128-bit halves of a and b; the permute
        // puts the sixteen results back in pixel order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
    }
    for (; i < count; ++i)
        store16(d + 2 * i, u16(narrow16<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>(load32(s + 4 * i))));
}

#endif

// The vector converter of a 4-byte to 16-bit pair at the widest path allowed,
// or nullptr where only the plain loop serves (the common-format converters
// below hold it).
template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
ConvertFn conv42(PixelConverter::Path path)
{
#if MORVANE_PIXEL_X86
    if (path >= PixelConverter::PATH_AVX2 && cpuHasAvx2()) {
        return [](const PixelBox& src, const PixelBox& dst) {
            walkRuns<4, 2>(src, dst, run42Avx2<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>);
        };
    }
    if (path >= PixelConverter::PATH_SSE && cpuHasSsse3()) {
        return [](const PixelBox& src, const PixelBox& dst) {
            walkRuns<4, 2>(src, dst, run42Ssse3<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>);
        };
    }
#endif
    (void)path;
    return nullptr;
}

// Pairs whose destination bytes are each one byte of the same source pixel
// or a constant. M0..M3 name, for each destination byte in memory order, the
// source byte it takes, kOpaque for 0xFF or kZero for 0. Sixteen pixels a
// step: SB source registers in, DB destination registers out, each of those
// the OR of one byte shuffle of every source register it draws from.
constexpr int kOpaque = -1, kZero = -2;

struct MoveMasks {
    std::int8_t shuffle[4][4][16];  // [source register][destination register][byte]
    bool used[4][4];
    std::uint8_t fill[4][16];
};

template <unsigned SB, unsigned DB, int M0, int M1, int M2, int M3>
constexpr MoveMasks moveMasks()
{
    MoveMasks m{};
    const int map[4] = {M0, M1, M2, M3};
    for (unsigned j = 0; j < DB; ++j)
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned byte = 16 * j + k, pixel = byte / DB;
            const int from = map[byte % DB];
            for (unsigned i = 0; i < SB; ++i) m.shuffle[i][j][k] = std::int8_t(-128);
            if (from >= 0) {
                const unsigned at = pixel * SB + unsigned(from);
                m.shuffle[at / 16][j][k] = std::int8_t(at % 16);
                m.used[at / 16][j] = true;
            }
            m.fill[j][k] = from == kOpaque ? 0xFF : 0x00;
        }
    return m;
}

template <unsigned SB, unsigned DB, int M0, int M1, int M2, int M3>
inline void movePixels(const u8* s, u8* d, std::size_t count)
{
    const int map[4] = {M0, M1, M2, M3};
    for (std::size_t i = 0; i < count; ++i, s += SB, d += DB)
        for (unsigned c = 0; c < DB; ++c) d[c] = map[c] >= 0 ? s[map[c]] : map[c] == kOpaque ? u8(0xFF) : u8(0);
}

#if MORVANE_PIXEL_X86
template <unsigned SB, unsigned DB, int M0, int M1, int M2, int M3>
struct alignas(16) MoveTable {
    static constexpr MoveMasks masks = moveMasks<SB, DB, M0, M1, M2, M3>();
};

template <unsigned SB, unsigned DB, int M0, int M1, int M2, int M3>
__attribute__((target("ssse3"))) void runMovesSsse3(const u8* s, u8* d, std::size_t count)
{
    constexpr const MoveMasks& m = MoveTable<SB, DB, M0, M1, M2, M3>::masks;
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16, s += 16 * SB, d += 16 * DB) {
        __m128i in[SB];
        for (unsigned i = 0; i < SB; ++i) in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
        for (unsigned j = 0; j < DB; ++j) {
            __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.fill[j]));
            for (unsigned i = 0; i < SB; ++i)
                if (m.used[i][j])
                    out = _mm_or_si128(out, _mm_shuffle_epi8(in[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                                         m.shuffle[i][j]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * j), out);
        }
    }
    movePixels<SB, DB, M0, M1, M2, M3>(s, d, count - n);
}

#endif

template <unsigned SB, unsigned DB, int M0, int M1 = kZero, int M2 = kZero, int M3 = kZero>
ConvertFn convMoves(PixelConverter::Path path)
{
#if MORVANE_PIXEL_X86
    if (path >= PixelConverter::PATH_SSE && cpuHasSsse3()) {
        return [](const PixelBox& src, const PixelBox& dst) {
            walkRuns<SB, DB>(src, dst, runMovesSsse3<SB, DB, M0, M1, M2, M3>);
        };
    }
#endif
    (void)path;
    return nullptr;
}

// 1-byte destinations whose every pixel is V, from SB-byte sources.
template <unsigned SB, int V>
void fillBytes(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<SB, 1>(src, dst, [](const u8*, u8* d, std::size_t count) {
        if (count) std::memset(d, V, count);
    });
}

// The integer formats games load their pictures in, as compile-time layouts:
// bytes a pixel, whether the red bits stand for grey, and the width and
// shift of red, green, blue and alpha in the pixel value. Every pair among
// them has a converter built from these alone.
struct Layout {
    PixelFormat format;
    unsigned bytes;
    bool grey;
    unsigned bits[4];
    unsigned shift[4];
};

constexpr Layout kCommon[] = {
    {PF_L8, 1, true, {8, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_A8, 1, false, {0, 0, 0, 8}, {0, 0, 0, 0}},
    {PF_R5G6B5, 2, false, {5, 6, 5, 0}, {11, 5, 0, 0}},
    {PF_A1R5G5B5, 2, false, {5, 5, 5, 1}, {10, 5, 0, 15}},
    {PF_A4R4G4B4, 2, false, {4, 4, 4, 4}, {8, 4, 0, 12}},
    {PF_R8G8B8, 3, false, {8, 8, 8, 0}, {16, 8, 0, 0}},
    {PF_B8G8R8, 3, false, {8, 8, 8, 0}, {0, 8, 16, 0}},
    {PF_A8R8G8B8, 4, false, {8, 8, 8, 8}, {16, 8, 0, 24}},
    {PF_A8B8G8R8, 4, false, {8, 8, 8, 8}, {0, 8, 16, 24}},
    // The X byte is no channel: read as opaque, written as 0 (bulk
    // conversion writes alpha into it by converting to A8R8G8B8 instead).
    {PF_X8R8G8B8, 4, false, {8, 8, 8, 0}, {16, 8, 0, 0}},
};
constexpr int kCommonCount = int(sizeof(kCommon) / sizeof(kCommon[0]));

constexpr u32 lowBits(unsigned n) { return n >= 32 ? ~0u : (1u << n) - 1u; }

// Widening repeats the value's bits downwards; with narrowing (keeping the
// top bits) this equals the general path's trunc(v / (2^n - 1) * 2^m),
// clamped to 2^m - 1, for every v of up to 8 bits.
template <unsigned N, unsigned M, int Shift = int(M) - int(N)>
inline u32 repeatBits(u32 v)
{
    if constexpr (Shift <= -int(N)) {
        return 0;
    } else if constexpr (Shift >= 0) {
        return (v << Shift) | repeatBits<N, M, Shift - int(N)>(v);
    } else {
        return (v >> -Shift) | repeatBits<N, M, Shift - int(N)>(v);
    }
}

template <unsigned N, unsigned M>
inline u32 rescaleBits(u32 v)
{
    if constexpr (N >= M) {
        return v >> (N - M);
    } else {
        return repeatBits<N, M>(v);
    }
}

// Channel C (red, green, blue, alpha) of a pixel value of layout S, placed
// for layout D.
template <int S, int D, int C>
inline u32 channelTo(u32 v)
{
    constexpr Layout s = kCommon[S], d = kCommon[D];
    constexpr int from = (s.grey && C < 3) ? 0 : C;
    constexpr unsigned sBits = s.bits[from], dBits = d.bits[C];
    if constexpr (dBits == 0) {
        return 0;
    } else if constexpr (sBits == 0) {
        return C == 3 ? lowBits(dBits) << d.shift[3] : 0u;
    } else {
        return rescaleBits<sBits, dBits>((v >> s.shift[from]) & lowBits(sBits)) << d.shift[C];
    }
}

template <unsigned B>
inline u32 loadPixel(const u8* p)
{
    if constexpr (B == 1) return p[0];
    else if constexpr (B == 2) return load16(p);
    else if constexpr (B == 3) return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    else return load32(p);
}

template <unsigned B>
inline void storePixel(u8* p, u32 v)
{
    if constexpr (B == 1) {
        p[0] = u8(v);
    } else if constexpr (B == 2) {
        store16(p, u16(v));
    } else if constexpr (B == 3) {
        p[0] = u8(v >> 16);
        p[1] = u8(v >> 8);
        p[2] = u8(v);
    } else {
        store32(p, v);
    }
}

// One plain loop per pair, written so that the compiler vectorises it; it
// is built twice, for the machine's baseline and for AVX2.
template <int S, int D>
__attribute__((always_inline)) inline void commonLoop(const u8* s, u8* d, std::size_t count)
{
    constexpr unsigned SB = kCommon[S].bytes, DB = kCommon[D].bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const u32 v = loadPixel<SB>(s + SB * i);
        storePixel<DB>(d + DB * i,
                       channelTo<S, D, 0>(v) | channelTo<S, D, 1>(v) | channelTo<S, D, 2>(v) | channelTo<S, D, 3>(v));
    }
}

template <int S, int D>
void runCommon(const u8* s, u8* d, std::size_t count)
{
    commonLoop<S, D>(s, d, count);
}

template <int S, int D>
void convCommon(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<kCommon[S].bytes, kCommon[D].bytes>(src, dst, runCommon<S, D>);
}

#if MORVANE_PIXEL_X86
template <int S, int D>
__attribute__((target("avx2"))) void runCommonAvx2(const u8* s, u8* d, std::size_t count)
{
    commonLoop<S, D>(s, d, count);
}

template <int S, int D>
void convCommonAvx2(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<kCommon[S].bytes, kCommon[D].bytes>(src, dst, runCommonAvx2<S, D>);
}
#endif

template <std::size_t I>
constexpr ConvertFn commonEntry(bool avx2)
{
    constexpr int S = int(I) / kCommonCount, D = int(I) % kCommonCount;
    if constexpr (S == D) {
        (void)avx2;
        return nullptr;
    } else {
#if MORVANE_PIXEL_X86
        if (avx2) return convCommonAvx2<S, D>;
#endif
        return convCommon<S, D>;
    }
}

template <std::size_t... I>
ConvertFn commonConverter(std::size_t index, bool avx2, std::index_sequence<I...>)
{
    static constexpr ConvertFn portable[] = {commonEntry<I>(false)...};
    static constexpr ConvertFn wide[] = {commonEntry<I>(true)...};
    return avx2 ? wide[index] : portable[index];
}

int commonIndex(PixelFormat format)
{
    for (int i = 0; i < kCommonCount; ++i)
        if (kCommon[i].format == format) return i;
    return -1;
}

ConvertFn findCommon(PixelFormat srcFormat, PixelFormat dstFormat, PixelConverter::Path path)
{
    const int s = commonIndex(srcFormat), d = commonIndex(dstFormat);
    if (s < 0 || d < 0) return nullptr;
    bool avx2 = false;
#if MORVANE_PIXEL_X86
    avx2 = path >= PixelConverter::PATH_AVX2 && cpuHasAvx2();
#endif
    (void)path;
    return commonConverter(std::size_t(s) * kCommonCount + std::size_t(d), avx2,
                           std::make_index_sequence<std::size_t(kCommonCount) * kCommonCount>());
}

// 4-byte sources into PF_L8: the byte of the red channel.
template <int R>
void conv41(const PixelBox& src, const PixelBox& dst)
{
    walk<4, 1>(src, dst, [](const u8* s, u8* d) { d[0] = s[R]; });
}

void l8ToL16(const PixelBox& src, const PixelBox& dst)
{
    walk<1, 2>(src, dst, [](const u8* s, u8* d) { store16(d, static_cast<u16>(s[0] * 257u)); });
}

void l16ToL8(const PixelBox& src, const PixelBox& dst)
{
    walk<2, 1>(src, dst, [](const u8* s, u8* d) { d[0] = static_cast<u8>(load16(s) >> 8); });
}

template <u32 OR, u32 MUL>
void l8To32(const PixelBox& src, const PixelBox& dst)
{
    walk<1, 4>(src, dst, [](const u8* s, u8* d) { store32(d, s[0] * MUL | OR); });
}

// Value transforms, named source_destination. In the comments A, R, G, B are
// the channels; a 4-byte value is read little-endian.

u32 reverse(u32 v) { return bswap(v); }                                   // ARGB <-> BGRA, ABGR <-> RGBA
u32 rotateLeft(u32 v) { return rotl8(v); }                                // ARGB -> RGBA, ABGR -> BGRA
u32 rotateRight(u32 v) { return rotr8(v); }                               // BGRA -> ABGR, RGBA -> ARGB
u32 swapHigh(u32 v) { return swap13(v); }                                 // BGRA <-> RGBA
u32 xrgbToArgb(u32 v) { return v | 0xFF000000u; }                         // also XBGR -> ABGR
u32 xrgbToAbgr(u32 v) { return swap02(v) | 0xFF000000u; }                 // also XBGR -> ARGB
u32 xrgbToBgra(u32 v) { return (bswap(v) & 0xFFFFFF00u) | 0xFFu; }       // also XBGR -> RGBA
u32 xrgbToRgba(u32 v) { return (v << 8) | 0xFFu; }                        // also XBGR -> BGRA


constexpr unsigned key(PixelFormat s, PixelFormat d) { return (unsigned(s) << 8) | unsigned(d); }

// Pairs with a hand-written vector converter, at the widest path allowed.
ConvertFn findVector(PixelFormat srcFormat, PixelFormat dstFormat, PixelConverter::Path path)
{
    switch (key(srcFormat, dstFormat)) {
    // Template arguments of conv34: the source byte of each destination byte.
    case key(PF_R8G8B8, PF_A8R8G8B8): return conv34<2, 1, 0, -1>(path);
    case key(PF_R8G8B8, PF_A8B8G8R8): return conv34<0, 1, 2, -1>(path);
    case key(PF_R8G8B8, PF_B8G8R8A8): return conv34<-1, 0, 1, 2>(path);
    case key(PF_B8G8R8, PF_A8R8G8B8): return conv34<0, 1, 2, -1>(path);
    case key(PF_B8G8R8, PF_A8B8G8R8): return conv34<2, 1, 0, -1>(path);
    case key(PF_B8G8R8, PF_B8G8R8A8): return conv34<-1, 2, 1, 0>(path);
    // Template arguments of conv42: byte of R, G, B, A; their widths; their
    // shifts. A8R8G8B8 bytes in memory: B, G, R, A; A8B8G8R8: R, G, B, A.
    case key(PF_A8R8G8B8, PF_R5G6B5): return conv42<2, 1, 0, 3, 5, 6, 5, 0, 11, 5, 0, 0>(path);
    case key(PF_A8R8G8B8, PF_A1R5G5B5): return conv42<2, 1, 0, 3, 5, 5, 5, 1, 10, 5, 0, 15>(path);
    case key(PF_A8R8G8B8, PF_A4R4G4B4): return conv42<2, 1, 0, 3, 4, 4, 4, 4, 8, 4, 0, 12>(path);
    case key(PF_A8B8G8R8, PF_R5G6B5): return conv42<0, 1, 2, 3, 5, 6, 5, 0, 11, 5, 0, 0>(path);
    case key(PF_A8B8G8R8, PF_A1R5G5B5): return conv42<0, 1, 2, 3, 5, 5, 5, 1, 10, 5, 0, 15>(path);
    case key(PF_A8B8G8R8, PF_A4R4G4B4): return conv42<0, 1, 2, 3, 4, 4, 4, 4, 8, 4, 0, 12>(path);
    case key(PF_X8R8G8B8, PF_R5G6B5): return conv42<2, 1, 0, -1, 5, 6, 5, 0, 11, 5, 0, 0>(path);
    case key(PF_X8R8G8B8, PF_A1R5G5B5): return conv42<2, 1, 0, -1, 5, 5, 5, 1, 10, 5, 0, 15>(path);
    case key(PF_X8R8G8B8, PF_A4R4G4B4): return conv42<2, 1, 0, -1, 4, 4, 4, 4, 8, 4, 0, 12>(path);
    // Template arguments of convMoves: source and destination bytes a pixel,
    // then the source byte of each destination byte.
    case key(PF_R8G8B8, PF_L8): return convMoves<3, 1, 0>(path);
    case key(PF_B8G8R8, PF_L8): return convMoves<3, 1, 2>(path);
    case key(PF_A8R8G8B8, PF_L8): return convMoves<4, 1, 2>(path);
    case key(PF_A8B8G8R8, PF_L8): return convMoves<4, 1, 0>(path);
    case key(PF_X8R8G8B8, PF_L8): return convMoves<4, 1, 2>(path);
    case key(PF_R8G8B8, PF_B8G8R8): return convMoves<3, 3, 2, 1, 0>(path);
    case key(PF_B8G8R8, PF_R8G8B8): return convMoves<3, 3, 2, 1, 0>(path);
    case key(PF_A8R8G8B8, PF_R8G8B8): return convMoves<4, 3, 2, 1, 0>(path);
    case key(PF_A8R8G8B8, PF_B8G8R8): return convMoves<4, 3, 0, 1, 2>(path);
    case key(PF_A8B8G8R8, PF_R8G8B8): return convMoves<4, 3, 0, 1, 2>(path);
    case key(PF_A8B8G8R8, PF_B8G8R8): return convMoves<4, 3, 2, 1, 0>(path);
    case key(PF_X8R8G8B8, PF_R8G8B8): return convMoves<4, 3, 2, 1, 0>(path);
    case key(PF_X8R8G8B8, PF_B8G8R8): return convMoves<4, 3, 0, 1, 2>(path);
    // No alpha in, only alpha out: every pixel is opaque, and the reverse.
    // The fill is the C library's, whatever the path.
    case key(PF_L8, PF_A8): return fillBytes<1, 0xFF>;
    case key(PF_R5G6B5, PF_A8): return fillBytes<2, 0xFF>;
    case key(PF_R8G8B8, PF_A8): return fillBytes<3, 0xFF>;
    case key(PF_B8G8R8, PF_A8): return fillBytes<3, 0xFF>;
    case key(PF_X8R8G8B8, PF_A8): return fillBytes<4, 0xFF>;
    case key(PF_A8, PF_L8): return fillBytes<1, 0x00>;
    default: return nullptr;
    }
}

// The remaining direct pairs, which involve a format outside the common set.
ConvertFn findListed(PixelFormat srcFormat, PixelFormat dstFormat)
{
    switch (key(srcFormat, dstFormat)) {
    case key(PF_L8, PF_L16): return l8ToL16;
    case key(PF_L8, PF_B8G8R8A8): return l8To32<0xFFu, 0x01010100u>;
    case key(PF_L16, PF_L8): return l16ToL8;

    case key(PF_R8G8B8, PF_B8G8R8A8): return conv34Portable<-1, 0, 1, 2>;
    case key(PF_B8G8R8, PF_B8G8R8A8): return conv34Portable<-1, 2, 1, 0>;

    case key(PF_A8R8G8B8, PF_B8G8R8A8): return conv44<reverse>;
    case key(PF_A8R8G8B8, PF_R8G8B8A8): return conv44<rotateLeft>;
    case key(PF_A8B8G8R8, PF_B8G8R8A8): return conv44<rotateLeft>;
    case key(PF_A8B8G8R8, PF_R8G8B8A8): return conv44<reverse>;

    // B8G8R8A8 bytes: A, R, G, B.
    case key(PF_B8G8R8A8, PF_L8): return conv41<1>;
    case key(PF_B8G8R8A8, PF_A8R8G8B8): return conv44<reverse>;
    case key(PF_B8G8R8A8, PF_A8B8G8R8): return conv44<rotateRight>;
    case key(PF_B8G8R8A8, PF_R8G8B8A8): return conv44<swapHigh>;

    case key(PF_X8R8G8B8, PF_B8G8R8A8): return conv44<xrgbToBgra>;
    case key(PF_X8R8G8B8, PF_R8G8B8A8): return conv44<xrgbToRgba>;

    case key(PF_X8B8G8R8, PF_A8R8G8B8): return conv44<xrgbToAbgr>;
    case key(PF_X8B8G8R8, PF_A8B8G8R8): return conv44<xrgbToArgb>;
    case key(PF_X8B8G8R8, PF_B8G8R8A8): return conv44<xrgbToRgba>;
    case key(PF_X8B8G8R8, PF_R8G8B8A8): return conv44<xrgbToBgra>;

    // R8G8B8A8 bytes: A, B, G, R.
    case key(PF_R8G8B8A8, PF_A8R8G8B8): return conv44<rotateRight>;
    case key(PF_R8G8B8A8, PF_A8B8G8R8): return conv44<reverse>;
    case key(PF_R8G8B8A8, PF_B8G8R8A8): return conv44<swapHigh>;
    default: return nullptr;
    }
}

// A hand-written vector converter first, then the plain loops of the common
// formats (which the compiler vectorises), then the listed pairs.
ConvertFn findDirect(PixelFormat srcFormat, PixelFormat dstFormat, PixelConverter::Path path)
{
    if (ConvertFn fn = findVector(srcFormat, dstFormat, path)) return fn;
    if (ConvertFn fn = findCommon(srcFormat, dstFormat, path)) return fn;
    return findListed(srcFormat, dstFormat);
}

// Where a source of 8-bit channels keeps each channel: a byte index, or -1
// for a channel it lacks.
struct ByteLayout {
    int r, g, b, a;
};

bool byteLayout(PixelFormat format, ByteLayout& layout)
{
    switch (format) {
    case PF_L8: layout = {0, 0, 0, -1}; return true;
    case PF_A8: layout = {-1, -1, -1, 0}; return true;
    case PF_R8G8B8: layout = {0, 1, 2, -1}; return true;
    case PF_B8G8R8: layout = {2, 1, 0, -1}; return true;
    case PF_A8R8G8B8: layout = {2, 1, 0, 3}; return true;
    case PF_X8R8G8B8: layout = {2, 1, 0, -1}; return true;
    case PF_A8B8G8R8: layout = {0, 1, 2, 3}; return true;
    case PF_X8B8G8R8: layout = {0, 1, 2, -1}; return true;
    case PF_B8G8R8A8: layout = {1, 2, 3, 0}; return true;
    case PF_R8G8B8A8: layout = {3, 2, 1, 0}; return true;
    default: return false;
    }
}

// One destination channel: keep the top bits of the 8-bit value.
struct Narrow {
    u32 drop, shift, mask;
    Narrow(u32 bits, u32 channelShift, u32 channelMask)
        : drop(bits ? 8 - bits : 0), shift(channelShift), mask(bits ? channelMask : 0)
    {
    }
    u32 operator()(u32 v) const { return ((v >> drop) << shift) & mask; }
};

template <unsigned SB, unsigned DB>
void packedT(const PixelBox& src, const PixelBox& dst, const ByteLayout& in, const PixelFormatInfo& out)
{
    const Narrow nr(out.redBits, out.redShift, out.redMask), ng(out.greenBits, out.greenShift, out.greenMask),
        nb(out.blueBits, out.blueShift, out.blueMask), na(out.alphaBits, out.alphaShift, out.alphaMask);
    const int ri = in.r, gi = in.g, bi = in.b, ai = in.a;
    walk<SB, DB>(src, dst, [&](const u8* s, u8* d) {
        const u32 r = ri >= 0 ? s[ri] : 0u, g = gi >= 0 ? s[gi] : 0u, b = bi >= 0 ? s[bi] : 0u;
        const u32 a = ai >= 0 ? s[ai] : 0xFFu;
        const u32 v = nr(r) | ng(g) | nb(b) | na(a);
        if (DB == 1) {
            d[0] = u8(v);
        } else if (DB == 2) {
            store16(d, u16(v));
        } else if (DB == 3) {
            d[0] = u8(v >> 16);
            d[1] = u8(v >> 8);
            d[2] = u8(v);
        } else {
            store32(d, v);
        }
    });
}

template <unsigned SB>
void packedFrom(const PixelBox& src, const PixelBox& dst, const ByteLayout& in, const PixelFormatInfo& out)
{
    switch (out.elementBytes) {
    case 1: packedT<SB, 1>(src, dst, in, out); break;
    case 2: packedT<SB, 2>(src, dst, in, out); break;
    case 3: packedT<SB, 3>(src, dst, in, out); break;
    default: packedT<SB, 4>(src, dst, in, out); break;
    }
}

}  // namespace

bool PixelConverter::convertPacked(const PixelBox& src, const PixelBox& dst)
{
    ByteLayout in;
    if (!byteLayout(src.format, in)) return false;
    const PixelFormatInfo& out = PixelUtil::getFormatInfo(dst.format);
    if (!(out.flags & PFF_NATIVEENDIAN) || out.elementBytes < 1 || out.elementBytes > 4) return false;
    if (out.redBits > 8 || out.greenBits > 8 || out.blueBits > 8 || out.alphaBits > 8) return false;
    switch (PixelUtil::getNumElemBytes(src.format)) {
    case 1: packedFrom<1>(src, dst, in, out); break;
    case 3: packedFrom<3>(src, dst, in, out); break;
    default: packedFrom<4>(src, dst, in, out); break;
    }
    return true;
}

void PixelConverter::copySameFormat(const PixelBox& src, const PixelBox& dst)
{
    if (src.isConsecutive() && dst.isConsecutive()) {
        const std::size_t bytes = src.getConsecutiveSize();
        if (bytes) std::memmove(dst.data, src.data, bytes);
        return;
    }
    const std::size_t elem = PixelUtil::getNumElemBytes(src.format);
    const std::size_t rowBytes = elem * src.getWidth();
    const u8* srcBase = static_cast<const u8*>(src.data);
    u8* dstBase = static_cast<u8*>(dst.data);
    for (u32 z = 0; z < src.getDepth(); ++z) {
        for (u32 y = 0; y < src.getHeight(); ++y) {
            const u8* s = srcBase + (std::size_t(z) * src.sliceStride + std::size_t(y) * src.rowStride) * elem;
            u8* d = dstBase + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * elem;
            std::memmove(d, s, rowBytes);
        }
    }
}

PixelConverter::Path PixelConverter::machinePath()
{
#if MORVANE_PIXEL_X86
    if (cpuHasAvx2()) return PATH_AVX2;
    if (cpuHasSsse3()) return PATH_SSE;
#endif
    return PATH_PORTABLE;
}

bool PixelConverter::hasDirect(PixelFormat srcFormat, PixelFormat dstFormat)
{
    return findDirect(srcFormat, dstFormat, PATH_PORTABLE) != nullptr;
}

bool PixelConverter::convertDirect(const PixelBox& src, const PixelBox& dst, Path path)
{
    const ConvertFn fn = findDirect(src.format, dst.format, path);
    if (!fn) return false;
    fn(src, dst);
    return true;
}

void PixelConverter::convertGeneral(const PixelBox& src, const PixelBox& dst)
{
    const std::size_t srcElem = PixelUtil::getNumElemBytes(src.format);
    const std::size_t dstElem = PixelUtil::getNumElemBytes(dst.format);
    const u8* srcBase = static_cast<const u8*>(src.data);
    u8* dstBase = static_cast<u8*>(dst.data);
    for (u32 z = 0; z < src.getDepth(); ++z) {
        for (u32 y = 0; y < src.getHeight(); ++y) {
            const u8* s = srcBase + (std::size_t(z) * src.sliceStride + std::size_t(y) * src.rowStride) * srcElem;
            u8* d = dstBase + (std::size_t(z) * dst.sliceStride + std::size_t(y) * dst.rowStride) * dstElem;
            for (u32 x = 0; x < src.getWidth(); ++x, s += srcElem, d += dstElem) {
                float r, g, b, a;
                PixelUtil::unpackColor(&r, &g, &b, &a, src.format, s);
                PixelUtil::packColor(r, g, b, a, dst.format, d);
            }
        }
    }
}

}  // namespace qel

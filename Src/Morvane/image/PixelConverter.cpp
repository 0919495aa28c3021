#include "image/PixelConverter.h"

#include <morvane/PixelUtil.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

bool cpuHasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <int O0, int O1, int O2, int O3>
ConvertFn conv34(bool vector)
{
#if MORVANE_PIXEL_X86
    if (vector && cpuHasSsse3()) return conv34Ssse3<O0, O1, O2, O3>;
#endif
    (void)vector;
    return conv34Portable<O0, O1, O2, O3>;
}

// 4-byte sources of 8-bit channels into 16-bit formats. R, G, B, A are the
// byte indexes of the channels; RB..AB the destination widths and RS..AS
// their shifts. Each channel keeps its top bits, as convertPacked explains.
template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
inline u32 narrow16(u32 v)
{
    const u32 r = (v >> (8 * R)) & 0xFFu, g = (v >> (8 * G)) & 0xFFu, b = (v >> (8 * B)) & 0xFFu;
    const u32 a = (v >> (8 * A)) & 0xFFu;
    return (r >> (8 - RB)) << RS | (g >> (8 - GB)) << GS | (b >> (8 - BB)) << BS | (AB ? (a >> (8 - AB)) << AS : 0u);
}

template <u32 (*F)(u32)>
void run42(const u8* s, u8* d, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) store16(d + 2 * i, u16(F(load32(s + 4 * i))));
}

template <u32 (*F)(u32)>
void conv42Portable(const PixelBox& src, const PixelBox& dst)
{
    walkRuns<4, 2>(src, dst, run42<F>);
}

#if defined(__SSE2__)
// One channel of narrow16 on four pixels: the byte at K cut to N bits and
// moved to S, as one shift and one mask.
template <int K, u32 N, u32 S>
inline __m128i field(__m128i v)
{
    if (N == 0) return _mm_setzero_si128();
    constexpr int right = 8 * K + 8 - int(N) - int(S);
    const __m128i mask = _mm_set1_epi32(int(((1u << N) - 1u) << S));
    const __m128i moved = right >= 0 ? _mm_srli_epi32(v, right > 0 ? right : 0) : _mm_slli_epi32(v, right < 0 ? -right : 0);
    return _mm_and_si128(moved, mask);
}

template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
inline __m128i narrow16x4(__m128i v)
{
    const __m128i x = _mm_or_si128(_mm_or_si128(field<R, RB, RS>(v), field<G, GB, GS>(v)),
                                   _mm_or_si128(field<B, BB, BS>(v), field<A, AB, AS>(v)));
    // Sign-extend the low halves so that the saturating pack keeps them whole.
    return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
}

template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
void run42Sse2(const u8* s, u8* d, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i),
                         _mm_packs_epi32(narrow16x4<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>(a),
                                         narrow16x4<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>(b)));
    }
    run42<narrow16<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>>(s + 4 * i, d + 2 * i, count - i);
}
#endif

template <int R, int G, int B, int A, u32 RB, u32 GB, u32 BB, u32 AB, u32 RS, u32 GS, u32 BS, u32 AS>
ConvertFn conv42(bool vector)
{
#if defined(__SSE2__)
    if (vector) {
        return [](const PixelBox& src, const PixelBox& dst) {
            walkRuns<4, 2>(src, dst, run42Sse2<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>);
        };
    }
#endif
    (void)vector;
    return conv42Portable<narrow16<R, G, B, A, RB, GB, BB, AB, RS, GS, BS, AS>>;
}

// 4-byte sources into 3-byte destinations: the three bytes to write.
template <int I0, int I1, int I2>
void conv43(const PixelBox& src, const PixelBox& dst)
{
    walk<4, 3>(src, dst, [](const u8* s, u8* d) {
        const u8 a = s[I0], b = s[I1], c = s[I2];
        d[0] = a;
        d[1] = b;
        d[2] = c;
    });
}

// 4-byte sources into PF_L8: the byte of the red channel.
template <int R>
void conv41(const PixelBox& src, const PixelBox& dst)
{
    walk<4, 1>(src, dst, [](const u8* s, u8* d) { d[0] = s[R]; });
}

void swap3(const PixelBox& src, const PixelBox& dst)
{
    walk<3, 3>(src, dst, [](const u8* s, u8* d) {
        const u8 a = s[0], b = s[1], c = s[2];
        d[0] = c;
        d[1] = b;
        d[2] = a;
    });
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

u32 swapRB(u32 v) { return swap02(v); }                                   // ARGB <-> ABGR
u32 reverse(u32 v) { return bswap(v); }                                   // ARGB <-> BGRA, ABGR <-> RGBA
u32 rotateLeft(u32 v) { return rotl8(v); }                                // ARGB -> RGBA, ABGR -> BGRA
u32 rotateRight(u32 v) { return rotr8(v); }                               // BGRA -> ABGR, RGBA -> ARGB
u32 swapHigh(u32 v) { return swap13(v); }                                 // BGRA <-> RGBA
u32 xrgbToArgb(u32 v) { return v | 0xFF000000u; }                         // also XBGR -> ABGR
u32 xrgbToAbgr(u32 v) { return swap02(v) | 0xFF000000u; }                 // also XBGR -> ARGB
u32 xrgbToBgra(u32 v) { return (bswap(v) & 0xFFFFFF00u) | 0xFFu; }       // also XBGR -> RGBA
u32 xrgbToRgba(u32 v) { return (v << 8) | 0xFFu; }                        // also XBGR -> BGRA


constexpr unsigned key(PixelFormat s, PixelFormat d) { return (unsigned(s) << 8) | unsigned(d); }

ConvertFn findDirect(PixelFormat srcFormat, PixelFormat dstFormat, bool vector)
{
    switch (key(srcFormat, dstFormat)) {
    case key(PF_L8, PF_L16): return l8ToL16;
    case key(PF_L8, PF_A8R8G8B8): return l8To32<0xFF000000u, 0x010101u>;
    case key(PF_L8, PF_A8B8G8R8): return l8To32<0xFF000000u, 0x010101u>;
    case key(PF_L8, PF_B8G8R8A8): return l8To32<0xFFu, 0x01010100u>;
    case key(PF_L16, PF_L8): return l16ToL8;

    case key(PF_R8G8B8, PF_B8G8R8): return swap3;
    // Template arguments of conv34: the source byte of each destination byte.
    case key(PF_R8G8B8, PF_A8R8G8B8): return conv34<2, 1, 0, -1>(vector);
    case key(PF_R8G8B8, PF_A8B8G8R8): return conv34<0, 1, 2, -1>(vector);
    case key(PF_R8G8B8, PF_B8G8R8A8): return conv34<-1, 0, 1, 2>(vector);

    case key(PF_B8G8R8, PF_R8G8B8): return swap3;
    case key(PF_B8G8R8, PF_A8R8G8B8): return conv34<0, 1, 2, -1>(vector);
    case key(PF_B8G8R8, PF_A8B8G8R8): return conv34<2, 1, 0, -1>(vector);
    case key(PF_B8G8R8, PF_B8G8R8A8): return conv34<-1, 2, 1, 0>(vector);

    // A8R8G8B8 bytes in memory: B, G, R, A.
    case key(PF_A8R8G8B8, PF_L8): return conv41<2>;
    case key(PF_A8R8G8B8, PF_R8G8B8): return conv43<2, 1, 0>;
    case key(PF_A8R8G8B8, PF_B8G8R8): return conv43<0, 1, 2>;
    case key(PF_A8R8G8B8, PF_A8B8G8R8): return conv44<swapRB>;
    case key(PF_A8R8G8B8, PF_B8G8R8A8): return conv44<reverse>;
    case key(PF_A8R8G8B8, PF_R8G8B8A8): return conv44<rotateLeft>;
    // Template arguments of conv42: byte of R, G, B, A; their widths; their shifts.
    case key(PF_A8R8G8B8, PF_R5G6B5): return conv42<2, 1, 0, 3, 5, 6, 5, 0, 11, 5, 0, 0>(vector);
    case key(PF_A8R8G8B8, PF_A1R5G5B5): return conv42<2, 1, 0, 3, 5, 5, 5, 1, 10, 5, 0, 15>(vector);
    case key(PF_A8R8G8B8, PF_A4R4G4B4): return conv42<2, 1, 0, 3, 4, 4, 4, 4, 8, 4, 0, 12>(vector);

    // A8B8G8R8 bytes: R, G, B, A.
    case key(PF_A8B8G8R8, PF_L8): return conv41<0>;
    case key(PF_A8B8G8R8, PF_A8R8G8B8): return conv44<swapRB>;
    case key(PF_A8B8G8R8, PF_B8G8R8A8): return conv44<rotateLeft>;
    case key(PF_A8B8G8R8, PF_R8G8B8A8): return conv44<reverse>;
    case key(PF_A8B8G8R8, PF_R5G6B5): return conv42<0, 1, 2, 3, 5, 6, 5, 0, 11, 5, 0, 0>(vector);
    case key(PF_A8B8G8R8, PF_A1R5G5B5): return conv42<0, 1, 2, 3, 5, 5, 5, 1, 10, 5, 0, 15>(vector);
    case key(PF_A8B8G8R8, PF_A4R4G4B4): return conv42<0, 1, 2, 3, 4, 4, 4, 4, 8, 4, 0, 12>(vector);

    // B8G8R8A8 bytes: A, R, G, B.
    case key(PF_B8G8R8A8, PF_L8): return conv41<1>;
    case key(PF_B8G8R8A8, PF_A8R8G8B8): return conv44<reverse>;
    case key(PF_B8G8R8A8, PF_A8B8G8R8): return conv44<rotateRight>;
    case key(PF_B8G8R8A8, PF_R8G8B8A8): return conv44<swapHigh>;

    case key(PF_X8R8G8B8, PF_A8R8G8B8): return conv44<xrgbToArgb>;
    case key(PF_X8R8G8B8, PF_A8B8G8R8): return conv44<xrgbToAbgr>;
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

bool PixelConverter::hasDirect(PixelFormat srcFormat, PixelFormat dstFormat)
{
    return findDirect(srcFormat, dstFormat, false) != nullptr;
}

bool PixelConverter::convertDirect(const PixelBox& src, const PixelBox& dst, bool portable)
{
    const ConvertFn fn = findDirect(src.format, dst.format, !portable);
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

#include "image/PixelConverter.h"

#include <morvane/PixelUtil.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A converter between 4-byte pixels given as a value transform.
template <u32 (*F)(u32)>
void conv44(const PixelBox& src, const PixelBox& dst)
{
    walk<4, 4>(src, dst, [](const u8* s, u8* d) { store32(d, F(load32(s))); });
}

// 3-byte sources: b0, b1, b2 in memory order.
template <u32 (*F)(u32, u32, u32)>
void conv34(const PixelBox& src, const PixelBox& dst)
{
    walk<3, 4>(src, dst, [](const u8* s, u8* d) { store32(d, F(s[0], s[1], s[2])); });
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
u32 rgbToArgb(u32 b0, u32 b1, u32 b2) { return 0xFF000000u | b0 << 16 | b1 << 8 | b2; }
u32 rgbToAbgr(u32 b0, u32 b1, u32 b2) { return 0xFF000000u | b2 << 16 | b1 << 8 | b0; }
u32 rgbToBgra(u32 b0, u32 b1, u32 b2) { return b2 << 24 | b1 << 16 | b0 << 8 | 0xFFu; }
u32 bgrToBgra(u32 b0, u32 b1, u32 b2) { return b0 << 24 | b1 << 16 | b2 << 8 | 0xFFu; }

u32 swapRB(u32 v) { return swap02(v); }                                   // ARGB <-> ABGR
u32 reverse(u32 v) { return bswap(v); }                                   // ARGB <-> BGRA, ABGR <-> RGBA
u32 rotateLeft(u32 v) { return rotl8(v); }                                // ARGB -> RGBA, ABGR -> BGRA
u32 rotateRight(u32 v) { return rotr8(v); }                               // BGRA -> ABGR, RGBA -> ARGB
u32 swapHigh(u32 v) { return swap13(v); }                                 // BGRA <-> RGBA
u32 xrgbToArgb(u32 v) { return v | 0xFF000000u; }                         // also XBGR -> ABGR
u32 xrgbToAbgr(u32 v) { return swap02(v) | 0xFF000000u; }                 // also XBGR -> ARGB
u32 xrgbToBgra(u32 v) { return (bswap(v) & 0xFFFFFF00u) | 0xFFu; }       // also XBGR -> RGBA
u32 xrgbToRgba(u32 v) { return (v << 8) | 0xFFu; }                        // also XBGR -> BGRA

using ConvertFn = void (*)(const PixelBox&, const PixelBox&);

constexpr unsigned key(PixelFormat s, PixelFormat d) { return (unsigned(s) << 8) | unsigned(d); }

ConvertFn findDirect(PixelFormat srcFormat, PixelFormat dstFormat)
{
    switch (key(srcFormat, dstFormat)) {
    case key(PF_L8, PF_L16): return l8ToL16;
    case key(PF_L8, PF_A8R8G8B8): return l8To32<0xFF000000u, 0x010101u>;
    case key(PF_L8, PF_A8B8G8R8): return l8To32<0xFF000000u, 0x010101u>;
    case key(PF_L8, PF_B8G8R8A8): return l8To32<0xFFu, 0x01010100u>;
    case key(PF_L16, PF_L8): return l16ToL8;

    case key(PF_R8G8B8, PF_B8G8R8): return swap3;
    case key(PF_R8G8B8, PF_A8R8G8B8): return conv34<rgbToArgb>;
    case key(PF_R8G8B8, PF_A8B8G8R8): return conv34<rgbToAbgr>;
    case key(PF_R8G8B8, PF_B8G8R8A8): return conv34<rgbToBgra>;

    case key(PF_B8G8R8, PF_R8G8B8): return swap3;
    case key(PF_B8G8R8, PF_A8R8G8B8): return conv34<rgbToAbgr>;
    case key(PF_B8G8R8, PF_A8B8G8R8): return conv34<rgbToArgb>;
    case key(PF_B8G8R8, PF_B8G8R8A8): return conv34<bgrToBgra>;

    // A8R8G8B8 bytes in memory: B, G, R, A.
    case key(PF_A8R8G8B8, PF_L8): return conv41<2>;
    case key(PF_A8R8G8B8, PF_R8G8B8): return conv43<2, 1, 0>;
    case key(PF_A8R8G8B8, PF_B8G8R8): return conv43<0, 1, 2>;
    case key(PF_A8R8G8B8, PF_A8B8G8R8): return conv44<swapRB>;
    case key(PF_A8R8G8B8, PF_B8G8R8A8): return conv44<reverse>;
    case key(PF_A8R8G8B8, PF_R8G8B8A8): return conv44<rotateLeft>;

    // A8B8G8R8 bytes: R, G, B, A.
    case key(PF_A8B8G8R8, PF_L8): return conv41<0>;
    case key(PF_A8B8G8R8, PF_A8R8G8B8): return conv44<swapRB>;
    case key(PF_A8B8G8R8, PF_B8G8R8A8): return conv44<rotateLeft>;
    case key(PF_A8B8G8R8, PF_R8G8B8A8): return conv44<reverse>;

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
    return findDirect(srcFormat, dstFormat) != nullptr;
}

bool PixelConverter::convertDirect(const PixelBox& src, const PixelBox& dst)
{
    const ConvertFn fn = findDirect(src.format, dst.format);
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

#include "text2d/TransparencyMask.h"

#include "core/ByteOrder.h"

#include <morvane/Image.h>
#include <morvane/Math.h>
#include <morvane/PixelUtil.h>

#include <limits>
#include <new>

namespace qel {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline void setBit(u8* bits, u32 rowBytes, u32 x, u32 y) { bits[u64(y) * rowBytes + x / 8] |= u8(1u << (x % 8)); }

// Alpha byte of one DXT5 code, with the interpolation in float as the
// blocks were authored against.
u8 dxt5Alpha(u32 a0, u32 a1, u32 code)
{
    if (code == 0) return u8(a0);
    if (code == 1) return u8(a1);
    const float A0 = float(a0) * (1.0f / 255.0f);
    const float A1 = float(a1) * (1.0f / 255.0f);
    const float k = float(code);
    float fraction;
    if (a0 > a1) {
        fraction = ((8.0f - k) * A0 + (k - 1.0f) * A1) / 7.0f;
    } else {
        if (code == 6) return 0;
        if (code == 7) return 255;
        fraction = ((6.0f - k) * A0 + (k - 1.0f) * A1) / 5.0f;
    }
    return u8(fraction * 255.0f);
}

// Whether pixel p (0..15) of a block is transparent.
bool blockPixelTransparent(PixelFormat format, const u8* block, u32 p)
{
    switch (format) {
    case PF_DXT1: {
        const u32 c0 = loadLE16(block);
        const u32 c1 = loadLE16(block + 2);
        const u32 codes = loadLE32(block + 4);
        return c0 <= c1 && ((codes >> (2 * p)) & 3u) == 3u;
    }
    case PF_DXT3: {
        const u64 alpha = u64(loadLE32(block)) | u64(loadLE32(block + 4)) << 32;
        return ((alpha >> (4 * p)) & 0xFu) == 0;
    }
    case PF_DXT5: {
        const u64 codes = u64(loadLE16(block + 2)) | u64(loadLE32(block + 4)) << 16;
        return dxt5Alpha(block[0], block[1], u32(codes >> (3 * p)) & 7u) == 0;
    }
    default: return false;
    }
}

void buildFromBlocks(const Image& image, u8* bits, u32 rowBytes)
{
    const PixelFormat format = image.getFormat();
    u32 blockBytes;
    switch (format) {
    case PF_DXT1: blockBytes = 8; break;
    case PF_DXT3:
    case PF_DXT5: blockBytes = 16; break;
    default: return;
    }
    const u32 width = image.getWidth(), height = image.getHeight();
    const u8* data = image.getData();
    if (!data) return;
    // Rows of blocks are (width + 3) / 4 blocks long, partial blocks included,
    // and the walk stops where the image's bytes end.
    const u64 blocksWide = (u64(width) + 3) / 4, blocksHigh = (u64(height) + 3) / 4;
    const u64 available = image.getSize() / blockBytes;
    for (u64 row = 0; row < blocksHigh; ++row) {
        for (u64 column = 0; column < blocksWide; ++column) {
            const u64 index = row * blocksWide + column;
            if (index >= available) return;
            const u8* block = data + index * blockBytes;
            for (u32 y = 0; y < 4; ++y) {
                const u64 py = row * 4 + y;
                if (py >= height) break;
                for (u32 x = 0; x < 4; ++x) {
                    const u64 px = column * 4 + x;
                    if (px >= width) break;
                    if (blockPixelTransparent(format, block, 4 * y + x)) setBit(bits, rowBytes, u32(px), u32(py));
                }
            }
        }
    }
}

void buildFromPixels(const Image& image, u8* bits, u32 rowBytes)
{
    const u32 width = image.getWidth(), height = image.getHeight();
    const u8* data = image.getData();
    if (!data) return;
    if (image.getFormat() == PF_R8G8B8A8) {
        // The codecs that produce this format store R, G, B, A bytes (PNG,
        // decompressed DXT), so the alpha is the fourth byte, whatever the
        // channel masks say of a little-endian value.
        const u64 pixels = u64(width) * height;
        const u64 present = image.getSize() / 4;
        const u64 count = pixels < present ? pixels : present;
        for (u64 i = 0; i < count; ++i)
            if (data[i * 4 + 3] == 0) setBit(bits, rowBytes, u32(i % width), u32(i / width));
        return;
    }
    const float epsilon = std::numeric_limits<float>::epsilon();
    try {
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                if (Math::RealEqual(image.getColorAt(int(x), int(y), 0).a, 0.0f, epsilon))
                    setBit(bits, rowBytes, x, y);
    } catch (...) {
        // A format that cannot be read pixel by pixel, or data that end
        // early: the rest counts as opaque.
    }
}

}  // namespace

u8* TransparencyMask::allocate(u32 width, u32 height, u32& rowBytes)
{
    rowBytes = u32((u64(width) + 7) / 8);
    const u64 bytes = u64(rowBytes) * height;
    if (bytes == 0 || bytes > 0xFFFFFFFFull) return nullptr;
    return new (std::nothrow) u8[size_t(bytes)]();
}

void TransparencyMask::build(const Image& image, u8* bits, u32 rowBytes)
{
    if (!bits || image.getWidth() == 0 || image.getHeight() == 0) return;
    if (image.hasFlag(IF_COMPRESSED) || PixelUtil::isCompressed(image.getFormat()))
        buildFromBlocks(image, bits, rowBytes);
    else
        buildFromPixels(image, bits, rowBytes);
}

bool TransparencyMask::test(const u8* bits, u32 rowBytes, u32 width, u32 height, int x, int y)
{
    if (x < 0 || y < 0 || u32(x) >= width || u32(y) >= height) return true;
    if (!bits) return false;
    return (bits[u64(y) * rowBytes + u32(x) / 8] >> (u32(x) % 8)) & 1u;
}

}  // namespace qel

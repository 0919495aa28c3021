/*
 * Holds the per-format description table and answers every format query from it, converts single
 * colours between bytes, floats and a format's stored bytes, and routes bulk conversions to
 * PixelConverter. Native-endian formats pack and unpack through each channel's bit count, shift
 * and mask read from the table; every other format goes through a switch on the format that throws
 * for any it does not list. Byte colours for formats that are not native-endian go through the
 * float overloads. Bulk conversion first settles compressed and same-format cases, then renames X
 * formats, then tries the direct, packed and general converters in that order.
 */
#include <morvane/PixelUtil.h>

#include <morvane/Bitwise.h>
#include <morvane/Color4.h>

#include "image/PixelConverter.h"

#include <cstring>
#include <limits>

namespace qel {

namespace {

// name, bytes, flags, bits R G B A, masks R G B A, shifts R G B A
const PixelFormatInfo kFormats[PF_COUNT] = {
    {"PF_UNKNOWN", 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_L8", 1, 0x30, 8, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0},
    {"PF_L16", 2, 0x30, 16, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0},
    {"PF_A8", 1, 0x11, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0, 0, 0, 0},
    {"PF_A4L4", 1, 0x31, 4, 0, 0, 4, 0xF, 0, 0, 0xF0, 0, 0, 0, 4},
    {"PF_BYTE_LA", 2, 0x21, 8, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_R5G6B5", 2, 0x10, 5, 6, 5, 0, 0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0},
    {"PF_B5G6R5", 2, 0x10, 5, 6, 5, 0, 0x1F, 0x7E0, 0xF800, 0, 0, 5, 11, 0},
    {"PF_A4R4G4B4", 2, 0x11, 4, 4, 4, 4, 0xF00, 0xF0, 0xF, 0xF000, 8, 4, 0, 12},
    {"PF_A1R5G5B5", 2, 0x11, 5, 5, 5, 1, 0x7C00, 0x3E0, 0x1F, 0x8000, 10, 5, 0, 15},
    {"PF_R8G8B8", 3, 0x10, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0},
    {"PF_B8G8R8", 3, 0x10, 8, 8, 8, 0, 0xFF, 0xFF00, 0xFF0000, 0, 0, 8, 16, 0},
    {"PF_A8R8G8B8", 4, 0x11, 8, 8, 8, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 24},
    {"PF_A8B8G8R8", 4, 0x11, 8, 8, 8, 8, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24},
    {"PF_B8G8R8A8", 4, 0x11, 8, 8, 8, 8, 0xFF00, 0xFF0000, 0xFF000000, 0xFF, 8, 16, 24, 0},
    {"PF_A2R10G10B10", 4, 0x11, 10, 10, 10, 2, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 20, 10, 0, 30},
    {"PF_A2B10G10R10", 4, 0x11, 10, 10, 10, 2, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 10, 20, 30},
    {"PF_RGB_DXT1", 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT1", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT2", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT3", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT4", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT5", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT16_RGB", 6, 0x04, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT16_RGBA", 8, 0x04, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_RGB", 12, 0x04, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_RGBA", 16, 0x04, 32, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_X8R8G8B8", 4, 0x10, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 24},
    {"PF_X8B8G8R8", 4, 0x10, 8, 8, 8, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24},
    {"PF_R8G8B8A8", 4, 0x11, 8, 8, 8, 8, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 24, 16, 8, 0},
    {"PF_DEPTH", 4, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_SHORT_RGBA", 8, 0x01, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_R3G3B2", 1, 0x10, 3, 3, 2, 0, 0xE0, 0x1C, 0x3, 0, 5, 2, 0, 0},
    {"PF_FLOAT16_R", 2, 0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_R", 4, 0x04, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// A channel of no bits carries nothing either way; guarding here keeps the
// shift arithmetic of Bitwise away from widths of 0.
inline std::uint32_t floatChannel(float value, std::uint32_t bits)
{
    return bits ? Bitwise::floatToFixed(value, bits) : 0u;
}

// Zero-bit channels read as 0.0 here, so callers must supply the 1.0 of a missing alpha
// themselves, as the float unpackColor does.
inline float fixedChannel(std::uint32_t value, std::uint32_t bits)
{
    return bits ? Bitwise::fixedToFloat(value, bits) : 0.0f;
}

// Either width being zero yields 0, so packing a byte channel into a format without that channel
// stores nothing in its field.
inline std::uint32_t rescale(std::uint32_t value, std::uint32_t from, std::uint32_t to)
{
    return (from && to) ? Bitwise::fixedToFixed(value, from, to) : 0u;
}

// Shifting before masking drops any bits beyond the field instead of letting them spill into a
// neighbouring channel, e.g. a 5-bit red of 31 shifted by 11 and masked with 0xF800 fills exactly
// the top five bits of a 16-bit pixel.
inline std::uint32_t place(std::uint32_t channel, std::uint32_t shift, std::uint32_t mask)
{
    return (channel << shift) & mask;
}

// Values at or below 0 give 0 and at or above 1 give 255; between them the value is scaled by 256
// and truncated, e.g. 0.5 gives 128 and 0.999 gives 255.
inline std::uint8_t floatToByte(float value)
{
    if (value <= 0.0f) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(value * 256.0f);
}

// memcpy lets these work on unaligned addresses, and the two bytes are in host byte order.
inline void storeU16(void* dest, std::uint16_t v) { std::memcpy(dest, &v, 2); }
inline std::uint16_t loadU16(const void* src)
{
    std::uint16_t v;
    std::memcpy(&v, src, 2);
    return v;
}

// Each float's bit pattern is copied out as an integer, converted to a 16-bit half and stored in
// two bytes, so count values fill count * 2 bytes.
inline void storeHalves(void* dest, const float* values, int count)
{
    auto* out = static_cast<std::uint8_t*>(dest);
    for (int i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        storeU16(out + i * 2, Bitwise::floatToHalfI(bits));
    }
}

// index counts halves, not bytes: half i starts at byte i * 2 and is widened back to a float's bit
// pattern.
inline float loadHalf(const void* src, int index)
{
    const std::uint32_t bits = Bitwise::halfToFloatI(loadU16(static_cast<const std::uint8_t*>(src) + index * 2));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// index counts floats, so value i is read from byte i * 4.
inline float loadFloat(const void* src, int index)
{
    float f;
    std::memcpy(&f, static_cast<const std::uint8_t*>(src) + index * 4, 4);
    return f;
}

// Reached from the default case of the non-native pack switch; the thrown std::string carries the
// format's name from the table.
[[noreturn]] void throwPack(PixelFormat format)
{
    throw std::string("pack to ") + PixelUtil::getFormatInfo(format).name + " not implemented";
}

// Reached from the default case of the non-native unpack switch, in the same way as throwPack.
[[noreturn]] void throwUnpack(PixelFormat format)
{
    throw std::string("unpack from ") + PixelUtil::getFormatInfo(format).name + " not implemented";
}

}  // namespace

const PixelFormatInfo& PixelUtil::getFormatInfo(PixelFormat format)
{
    // Casting to unsigned turns a negative value into a large one too, so every out-of-range value
    // maps to entry 0 and its all-zero sizes and masks.
    const unsigned index = static_cast<unsigned>(format);
    return kFormats[index < PF_COUNT ? index : 0];
}

std::uint32_t PixelUtil::getNumElemBytes(PixelFormat format) { return getFormatInfo(format).elementBytes; }
// Derived from the byte size, e.g. PF_R5G6B5 gives 16 and a compressed format, whose element size
// is 0, gives 0.
std::uint32_t PixelUtil::getNumElemBits(PixelFormat format) { return getFormatInfo(format).elementBytes * 8; }
std::uint32_t PixelUtil::getFlags(PixelFormat format) { return getFormatInfo(format).flags; }
bool PixelUtil::hasAlpha(PixelFormat format) { return (getFlags(format) & PFF_HASALPHA) != 0; }
bool PixelUtil::isCompressed(PixelFormat format) { return (getFlags(format) & PFF_COMPRESSED) != 0; }
bool PixelUtil::isFloatingPoint(PixelFormat format) { return (getFlags(format) & PFF_FLOAT) != 0; }
bool PixelUtil::isDepth(PixelFormat format) { return (getFlags(format) & PFF_DEPTH) != 0; }
bool PixelUtil::isNativeEndian(PixelFormat format) { return (getFlags(format) & PFF_NATIVEENDIAN) != 0; }
bool PixelUtil::isLuminance(PixelFormat format) { return (getFlags(format) & PFF_LUMINANCE) != 0; }
bool PixelUtil::isAccessible(PixelFormat format) { return !isCompressed(format) && !isDepth(format); }

bool PixelUtil::isValidExtent(std::uint32_t width, std::uint32_t height, std::uint32_t depth, PixelFormat format)
{
    // Only the block-compressed range, contiguous in the enum from PF_RGB_DXT1 to PF_DXT5, is
    // constrained: both sides must be multiples of 4 and depth exactly 1, so 8 x 4 x 1 passes
    // while 6 x 8 x 1 fails because 6 & 3 is 2.
    if (format >= PF_RGB_DXT1 && format <= PF_DXT5) return (width & 3) == 0 && (height & 3) == 0 && depth == 1;
    return true;
}

void PixelUtil::getBitDepths(PixelFormat format, int rgba[4])
{
    const PixelFormatInfo& info = getFormatInfo(format);
    rgba[0] = static_cast<int>(info.redBits);
    rgba[1] = static_cast<int>(info.greenBits);
    rgba[2] = static_cast<int>(info.blueBits);
    rgba[3] = static_cast<int>(info.alphaBits);
}

void PixelUtil::getBitMasks(PixelFormat format, std::uint32_t rgba[4])
{
    const PixelFormatInfo& info = getFormatInfo(format);
    rgba[0] = info.redMask;
    rgba[1] = info.greenMask;
    rgba[2] = info.blueMask;
    rgba[3] = info.alphaMask;
}

std::uint64_t PixelUtil::getMemorySize64(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                         PixelFormat format)
{
    // Up to 2^60 blocks of 16 bytes: the last step can pass 64 bits, so it
    // saturates like the uncompressed product below instead of wrapping to 0.
    const std::uint64_t blocks = ((std::uint64_t(width) + 3) >> 2) * ((std::uint64_t(height) + 3) >> 2);
    // Blocks round each side up to a multiple of 4, e.g. a 5 x 3 image has (8 >> 2) * (6 >> 2) = 2
    // blocks, so 16 bytes for PF_DXT1 and 32 for PF_DXT5.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    switch (format) {
    case PF_RGB_DXT1:
    case PF_DXT1:
        return blocks > most / 8 ? most : blocks * 8;
    case PF_DXT2:
    case PF_DXT3:
    case PF_DXT4:
    case PF_DXT5:
        return blocks > most / 16 ? most : blocks * 16;
    default:
        // At most 2^96 * 16 would overflow; the product of three 32-bit
        // extents only fits 64 bits in steps, so saturate each step.
        break;
    }
    const std::uint64_t area = std::uint64_t(width) * height;
    const std::uint64_t bytes = getNumElemBytes(format);
    // A depth of 0 skips the check and yields a product of 0, so the size is 0.
    if (depth && area > std::numeric_limits<std::uint64_t>::max() / depth) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t pixels = area * depth;
    // Formats with an element size of 0 skip the check and return 0 bytes.
    if (bytes && pixels > std::numeric_limits<std::uint64_t>::max() / bytes) return std::numeric_limits<std::uint64_t>::max();
    return pixels * bytes;
}

std::uint32_t PixelUtil::getMemorySize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                       PixelFormat format)
{
    const std::uint64_t size = getMemorySize64(width, height, depth, format);
    // Sizes that do not fit 32 bits are clamped to 0xFFFFFFFF rather than truncated.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

void PixelUtil::packColor(const Color4& colour, PixelFormat format, void* dest)
{
    packColor(colour.r, colour.g, colour.b, colour.a, format, dest);
}

void PixelUtil::packColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, PixelFormat format,
                          void* dest)
{
    const PixelFormatInfo& info = getFormatInfo(format);
    // Formats that are not native-endian are filled through the float overload, each byte mapped
    // to v / 255.
    if (!(info.flags & PFF_NATIVEENDIAN)) {
        packColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, format, dest);
        return;
    }
    // Each byte channel is rescaled to the format's width, then shifted and masked into place;
    // luminance formats carry only red bits, so only r is stored, and an X format's alpha has 0
    // bits, so its X byte is written as 0.
    const std::uint32_t value = place(rescale(r, 8, info.redBits), info.redShift, info.redMask) |
                                place(rescale(g, 8, info.greenBits), info.greenShift, info.greenMask) |
                                place(rescale(b, 8, info.blueBits), info.blueShift, info.blueMask) |
                                place(rescale(a, 8, info.alphaBits), info.alphaShift, info.alphaMask);
    // Only elementBytes bytes are written, so dest needs room for one element of the format.
    Bitwise::intWrite(dest, static_cast<int>(info.elementBytes), value);
}

void PixelUtil::packColor(float r, float g, float b, float a, PixelFormat format, void* dest)
{
    const PixelFormatInfo& info = getFormatInfo(format);
    // Native-endian formats take the same shift-and-mask path as the byte overload, with each
    // float quantised to the channel's width instead of rescaled.
    if (info.flags & PFF_NATIVEENDIAN) {
        const std::uint32_t value = place(floatChannel(r, info.redBits), info.redShift, info.redMask) |
                                    place(floatChannel(g, info.greenBits), info.greenShift, info.greenMask) |
                                    place(floatChannel(b, info.blueBits), info.blueShift, info.blueMask) |
                                    place(floatChannel(a, info.alphaBits), info.alphaShift, info.alphaMask);
        Bitwise::intWrite(dest, static_cast<int>(info.elementBytes), value);
        return;
    }
    const float rgba[4] = {r, g, b, a};
    auto* out = static_cast<std::uint8_t*>(dest);
    switch (format) {
    // Luminance is taken from r alone and alpha from a, one byte each.
    case PF_BYTE_LA:
        out[0] = static_cast<std::uint8_t>(Bitwise::floatToFixed(r, 8));
        out[1] = static_cast<std::uint8_t>(Bitwise::floatToFixed(a, 8));
        break;
    case PF_FLOAT16_RGB: storeHalves(dest, rgba, 3); break;
    case PF_FLOAT16_RGBA: storeHalves(dest, rgba, 4); break;
    case PF_FLOAT16_R: storeHalves(dest, rgba, 1); break;
    case PF_FLOAT32_RGB: std::memcpy(dest, rgba, 12); break;
    case PF_FLOAT32_RGBA: std::memcpy(dest, rgba, 16); break;
    case PF_FLOAT32_R: std::memcpy(dest, rgba, 4); break;
    // Each channel is quantised to 16 bits and stored as two host-order bytes, in r, g, b, a
    // order.
    case PF_SHORT_RGBA:
        for (int i = 0; i < 4; ++i)
            storeU16(out + i * 2, static_cast<std::uint16_t>(Bitwise::floatToFixed(rgba[i], 16)));
        break;
    default:
        throwPack(format);
    }
}

void PixelUtil::unpackColor(Color4* colour, PixelFormat format, const void* src)
{
    unpackColor(&colour->r, &colour->g, &colour->b, &colour->a, format, src);
}

void PixelUtil::unpackColor(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a, PixelFormat format,
                            const void* src)
{
    const PixelFormatInfo& info = getFormatInfo(format);
    // Non-native formats are decoded to floats first, then each channel is clamped and scaled into
    // a byte by floatToByte.
    if (!(info.flags & PFF_NATIVEENDIAN)) {
        float fr, fg, fb, fa;
        unpackColor(&fr, &fg, &fb, &fa, format, src);
        *r = floatToByte(fr);
        *g = floatToByte(fg);
        *b = floatToByte(fb);
        *a = floatToByte(fa);
        return;
    }
    const std::uint32_t value = Bitwise::intRead(src, static_cast<int>(info.elementBytes));
    // Luminance formats replicate the one stored channel into r, g and b.
    if (info.flags & PFF_LUMINANCE) {
        *r = *g = *b = static_cast<std::uint8_t>(rescale((value & info.redMask) >> info.redShift, info.redBits, 8));
    } else {
        *r = static_cast<std::uint8_t>(rescale((value & info.redMask) >> info.redShift, info.redBits, 8));
        *g = static_cast<std::uint8_t>(rescale((value & info.greenMask) >> info.greenShift, info.greenBits, 8));
        *b = static_cast<std::uint8_t>(rescale((value & info.blueMask) >> info.blueShift, info.blueBits, 8));
    }
    // A format without alpha reports an opaque 255.
    if (info.flags & PFF_HASALPHA)
        *a = static_cast<std::uint8_t>(rescale((value & info.alphaMask) >> info.alphaShift, info.alphaBits, 8));
    else
        *a = 255;
}

void PixelUtil::unpackColor(float* r, float* g, float* b, float* a, PixelFormat format, const void* src)
{
    const PixelFormatInfo& info = getFormatInfo(format);
    if (info.flags & PFF_NATIVEENDIAN) {
        const std::uint32_t value = Bitwise::intRead(src, static_cast<int>(info.elementBytes));
        // The float path mirrors the byte path, with each channel mapped into the float range by
        // fixedChannel and a missing alpha reported as 1.0.
        if (info.flags & PFF_LUMINANCE) {
            *r = *g = *b = fixedChannel((value & info.redMask) >> info.redShift, info.redBits);
        } else {
            *r = fixedChannel((value & info.redMask) >> info.redShift, info.redBits);
            *g = fixedChannel((value & info.greenMask) >> info.greenShift, info.greenBits);
            *b = fixedChannel((value & info.blueMask) >> info.blueShift, info.blueBits);
        }
        *a = (info.flags & PFF_HASALPHA) ? fixedChannel((value & info.alphaMask) >> info.alphaShift, info.alphaBits)
                                         : 1.0f;
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(src);
    switch (format) {
    // Both bytes are divided by 255, the luminance byte going to all three colour channels.
    case PF_BYTE_LA:
        *r = *g = *b = in[0] / 255.0f;
        *a = in[1] / 255.0f;
        break;
    case PF_FLOAT16_RGB:
        *r = loadHalf(src, 0);
        *g = loadHalf(src, 1);
        *b = loadHalf(src, 2);
        *a = 1.0f;
        break;
    case PF_FLOAT16_RGBA:
        *r = loadHalf(src, 0);
        *g = loadHalf(src, 1);
        *b = loadHalf(src, 2);
        *a = loadHalf(src, 3);
        break;
    // A single stored channel is replicated into r, g and b, with alpha 1.0; PF_FLOAT32_R below
    // does the same.
    case PF_FLOAT16_R:
        *r = *g = *b = loadHalf(src, 0);
        *a = 1.0f;
        break;
    case PF_FLOAT32_RGB:
        *r = loadFloat(src, 0);
        *g = loadFloat(src, 1);
        *b = loadFloat(src, 2);
        *a = 1.0f;
        break;
    case PF_FLOAT32_RGBA:
        *r = loadFloat(src, 0);
        *g = loadFloat(src, 1);
        *b = loadFloat(src, 2);
        *a = loadFloat(src, 3);
        break;
    case PF_FLOAT32_R:
        *r = *g = *b = loadFloat(src, 0);
        *a = 1.0f;
        break;
    // Each 16-bit channel is read in host byte order and divided by 65535, so 65535 gives 1.0.
    case PF_SHORT_RGBA:
        *r = loadU16(in) / 65535.0f;
        *g = loadU16(in + 2) / 65535.0f;
        *b = loadU16(in + 4) / 65535.0f;
        *a = loadU16(in + 6) / 65535.0f;
        break;
    default:
        throwUnpack(format);
    }
}

void PixelUtil::bulkPixelConversion(void* src, PixelFormat srcFormat, void* dst, PixelFormat dstFormat,
                                    std::uint32_t count)
{
    // A plain run of count pixels is wrapped as a count x 1 x 1 box on each side.
    const PixelBox srcBox(count, 1, 1, srcFormat, src);
    const PixelBox dstBox(count, 1, 1, dstFormat, dst);
    bulkPixelConversion(srcBox, dstBox);
}

void PixelUtil::bulkPixelConversion(const PixelBox& src, const PixelBox& dst)
{
    // Compressed data can only be moved as is: both formats must match, and the whole consecutive
    // size is copied as one block.
    if (isCompressed(src.format) || isCompressed(dst.format)) {
        if (src.format != dst.format) throw "This method can not be used to compress or decompress images";
        std::memcpy(dst.data, src.data, src.getConsecutiveSize());
        return;
    }
    if (src.format == dst.format) {
        PixelConverter::copySameFormat(src, dst);
        return;
    }

    // Local copies let the formats be renamed below without changing the caller's boxes.
    PixelBox source = src;
    PixelBox target = dst;
    // An X byte is written from the source's alpha, so the conversion runs as
    // if into the alpha twin of the format.
    if (target.format == PF_X8R8G8B8) target.format = PF_A8R8G8B8;
    else if (target.format == PF_X8B8G8R8) target.format = PF_A8B8G8R8;
    // The source is renamed only when the target has no alpha, so its fourth byte cannot reach the
    // output; X8R8G8B8 into R8G8B8 then runs as A8R8G8B8 into R8G8B8.
    if (!hasAlpha(target.format)) {
        if (source.format == PF_X8R8G8B8) source.format = PF_A8R8G8B8;
        else if (source.format == PF_X8B8G8R8) source.format = PF_A8B8G8R8;
    }

    // The renaming can make the formats match, e.g. A8R8G8B8 into X8R8G8B8 becomes a copy of
    // A8R8G8B8 into A8R8G8B8.
    if (source.format == target.format) {
        PixelConverter::copySameFormat(source, target);
        return;
    }
    // The direct and packed converters write nothing when they return false, so falling through to
    // the next one is sound; the general path takes every pair left.
    if (PixelConverter::convertDirect(source, target)) return;
    if (PixelConverter::convertPacked(source, target)) return;
    PixelConverter::convertGeneral(source, target);
}

}  // namespace qel

#pragma once
// Questions about pixel formats, packing and unpacking of single colours, and
// conversion of whole blocks of pixels between formats. Misuse throws: C
// strings for bad boxes and conversions, std::string for a format that a
// pack or unpack cannot handle.
#include <morvane/Export.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelFormat.h>
#include <morvane/PixelFormatInfo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel {

class Color4;

class MORVANE_API PixelUtil {
public:
    PixelUtil& operator=(const PixelUtil&) { return *this; }

    // The table row of a format; codes outside the table read the PF_UNKNOWN row.
    static const PixelFormatInfo& getFormatInfo(PixelFormat format);

    static std::uint32_t getNumElemBytes(PixelFormat format);
    static std::uint32_t getNumElemBits(PixelFormat format);
    static std::uint32_t getFlags(PixelFormat format);
    static bool hasAlpha(PixelFormat format);
    static bool isCompressed(PixelFormat format);
    static bool isFloatingPoint(PixelFormat format);
    static bool isDepth(PixelFormat format);
    static bool isNativeEndian(PixelFormat format);
    static bool isLuminance(PixelFormat format);
    static bool isAccessible(PixelFormat format);
    static bool isValidExtent(std::uint32_t width, std::uint32_t height, std::uint32_t depth, PixelFormat format);
    static void getBitDepths(PixelFormat format, int rgba[4]);
    static void getBitMasks(PixelFormat format, std::uint32_t rgba[4]);
    // Made by the caller's own code from the table, so that the string
    // belongs to the side that frees it.
    static std::string getFormatName(PixelFormat format) { return getFormatInfo(format).name; }

    // Bytes of a region. A size beyond 32 bits reads as 0xFFFFFFFF, never as a
    // wrapped small value; getMemorySize64 gives it in 64 bits, saturating at
    // the largest u64 rather than wrapping.
    static std::uint32_t getMemorySize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                       PixelFormat format);
    static std::uint64_t getMemorySize64(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                         PixelFormat format);

    static void packColor(const Color4& colour, PixelFormat format, void* dest);
    static void packColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, PixelFormat format,
                          void* dest);
    static void packColor(float r, float g, float b, float a, PixelFormat format, void* dest);
    static void unpackColor(Color4* colour, PixelFormat format, const void* src);
    static void unpackColor(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a, PixelFormat format,
                            const void* src);
    static void unpackColor(float* r, float* g, float* b, float* a, PixelFormat format, const void* src);

    static void bulkPixelConversion(void* src, PixelFormat srcFormat, void* dst, PixelFormat dstFormat,
                                    std::uint32_t count);
    static void bulkPixelConversion(const PixelBox& src, const PixelBox& dst);
};

}  // namespace qel

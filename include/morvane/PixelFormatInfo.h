#pragma once
// One row of the pixel-format table (see PixelUtil::getFormatInfo).
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

struct MORVANE_API PixelFormatInfo {
    const char* name;
    std::uint32_t elementBytes;  // 0 for the block-compressed formats
    std::uint32_t flags;         // PixelFormatFlags
    std::uint32_t redBits, greenBits, blueBits, alphaBits;
    std::uint32_t redMask, greenMask, blueMask, alphaMask;
    std::uint32_t redShift, greenShift, blueShift, alphaShift;
};

}  // namespace qel

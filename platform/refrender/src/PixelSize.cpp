/*
 * Maps PixelFormat codes to pixel sizes through a fixed table and derives image byte counts. Where
 * the table gives 0, the size is worked out in 4 x 4 blocks instead.
 */
#include "PixelSize.h"

#include <morvane/PixelFormat.h>

namespace refrender {

unsigned bytesPerPixel(int format) {
    // Indexed by PixelFormat code, PF_UNKNOWN to PF_FLOAT32_R.
    static const unsigned char sizes[qel::PF_COUNT] = {
        4, 1, 2, 1, 1, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 0,
        0, 0, 0, 0, 0, 6, 8, 12, 16, 4, 4, 4, 4, 8, 1, 2, 4,
    };
    if (format < 0 || format >= qel::PF_COUNT) return 4;
    return sizes[format];
}

std::uint64_t imageBytes(std::uint64_t width, std::uint64_t height, int format) {
    const unsigned bpp = bytesPerPixel(format);
    if (bpp) return width * height * bpp;
    // A 10 x 6 image spans 3 x 2 = 6 blocks: 48 bytes in DXT1, 96 in the other block formats.
    const std::uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    const bool eightByteBlocks = format == qel::PF_RGB_DXT1 || format == qel::PF_DXT1;
    return blocks * (eightByteBlocks ? 8 : 16);
}

}  // namespace refrender

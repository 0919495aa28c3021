#pragma once
// The resamplers behind Image::scale. Each walks the destination and keeps the
// source position per axis in 16.48 fixed point: step = (source extent << 48)
// / destination extent, starting half a step in, so samples fall at
// destination pixel centres. Sample indices never leave the source box.
#include <morvane/PixelBox.h>

#include "image/PixelConverter.h"

namespace qel {

class ImageResampler {
public:
    // Copies whole pixels; both boxes share one element size (1, 2, 3, 4, 6,
    // 8, 12 or 16 bytes; any other size writes nothing).
    static void nearest(const PixelBox& src, const PixelBox& dst);
    // 8-bit channels, 1 to 4 of them, both boxes in src's format; boxes deeper
    // than one slice go to linearGeneral. path caps the instructions used, as
    // for pixel conversion; every path gives the same bytes.
    static void linearByte(const PixelBox& src, const PixelBox& dst,
                           PixelConverter::Path path = PixelConverter::PATH_BEST);
    // PF_FLOAT32_RGB or PF_FLOAT32_RGBA on both sides.
    static void linearFloat(const PixelBox& src, const PixelBox& dst);
    // Any formats PixelUtil can unpack and pack.
    static void linearGeneral(const PixelBox& src, const PixelBox& dst);
};

}  // namespace qel

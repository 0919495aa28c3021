#pragma once
// The three ways bulk conversion moves pixels: block or row copies between
// boxes of one format, the direct integer converters of the common pairs, and
// the general unpack-to-float and pack path that serves every other pair.
// Each walks the source's extent; the destination box has the same extent.
#include <morvane/PixelBox.h>
#include <morvane/PixelFormat.h>

namespace qel {

class PixelConverter {
public:
    static void copySameFormat(const PixelBox& src, const PixelBox& dst);
    // False, and nothing written, when the pair has no direct converter.
    // Portable keeps to the plain loops where a vector path exists, so that
    // both can be held to the same bytes on one machine.
    static bool convertDirect(const PixelBox& src, const PixelBox& dst, bool portable = false);
    static bool hasDirect(PixelFormat srcFormat, PixelFormat dstFormat);
    // Sources of 8-bit channels into integer formats of at most 8 bits a
    // channel, in integer arithmetic. Narrowing an 8-bit channel v to n bits
    // through floats gives trunc(v / 255 * 2^n), which equals v >> (8 - n)
    // for every v, so this is the general path's result without the floats.
    // False, and nothing written, for any other pair.
    static bool convertPacked(const PixelBox& src, const PixelBox& dst);
    static void convertGeneral(const PixelBox& src, const PixelBox& dst);
};

}  // namespace qel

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
    // The widest instructions a direct converter may use. Each converter
    // takes its best path up to the cap that the machine runs; capping lets
    // one machine hold every path to the same bytes.
    enum Path {
        PATH_PORTABLE,  // plain C++ loops only
        PATH_SSE,       // 128-bit vectors (SSSE3)
        PATH_AVX2,      // 256-bit vectors
        PATH_BEST
    };
    // The widest path this machine runs.
    static Path machinePath();

    static void copySameFormat(const PixelBox& src, const PixelBox& dst);
    // False, and nothing written, when the pair has no direct converter.
    static bool convertDirect(const PixelBox& src, const PixelBox& dst, Path path = PATH_BEST);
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

#pragma once
// The one-bit transparency mask of an image, shared by image rectangles and
// Mpw frames: bit (x mod 8) of byte y * rowBytes + x / 8 is set for a
// transparent pixel.
#include <cstdint>

namespace qel {

class Image;

class TransparencyMask {
public:
    // A cleared mask of width x height pixels (array delete), or null when
    // the size cannot be held; rowBytes is set either way.
    static std::uint8_t* allocate(std::uint32_t width, std::uint32_t height, std::uint32_t& rowBytes);
    // Sets the bits of the transparent pixels of the image's first level.
    // Block-compressed images are read by their DXT1, DXT3 or DXT5 blocks, as
    // far as the image holds them; others by each pixel's alpha.
    static void build(const Image& image, std::uint8_t* bits, std::uint32_t rowBytes);
    // Hit test: true outside width x height, else the bit (false without a
    // mask).
    static bool test(const std::uint8_t* bits, std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
                     int x, int y);
};

}  // namespace qel

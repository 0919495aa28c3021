#pragma once
#include <cstdint>

namespace refrender {

// Bytes of one pixel of a PixelFormat code; 0 for the block-compressed
// formats; 4 for a code the module does not know.
unsigned bytesPerPixel(int format);
// Bytes of a width x height image of that format (blocks of 4 x 4 for the
// compressed ones).
std::uint64_t imageBytes(std::uint64_t width, std::uint64_t height, int format);

}  // namespace refrender

#pragma once
#include <cstddef>

namespace refrender {

// The picture size stated in the header of an image file held in memory
// (PNG, JPEG, BMP, DDS, BLP, PCX, and TGA when nameHint ends in ".tga").
// The module does not decode pixels; it only needs the size for the textures
// and surfaces it makes from files. False when no header is recognised or
// the size is 0 or above 16384 on either side.
bool readImageSize(const unsigned char* data, std::size_t size, const char* nameHint, unsigned& width,
                   unsigned& height);

}  // namespace refrender

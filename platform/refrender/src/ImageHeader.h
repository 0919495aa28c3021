#pragma once
#include <cstddef>

namespace refrender {

// What the header of an image file says about the picture.
enum class ImageHead {
    Unknown,     // no header recognised, or none that states a size (a
                 // name ending in ".tga" over bytes of no TGA image type)
    Believable,  // a size the file's bytes can hold
    Refused,     // a size of 0 or above 16384 on a side, or more pixels than
                 // the file's bytes can hold in the format: a device's
                 // loader would fail to decode it
};

// The picture size stated in the header of an image file (PNG, JPEG, BMP,
// DDS, BLP, PCX, and TGA when nameHint ends in ".tga"). The module does not
// decode pixels; it needs the size for the textures and surfaces it makes
// from files, and believes it only where the file is long enough to store
// that many pixels in the densest form its format allows. head holds the
// first headBytes of a file of fileBytes in all (headBytes <= fileBytes);
// width and height are set only for Believable.
ImageHead readImageSize(const unsigned char* head, std::size_t headBytes, std::size_t fileBytes, const char* nameHint,
                        unsigned& width, unsigned& height);

}  // namespace refrender

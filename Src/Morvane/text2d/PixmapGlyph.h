#pragma once
#include <cstdint>

namespace qel {

// Where a pixmap glyph lies in the font image.
struct PixmapGlyph {
    float uL = 0, vT = 0, uR = 0, vB = 0;
    std::int32_t width = 0;  // pixels
    std::int32_t height = 0;
};

}  // namespace qel

#pragma once
#include <cstdint>

namespace qel {

class ITexture;

// Where a GDI glyph lies on its page; width and height are the character's
// extent, at most the cell's size.
struct WinGlyph {
    ITexture* texture = nullptr;  // the page
    float uL = 0, vT = 0, uR = 0, vB = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

}  // namespace qel

#pragma once
#include <cstdint>

namespace qel {

class ITexture;

// Where a fixed-origin glyph (GDI or pixmap font) lies: its page, texture
// coordinates and size in pixels. For the GDI font the size is the
// character's extent, at most the cell's; the pixmap font draws every glyph
// from its one image and leaves texture null.
struct CellGlyph {
    ITexture* texture = nullptr;
    float uL = 0, vT = 0, uR = 0, vB = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

using WinGlyph = CellGlyph;
using PixmapGlyph = CellGlyph;

}  // namespace qel

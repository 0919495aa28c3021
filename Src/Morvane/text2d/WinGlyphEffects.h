#pragma once
#include <cstdint>

namespace qel {

// The pixel effects of GDI glyphs. The coverage is the blue byte of each
// pixel of the 24-bit bitmap the character was drawn into in white; the
// cell is cellWidth x cellHeight A8R8G8B8 pixels (pixel (x, y) at
// y * cellWidth + x), cleared first. Only the coverage inside cx x cy is
// read, and every write outside the cell is left out.
class WinGlyphEffects {
public:
    static const int OUTLINE = 0x40;
    static const int THICKEN = 0x80;
    static const int SHIFT = 0x200;
    // Opaque enough to read as an outline, light enough to blend.
    static const std::uint32_t OUTLINE_BLACK = 0xA5000000u;

    // The effect that takes effect among flags: OUTLINE, THICKEN, SHIFT or 0.
    static int effectOf(int flags);

    static void paint(const unsigned char* bits, int stride, int cx, int cy, std::uint32_t* cell, int cellWidth,
                      int cellHeight, int effect);
};

}  // namespace qel

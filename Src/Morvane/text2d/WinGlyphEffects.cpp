/*
 * Turns the coverage of one GDI-drawn character into a cleared cell of A8R8G8B8 pixels with at
 * most one effect applied. effectOf picks that single effect from the flags, and paint applies it.
 * Shift, outline and thicken all place the glyph one pixel right and down of where GDI drew it;
 * with no effect, it stays in place.
 */
#include "text2d/WinGlyphEffects.h"

#include "text2d/GlyphEffects.h"

#include <cstring>

namespace qel {

const int WinGlyphEffects::OUTLINE;
const int WinGlyphEffects::THICKEN;
const int WinGlyphEffects::SHIFT;
const std::uint32_t WinGlyphEffects::OUTLINE_BLACK;

// When several effect flags are set, the first of outline, thicken and shift wins; for example,
// flags 0xC0 give OUTLINE.
int WinGlyphEffects::effectOf(int flags) {
    if (flags & OUTLINE) return OUTLINE;
    if (flags & THICKEN) return THICKEN;
    if (flags & SHIFT) return SHIFT;
    return 0;
}

void WinGlyphEffects::paint(const unsigned char* bits, int stride, int cx, int cy, std::uint32_t* cell, int cellWidth,
                            int cellHeight, int effect) {
    // The whole cell is cleared, so nothing of an earlier glyph remains, and the outline relies on
    // zero meaning a pixel not yet written.
    std::memset(cell, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(cellWidth) * cellHeight);
    // The clamp keeps the plain case's unchecked write at (x, y) inside the cell.
    if (cx > cellWidth) cx = cellWidth;
    if (cy > cellHeight) cy = cellHeight;
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < cellWidth && y < cellHeight; };
    auto at = [&](int x, int y) -> std::uint32_t& { return cell[static_cast<std::size_t>(y) * cellWidth + x]; };
    auto coverage = [&](int x, int y) -> unsigned { return bits[static_cast<std::size_t>(y) * stride + x * 3]; };

    if (effect == THICKEN) {
        // Offsets outer, pixels inner: where writes meet, the later wins.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // The centre is skipped, so the shifted place of a covered pixel fills only when a
                // covered neighbour reaches it.
                if (dx == 0 && dy == 0) continue;
                for (int y = 0; y < cy; ++y)
                    for (int x = 0; x < cx; ++x) {
                        const unsigned d = coverage(x, y);
                        if (d && inside(x + 1 + dx, y + 1 + dy)) at(x + 1 + dx, y + 1 + dy) = GlyphEffects::white(d);
                    }
            }
        return;
    }
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            const unsigned d = coverage(x, y);
            if (!d) continue;
            switch (effect) {
            case OUTLINE:
                if (inside(x + 1, y + 1)) at(x + 1, y + 1) = GlyphEffects::white(d);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + 1 + dx, ny = y + 1 + dy;
                        // Black goes only where nothing is written yet, and a later covered
                        // pixel's white overwrites it, so the outline never covers the glyph.
                        if ((dx || dy) && inside(nx, ny) && at(nx, ny) == 0) at(nx, ny) = OUTLINE_BLACK;
                    }
                break;
            case SHIFT:
                if (inside(x + 1, y + 1)) at(x + 1, y + 1) = GlyphEffects::white(d);
                break;
            default: at(x, y) = GlyphEffects::white(d); break;
            }
        }
}

}  // namespace qel

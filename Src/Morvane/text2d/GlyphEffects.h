#pragma once
#include "text2d/GlyphCoverage.h"
#include "text2d/GlyphSpan.h"

#include <cstdint>
#include <vector>

namespace qel {

// The pixel effects of FreeType glyphs: each paints a glyph's coverage into
// its cell, w x h A8R8G8B8 pixels (pixel (x, y) at y * w + x) that start
// transparent. Writes outside the cell are left out, whatever the bitmap's
// size.
class GlyphEffects {
public:
    // White at alpha c.
    static std::uint32_t white(unsigned c) { return (c << 24) | 0x00FFFFFFu; }

    // Every covered pixel white at its coverage.
    static void paintPlain(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h);
    // As plain, with opaque black distance pixels right and down of covered
    // pixels where the glyph does not cover.
    static void paintShadow(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h, int distance);
    // Covered pixels white, one pixel in; their uncovered 8-neighbours black.
    static void paintOutline(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h);
    // Each pixel the 3 x 3 sum of coverage, clamped to 255, one pixel in.
    static void paintThicken(const GlyphCoverage& bitmap, std::uint32_t* cell, int w, int h);

    // The stroke effects' pixels: the outline colour's bytes reversed, the
    // fill colour's kept, each under the coverage as alpha.
    static std::uint32_t outlinePixel(std::uint32_t outline, unsigned coverage);
    static std::uint32_t fillPixel(std::uint32_t fill, unsigned coverage);
    // Moves each colour byte of pixel toward fill's byte in the same place by
    // coverage / 255 and adds the coverage to alpha.
    static std::uint32_t blendFill(std::uint32_t pixel, std::uint32_t fill, unsigned coverage);

    // Stroke styles: 0 outline with the fill blended over it, 1 outline
    // only, 2 fill only.
    struct StrokeCell {
        long xMin, yMin, xMax, yMax;  // the padded pixel box
        int width, height;           // of the cell
        std::uint32_t outline;
        std::uint32_t fill;
        int style;
    };
    // Paints the rasteriser's fill and stroke spans into the cell, flipped to
    // rows top-down and clipped to the cell row by row.
    static void paintSpans(const std::vector<GlyphSpan>& fillSpans, const std::vector<GlyphSpan>& strokeSpans,
                           const StrokeCell& shape, std::uint32_t* cell);
};

}  // namespace qel

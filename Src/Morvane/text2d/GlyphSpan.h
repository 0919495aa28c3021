#pragma once

namespace qel {

// A horizontal run of equal coverage from the FreeType rasteriser, in its
// pixel coordinates (y grows upward).
struct GlyphSpan {
    int x;
    int y;
    int length;
    unsigned char coverage;
};

}  // namespace qel

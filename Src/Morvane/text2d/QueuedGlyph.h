#pragma once
#include <cstdint>

namespace qel {

struct FreetypeGlyph;

// A quad waiting in a per-texture bucket. Text keeps the glyph, the pen and
// the look of its line (GlyphQuad) and writes the vertices once, at flush,
// straight into the locked batch buffer; a quad given as vertices has no
// glyph and keeps where its copy lies.
struct QueuedGlyph {
    const FreetypeGlyph* glyph;  // null for a copied quad
    std::int32_t pen;
    std::uint32_t index;  // the look of a glyph, or the quad's place among the bucket's copies
};

}  // namespace qel

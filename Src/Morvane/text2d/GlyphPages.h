#pragma once
#include <morvane/ITexture.h>

#include <cstdint>
#include <map>
#include <vector>

namespace qel {

// The glyph records and page textures of the fonts that rasterise glyphs
// onto pages of their own (GDI and FreeType).
class GlyphPages {
public:
    // Deletes the records; gives the pages back while their render system
    // runs, or only forgets them once it has gone.
    template <class Glyph>
    static void clear(std::map<std::uint32_t, Glyph*>& glyphs, std::vector<ITexture*>& pages, bool releasePages) {
        for (auto& entry : glyphs) delete entry.second;
        glyphs.clear();
        if (releasePages)
            for (ITexture* page : pages) page->release();
        pages.clear();
    }
};

}  // namespace qel

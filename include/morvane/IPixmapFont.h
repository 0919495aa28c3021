#pragma once
// A font whose glyphs the client cuts out of one image by pixel rectangles
// (IFontManager::createFont with FONT_PIXMAP). The slot order is part of the
// interface.
#include <morvane/Export.h>
#include <morvane/IFont.h>

#include <cstdint>

namespace qel {

class Rect;

class MORVANE_API IPixmapFont : public IFont {
public:
    // Registers (or replaces) the glyph of code: the rectangle's pixels of
    // the font image. imageWidth and imageHeight are used only while the
    // font has no texture to take the image's size from.
    virtual void addGlyph(std::uint16_t code, const Rect& rect, unsigned imageWidth, unsigned imageHeight) = 0;

protected:
    ~IPixmapFont() = default;
};

}  // namespace qel

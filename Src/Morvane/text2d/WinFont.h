#pragma once
#include "text2d/CellFont.h"

#include <morvane/IFont.h>
#include <qgdi/Gdi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel {

class FontManager;
class IRenderSystem;
class ITexture;
class Color4;

// A font whose glyphs GDI draws into a small 24-bit bitmap, one character at
// a time, with an optional outline, thickening or one-pixel shift; every
// glyph gets a cell of one size on 256 x 256 pages, 2 pixels apart.
class WinFont final : public CellFont<WinFont, IFont> {
public:
    static const unsigned PAGE_SIZE = 256;
    // Flags of create.
    static const int BOLD = 0x1;
    static const int ITALIC = 0x2;
    static const int UNDERLINE = 0x4;
    // The character whose extent, with the font's metrics, sizes the cell.
    static const std::uint16_t WIDE_TEST_CHAR = 0x950B;

    // Registers with the manager; the destructor unregisters.
    explicit WinFont(FontManager* manager);
    ~WinFont();

    // Fails when GDI has no such font, or its cell would not fit on a page.
    bool create(IRenderSystem* rs, const char* faceName, int size, int flags);

    void drawText(float x, float y, float z, const Color4& colour, const char* text) override;
    const char* getFontName() override { return m_faceName.c_str(); }
    int getFontSize() override { return m_size; }
    void getTextExtent(const char* text, AABB& out) override;
    float getLineHeight() override { return static_cast<float>(m_size); }

    // The glyph of a character code, drawn on first use; null for a
    // character of no width or when no page can be had.
    virtual const WinGlyph* getGlyph(std::uint32_t code);

    unsigned getCellWidth() const { return m_cellWidth; }
    unsigned getCellHeight() const { return m_cellHeight; }
    const std::vector<ITexture*>& getPages() const { return m_pages; }
    int getCursorX() const { return m_cursorX; }
    int getCursorY() const { return m_cursorY; }

private:
    friend class FontBase<WinFont, IFont>;
    friend class CellFont<WinFont, IFont>;
    static const bool ONE_TEXTURE = false;  // glyphs come from their pages

    void releaseEngineObjects();
    void forgetEngineObjects();
    using CellFont::queueGlyphs;
    void queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const char* text, unsigned maxChars,
                     float scale);
    const CellGlyph* cell(std::uint32_t code) { return getGlyph(code); }
    IRenderSystem* renderSystem() const { return m_pRenderSystem; }
    ITexture* fontTexture() const { return nullptr; }
    // Gives back or, once the engine is gone, forgets the glyphs and pages.
    void clearGlyphs(bool releasePages);
    ITexture* newPage();

    std::int32_t m_size;
    IRenderSystem* m_pRenderSystem;
    std::string m_faceName;
    qgdi::HDC m_dc;
    qgdi::HBITMAP m_dib;
    std::uint32_t m_cellWidth;
    std::uint32_t m_cellHeight;
    std::uint32_t* m_cellPixels;
    unsigned char* m_dibBits;
    std::uint8_t m_effectPresent;
    std::int32_t m_flags;
    std::map<std::uint32_t, WinGlyph*> m_glyphs;
    std::vector<ITexture*> m_pages;
    ITexture* m_pCurrentPage;
    std::int32_t m_cursorX;
    std::int32_t m_cursorY;
    std::int32_t m_rowHeight;
    std::uint32_t m_pageSize;
    // What create took from GDI besides the context and the bitmap, given
    // back on release.
    qgdi::HDC m_screenDc;
    qgdi::HFONT m_font;
    qgdi::HGDIOBJ m_oldFont;
    qgdi::HGDIOBJ m_oldBitmap;
};

}  // namespace qel

/*
 * Renders characters with GDI on demand and packs them into square texture pages. create makes the
 * GDI font, a memory context and a 24-bit top-down DIB the size of the largest cell. getGlyph
 * draws a missing character into the DIB, converts it with WinGlyphEffects::paint into 32-bit cell
 * pixels, uploads the cell at the page cursor, and caches a WinGlyph holding its page and
 * coordinates. Glyph records and pages are cleared together through GlyphPages::clear, since the
 * records point at the pages. Drawing, queuing and measuring go through the CellFont helpers.
 */
#include "text2d/WinFont.h"

#include "text2d/FontManager.h"
#include "text2d/GlyphPages.h"
#include "text2d/WinGlyphEffects.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/PixelFormat.h>
#include <morvane/PosColorTex0.h>

#include <climits>
#include <cstring>

namespace qel {

// Out-of-class definitions of the static constants, needed where they are odr-used.
const unsigned WinFont::PAGE_SIZE;
const int WinFont::BOLD;
const int WinFont::ITALIC;
const int WinFont::UNDERLINE;
const std::uint16_t WinFont::WIDE_TEST_CHAR;

WinFont::WinFont(FontManager* manager)
    : CellFont(manager),
      m_size(0),
      m_pRenderSystem(nullptr),
      m_dc(nullptr),
      m_dib(nullptr),
      m_cellWidth(0),
      m_cellHeight(0),
      m_cellPixels(nullptr),
      m_dibBits(nullptr),
      m_effectPresent(0),
      m_flags(0),
      m_pCurrentPage(nullptr),
      m_cursorX(0),
      m_cursorY(0),
      m_rowHeight(0),
      m_pageSize(PAGE_SIZE),
      m_screenDc(nullptr),
      m_font(nullptr),
      m_oldFont(nullptr),
      m_oldBitmap(nullptr) {}

WinFont::~WinFont() {
    // Read before detach; it decides whether clearGlyphs releases the pages or only forgets them.
    const bool engineRuns = live();
    detach();
    // GDI keeps an object that is still selected, so the context gets its
    // own objects back before anything is deleted.
    if (m_dc && m_oldBitmap) qgdi::SelectObject(m_dc, m_oldBitmap);
    if (m_dc && m_oldFont) qgdi::SelectObject(m_dc, m_oldFont);
    if (m_dib) qgdi::DeleteObject(m_dib);
    if (m_dc) qgdi::DeleteDC(m_dc);
    if (m_font) qgdi::DeleteObject(m_font);
    if (m_screenDc) qgdi::ReleaseDC(nullptr, m_screenDc);
    m_dib = nullptr;
    m_dc = nullptr;
    m_font = nullptr;
    m_screenDc = nullptr;
    m_dibBits = nullptr;
    delete[] m_cellPixels;
    m_cellPixels = nullptr;
    clearGlyphs(engineRuns);
}

void WinFont::clearGlyphs(bool releasePages) {
    GlyphPages::clear(m_glyphs, m_pages, releasePages);
    m_pCurrentPage = nullptr;
}

void WinFont::releaseEngineObjects() {
    clearGlyphs(true);
    forgetEngineObjects();
}

// Pages are dropped without release here, and the glyph records that point at them go too.
void WinFont::forgetEngineObjects() {
    // The glyph records point at the pages: they go with them.
    clearGlyphs(false);
    m_pRenderSystem = nullptr;
}

bool WinFont::create(IRenderSystem* rs, const char* faceName, int size, int flags) {
    m_pRenderSystem = rs;
    m_size = size;
    m_faceName = faceName ? faceName : "";
    m_flags = flags;
    m_effectPresent = WinGlyphEffects::effectOf(flags) ? 1 : 0;
    // INT_MIN is refused because negating it for the font height would overflow. Face name, size
    // and flags are stored before this check.
    if (!rs || size == INT_MIN) return false;
    m_screenDc = qgdi::GetDC(nullptr);

    // A negative height asks GDI to match the character height rather than the cell height.
    m_font = qgdi::CreateFontA(-size, 0, 0, 0, (flags & BOLD) ? qgdi::FW_BOLD : qgdi::FW_NORMAL, flags & ITALIC,
                               flags & UNDERLINE, 0, qgdi::DEFAULT_CHARSET, qgdi::OUT_DEVICE_PRECIS,
                               qgdi::CLIP_DEFAULT_PRECIS, qgdi::DEFAULT_QUALITY, qgdi::FF_SWISS, m_faceName.c_str());
    if (!m_font) {
        qgdi::ReleaseDC(nullptr, m_screenDc);
        m_screenDc = nullptr;
        return false;
    }
    m_dc = qgdi::CreateCompatibleDC(nullptr);
    // On a failure after this point, the objects already made stay in the members and the
    // destructor frees them.
    if (!m_dc) return false;
    m_oldFont = qgdi::SelectObject(m_dc, m_font);
    qgdi::TEXTMETRICA tm;
    std::memset(&tm, 0, sizeof tm);
    qgdi::SIZE wide{0, 0};
    if (!qgdi::GetTextMetricsA(m_dc, &tm)) return false;
    const qgdi::WCHAR test = WIDE_TEST_CHAR;
    if (!qgdi::GetTextExtentPoint32W(m_dc, &test, 1, &wide)) return false;

    // The cell is large enough for both the widest character and the test character.
    long long w = tm.tmMaxCharWidth > wide.cx ? tm.tmMaxCharWidth : wide.cx;
    long long h = tm.tmHeight > wide.cy ? tm.tmHeight : wide.cy;
    // The effect adds 2 pixels each way, matching the same growth in getGlyph.
    if (m_effectPresent) {
        w += 2;
        h += 2;
    }
    // Whole 4-byte words per 24-bit row.
    w = (w + 3) / 4 * 4;
    // Every cell must fit on a page; nothing could ever be placed otherwise.
    if (w <= 0 || h <= 0 || w > m_pageSize || h > m_pageSize) return false;
    // Width was rounded up to a multiple of 4 pixels, for example 13 to 16, so a 24-bit row is 48
    // bytes, a whole number of words.
    m_cellWidth = static_cast<std::uint32_t>(w);
    m_cellHeight = static_cast<std::uint32_t>(h);

    // A zero-filled cell of 32-bit pixels; paint writes into it, and it is uploaded to the page.
    m_cellPixels = new std::uint32_t[static_cast<std::size_t>(m_cellWidth) * m_cellHeight]();
    qgdi::BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(qgdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<qgdi::LONG>(m_cellWidth);
    // A negative height makes the DIB top-down, so row 0 comes first in memory.
    info.bmiHeader.biHeight = -static_cast<qgdi::LONG>(m_cellHeight);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = qgdi::BI_RGB;
    void* bits = nullptr;
    m_dib = qgdi::CreateDIBSection(m_dc, &info, qgdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dib || !bits) return false;
    m_dibBits = static_cast<unsigned char*>(bits);
    m_oldBitmap = qgdi::SelectObject(m_dc, m_dib);
    if (!m_oldBitmap) return false;
    // Characters are drawn white on black before paint converts them.
    qgdi::SetTextColor(m_dc, 0xFFFFFF);
    qgdi::SetBkColor(m_dc, 0);
    // Nothing draws on the screen's context.
    qgdi::ReleaseDC(nullptr, m_screenDc);
    m_screenDc = nullptr;
    return true;
}

// A new page becomes current with its cursor at the top-left; earlier pages stay in m_pages for
// glyphs that use them.
ITexture* WinFont::newPage() {
    ITextureManager* textures = m_pRenderSystem ? m_pRenderSystem->getTextureManager() : nullptr;
    if (!textures) return nullptr;
    ITexture* page = textures->createTexture(m_pageSize, m_pageSize, PF_A8R8G8B8, 1, 1, 0, 0, 0);
    if (!page) return nullptr;
    m_pages.push_back(page);
    m_pCurrentPage = page;
    m_cursorX = 0;
    m_cursorY = 0;
    m_rowHeight = 0;
    return page;
}

const WinGlyph* WinFont::getGlyph(std::uint32_t code) {
    auto it = m_glyphs.find(code);
    if (it != m_glyphs.end()) return it->second;
    if (!m_dc || !m_dibBits || !m_cellPixels || !live()) return nullptr;

    const std::size_t stride = static_cast<std::size_t>(m_cellWidth) * 3;
    // The DIB is cleared each time, so no earlier character shows through.
    std::memset(m_dibBits, 0, stride * m_cellHeight);
    const qgdi::WCHAR unit = static_cast<qgdi::WCHAR>(code);
    qgdi::TextOutW(m_dc, 0, 0, &unit, 1);
    qgdi::SIZE size{0, 0};
    if (!qgdi::GetTextExtentPoint32W(m_dc, &unit, 1, &size)) return nullptr;
    long long cx = size.cx, cy = size.cy;
    // Nothing is remembered: the character is tried again next time.
    if (cx <= 0) return nullptr;
    if (cy < 0) cy = 0;
    if (m_effectPresent) {
        cx += 2;
        cy += 2;
    }
    // Extents larger than the cell are clamped, so the uploaded region and the coordinates never
    // exceed one cell.
    if (cx > m_cellWidth) cx = m_cellWidth;
    if (cy > m_cellHeight) cy = m_cellHeight;

    if (!m_pCurrentPage && !newPage()) return nullptr;
    const std::int32_t cellW = static_cast<std::int32_t>(m_cellWidth);
    const std::int32_t cellH = static_cast<std::int32_t>(m_cellHeight);
    const std::int32_t page = static_cast<std::int32_t>(m_pageSize);
    if (cellH > m_rowHeight) m_rowHeight = cellH;
    // Cells advance by cellW + 2. For example, with a 256 page and cellW 20, cells sit at x 0, 22,
    // ..., 220; at cursor 242, 262 exceeds 256, so x returns to 0 and y moves down by the row
    // height plus 2.
    if (page < m_cursorX + cellW) {
        m_cursorX = 0;
        m_cursorY += m_rowHeight + 2;
    }
    // Checked on every glyph, so that a page that could not be made is
    // asked for again rather than written past.
    if (page < m_cursorY + cellH && !newPage()) return nullptr;

    WinGlyphEffects::paint(m_dibBits, static_cast<int>(stride), static_cast<int>(cx), static_cast<int>(cy),
                           m_cellPixels, cellW, cellH, WinGlyphEffects::effectOf(m_flags));
    // The whole cell is uploaded, but the coordinates below cover only cx x cy of it.
    m_pCurrentPage->updateRegion(0, static_cast<unsigned>(m_cursorX), static_cast<unsigned>(m_cursorY), m_cellWidth,
                                 m_cellHeight, m_cellPixels, PF_A8R8G8B8);

    WinGlyph* g = new WinGlyph();
    // For example, on a 256 page with cursor x 22 and cx 10, uL is 22/256, about 0.086, and uR is
    // 32/256 = 0.125.
    const float texel = 1.0f / static_cast<float>(m_pageSize);
    g->texture = m_pCurrentPage;
    g->uL = m_cursorX * texel;
    g->vT = m_cursorY * texel;
    g->uR = (m_cursorX + static_cast<float>(cx)) * texel;
    g->vB = (m_cursorY + static_cast<float>(cy)) * texel;
    g->width = static_cast<std::int32_t>(cx);
    g->height = static_cast<std::int32_t>(cy);
    m_glyphs[code] = g;
    m_cursorX += cellW + 2;
    return g;
}

void WinFont::drawText(float x, float y, float z, const Color4& colour, const char* text) {
    // ALL_CHARS puts no limit on the count, and the scale is 1.
    drawCells(x, y, z, colour, text, ALL_CHARS, 1.0f);
}

void WinFont::queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const char* text,
                          unsigned maxChars, float scale) {
    queueCells(x, y, z, colours, text, maxChars, scale);
}

void WinFont::getTextExtent(const char* text, AABB& out) { extent(text, out); }

}  // namespace qel

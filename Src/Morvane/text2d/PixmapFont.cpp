/*
 * Makes a font out of one image. create loads the image as a texture. addGlyph records each
 * character's rectangle as texture coordinates plus a pixel size, in a map keyed by a 16-bit code
 * that owns its records. The draw, queue and measure entry points pass narrow text through widen
 * to get null-terminated 16-bit units, then hand them to the CellFont base, which finds glyphs
 * through getGlyph. The texture and render system are dropped together, either released or only
 * forgotten, and the destructor unregisters and frees every glyph record.
 */
#include "text2d/PixmapFont.h"

#include "core/Trace.h"
#include "text2d/FontManager.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/PosColorTex0.h>
#include <morvane/Rect.h>
#include <stolvar/autostring.h>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\PixmapFont";
}  // namespace

// Shared by every PixmapFont: it starts at 1, so getFontSize traces its message only on the first
// call in the process.
std::uint8_t PixmapFont::s_logFontSizeOnce = 1;

PixmapFont::PixmapFont(FontManager* manager)
    : CellFont(manager),
      m_pRenderSystem(nullptr),
      m_pTexture(nullptr)
#ifdef MORVANE_OLDER_BUILD
      ,
      m_requested(false)
#endif
{
}

PixmapFont::~PixmapFont() {
#ifdef MORVANE_OLDER_BUILD
    // A completion must never reach a font that is gone.
    cancelImageRequest();
#endif
    live();
    detach();
    // The records were allocated in addGlyph; getGlyph pointers handed out earlier dangle after
    // this.
    for (auto& entry : m_glyphs) delete entry.second;
    m_glyphs.clear();
    if (m_pTexture) m_pTexture->release();
    m_pTexture = nullptr;
}

void PixmapFont::releaseEngineObjects() {
    if (m_pTexture) m_pTexture->release();
    forgetEngineObjects();
}

// Clears both pointers without calling release; releaseEngineObjects calls it after its own
// release.
void PixmapFont::forgetEngineObjects() {
    m_pTexture = nullptr;
    m_pRenderSystem = nullptr;
}

#ifndef MORVANE_OLDER_BUILD
// The render system and name are stored before any check, so getFontName reports the name even
// when creation fails. It returns false without a render system, a texture manager or a loaded
// texture.
bool PixmapFont::create(IRenderSystem* rs, const char* name, int, int) {
    m_pRenderSystem = rs;
    m_name = name ? name : "";
    if (!rs) return false;
    ITextureManager* textures = rs->getTextureManager();
    if (!textures) return false;
    m_pTexture = textures->loadTexture(m_name.c_str(), 1, 1, 0, 0, 0, 0, 1);
    return m_pTexture != nullptr;
}
#endif

void PixmapFont::addGlyph(std::uint16_t code, const Rect& rect, unsigned imageWidth, unsigned imageHeight) {
    float w = static_cast<float>(imageWidth);
    float h = static_cast<float>(imageHeight);
    // A loaded texture's own size takes precedence over the size the caller gives. For example,
    // left 16 and right 32 on a 256-pixel-wide texture give uL 0.0625 and uR 0.125.
    if (live() && m_pTexture) {
        w = static_cast<float>(m_pTexture->getWidth());
        h = static_cast<float>(m_pTexture->getHeight());
    }
    // An image of no size gives coordinates of 0 rather than infinities.
    PixmapGlyph g;
    g.uL = w > 0 ? rect.left / w : 0.0f;
    g.vT = h > 0 ? rect.top / h : 0.0f;
    g.uR = w > 0 ? rect.right / w : 0.0f;
    g.vB = h > 0 ? rect.bottom / h : 0.0f;
    // In unsigned, so that extreme edges wrap instead of overflowing.
    g.width = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.right) - static_cast<std::uint32_t>(rect.left));
    g.height = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.bottom) - static_cast<std::uint32_t>(rect.top));
    // operator[] inserts a null slot for a new code. A code added again overwrites its record in
    // place, so pointers already returned by getGlyph stay valid and see the new rectangle.
    PixmapGlyph*& slot = m_glyphs[code];
    if (slot)
        *slot = g;
    else
        slot = new PixmapGlyph(g);
}

const PixmapGlyph* PixmapFont::getGlyph(std::uint16_t code) const {
    auto it = m_glyphs.find(code);
    return it == m_glyphs.end() ? nullptr : it->second;
}

// When wchar_t is 32 bits, code points above 0xFFFF become surrogate pairs. For example, U+1F600
// gives 0xF600 after subtracting 0x10000, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
// unit is 0xDC00 + 0x200 = 0xDE00. Values beyond 0x10FFFF become 0xFFFD.
std::vector<std::uint16_t> PixmapFont::widen(const char* text) {
    std::vector<std::uint16_t> out;
    if (text) {
        const stolvar::autostring wide(text);
        for (wchar_t c : wide.wstr()) {
            const std::uint32_t cp = static_cast<std::uint32_t>(c);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                // The platform's wide text is UTF-16.
                out.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                out.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<std::uint16_t>(cp > 0xFFFF ? 0xFFFD : cp));
            }
        }
    }
    // The terminator is added even for null text, so the result is never empty and data() is
    // always a terminated string.
    out.push_back(0);
    return out;
}

void PixmapFont::drawText(float x, float y, float z, const Color4& colour, const char* text) {
    if (!text || !*text) return;
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // for the whole drawTextW call.
    drawTextW(x, y, z, colour, widen(text).data());
}

void PixmapFont::queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const char* text,
                             unsigned maxChars, float scale) {
    if (!text || !*text) return;
    queueCells(x, y, z, colours, widen(text).data(), maxChars, scale);
}

// Null text widens to a lone terminator, so the extent is measured for an empty string.
void PixmapFont::getTextExtent(const char* text, AABB& out) { getTextExtentW(widen(text).data(), out); }

// It always returns 0 in both builds; only the newer build traces.
int PixmapFont::getFontSize() {
#ifndef MORVANE_OLDER_BUILD
    if (s_logFontSizeOnce) {
        s_logFontSizeOnce = 0;
        traceLine(TRACE_INFO, TRACE_FILE, 210, {"PixmapFont::getFontSize() not implement"});
    }
#endif
    return 0;
}

}  // namespace qel

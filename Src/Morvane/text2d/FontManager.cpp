/*
 * Creates the three kinds of font and keeps the list that flushAll and the device-loss and reset
 * calls walk in registration order. Fonts add themselves when constructed and remove themselves
 * when destroyed. A font whose create fails is deleted, which takes it off the list again. The
 * batch mode is one static value shared by every manager.
 */
#include "text2d/FontManager.h"

#include "core/Trace.h"
#include "text2d/FreetypeFont.h"
#include "text2d/PixmapFont.h"
#include "text2d/WinFont.h"

#include <morvane/IFont.h>

#include <algorithm>

namespace qel {

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\FontManager";
}

int FontManager::s_batchMode = 1;

FontManager::~FontManager() { m_fonts.clear(); }

IFont* FontManager::createFont(IRenderSystem* rs, int type, const char* name, int size, int flags,
                               const void* params, int paramsSize) {
    switch (type) {
    case FONT_FREETYPE: {
        FreetypeFont* font = new FreetypeFont(this);
#ifdef MORVANE_OLDER_BUILD
        (void)params, (void)paramsSize;
        // The older build's create takes no extra parameters, so they are dropped here.
        const bool created = font->create(rs, name, size, flags);
#else
        const bool created = font->create(rs, name, size, flags, params, paramsSize);
#endif
        if (!created) {
            traceLine(TRACE_ERROR, TRACE_FILE, 34, {"create font fail :", name});
            // The destructor takes it off the list again.
            delete font;
            return nullptr;
        }
        return font;
    }
    case FONT_GDI: {
        WinFont* font = new WinFont(this);
        if (!font->create(rs, name, size, flags)) {
            delete font;
            return nullptr;
        }
        return font;
    }
    case FONT_PIXMAP: {
        PixmapFont* font = new PixmapFont(this);
        if (!font->create(rs, name, size, flags)) {
            delete font;
            return nullptr;
        }
        return font;
    }
    default:
        // An unknown type makes no font at all.
        return nullptr;
    }
}

void FontManager::flushAll(int) {
    for (IFont* font : m_fonts) font->flush();
}

void FontManager::onDeviceLost() {
    for (IFont* font : m_fonts) font->onDeviceLost();
}

void FontManager::onDeviceReset() {
    for (IFont* font : m_fonts) font->onDeviceReset();
}

int FontManager::setBatchMode(int mode) {
    // The previous mode is returned so that a caller can restore it.
    const int previous = s_batchMode;
    s_batchMode = mode;
    return previous;
}

void FontManager::addFont(IFont* font) {
    // A null font is ignored, but duplicates are not checked: each add needs its own remove.
    if (font) m_fonts.push_back(font);
}

void FontManager::removeFont(IFont* font) {
    auto it = std::find(m_fonts.begin(), m_fonts.end(), font);
    // Only the first match is removed.
    if (it != m_fonts.end()) m_fonts.erase(it);
}

}  // namespace qel

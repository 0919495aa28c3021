#pragma once
// Creates fonts, flushes them all and passes device loss and reset on to
// them. The engine hands out one manager (IMorvane::getFontManager) that
// lives until the library is unloaded. The slot order is part of the
// interface.
#include <morvane/Export.h>

namespace qel {

class IFont;
class IRenderSystem;

// Kinds of font createFont makes.
enum FontType { FONT_FREETYPE = 0, FONT_GDI = 1, FONT_PIXMAP = 2 };

// How queued quads are batched (setBatchMode).
enum FontBatchMode {
    FONT_BATCH_IN_ORDER = 0,     // submission order, one draw per texture run
    FONT_BATCH_BY_TEXTURE = 1,   // collected per texture, drawn at flush (the default)
};

class MORVANE_API IFontManager {
public:
    // params and paramsSize are read by FreeType fonts only (FontEffectBlock).
    // Null when the font cannot be made.
    virtual IFont* createFont(IRenderSystem* rs, int type, const char* name, int size, int flags,
                              const void* params, int paramsSize) = 0;
    // Flushes every live font in creation order; the argument is ignored.
    virtual void flushAll(int unused) = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;
    // Sets the batch mode shared by all fonts and returns the previous one.
    virtual int setBatchMode(int mode) = 0;

protected:
    ~IFontManager() = default;
};

}  // namespace qel

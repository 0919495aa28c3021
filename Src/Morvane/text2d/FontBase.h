#pragma once
#include "text2d/ImageRenderUnsort.h"

#include <morvane/IFont.h>
#include <morvane/IPixmapFont.h>

#include <cstdint>

namespace qel {

class FontManager;
class Color4;

// What the three fonts share: their place in the manager's list, their
// batcher, the queued text forms (one colour or four corner colours, packed
// once here) and their tie to the engine they were made under. The font
// manager outlives every engine, and so may the client's fonts: once that
// engine is gone, a font lets go of what it held of the engine's render
// system without touching it, and from then on draws, queues and makes
// nothing. Interface is IFont, or IPixmapFont for the pixmap font, so that
// every font keeps its interface's slots.
template <class Interface>
class FontBase : public Interface {
public:
    FontBase(const FontBase&) = delete;
    FontBase& operator=(const FontBase&) = delete;

    void release() override;
    void flush() override;
    void queueTextGradientW(float x, float y, float z, const Color4* colours, const std::uint16_t* text) override;
    void queueTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                          unsigned maxChars, float scale) override;
    void queueTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) override;
    void queueText(float x, float y, float z, const Color4& colour, const char* text) override;
    void onDeviceLost() override;
    void onDeviceReset() override;

    ImageRenderUnsort* getBatcher() { return m_pBatcher; }
    // False once the engine the font was made under has been released.
    bool live();

protected:
    static const unsigned ALL_CHARS = ~0u;

    // Registers with the manager and makes the batcher.
    explicit FontBase(FontManager* manager);
    // A font's own destructor asks live() first, so that it gives back only
    // what belongs to a running engine.
    virtual ~FontBase();

    // Leaves the manager and deletes the batcher, where a font's release
    // order wants it; the destructor does it otherwise.
    void detach();

    // Forget, without a call into them, the textures and the render system
    // of an engine that is gone.
    virtual void forgetEngineObjects() = 0;
    // Queue one quad per glyph; colours are packed top-left, top-right,
    // bottom-left, bottom-right.
    virtual void queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const std::uint16_t* text,
                             unsigned maxChars, float scale) = 0;
    virtual void queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const char* text,
                             unsigned maxChars, float scale) = 0;

    FontManager* m_pManager;
    ImageRenderUnsort* m_pBatcher;

private:
    unsigned m_generation;
    bool m_inert;
};

extern template class FontBase<IFont>;
extern template class FontBase<IPixmapFont>;

}  // namespace qel

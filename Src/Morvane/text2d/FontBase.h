#pragma once
#include "core/EngineGeneration.h"
#include "text2d/FontManager.h"
#include "text2d/ImageRenderUnsort.h"

#include <morvane/Color4.h>

#include <cstdint>

namespace qel {

// What the three fonts share: their place in the manager's list, their
// batcher, the queued text forms (one colour or four corner colours, packed
// once here) and their tie to the engine they were made under. The font
// manager outlives every engine, and so may the client's fonts: once that
// engine is gone, a font lets go of what it held of the engine's render
// system without touching it, and from then on draws, queues and makes
// nothing.
//
// Interface is IFont, or IPixmapFont for the pixmap font. The font itself
// (Font) gives the steps its kind does its own way; nothing here is virtual,
// so each font keeps its interface's slots followed by its own.
template <class Font, class Interface>
class FontBase : public Interface {
public:
    FontBase(const FontBase&) = delete;
    FontBase& operator=(const FontBase&) = delete;

    void release() override { delete self(); }
    void flush() override {
        if (live()) m_pBatcher->drawQueued();
    }
    void onDeviceLost() override {
        if (live()) m_pBatcher->releaseBuffers();
    }
    void onDeviceReset() override {
        if (live()) m_pBatcher->restoreBuffers();
    }
    void queueTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) override {
        if (!live()) return;
        const std::uint32_t c = colour.getAsARGB();
        const std::uint32_t colours[4] = {c, c, c, c};
        self()->queueGlyphs(x, y, z, colours, text, ALL_CHARS, 1.0f);
    }
    void queueText(float x, float y, float z, const Color4& colour, const char* text) override {
        if (!live()) return;
        const std::uint32_t c = colour.getAsARGB();
        const std::uint32_t colours[4] = {c, c, c, c};
        self()->queueGlyphs(x, y, z, colours, text, ALL_CHARS, 1.0f);
    }
    void queueTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                          unsigned maxChars, float scale) override {
        if (!live()) return;
        const std::uint32_t c = colour.getAsARGB();
        const std::uint32_t colours[4] = {c, c, c, c};
        self()->queueGlyphs(x, y, z, colours, text, maxChars, scale);
    }
    // Corner colours: top-left, top-right, bottom-left, bottom-right.
    void queueTextGradientW(float x, float y, float z, const Color4* colours, const std::uint16_t* text) override {
        if (!colours || !live()) return;
        const std::uint32_t packed[4] = {colours[0].getAsARGB(), colours[1].getAsARGB(), colours[2].getAsARGB(),
                                         colours[3].getAsARGB()};
        self()->queueGlyphs(x, y, z, packed, text, ALL_CHARS, 1.0f);
    }

    ImageRenderUnsort* getBatcher() { return m_pBatcher; }

    // False once the engine the font was made under has been released; the
    // first such answer makes the font forget what it held of that engine.
    bool live() {
        if (m_inert) return false;
        if (EngineGeneration::isLive(m_generation)) return true;
        // The render system these objects came from is gone (or another one
        // has taken its place): giving them back now would reach freed
        // objects.
        m_inert = true;
        if (m_pBatcher) m_pBatcher->forgetBuffers();
        self()->forgetEngineObjects();
        return false;
    }

protected:
    static const unsigned ALL_CHARS = ~0u;

    // Narrow text: each byte sign-extended, so 0x80 to 0xFF give -128 to -1
    // (the pixmap font widens narrow text instead).
    static std::uint32_t charCode(char c) {
        return static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    }
    static std::uint32_t charCode(std::uint16_t c) { return c; }

    // Registers with the manager and makes the batcher.
    explicit FontBase(FontManager* manager)
        : m_pManager(manager),
          m_pBatcher(new ImageRenderUnsort()),
          m_generation(EngineGeneration::current()),
          m_inert(false) {
        if (m_pManager) m_pManager->addFont(this);
        if (m_generation) EngineGeneration::hold(this, &FontBase::engineReleased);
    }
    // A font's own destructor asks live() first, so that it gives back only
    // what belongs to a running engine.
    ~FontBase() { detach(); }

    // Leaves the manager and deletes the batcher, at the point of a font's
    // release where its kind wants it.
    void detach() {
        EngineGeneration::letGo(this);
        if (m_pManager) m_pManager->removeFont(this);
        m_pManager = nullptr;
        if (m_pBatcher && !EngineGeneration::isLive(m_generation)) m_pBatcher->forgetBuffers();
        delete m_pBatcher;
        m_pBatcher = nullptr;
    }

    FontManager* m_pManager;
    ImageRenderUnsort* m_pBatcher;

private:
    // The engine is going and its render system still exists: what the font
    // holds of it goes back now, so that no device object outlives the
    // engine, and the font is inert from here on.
    static void engineReleased(void* object) {
        FontBase& font = *static_cast<FontBase*>(object);
        if (font.m_inert) return;
        font.m_inert = true;
        if (font.m_pBatcher) font.m_pBatcher->giveBackBuffers();
        font.self()->releaseEngineObjects();
    }

    // Font provides releaseEngineObjects() (give back its textures and forget
    // them), forgetEngineObjects() (forget, without a call into them,
    // the textures and the render system of an engine that is gone) and
    // queueGlyphs (one quad per glyph of wide or narrow text, with packed
    // corner colours).
    Font* self() { return static_cast<Font*>(this); }

    unsigned m_generation;
    bool m_inert;
};

template <class Font, class Interface>
const unsigned FontBase<Font, Interface>::ALL_CHARS;

}  // namespace qel

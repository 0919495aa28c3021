/*
 * Defines the members the fonts share, for the IFont and IPixmapFont forms instantiated at the
 * end. Construction registers the font with its manager, makes its batcher and records the current
 * engine generation. Every flush, device and queue call first asks live(), which compares that
 * generation with the running engine's. Once live() fails, the font forgets its engine objects and
 * stays inert.
 */
#include "text2d/FontBase.h"

#include "core/EngineGeneration.h"
#include "text2d/FontManager.h"

#include <morvane/Color4.h>

namespace qel {

template <class Interface>
const unsigned FontBase<Interface>::ALL_CHARS;

template <class Interface>
FontBase<Interface>::FontBase(FontManager* manager)
    : m_pManager(manager),
      m_pBatcher(new ImageRenderUnsort()),
      m_generation(EngineGeneration::current()),
      m_inert(false) {
    // A null manager is allowed: the font is then in no list, and detach skips the removal.
    if (m_pManager) m_pManager->addFont(this);
}

template <class Interface>
FontBase<Interface>::~FontBase() {
    // The fonts' own destructors have asked live() already; the batcher may
    // still be here to forget.
    if (m_pBatcher && !EngineGeneration::isLive(m_generation)) m_pBatcher->forgetBuffers();
    // This runs after the forget step, so the batcher of a dead engine is deleted without its
    // buffers being given back.
    detach();
}

template <class Interface>
void FontBase<Interface>::detach() {
    if (m_pManager) m_pManager->removeFont(this);
    // Nulling both lets detach run again without a second removal or a double delete.
    m_pManager = nullptr;
    delete m_pBatcher;
    m_pBatcher = nullptr;
}

template <class Interface>
bool FontBase<Interface>::live() {
    // The inert flag makes the forget step happen at most once; later calls return before reading
    // the generation.
    if (m_inert) return false;
    if (EngineGeneration::isLive(m_generation)) return true;
    // The render system these objects came from is gone (or another one has
    // taken its place): giving them back now would reach freed objects.
    m_inert = true;
    if (m_pBatcher) m_pBatcher->forgetBuffers();
    // Only forgets; it never calls into the freed engine objects.
    forgetEngineObjects();
    return false;
}

template <class Interface>
void FontBase<Interface>::release() {
    // The font must have been made with new, as createFont does.
    delete this;
}

template <class Interface>
void FontBase<Interface>::flush() {
    if (live()) m_pBatcher->drawQueued();
}

template <class Interface>
void FontBase<Interface>::onDeviceLost() {
    if (live()) m_pBatcher->releaseBuffers();
}

template <class Interface>
void FontBase<Interface>::onDeviceReset() {
    if (live()) m_pBatcher->restoreBuffers();
}

template <class Interface>
void FontBase<Interface>::queueTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) {
    if (!live()) return;
    // One colour fills all four corners, so queueGlyphs always receives four packed colours.
    const std::uint32_t c = colour.getAsARGB();
    const std::uint32_t colours[4] = {c, c, c, c};
    queueGlyphs(x, y, z, colours, text, ALL_CHARS, 1.0f);
}

template <class Interface>
void FontBase<Interface>::queueText(float x, float y, float z, const Color4& colour, const char* text) {
    if (!live()) return;
    const std::uint32_t c = colour.getAsARGB();
    const std::uint32_t colours[4] = {c, c, c, c};
    queueGlyphs(x, y, z, colours, text, ALL_CHARS, 1.0f);
}

template <class Interface>
void FontBase<Interface>::queueTextScaledW(float x, float y, float z, const Color4& colour,
                                           const std::uint16_t* text, unsigned maxChars, float scale) {
    if (!live()) return;
    const std::uint32_t c = colour.getAsARGB();
    const std::uint32_t colours[4] = {c, c, c, c};
    queueGlyphs(x, y, z, colours, text, maxChars, scale);
}

template <class Interface>
void FontBase<Interface>::queueTextGradientW(float x, float y, float z, const Color4* colours,
                                             const std::uint16_t* text) {
    // Because of the short-circuit, a null array returns without calling live(). A non-null array
    // must hold four colours.
    if (!colours || !live()) return;
    const std::uint32_t packed[4] = {colours[0].getAsARGB(), colours[1].getAsARGB(), colours[2].getAsARGB(),
                                     colours[3].getAsARGB()};
    queueGlyphs(x, y, z, packed, text, ALL_CHARS, 1.0f);
}

// The template bodies are only in this file, so these explicit instantiations give the fonts their
// definitions.
template class FontBase<IFont>;
template class FontBase<IPixmapFont>;

}  // namespace qel

#pragma once
#include "text2d/CellFont.h"

#include <morvane/IPixmapFont.h>
#ifdef MORVANE_OLDER_BUILD
#include <stolvar/IAsynStreamSink.h>
#endif

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel {

class FontManager;
class IRenderSystem;
class ITexture;
class Color4;

// A font cut from one image: the client registers each glyph's rectangle of
// the image; characters without one are skipped. In the older build the
// image arrives through an asynchronous file request.
class PixmapFont final : public CellFont<PixmapFont, IPixmapFont>
#ifdef MORVANE_OLDER_BUILD
    ,
                         public stolvar::IAsynStreamSink
#endif
{
public:
    // Registers with the manager; the destructor unregisters.
    explicit PixmapFont(FontManager* manager);
    ~PixmapFont();

    // Loads the image named name as the font texture (the older build
    // requests it and reports success at once). size and flags are unused.
    bool create(IRenderSystem* rs, const char* name, int size, int flags);

    void drawText(float x, float y, float z, const Color4& colour, const char* text) override;
    const char* getFontName() override { return m_name.c_str(); }
    int getFontSize() override;
    void getTextExtent(const char* text, AABB& out) override;
    float getLineHeight() override { return 0; }

    void addGlyph(std::uint16_t code, const Rect& rect, unsigned imageWidth, unsigned imageHeight) override;

    virtual ITexture* getTexture() { return live() ? m_pTexture : nullptr; }

#ifdef MORVANE_OLDER_BUILD
    // The image file's completion: the texture is made from its bytes.
    void onRequest(stolvar::Stream* stream, void* userData) override;
    void onDecode(stolvar::Stream* stream, void* userData) override;
#endif

    // The glyph of code, or null.
    const PixmapGlyph* getGlyph(std::uint16_t code) const;

    // Narrow client text (UTF-8) as the wide units the font draws.
    static std::vector<std::uint16_t> widen(const char* text);

private:
    friend class FontBase<PixmapFont, IPixmapFont>;
    friend class CellFont<PixmapFont, IPixmapFont>;
    // Every glyph comes from the font image, bound once per immediate draw.
    static const bool ONE_TEXTURE = true;

    void releaseEngineObjects();
    void forgetEngineObjects();
    using CellFont::queueGlyphs;
    void queueGlyphs(float x, float y, float z, const std::uint32_t* colours, const char* text, unsigned maxChars,
                     float scale);
    const CellGlyph* cell(std::uint32_t code) const {
        return code <= 0xFFFF ? getGlyph(static_cast<std::uint16_t>(code)) : nullptr;
    }
    IRenderSystem* renderSystem() const { return m_pRenderSystem; }
    ITexture* fontTexture() const { return m_pTexture; }

    IRenderSystem* m_pRenderSystem;
    std::map<std::uint16_t, PixmapGlyph*> m_glyphs;
    ITexture* m_pTexture;
    std::string m_name;
#ifdef MORVANE_OLDER_BUILD
    void cancelImageRequest();

    bool m_requested;  // a request is outstanding or was made
#endif

    static std::uint8_t s_logFontSizeOnce;
};

}  // namespace qel

#pragma once
#include "text2d/FontFileCache.h"
#include "text2d/FreetypeGlyph.h"
#include "text2d/GlyphQuad.h"
#include "text2d/GlyphSpan.h"
#include "text2d/FontBase.h"

#include <morvane/FontEffectBlock.h>
#include <morvane/IFont.h>
#include <morvane/Matrix4.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_StreamRec_;
struct FT_Open_Args_;

namespace qel {

class FontManager;
class ITextureManager;
class ITexture;
class IRenderSystem;
class Color4;

// A font whose glyphs FreeType rasterises from a font file on first use,
// with an optional pixel effect, packed into 256 x 256 pages 2 pixels apart.
class FreetypeFont final : public FontBase<FreetypeFont, IFont> {
public:
    static const unsigned PAGE_SIZE = 256;

    // Registers with the manager; the destructor unregisters.
    explicit FreetypeFont(FontManager* manager);
    ~FreetypeFont();

#ifdef MORVANE_OLDER_BUILD
    bool create(IRenderSystem* rs, const char* name, int size, int flags);
#else
    // params: a FontEffectBlock of paramsSize 32, read for the stroke effects.
    bool create(IRenderSystem* rs, const char* name, int size, int flags, const void* params, int paramsSize);
#endif

    void drawTextAtOrigin(const char* text) override;
    void drawTextAtOriginW(const std::uint16_t* text) override;
    void drawTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                         unsigned maxChars, float scale) override;
    void drawTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) override;
    void drawText(float x, float y, float z, const Color4& colour, const char* text) override;
    const char* getFontName() override { return m_name.c_str(); }
    int getFontSize() override { return m_size; }
    void getTextExtentW(const std::uint16_t* text, AABB& out) override;
    void getTextExtent(const char* text, AABB& out) override;
    float getLineHeight() override;

    // The glyph of a character code, rasterised on first use; null when the
    // character has none.
    const FreetypeGlyph* getGlyph(std::uint32_t code);

    unsigned getRowHeight() const { return m_rowHeight; }
    int getMissingGlyphAdvance() const { return m_missingAdvance; }
    const std::vector<ITexture*>& getPages() const { return m_pages; }
    float getCursorX() const { return m_cursorX; }
    float getCursorY() const { return m_cursorY; }
    // Moves the page cursor to the start of an empty row; the next glyph is
    // placed from there.
    void setCursor(float x, float y) {
        m_cursorX = x;
        m_cursorY = y;
        m_rowTallest = 0;
    }
    const FontEffectBlock& getEffectBlock() const { return m_effectBlock; }
    bool isFaceFromStream() const { return m_pFontFile != nullptr; }

    // The pen after a glyph of queued text: float(pen) + advance truncated
    // to an int, clamped to the int range (NaN gives 0).
    static int movePen(int pen, float advance);
    // An advance as the whole step the pen takes, or FreetypeGlyph::NO_STEP.
    static std::int32_t stepOf(float advance);

    // FreeType's reader over the engine stream a face is read through: count
    // bytes at offset into buffer, count when they were all read, else 0; a
    // count of 0 is a seek, 0 when it succeeded.
    static unsigned long ftStreamRead(FT_StreamRec_* stream, unsigned long offset, unsigned char* buffer,
                                      unsigned long count);

private:
    friend class FontBase<FreetypeFont, IFont>;

    void releaseEngineObjects();
    void forgetEngineObjects();
    // Queued text ignores z, maxChars and scale.
    template <class Char>
    void queueGlyphs(float x, float y, float, const std::uint32_t* colours, const Char* text, unsigned, float) {
        queue(x, y, colours, text);
    }
    // Gives back or, once the engine is gone, forgets the glyphs and pages.
    void clearGlyphs(bool releasePages);
    bool LoadFace(const char* name);
    bool LoadFontFileByStream(const char* path);
    bool LoadFontFileByWinPath(const char* name);
    // FT_New_Face on the file the foundation library maps path to.
    bool newFace(const char* path);
    // Gives back everything the face holds, in the order FreeType needs.
    void releaseFace();
    // Gives back the stream records and the font-file reference.
    void releaseStream();

    enum class Raster { Ok, Missing, Retry };
    Raster rasterizeGlyph(std::uint32_t code);
    bool isStrokeEffect() const;
    // Fills m_cell for the stroke effects and adjusts the glyph record.
    bool renderStrokedGlyph(std::uint32_t code, FreetypeGlyph& glyph, int& cellWidth, int& cellHeight);
    // Puts the cell on a page and sets the record's texture and coordinates.
    bool placeCell(FreetypeGlyph& glyph, int cellWidth, int cellHeight);
    ITexture* newPage();

    template <class Char>
    void drawImmediate(const Matrix4& local, const Color4& colour, const Char* text);
    template <class Char>
    void queue(float x, float y, const std::uint32_t* colours, const Char* text);
    // One quad per glyph of the text from the pen on, into the sink the
    // batch mode takes.
    template <class Sink, class Char>
    void queueInto(Sink& sink, int pen, const Char* text);
    // Puts the cached glyphs of the open run's page from text on while the
    // run has room; returns where it stopped.
    template <class Sink, class Char>
    const Char* putCached(const Sink& sink, typename Sink::Item* run, const ITexture* runTexture, unsigned room,
                          unsigned& used, int& pen, const Char* text) const;
    // ... for a sink whose quads the AVX2 path writes, built for it.
    template <class Sink, class Char>
    const Char* putCachedWide(const Sink& sink, typename Sink::Item* run, const ITexture* runTexture, unsigned room,
                              unsigned& used, int& pen, const Char* text) const;
    template <class Sink, class Char>
    const Char* putCachedBody(const Sink& sink, typename Sink::Item* run, const ITexture* runTexture, unsigned room,
                              unsigned& used, int& pen, const Char* text) const;
    template <class Char>
    void extent(const Char* text, AABB& out);

    std::string m_name;
    int m_size;
    IRenderSystem* m_pRenderSystem;
    std::string m_faceName;
    FT_LibraryRec_* m_library;
    FT_FaceRec_* m_face;
    unsigned m_pixelSize;
    unsigned m_pageSize;
    unsigned m_rowHeight;
    std::map<std::uint32_t, FreetypeGlyph*> m_glyphs;
    std::set<std::uint32_t> m_missing;  // characters FreeType gives no image for
    // The glyphs of codes below 256 once made: text is mostly these.
    const FreetypeGlyph* m_byteGlyphs[256];
    ITexture* m_pCurrentPage;
    float m_cursorX;
    float m_cursorY;
    int m_rowTallest;  // the tallest cell of the current row
    float m_texelSize;
    ITextureManager* m_pTextureManager;
    int m_pen;
    int m_effect;
    int m_missingAdvance;
    std::vector<ITexture*> m_pages;
    FontEffectBlock m_effectBlock;
    // Stroke state, kept to reuse its memory.
    std::vector<GlyphSpan> m_fillSpans;
    std::vector<GlyphSpan> m_strokeSpans;
    std::vector<std::uint32_t> m_cell;
    // The face read through a stream.
    FontFileCache::Entry* m_pFontFile;
    FT_StreamRec_* m_pStream;
    FT_Open_Args_* m_pOpenArgs;
};

}  // namespace qel

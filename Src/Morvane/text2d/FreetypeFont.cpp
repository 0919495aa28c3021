#include "text2d/FreetypeFont.h"

#include "core/Trace.h"
#include "text2d/FontManager.h"
#include "text2d/GlyphPages.h"
#include "text2d/GlyphCoverage.h"
#include "text2d/GlyphEffects.h"
#include "text2d/GlyphQuad.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/PixelFormat.h>
#include <morvane/PosColorTex0.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ResolvedPath.h>
#include <stolvar/Stream.h>
#include <stolvar/WindowsDirectory.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <climits>
#include <cstring>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\FreetypeFont";
const char* const FALLBACK_FONT = "Fonts\\LuYaHeiMb.TTF";
const char* const WINDOWS_FONTS[] = {"SIMLI.TTF", "SIMKAI.TTF", "SIMHEI.TTF", "SIMSUN.TTC"};
const unsigned WINDOWS_PATH_SIZE = 260;
// FreeType is never asked to render an outline larger than this many pixels
// a side: cells larger than a page fail anyway, and a hostile font must not
// make the rasteriser allocate gigabytes first.
const long MAX_RENDER_PIXELS = 1024;
const int STROKE_WIDTH_MAX = 20;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

namespace {

const int PEN_STEP_LIMIT = 1 << 23;

// While the pen and the step stay within 2^23 their float sum is exact, so
// whole numbers add alike without the round trip through float and double
// that would chain every glyph's place to the one before.
inline int movePenBy(int pen, std::int32_t step, float advance) {
    if (__builtin_expect(step != FreetypeGlyph::NO_STEP && pen >= -PEN_STEP_LIMIT && pen <= PEN_STEP_LIMIT, 1))
        return pen + step;
    return truncToInt(static_cast<float>(pen) + advance);
}

}  // namespace

std::int32_t FreetypeFont::stepOf(float advance) {
    const float limit = static_cast<float>(PEN_STEP_LIMIT);
    if (!(advance >= -limit && advance <= limit)) return FreetypeGlyph::NO_STEP;
    const int whole = static_cast<int>(advance);
    return static_cast<float>(whole) == advance ? whole : FreetypeGlyph::NO_STEP;
}

int FreetypeFont::movePen(int pen, float advance) { return movePenBy(pen, stepOf(advance), advance); }

namespace {

bool isAsciiAlnum(std::uint32_t code) {
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}

// The stream belongs to the font-file cache.
void ftStreamClose(FT_Stream) {}

// Where the rasteriser's spans go in one pass.
struct SpanSink {
    std::vector<GlyphSpan>* list;
    bool clip;
    long xMin, yMin, xMax, yMax;
};

void ftSpanCallback(int y, int count, const FT_Span* spans, void* user) {
    auto* sink = static_cast<SpanSink*>(user);
    for (int i = 0; i < count; ++i) {
        const FT_Span& s = spans[i];
        if (sink->clip && !(sink->xMin <= s.x && s.x < sink->xMax && sink->yMin <= y && y < sink->yMax)) continue;
        sink->list->push_back(GlyphSpan{s.x, y, s.len, s.coverage});
    }
}

void renderSpans(FT_Library library, FT_Outline* outline, SpanSink& sink) {
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    if (sink.clip) {
        params.flags |= FT_RASTER_FLAG_CLIP;
        params.clip_box.xMin = sink.xMin;
        params.clip_box.yMin = sink.yMin;
        params.clip_box.xMax = sink.xMax;
        params.clip_box.yMax = sink.yMax;
    }
    params.gray_spans = ftSpanCallback;
    params.user = &sink;
    FT_Outline_Render(library, outline, &params);
}

}  // namespace

const unsigned FreetypeFont::PAGE_SIZE;

unsigned long FreetypeFont::ftStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                         unsigned long count) {
    // FreeType reads a seek's failure from a non-zero result, a read's from 0.
    auto* s = stream ? static_cast<stolvar::Stream*>(stream->descriptor.pointer) : nullptr;
    const bool seeked = s && offset <= static_cast<unsigned long>(LONG_MAX) &&
                        s->seek(static_cast<long>(offset), stolvar::SEEK_ORIGIN_BEGIN);
    if (count == 0) return seeked ? 0 : 1;
    if (!seeked || !buffer || count > 0xFFFFFFFFul) return 0;
    const stolvar::u32 read = s->read(buffer, static_cast<stolvar::u32>(count));
    return read == count ? count : 0;
}

FreetypeFont::FreetypeFont(FontManager* manager)
    : FontBase(manager),
      m_size(0),
      m_pRenderSystem(nullptr),
      m_library(nullptr),
      m_face(nullptr),
      m_pixelSize(0),
      m_pageSize(PAGE_SIZE),
      m_rowHeight(0),
      m_pCurrentPage(nullptr),
      m_cursorX(0),
      m_cursorY(0),
      m_rowTallest(0),
      m_texelSize(1.0f / PAGE_SIZE),
      m_pTextureManager(nullptr),
      m_pen(0),
      m_effect(0),
      m_missingAdvance(0),
      m_pFontFile(nullptr),
      m_pStream(nullptr),
      m_pOpenArgs(nullptr) {
    std::memset(m_byteGlyphs, 0, sizeof m_byteGlyphs);
}

FreetypeFont::~FreetypeFont() {
    clearGlyphs(live());
    detach();
    releaseFace();
}

void FreetypeFont::clearGlyphs(bool releasePages) {
    // Text queued per texture names the records about to be deleted.
    if (m_pBatcher) m_pBatcher->dropQueuedGlyphs();
    GlyphPages::clear(m_glyphs, m_pages, releasePages);
    std::memset(m_byteGlyphs, 0, sizeof m_byteGlyphs);
    m_pCurrentPage = nullptr;
}

void FreetypeFont::releaseEngineObjects() {
    clearGlyphs(true);
    forgetEngineObjects();
}

void FreetypeFont::forgetEngineObjects() {
    // The glyph records point at the pages: they go with them.
    clearGlyphs(false);
    m_pTextureManager = nullptr;
    m_pRenderSystem = nullptr;
}

#ifdef MORVANE_OLDER_BUILD
bool FreetypeFont::create(IRenderSystem* rs, const char* name, int size, int flags) {
#else
bool FreetypeFont::create(IRenderSystem* rs, const char* name, int size, int flags, const void* params,
                          int paramsSize) {
#endif
    if (!rs) return false;
    if (!name) name = "";
    // FreeType clamps pixel sizes below 1; the layout would not.
    if (size < 1) return false;
    m_pRenderSystem = rs;
    m_name = name;
    m_faceName = name;
    m_size = size;
    m_pixelSize = static_cast<unsigned>(size);
    m_effect = flags;
    m_pTextureManager = rs->getTextureManager();
    m_texelSize = 1.0f / m_pageSize;
    m_rowHeight = static_cast<unsigned>(size * 1.2 + 2);

    if (FT_Init_FreeType(&m_library)) {
        m_library = nullptr;
        return false;
    }
#ifdef MORVANE_OLDER_BUILD
    if (!newFace(name)) return false;
#else
    if (!LoadFace(name)) return false;
#endif
    if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(size))) return false;

    m_missingAdvance = static_cast<int>(size * 0.5);
    m_pages.clear();
#ifndef MORVANE_OLDER_BUILD
    if ((flags == FONT_EFFECT_STROKE || flags == FONT_EFFECT_FILL || flags == FONT_EFFECT_STROKE_FILL) && params &&
        paramsSize == static_cast<int>(sizeof(FontEffectBlock))) {
        std::memcpy(&m_effectBlock, params, sizeof(FontEffectBlock));
        m_effectBlock.present = 1;
    }
#endif
    return true;
}

bool FreetypeFont::newFace(const char* path) {
    // FreeType opens the file the foundation library would open under that
    // name, so that isFile and FreeType agree. The path's text stays the
    // foundation's: it is made and freed on that side.
    const stolvar::ResolvedPath resolved(path);
    if (!resolved.ok()) return false;
    if (FT_New_Face(m_library, resolved.c_str(), 0, &m_face) == 0) return true;
    m_face = nullptr;
    return false;
}

bool FreetypeFont::LoadFace(const char* name) {
    if (LoadFontFileByStream(name)) return true;
    if (LoadFontFileByWinPath(name)) return true;
    if (LoadFontFileByStream(FALLBACK_FONT)) return true;
    traceLine(TRACE_TRACE, TRACE_FILE, 207, {"FreetypeFont::LoadFace() - The font '", name, "' fail."});
    return false;
}

bool FreetypeFont::LoadFontFileByStream(const char* path) {
#ifndef MORVANE_OLDER_BUILD
    if (stolvar::getFileSystem()->isFile(path)) {
        if (newFace(path)) return true;
        traceLine(TRACE_TRACE, TRACE_FILE, 215,
                  {"LoadFontFileByStream() 1 - The source font file '", path,
                   "' does not contain a valid FreeType font."});
    }
#endif
    FontFileCache::Entry* file = FontFileCache::acquireFontFile(path);
    if (!file) return false;
    if (!file->stream) {
        FontFileCache::releaseFontFile(file);
        return false;
    }
    m_pFontFile = file;
    m_pStream = new FT_StreamRec();
    std::memset(m_pStream, 0, sizeof(FT_StreamRec));
    m_pStream->size = file->stream->getLength();
    m_pStream->descriptor.pointer = file->stream;
    m_pStream->read = ftStreamRead;
    m_pStream->close = ftStreamClose;
    m_pStream->pos = 0;
    m_pOpenArgs = new FT_Open_Args();
    std::memset(m_pOpenArgs, 0, sizeof(FT_Open_Args));
    m_pOpenArgs->flags = FT_OPEN_STREAM;
    m_pOpenArgs->stream = m_pStream;
    if (FT_Open_Face(m_library, m_pOpenArgs, 0, &m_face) == 0) return true;
    m_face = nullptr;
    traceLine(TRACE_TRACE, TRACE_FILE, 240,
              {"LoadFontFileByStream() 2 - The source font file '", path,
               "' does not contain a valid FreeType font."});
    releaseStream();
    return false;
}

bool FreetypeFont::LoadFontFileByWinPath(const char* name) {
    char windows[WINDOWS_PATH_SIZE];
    const stolvar::u32 length = stolvar::getWindowsDirectory(windows, WINDOWS_PATH_SIZE);
    // No Windows folder here: nothing to find.
    if (length == 0 || length >= WINDOWS_PATH_SIZE) return false;
    stolvar::FileSystem* fs = stolvar::getFileSystem();
    std::string path = std::string(windows) + "\\" + name;
#ifndef MORVANE_OLDER_BUILD
    if (fs->isFile(path.c_str())) {
        traceLine(TRACE_TRACE, TRACE_FILE, 256, {"Use windows font:", path});
        if (newFace(path.c_str())) return true;
        traceLine(TRACE_TRACE, TRACE_FILE, 258,
                  {"LoadFontFileByWinPath() 1 - The source font file '", path,
                   "' does not contain a valid FreeType font."});
    }
    for (const char* file : WINDOWS_FONTS) {
        path = std::string(windows) + "\\Fonts\\" + file;
        if (!fs->isFile(path.c_str())) continue;
        traceLine(TRACE_TRACE, TRACE_FILE, 265, {"Try to use windows font:", path});
        if (newFace(path.c_str())) return true;
        traceLine(TRACE_TRACE, TRACE_FILE, 267,
                  {"LoadFontFileByWinPath() 2  - The source font file '", path,
                   "' does not contain a valid FreeType font."});
    }
#else
    (void)fs;
#endif
    return false;
}

void FreetypeFont::releaseStream() {
    if (m_pFontFile) FontFileCache::releaseFontFile(m_pFontFile);
    m_pFontFile = nullptr;
    delete m_pStream;
    m_pStream = nullptr;
    delete m_pOpenArgs;
    m_pOpenArgs = nullptr;
}

void FreetypeFont::releaseFace() {
    // The face reads through the stream records until it is done, and the
    // library goes last.
    if (m_face) FT_Done_Face(m_face);
    m_face = nullptr;
    releaseStream();
    if (m_library) FT_Done_FreeType(m_library);
    m_library = nullptr;
}

bool FreetypeFont::isStrokeEffect() const {
#ifdef MORVANE_OLDER_BUILD
    return false;
#else
    return m_effect == FONT_EFFECT_STROKE || m_effect == FONT_EFFECT_FILL || m_effect == FONT_EFFECT_STROKE_FILL;
#endif
}

const FreetypeGlyph* FreetypeFont::getGlyph(std::uint32_t code) {
    if (code < 256 && m_byteGlyphs[code]) return m_byteGlyphs[code];
    auto it = m_glyphs.find(code);
    if (it != m_glyphs.end()) return it->second;
    if (m_missing.count(code) || !live()) return nullptr;
    switch (rasterizeGlyph(code)) {
    case Raster::Ok: {
        const FreetypeGlyph* glyph = m_glyphs[code];
        if (code < 256) m_byteGlyphs[code] = glyph;
        return glyph;
    }
    case Raster::Missing: m_missing.insert(code); return nullptr;
    case Raster::Retry: return nullptr;
    }
    return nullptr;
}

FreetypeFont::Raster FreetypeFont::rasterizeGlyph(std::uint32_t code) {
    if (!m_face) return Raster::Retry;
    const bool stroke = isStrokeEffect();
    // Rendered in a second step, once the outline's size is known to be sane.
    const FT_Int32 loadFlags = FT_LOAD_FORCE_AUTOHINT | (stroke ? FT_LOAD_NO_BITMAP : 0);
    if (FT_Load_Char(m_face, code, loadFlags)) return Raster::Missing;
    FT_GlyphSlot slot = m_face->glyph;

    GlyphCoverage bitmap;
    if (!stroke) {
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            if ((box.xMax - box.xMin) / 64 > MAX_RENDER_PIXELS || (box.yMax - box.yMin) / 64 > MAX_RENDER_PIXELS)
                return Raster::Missing;
        }
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
            return Raster::Missing;
        const FT_Bitmap& b = slot->bitmap;
        if (!b.buffer) return Raster::Missing;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY && b.pixel_mode != FT_PIXEL_MODE_MONO) return Raster::Missing;
        bitmap.buffer = b.buffer;
        bitmap.width = static_cast<int>(b.width);
        bitmap.rows = static_cast<int>(b.rows);
        bitmap.pitch = b.pitch;
        bitmap.mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
    }

    const FT_Glyph_Metrics& m = slot->metrics;
    const long width = m.width >> 6;
    const long height = m.height >> 6;
    const long limit = 1L << 24;
    if (width < 0 || height < 0 || width > limit || height > limit) return Raster::Missing;
    FreetypeGlyph glyph;
    glyph.advance = static_cast<float>(m.horiAdvance >> 6);
    glyph.bearingX = static_cast<float>(m.horiBearingX >> 6);
    glyph.bearingY = static_cast<float>(m.horiBearingY >> 6);
    int cellWidth = static_cast<int>(width);
    int cellHeight = static_cast<int>(height);

    if (stroke) {
        if (!renderStrokedGlyph(code, glyph, cellWidth, cellHeight)) return Raster::Missing;
    } else {
        switch (m_effect) {
        case FONT_EFFECT_SHADOW:
        case FONT_EFFECT_SHADOW2:
            glyph.bearingX += 1;
            glyph.bearingY -= 1;
            cellWidth += 2;
            cellHeight += 2;
            break;
        case FONT_EFFECT_OUTLINE:
            glyph.bearingX -= 1;
            glyph.bearingY -= 1;
            cellWidth += 2;
            cellHeight += 2;
            break;
        case FONT_EFFECT_THICKEN:
            cellWidth += 2;
            cellHeight += 2;
            break;
        case FONT_EFFECT_SHIFT:
            glyph.bearingX += 1;
            glyph.bearingY -= 1;
            break;
        default: break;
        }
        // A cell larger than a page can never be placed.
        if (cellWidth > static_cast<int>(m_pageSize) || cellHeight > static_cast<int>(m_pageSize))
            return Raster::Missing;
        m_cell.assign(static_cast<std::size_t>(cellWidth) * cellHeight, 0u);
        std::uint32_t* cell = m_cell.data();
        switch (m_effect) {
        case FONT_EFFECT_SHADOW: GlyphEffects::paintShadow(bitmap, cell, cellWidth, cellHeight, 1); break;
        case FONT_EFFECT_SHADOW2: GlyphEffects::paintShadow(bitmap, cell, cellWidth, cellHeight, 2); break;
        case FONT_EFFECT_OUTLINE: GlyphEffects::paintOutline(bitmap, cell, cellWidth, cellHeight); break;
        case FONT_EFFECT_THICKEN: GlyphEffects::paintThicken(bitmap, cell, cellWidth, cellHeight); break;
        default: GlyphEffects::paintPlain(bitmap, cell, cellWidth, cellHeight); break;
        }
        glyph.width = static_cast<float>(cellWidth);
        glyph.height = static_cast<float>(cellHeight);
    }

    if (!placeCell(glyph, cellWidth, cellHeight)) return Raster::Retry;
    glyph.step = stepOf(glyph.advance);
    GlyphQuad::prepare(glyph);
    m_glyphs[code] = new FreetypeGlyph(glyph);
    return Raster::Ok;
}

bool FreetypeFont::renderStrokedGlyph(std::uint32_t code, FreetypeGlyph& glyph, int& cellWidth, int& cellHeight) {
    glyph.bearingX -= 1;
    glyph.bearingY -= 1;
    if (!m_effectBlock.present) return false;
    const int style = m_effect == FONT_EFFECT_STROKE ? 1 : m_effect == FONT_EFFECT_FILL ? 2 : 0;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;

    FT_Glyph copy = nullptr;
    if (FT_Get_Glyph(slot, &copy)) return false;
    FT_BBox box;
    FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_PIXELS, &box);
    FT_Done_Glyph(copy);
    const FontEffectBlock& fx = m_effectBlock;
    // Margins come from the client: computed wide so no sum can overflow.
    const long long xMin = static_cast<long long>(box.xMin) - fx.leftMargin;
    const long long xMax = static_cast<long long>(box.xMax) + fx.rightMargin;
    const long long yMin = static_cast<long long>(box.yMin) - fx.bottomMargin;
    const long long yMax = static_cast<long long>(box.yMax) + fx.topMargin;
    const long long w = xMax - xMin;
    const long long h = yMax - yMin;
    if (w < 0 || h < 0) return false;
    if (w > m_pageSize || h > m_pageSize) return false;
    const long long span = 1LL << 40;
    if (xMin < -span || xMax > span || yMin < -span || yMax > span) return false;
    float strokeWidth = fx.strokeWidth;
    if (!(strokeWidth >= 0)) strokeWidth = 0;
    if (strokeWidth > STROKE_WIDTH_MAX) strokeWidth = STROKE_WIDTH_MAX;
    const bool clip = !(fx.leftMargin < 1 && fx.rightMargin < 1 && fx.topMargin < 1 && fx.bottomMargin < 1);
    cellWidth = static_cast<int>(w);
    cellHeight = static_cast<int>(h);
    glyph.width = static_cast<float>(w);
    glyph.height = static_cast<float>(h);
    if (isAsciiAlnum(code) && glyph.advance > glyph.width) glyph.advance = glyph.width;

    m_fillSpans.clear();
    m_strokeSpans.clear();
    SpanSink fillSink{&m_fillSpans, clip, static_cast<long>(xMin), static_cast<long>(yMin), static_cast<long>(xMax),
                      static_cast<long>(yMax)};
    renderSpans(m_library, &slot->outline, fillSink);

    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(m_library, &stroker)) return false;
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(strokeWidth * 64.0f), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    FT_Glyph border = nullptr;
    if (FT_Get_Glyph(slot, &border)) {
        FT_Stroker_Done(stroker);
        return false;
    }
    if (FT_Glyph_StrokeBorder(&border, stroker, 0, 1) == 0 && border->format == FT_GLYPH_FORMAT_OUTLINE) {
        SpanSink strokeSink = fillSink;
        strokeSink.list = &m_strokeSpans;
        renderSpans(m_library, &reinterpret_cast<FT_OutlineGlyph>(border)->outline, strokeSink);
    }
    FT_Stroker_Done(stroker);
    FT_Done_Glyph(border);

    m_cell.assign(static_cast<std::size_t>(cellWidth) * cellHeight, 0u);
    GlyphEffects::StrokeCell shape{static_cast<long>(xMin), static_cast<long>(yMin), static_cast<long>(xMax),
                                   static_cast<long>(yMax), cellWidth, cellHeight, fx.outlineColor, fx.fillColor,
                                   style};
    GlyphEffects::paintSpans(m_fillSpans, m_strokeSpans, shape, m_cell.data());
    return true;
}

ITexture* FreetypeFont::newPage() {
    if (!m_pTextureManager) return nullptr;
    ITexture* page = m_pTextureManager->createTexture(m_pageSize, m_pageSize, PF_R8G8B8A8, 1, 1, 0, 0, 0);
    if (!page) return nullptr;
    m_pages.push_back(page);
    m_pCurrentPage = page;
    m_cursorX = 0;
    m_cursorY = 0;
    m_rowTallest = 0;
    return page;
}

bool FreetypeFont::placeCell(FreetypeGlyph& glyph, int cellWidth, int cellHeight) {
    const float page = static_cast<float>(m_pageSize);
    if (!m_pCurrentPage && !newPage()) return false;
    if (page <= m_cursorX + cellWidth) {
        // Stroke, outline and margins make cells taller than the row height;
        // the next row must start below the tallest of them.
        m_cursorX = 0;
        const unsigned tallest = static_cast<unsigned>(m_rowTallest);
        m_cursorY += static_cast<float>(tallest > m_rowHeight ? tallest : m_rowHeight);
        m_rowTallest = 0;
    }
    // The row-height rule keeps the pages as they always were where cells
    // fit; a row taller than the page still takes the top of a fresh page,
    // and a cell that would cross the bottom edge starts a new page.
    const bool rowLeavesPage = m_cursorY > 0 && page <= m_cursorY + m_rowHeight;
    if (rowLeavesPage || page < m_cursorY + cellHeight) {
        if (!newPage()) return false;
    }
    const unsigned x = static_cast<unsigned>(m_cursorX);
    const unsigned y = static_cast<unsigned>(m_cursorY);
    if (cellWidth > 0 && cellHeight > 0)
        m_pCurrentPage->updateRegion(0, x, y, static_cast<unsigned>(cellWidth), static_cast<unsigned>(cellHeight),
                                     m_cell.data(), PF_A8R8G8B8);
    glyph.texture = m_pCurrentPage;
    glyph.uL = m_texelSize * m_cursorX;
    glyph.vT = m_texelSize * m_cursorY;
    glyph.uR = m_texelSize * (m_cursorX + cellWidth);
    glyph.vB = m_texelSize * (m_cursorY + cellHeight);
    m_cursorX += cellWidth + 2;
    if (cellHeight > m_rowTallest) m_rowTallest = cellHeight;
    return true;
}

template <class Char>
void FreetypeFont::drawImmediate(const Matrix4& local, const Color4& colour, const Char* text) {
    if (!live()) return;
    IRenderSystem* rs = m_pRenderSystem;
    if (!rs || !text) return;
    const Matrix4 world = rs->getWorldMatrix();
    rs->setWorldMatrix(world * local);
    const Color4 previous = rs->getColor();
    rs->setColor(colour);
    rs->setVertexFormat(5);
    rs->setRenderPath(2);
    const std::uint32_t argb = colour.getAsARGB();
    m_pen = 0;
    for (; *text; ++text) {
        const FreetypeGlyph* g = getGlyph(charCode(*text));
        if (!g) {
            m_pen = truncToInt(static_cast<double>(m_pen) + m_pixelSize);
            continue;
        }
        rs->setTexture(0, g->texture);
        const float L = static_cast<float>(m_pen) + g->bearingX;
        const float R = L + g->width;
        const float T = -g->bearingY;
        const float B = g->height - g->bearingY;
        const PosColorTex0 v[6] = {
            {L, B, 0, argb, g->uL, g->vB}, {L, T, 0, argb, g->uL, g->vT}, {R, T, 0, argb, g->uR, g->vT},
            {L, B, 0, argb, g->uL, g->vB}, {R, T, 0, argb, g->uR, g->vT}, {R, B, 0, argb, g->uR, g->vB},
        };
        rs->drawUserPrimitives(PRIM_TRIANGLE_LIST, sizeof(PosColorTex0), 6, v);
        m_pen = truncToInt(static_cast<float>(m_pen) + g->advance);
    }
    m_pen = 0;
    rs->setRenderPath(0);
    rs->setVertexFormat(0);
    rs->setColor(previous);
    rs->setWorldMatrix(world);
    rs->setTexture(0, nullptr);
}

void FreetypeFont::drawText(float x, float y, float z, const Color4& colour, const char* text) {
    Matrix4 local;
    local.makeTrans(x, y + m_pixelSize, z);
    drawImmediate(local, colour, text);
}

void FreetypeFont::drawTextW(float x, float y, float z, const Color4& colour, const std::uint16_t* text) {
    Matrix4 local;
    local.makeTrans(x, y + m_pixelSize, z);
    drawImmediate(local, colour, text);
}

void FreetypeFont::drawTextScaledW(float x, float y, float z, const Color4& colour, const std::uint16_t* text,
                                   unsigned, float scale) {
    if (!text || !*text) return;
    Matrix4 local;
    local.makeTrans(x, y + m_pixelSize, z);
    drawImmediate(local * Matrix4::getScale(scale, scale, 1), colour, text);
}

void FreetypeFont::drawTextAtOrigin(const char* text) { drawText(0, 0, 0, Color4::Black, text); }

void FreetypeFont::drawTextAtOriginW(const std::uint16_t* text) { drawTextW(0, 0, 0, Color4::Black, text); }

namespace {

// Where queued glyphs go: their vertices, written by one path, into the
// open run of the sorter (batch mode 0) ...
template <GlyphQuad::Writer Write, bool Wide = false>
class GlyphVertices {
public:
    using Item = PosColorTex0;
    static constexpr bool WIDE = Wide;  // written by the AVX2 path
    GlyphVertices(ImageRenderUnsort& batcher, const GlyphQuad& quad) : m_batcher(batcher), m_quad(quad) {}
    Item* begin(ITexture* texture, unsigned& room) { return m_batcher.beginRun(texture, room); }
    static constexpr unsigned ITEMS = 4;  // of a glyph
    __attribute__((always_inline)) void put(Item* to, int pen, const FreetypeGlyph& g) const {
        (m_quad.*Write)(to, pen, g);
    }
    void end(unsigned used) { m_batcher.endRun(used); }

private:
    ImageRenderUnsort& m_batcher;
    const GlyphQuad m_quad;  // a copy of its own stays in registers
};

// ... or the glyph and the pen, into the texture's bucket, whose flush
// writes the vertices (batch mode 1). The line's look is kept with the
// first glyph that is.
class GlyphNotes {
public:
    using Item = QueuedGlyph;
    static constexpr bool WIDE = false;
    GlyphNotes(ImageRenderUnsort& batcher, const GlyphQuad& quad)
        : m_batcher(batcher), m_quad(quad), m_look(ImageRenderUnsort::NO_LOOK) {}
    Item* begin(ITexture* texture, unsigned& room) {
        Item* run = m_batcher.beginGlyphs(texture, room);
        if (run && m_look == ImageRenderUnsort::NO_LOOK) m_look = m_batcher.addLook(m_quad);
        if (m_look == ImageRenderUnsort::NO_LOOK) {
            room = 0;
            return nullptr;
        }
        return run;
    }
    static constexpr unsigned ITEMS = 1;
    void put(Item* to, int pen, const FreetypeGlyph& g) const { *to = Item{&g, pen, m_look}; }
    void end(unsigned used) { m_batcher.endGlyphs(used); }

private:
    ImageRenderUnsort& m_batcher;
    const GlyphQuad& m_quad;
    std::uint32_t m_look;
};

}  // namespace

template <class Char>
void FreetypeFont::queue(float x, float y, const std::uint32_t* colours, const Char* text) {
    if (!text) return;
    const GlyphQuad quad(y + m_pixelSize, colours);
    // A signed pen: text may start left of the origin.
    const int pen = truncToInt(x);
    if (FontManager::s_batchMode == 1) {
        GlyphNotes notes(*m_pBatcher, quad);
        queueInto(notes, pen, text);
    } else {
        switch (GlyphQuad::path()) {
#if MORVANE_GLYPH_QUAD_AVX2
        case GlyphQuad::Path::Avx2: {
            GlyphVertices<&GlyphQuad::writeAvx2, true> vertices(*m_pBatcher, quad);
            queueInto(vertices, pen, text);
            break;
        }
#endif
#if MORVANE_GLYPH_QUAD_SSE
        case GlyphQuad::Path::Sse: {
            GlyphVertices<&GlyphQuad::writeSse> vertices(*m_pBatcher, quad);
            queueInto(vertices, pen, text);
            break;
        }
#endif
        default: {
            GlyphVertices<&GlyphQuad::writePlain> vertices(*m_pBatcher, quad);
            queueInto(vertices, pen, text);
            break;
        }
        }
    }
    m_pen = 0;
}

template <class Sink, class Char>
__attribute__((always_inline)) inline const Char* FreetypeFont::putCachedBody(
    const Sink& sink, typename Sink::Item* run, const ITexture* runTexture, unsigned room, unsigned& used, int& pen,
    const Char* text) const {
    // A copy of its own, which nothing written can reach, stays in registers.
    const Sink into(sink);
    typename Sink::Item* to = run + Sink::ITEMS * used;
    typename Sink::Item* const end = run + Sink::ITEMS * room;
    int p = pen;
    while (to != end) {
        const Char c = *text;
        if (__builtin_expect(!c, 0)) break;
        const std::uint32_t code = charCode(c);
        if (__builtin_expect(code >= 256, 0)) break;
        const FreetypeGlyph* g = m_byteGlyphs[code];
        if (__builtin_expect(!g || g->texture != runTexture, 0)) break;
        into.put(to, p, *g);
        p = movePenBy(p, g->step, g->advance);
        to += Sink::ITEMS;
        ++text;
    }
    used = static_cast<unsigned>((to - run) / Sink::ITEMS);
    pen = p;
    return text;
}

// Mostly the text is cached glyphs of the open run's page: they go in a loop
// of their own, out of line, where it stays straight and in registers.
template <class Sink, class Char>
__attribute__((noinline)) const Char* FreetypeFont::putCached(const Sink& sink, typename Sink::Item* run,
                                                              const ITexture* runTexture, unsigned room,
                                                              unsigned& used, int& pen, const Char* text) const {
    return putCachedBody(sink, run, runTexture, room, used, pen, text);
}

// The same for the AVX2 quad writer, built for it so that it is inlined.
template <class Sink, class Char>
__attribute__((noinline)) MORVANE_GLYPH_QUAD_AVX2_CODE const Char* FreetypeFont::putCachedWide(
    const Sink& sink, typename Sink::Item* run, const ITexture* runTexture, unsigned room, unsigned& used, int& pen,
    const Char* text) const {
    return putCachedBody(sink, run, runTexture, room, used, pen, text);
}

template <class Sink, class Char>
void FreetypeFont::queueInto(Sink& sink, int pen, const Char* text) {
    // Glyphs of one page go straight into the batcher's room for them; the
    // count is handed back when the page changes, the room is full or the
    // text ends, and a full run is drawn at once, as quad by quad.
    typename Sink::Item* run = nullptr;
    const ITexture* runTexture = nullptr;
    unsigned room = 0, used = 0;
    for (;; ++text) {
        if (run) {
            if constexpr (Sink::WIDE)
                text = putCachedWide(sink, run, runTexture, room, used, pen, text);
            else
                text = putCached(sink, run, runTexture, room, used, pen, text);
            if (used == room) {
                sink.end(used);
                run = nullptr;
            }
        }
        if (!*text) break;
        const std::uint32_t code = charCode(*text);
        const FreetypeGlyph* g = getGlyph(code);
        if (!g) {
            pen = truncToInt(static_cast<double>(pen) + m_missingAdvance);
            continue;
        }
        if (!run || g->texture != runTexture) {
            if (run) sink.end(used);
            run = sink.begin(g->texture, room);
            runTexture = g->texture;
            used = 0;
        }
        if (run) {
            sink.put(run + Sink::ITEMS * used, pen, *g);
            if (++used == room) {
                sink.end(used);
                run = nullptr;
            }
        }
        pen = movePenBy(pen, g->step, g->advance);
    }
    if (run) sink.end(used);
}

// The queued text forms of the font's interface reach these through inline
// code in other files too.
template void FreetypeFont::queue<char>(float, float, const std::uint32_t*, const char*);
template void FreetypeFont::queue<std::uint16_t>(float, float, const std::uint32_t*, const std::uint16_t*);

template <class Char>
void FreetypeFont::extent(const Char* text, AABB& out) {
    float sum = 0;
    float tallest = 0;
    if (text) {
        for (; *text; ++text) {
            const FreetypeGlyph* g = getGlyph(charCode(*text));
            if (!g) continue;
            sum += g->advance;
            if (g->height > tallest) tallest = g->height;
        }
    }
    out.setExtents(0, 0, 0, sum, tallest, 0);
}

void FreetypeFont::getTextExtentW(const std::uint16_t* text, AABB& out) { extent(text, out); }

void FreetypeFont::getTextExtent(const char* text, AABB& out) { extent(text, out); }

float FreetypeFont::getLineHeight() {
    if (!m_face || !m_face->size) return 0;
    return static_cast<float>(m_face->size->metrics.height) / 64.0f;
}

}  // namespace qel

/*
 * Opens a DejaVu font file through FreeType for each requested face and answers metrics, extents
 * and drawing in the Win32 text model. createFace maps the face name to a file, falling back to
 * pitch and family. It then converts the requested height to a pixel size and hands its own
 * library and face to a FreetypeFace, which frees both. The constructor derives every TEXTMETRICA
 * field once. getExtent and draw share a per-character advance cache, so the pen in draw moves
 * exactly by the measured extent. Glyph outlines are rendered anti-aliased straight into the
 * CoverageTarget through span callbacks, then underline and strike-out bars are laid over the
 * whole run.
 */
#include "FreetypeGdiBackend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace qgdi {

namespace {

// File names are joined to the font folder in createFace.
const char* const SANS = "DejaVuSans.ttf";
const char* const MONO = "DejaVuSansMono.ttf";
const char* const SERIF = "DejaVuSerif.ttf";
const char* const SANS_CONDENSED = "DejaVuSansCondensed.ttf";
const char* const SERIF_CONDENSED = "DejaVuSerifCondensed.ttf";

struct FaceFile {
    const char* face;
    const char* file;
};
// The platform's common faces and their nearest DejaVu family.
const FaceFile FACE_FILES[] = {
    {"DejaVu Sans", SANS},
    {"DejaVu Sans Mono", MONO},
    {"DejaVu Serif", SERIF},
    {"DejaVu Sans Condensed", SANS_CONDENSED},
    {"DejaVu Serif Condensed", SERIF_CONDENSED},
    {"Arial", SANS},
    {"Tahoma", SANS},
    {"Verdana", SANS},
    {"Segoe UI", SANS},
    {"MS Sans Serif", SANS},
    {"Microsoft Sans Serif", SANS},
    {"MS Shell Dlg", SANS},
    {"SimSun", SANS},
    {"SimHei", SANS},
    {"NSimSun", MONO},
    {"Arial Narrow", SANS_CONDENSED},
    {"Courier New", MONO},
    {"Courier", MONO},
    {"Consolas", MONO},
    {"Lucida Console", MONO},
    {"Fixedsys", MONO},
    {"Times New Roman", SERIF},
    {"Times", SERIF},
    {"Georgia", SERIF},
};

const int MAX_PIXELS = 4096;
const int DEFAULT_PIXELS = 16;

// Compares ASCII letters case-insensitively and succeeds only when both strings end together.
// "arial" matches "Arial", but "Arial Black" does not.
bool sameName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

// Reaches spanCallback through FreeType's user pointer.
struct SpanTarget {
    CoverageTarget* target;
    long baseline;  // bitmap row of the reference line
};

void spanCallback(int y, int count, const FT_Span* spans, void* user) {
    auto* t = static_cast<SpanTarget*>(user);
    // FreeType span rows count upward, with 0 the first pixel row above the reference line, while
    // bitmap rows count downward. With baseline 13, span y 0 lands on row 12 and y -3 on row 15.
    const long row = t->baseline - 1 - y;
    // A row outside the target is dropped whole; columns are clipped by put.
    if (row < 0 || row >= t->target->height()) return;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < spans[i].len; ++k) t->target->put(spans[i].x + k, static_cast<int>(row), spans[i].coverage);
}

class FreetypeFace : public GdiFace {
public:
    FreetypeFace(FT_Library library, FT_Face face, const FontRequest& r, int pixels)
        : m_library(library), m_face(face), m_pixels(pixels), m_request(r) {
        // Weights of 600 and up count as bold; 0 and FW_NORMAL stay regular.
        m_bold = r.weight >= 600;
        // Synthesised bold widens strokes and advances by whole pixels.
        m_boldPixels = m_bold ? std::max(1, static_cast<int>(std::lround(pixels / 24.0))) : 0;
        // Converts font units to pixels at the chosen size.
        const double scale = static_cast<double>(pixels) / face->units_per_EM;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // Prefers the OS/2 Windows ascent and descent, which define the cell. The fallback negates
        // FreeType's descender, which is negative below the baseline.
        const long winAscent = os2 ? os2->usWinAscent : face->ascender;
        const long winDescent = os2 ? os2->usWinDescent : -face->descender;
        std::memset(&m_metrics, 0, sizeof m_metrics);
        m_metrics.tmAscent = static_cast<LONG>(std::lround(winAscent * scale));
        m_metrics.tmDescent = static_cast<LONG>(std::lround(winDescent * scale));
        m_metrics.tmHeight = m_metrics.tmAscent + m_metrics.tmDescent;
        // The amount the cell exceeds the em size: pixels 16 with cell 19 gives 3.
        m_metrics.tmInternalLeading = std::max<LONG>(0, m_metrics.tmHeight - pixels);
        m_metrics.tmExternalLeading =
            std::max<LONG>(0, static_cast<LONG>(std::lround((face->height - (winAscent + winDescent)) * scale)));
        m_metrics.tmAveCharWidth =
            (os2 ? static_cast<LONG>(std::lround(os2->xAvgCharWidth * scale)) : pixels / 2) + m_boldPixels;
        m_metrics.tmMaxCharWidth = static_cast<LONG>(std::lround(face->max_advance_width * scale)) + m_boldPixels;
        // A requested weight of 0 is reported as FW_NORMAL.
        m_metrics.tmWeight = r.weight ? r.weight : FW_NORMAL;
        m_metrics.tmDigitizedAspectX = 96;
        m_metrics.tmDigitizedAspectY = 96;
        m_metrics.tmFirstChar = 0x20;
        m_metrics.tmLastChar = 0xFF;
        m_metrics.tmDefaultChar = 0x1F;
        m_metrics.tmBreakChar = 0x20;
        m_metrics.tmItalic = r.italic ? 1 : 0;
        m_metrics.tmUnderlined = r.underline ? 1 : 0;
        m_metrics.tmStruckOut = r.strikeOut ? 1 : 0;
        const bool fixed = FT_IS_FIXED_WIDTH(face);
        // Fixed-width fonts report FF_MODERN, family names containing "Serif" report FF_ROMAN, and
        // the rest report FF_SWISS.
        const BYTE family = static_cast<BYTE>(fixed ? FF_MODERN : (std::strstr(face->family_name ? face->family_name : "",
                                                                              "Serif") ? FF_ROMAN : FF_SWISS));
        // TMPF_FIXED_PITCH is set only for proportional fonts, following the platform's inverted
        // meaning of the bit.
        m_metrics.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
        // DEFAULT_CHARSET is reported as ANSI_CHARSET; other values pass through.
        m_metrics.tmCharSet = static_cast<BYTE>(r.charSet == DEFAULT_CHARSET ? ANSI_CHARSET : r.charSet);
        // FreeType gives the underline position negative below the baseline, so negating it gives
        // pixels downward from the baseline.
        m_underlineCentre = -face->underline_position * scale;
        m_underlineThickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
        // Centre of the strike-out bar, in pixels above the baseline; without OS/2 it falls back
        // to 0.3 of the em.
        m_strikeCentre = os2 ? (os2->yStrikeoutPosition + os2->yStrikeoutSize / 2.0) * scale : pixels * 0.3;
        m_strikeThickness = os2 ? std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * scale))) : 1;
    }
    // Each face owns its FT_Face and its own FT_Library, both made in createFace. The face is
    // freed before the library it belongs to.
    ~FreetypeFace() override {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    void getMetrics(TEXTMETRICA& out) override { out = m_metrics; }

    SIZE getExtent(const WCHAR* text, int count) override {
        long cx = 0;
        for (int i = 0; i < count; ++i) cx += advance(text[i]);
        SIZE s;
        // The width is clamped to the LONG range. The height is always the cell height, even for
        // an empty string.
        s.cx = static_cast<LONG>(std::min<long>(cx, 0x7FFFFFFF));
        s.cy = m_metrics.tmHeight;
        return s;
    }

    void draw(int x, int y, const WCHAR* text, int count, CoverageTarget& target) override {
        // The cell's top at y plus the ascent gives the bitmap row of the baseline.
        const long baseline = static_cast<long>(y) + m_metrics.tmAscent;
        const long w = target.width(), h = target.height();
        SpanTarget spans{&target, baseline};
        long pen = x;
        for (int i = 0; i < count; ++i) {
            // The advance comes from the cache, loading the glyph once if needed. The slot is then
            // loaded again for this character, so the in-place transforms below start from a fresh
            // outline. The two-em margin lets through glyphs whose ink overhangs their advance.
            const long step = advance(text[i]);
            // Only glyphs that can reach the bitmap are rendered.
            if (pen + step + m_pixels * 2 >= 0 && pen - m_pixels * 2 < w && loadGlyph(text[i]) &&
                m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                FT_Outline* outline = &m_face->glyph->outline;
                if (m_bold) {
                    // Outline coordinates are 26.6 fixed point, where 64 is one pixel. The outline
                    // is widened horizontally by m_boldPixels and shifted right by half that.
                    FT_Outline_EmboldenXY(outline, m_boldPixels * 64, 0);
                    FT_Outline_Translate(outline, m_boldPixels * 32, 0);
                }
                if (m_request.italic) {
                    // A 16.16 matrix with only an xy term besides identity: x grows in proportion
                    // to height above the baseline, so glyph tops lean right.
                    FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
                    FT_Outline_Transform(outline, &shear);
                }
                // Moves the glyph to the pen horizontally only; spanCallback applies the baseline
                // offset.
                FT_Outline_Translate(outline, pen * 64, 0);
                FT_BBox box;
                FT_Outline_Get_CBox(outline, &box);
                // The box is in 26.6 units; outline y from baseline - h to baseline covers bitmap
                // rows h - 1 down to 0. Glyphs wholly outside are not rendered.
                if (box.xMax >= 0 && box.xMin < w * 64 && box.yMax >= (baseline - h) * 64 && box.yMin < baseline * 64) {
                    FT_Raster_Params params;
                    std::memset(&params, 0, sizeof params);
                    params.source = outline;
                    // Direct mode hands anti-aliased spans to spanCallback instead of filling a
                    // buffer, limited to the clip box given in whole pixels.
                    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
                    params.clip_box.xMin = 0;
                    // Matches the row flip: outline y baseline - 1 becomes row 0, and baseline - h
                    // becomes row h - 1.
                    params.clip_box.yMin = baseline - h;
                    params.clip_box.xMax = w;
                    params.clip_box.yMax = baseline;
                    params.gray_spans = spanCallback;
                    params.user = &spans;
                    FT_Outline_Render(m_library, outline, &params);
                }
            }
            pen += step;
        }
        // The bar runs from x to the final pen. Its top is the baseline plus the centre minus half
        // the thickness: centre 1.5 with thickness 1 gives baseline + 1.
        if (m_request.underline) bar(target, x, pen, baseline + std::lround(m_underlineCentre - m_underlineThickness / 2.0),
                                     m_underlineThickness);
        // The strike-out centre lies above the baseline, so its top row is subtracted from the
        // baseline.
        if (m_request.strikeOut) bar(target, x, pen, baseline - std::lround(m_strikeCentre + m_strikeThickness / 2.0),
                                     m_strikeThickness);
    }

private:
    bool loadGlyph(WCHAR c) {
        // A character the font lacks is its glyph 0, the missing-glyph box.
        const FT_UInt index = FT_Get_Char_Index(m_face, c);
        // FT_LOAD_NO_BITMAP skips embedded bitmaps, so a successful load of a scalable face yields
        // an outline; a failed load returns false.
        return FT_Load_Glyph(m_face, index, FT_LOAD_NO_BITMAP) == 0;
    }

    long advance(WCHAR c) {
        auto it = m_advances.find(c);
        if (it != m_advances.end()) return it->second;
        long a = 0;
        // The advance is in 26.6 units; adding 32 and shifting by 6 rounds to the nearest pixel,
        // so 612 becomes 10. Failed loads are cached as 0.
        if (loadGlyph(c)) a = ((m_face->glyph->advance.x + 32) >> 6) + m_boldPixels;
        m_advances.emplace(c, a);
        return a;
    }

    // Rows top .. top + thickness - 1 from x to right, clipped to the target.
    static void bar(CoverageTarget& target, long x, long right, long top, int thickness) {
        // Clips both spans to the target before writing full coverage.
        const long x0 = std::max(0L, x), x1 = std::min<long>(right, target.width());
        const long y0 = std::max(0L, top), y1 = std::min<long>(top + thickness, target.height());
        for (long py = y0; py < y1; ++py)
            for (long px = x0; px < x1; ++px) target.put(static_cast<int>(px), static_cast<int>(py), 255);
    }

    FT_Library m_library;
    FT_Face m_face;
    int m_pixels;
    FontRequest m_request;
    bool m_bold = false;
    int m_boldPixels = 0;
    TEXTMETRICA m_metrics;
    double m_underlineCentre = 0;
    int m_underlineThickness = 1;
    double m_strikeCentre = 0;
    int m_strikeThickness = 1;
    // Per-face cache of rounded advances including the bold widening; valid because size and
    // weight are fixed for the face's life.
    std::unordered_map<WCHAR, long> m_advances;
};

}  // namespace

const char* FreetypeGdiBackend::fileForFace(const std::string& faceName, DWORD pitchAndFamily) {
    for (const FaceFile& f : FACE_FILES)
        if (sameName(faceName, f.face)) return f.file;
    // As the platform's font mapper does for a face it does not have.
    if ((pitchAndFamily & 0x3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) return MONO;
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return SERIF;
    return SANS;
}

GdiFace* FreetypeGdiBackend::createFace(const FontRequest& r) {
    // Heights beyond 4096 pixels either way are rejected before any file is opened.
    if (r.height < -MAX_PIXELS || r.height > MAX_PIXELS) return nullptr;
    const std::string path = std::string(getFontFolder()) + "/" + fileForFace(r.faceName, r.pitchAndFamily);
    FT_Library library = nullptr;
    // Each face gets its own library, which FreetypeFace frees or the failure paths below release.
    if (FT_Init_FreeType(&library)) return nullptr;
    FT_Face face = nullptr;
    // Non-scalable faces and a zero em are refused, since the em divides every scale computed
    // later.
    if (FT_New_Face(library, path.c_str(), 0, &face) || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    int pixels = DEFAULT_PIXELS;
    if (r.height < 0) {
        pixels = -r.height;
    } else if (r.height > 0) {
        // A positive height is the whole cell: ascent plus descent.
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const long cell = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
        // The cell is scaled back to an em size: height 20 with em 1000 and cell 1250 gives 16
        // pixels. A zero cell uses the height as it is.
        pixels = cell > 0 ? static_cast<int>(std::lround(static_cast<double>(r.height) * face->units_per_EM / cell)) : r.height;
        if (pixels < 1) pixels = 1;
    }
    // On failure both the face and the library are released.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels))) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    return new FreetypeFace(library, face, r, pixels);
}

}  // namespace qgdi

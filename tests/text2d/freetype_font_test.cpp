// FreeType fonts on DejaVu Sans: opening faces (by name, from the Windows
// font folder, the fallback), glyph records and effects, page placement and
// the text operations.
#include "FontFixture.h"
#include "text2d/FontFileCache.h"
#include "text2d/GlyphQuad.h"

#include <stolvar/MemoryStream.h>

#include <morvane/AABB.h>
#include <morvane/Color4.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>

namespace {

using fonttest::FontFixture;
using qel::FreetypeGlyph;
using qel::PosColorTex0;

// What FreeType itself says of a character at a pixel size, loaded as the
// font loads it.
struct Reference {
    long width, height, bearingX, bearingY, advance, lineHeight;
};
// Loads the character with a FreeType library and face of its own, so the numbers do not depend on
// the font under test. If the library, the face or the character fails, every field stays 0.
Reference reference(const std::string& file, unsigned size, unsigned long code) {
    Reference r{};
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib)) return r;
    if (FT_New_Face(lib, file.c_str(), 0, &face) == 0) {
        // A width of 0 tells FreeType to use the same value as the height, so the face is sized
        // 16x16 for size 16.
        FT_Set_Pixel_Sizes(face, 0, size);
        if (FT_Load_Char(face, code, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_RENDER) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            // Glyph metrics are 26.6 fixed point, so shifting right by 6 drops the fraction: 1.5
            // px (96) gives 1. The line height is divided by 64 instead, which gives the same
            // result for a positive height.
            r = {m.width >> 6, m.height >> 6, m.horiBearingX >> 6, m.horiBearingY >> 6, m.horiAdvance >> 6,
                 face->size->metrics.height / 64};
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return r;
}

// Zero-extends each byte into a 16-bit unit and appends a terminating 0, so "\xE9" becomes 0x00E9.
// Narrow text sign-extends the same byte instead. The vector must outlive any .data() pointer
// taken from it; a temporary lives until the end of the full call.
std::vector<std::uint16_t> wide(const char* s) {
    std::vector<std::uint16_t> out;
    for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
    out.push_back(0);
    return out;
}

// Adds, on top of the shared fixture, the path of the test font file and a builder for effect
// blocks.
class FreetypeFontTest : public FontFixture {
protected:
    std::string dejaVu() const { return std::string(fonttest::dejaVuFolder()) + "/DejaVuSans.ttf"; }
    // All four margins get the same value; the stroke width defaults to 1.
    qel::FontEffectBlock block(std::uint32_t outline, std::uint32_t fill, float width = 1.0f, int margin = 0) {
        qel::FontEffectBlock b;
        b.strokeWidth = width;
        b.outlineColor = outline;
        b.fillColor = fill;
        b.leftMargin = b.rightMargin = b.topMargin = b.bottomMargin = margin;
        return b;
    }
};

// make() with no arguments gives the test font at size 16. The page and glyph numbers below are
// checked against reference() rather than fixed values, except the row height and the
// missing-glyph advance.
TEST_F(FreetypeFontTest, SizeSixteenLayoutAndGlyphMetrics) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getFontSize(), 16);
    EXPECT_STREQ(font->getFontName(), "DejaVuSans.ttf");
    EXPECT_EQ(font->getRowHeight(), 21u);
    // The advance used where a character has no glyph is half the size: 16 / 2 = 8.
    EXPECT_EQ(font->getMissingGlyphAdvance(), 8);
    const Reference a = reference(dejaVu(), 16, 'A');
    EXPECT_FLOAT_EQ(font->getLineHeight(), static_cast<float>(a.lineHeight));

    const FreetypeGlyph* g = font->getGlyph('A');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, a.width);
    EXPECT_EQ(g->height, a.height);
    EXPECT_EQ(g->bearingX, a.bearingX);
    EXPECT_EQ(g->bearingY, a.bearingY);
    EXPECT_EQ(g->advance, a.advance);
    // The first cell sits at the page's top-left corner; the next one 2
    // pixels to its right.
    EXPECT_EQ(g->uL, 0.0f);
    EXPECT_EQ(g->vT, 0.0f);
    // Pages are 256 pixels square, so texture coordinates are pixel positions divided by 256. A
    // cell 11 wide at x = 0 gives uR = 11/256.
    EXPECT_FLOAT_EQ(g->uR, a.width / 256.0f);
    EXPECT_FLOAT_EQ(g->vB, a.height / 256.0f);
    // For a glyph 11 wide, the cursor ends at 13.
    EXPECT_EQ(font->getCursorX(), a.width + 2);
    const qel::ITexture* page = g->texture;
    ASSERT_EQ(font->getPages().size(), 1u);
    const refrender::ObjectInfo* info = rr->info(page);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->creator, "createTexture");
    EXPECT_EQ(info->width, 256u);
    EXPECT_EQ(info->format, qel::PF_R8G8B8A8);
    // The glyph's pixels are white with its coverage as alpha.
    bool covered = false;
    // cellPixels reads back the glyph's rectangle from its page. Only non-zero pixels are checked,
    // and only their RGB bits. At least one must be non-zero, or an empty upload would pass.
    for (std::uint32_t p : cellPixels(*g)) {
        if (!p) continue;
        covered = true;
        // Masks off the alpha byte; the coverage lives there and varies from pixel to pixel.
        EXPECT_EQ(p & 0x00FFFFFFu, 0x00FFFFFFu);
    }
    EXPECT_TRUE(covered);
    // A space has no image.
    EXPECT_EQ(font->getGlyph(' '), nullptr);
}

TEST_F(FreetypeFontTest, QueuedTextKeepsASignedPenAndAdvancesHalfASizeOverGaps) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    const Reference a = reference(dejaVu(), 16, 'A');
    const qel::Color4 colour(0.0f, 1.0f, 0.0f, 1.0f);
    // The third argument (99) does not reach the vertices; every z checked below is 0.
    font->queueText(-5, 10, 99, colour, "A A");
    // Clears after queuing, so the recorded calls are only those that flush makes.
    rr->clearCalls();
    font->flush();
    const auto v = drawnVertices("drawIndexedRange");
    // Two quads of four vertices: the space between the two 'A's gives no quad.
    ASSERT_EQ(v.size(), 8u);
    const FreetypeGlyph* g = font->getGlyph('A');
    // The queued y is the top of the line and the baseline is one size (16) below it, so the glyph
    // top is y + 16 - bearingY. With bearingY 12: 10 + 16 - 12 = 14.
    const float top = 10 + 16 - static_cast<float>(a.bearingY);
    for (int q = 0; q < 2; ++q) {
        // The second 'A' starts one advance plus the 8-pixel gap further on. With advance 10: -5 +
        // 18 + bearingX.
        const float L = -5 + q * (a.advance + 8) + static_cast<float>(a.bearingX);
        const float R = L + a.width, B = top + a.height;
        // Vertex order is top-left, bottom-left, top-right, bottom-right. 0xFF00FF00 is the ARGB
        // form of the opaque green colour.
        const PosColorTex0 want[4] = {{L, top, 0, 0xFF00FF00u, g->uL, g->vT},
                                      {L, B, 0, 0xFF00FF00u, g->uL, g->vB},
                                      {R, top, 0, 0xFF00FF00u, g->uR, g->vT},
                                      {R, B, 0, 0xFF00FF00u, g->uR, g->vB}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[q * 4 + i].x, want[i].x) << q << "/" << i;
            EXPECT_EQ(v[q * 4 + i].y, want[i].y) << q << "/" << i;
            EXPECT_EQ(v[q * 4 + i].z, 0.0f);
            EXPECT_EQ(v[q * 4 + i].color, want[i].color);
            EXPECT_EQ(v[q * 4 + i].u, want[i].u);
            EXPECT_EQ(v[q * 4 + i].v, want[i].v);
        }
    }
    // The wide and scaled forms place the same quads.
    font->queueTextW(-5, 10, 0, colour, wide("A A").data());
    // The scaled wide form is given maxChars 1 and scale 3, yet it must produce the same two
    // quads. The queued path uses neither argument.
    font->queueTextScaledW(-5, 10, 0, colour, wide("A A").data(), 1, 3.0f);
    rr->clearCalls();
    font->flush();
    const auto w = drawnVertices("drawIndexedRange");
    // Two queued runs of "A A" give 16 vertices, compared byte for byte with the first run.
    ASSERT_EQ(w.size(), 16u);
    EXPECT_EQ(std::memcmp(w.data(), v.data(), 8 * sizeof(PosColorTex0)), 0);
    EXPECT_EQ(std::memcmp(w.data() + 8, v.data(), 8 * sizeof(PosColorTex0)), 0);
}

// Queued text, in both batch modes, makes the calls and draws the bytes of
// its glyphs' quads queued one by one as vertices: across pages, full runs
// and chunks, lines of their own height and colours (one or four corners),
// missing characters and a second frame in the same buckets.
TEST_F(FreetypeFontTest, QueuedTextDrawsAsItsQuadsQueuedOneByOne) {
    qel::FreetypeFont* font = make("DejaVuSans.ttf", 40);
    ASSERT_NE(font, nullptr);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct Line {
        int x;
        float y;
        qel::Color4 corners[4];
        bool gradient;
        std::string text;
    };
    std::vector<Line> lines;
    // Builds 24 lines, each with its own x, y, colour, gradient choice and text.
    for (int i = 0; i < 24; ++i) {
        // Red steps through 0.0 to 0.9 and alpha falls from 1.0 (i = 0) to 0.31 (i = 23). This
        // gives varied ARGB words.
        const qel::Color4 c(0.1f * (i % 10), 1.0f, 0.5f, 1.0f - 0.03f * i);
        Line line{-7 + 3 * i, 11.5f * i, {c, qel::Color4::Red, qel::Color4::Blue, c}, i % 3 == 1, ""};
        // For i = 8: alphabet from 'B', a space, the byte 0xE9, the first 3 characters and '~'.
        // The space and 0xE9 test gaps and a character outside ASCII.
        line.text = alphabet.substr(i % 7) + " \xE9" + alphabet.substr(0, i % 5) + "~";
        lines.push_back(line);
    }
    // Glyphs made beforehand, so that both runs make the same calls.
    for (const Line& line : lines)
        for (const char c : line.text) {
            // The sign-extended and the zero-extended codes are both created here. Each byte's
            // glyph then exists whichever form a line uses, and neither run creates pages or
            // uploads of its own.
            font->getGlyph(static_cast<std::uint32_t>(static_cast<signed char>(c)));
            font->getGlyph(static_cast<unsigned char>(c));
        }
    ASSERT_GT(font->getPages().size(), 1u);

    // With asQuads false, the font queues the lines itself. With asQuads true, the same quads are
    // built one by one into copies. The two call lists must match.
    const auto queueLines = [&](bool asQuads, qel::ImageRenderUnsort& copies) {
        for (const Line& line : lines) {
            std::uint32_t colours[4];
            // Without a gradient, all four corners take corner 0.
            for (int k = 0; k < 4; ++k) colours[k] = line.corners[line.gradient ? k : 0].getAsARGB();
            if (!asQuads) {
                const std::vector<std::uint16_t> w = wide(line.text.c_str());
                if (line.gradient)
                    font->queueTextGradientW(static_cast<float>(line.x), line.y, 0, line.corners, w.data());
                else
                    font->queueText(static_cast<float>(line.x), line.y, 0, line.corners[0], line.text.c_str());
                continue;
            }
            // The quad writer is given the baseline: the line's y plus the size 40.
            const qel::GlyphQuad quad(line.y + 40, colours);
            int pen = line.x;
            for (const char c : line.text) {
                // Wide text widens the byte, narrow text sign-extends it.
                const std::uint32_t code = line.gradient ? static_cast<unsigned char>(c)
                                                         : static_cast<std::uint32_t>(static_cast<signed char>(c));
                const FreetypeGlyph* g = font->getGlyph(code);
                // A character without a glyph only moves the pen by the missing-glyph advance,
                // just as the font does.
                if (!g) {
                    pen += font->getMissingGlyphAdvance();
                    continue;
                }
                PosColorTex0 v[4];
                quad.writePlain(v, pen, *g);
                copies.queueQuad(v, g->texture);
                // movePen is the same truncating, clamping step the font uses (see the FreetypePen
                // test). Plain integer addition could drift from it.
                pen = qel::FreetypeFont::movePen(pen, g->advance);
            }
        }
    };
    // Every quad writer the processor has, each as the engine takes it.
    const qel::GlyphQuad::Path best = qel::GlyphQuad::bestPath();
    for (qel::GlyphQuad::Path path : {qel::GlyphQuad::Path::Plain, qel::GlyphQuad::Path::Sse,
                                      qel::GlyphQuad::Path::Avx2}) {
        if (path > best) continue;
        // The path is a global setting, so it is put back to the best path after the loop.
        qel::GlyphQuad::setPath(path);
        for (int mode : {0, 1}) {
            manager->setBatchMode(mode);
            std::vector<std::string> got, want;
            for (bool asQuads : {false, true}) {
                qel::ImageRenderUnsort copies;
                // Text goes into the font's own batcher. The hand-built quads go into a separate
                // unsorted batcher, whose calls are the expected ones.
                qel::ImageRenderUnsort& batcher = asQuads ? copies : *font->getBatcher();
                rr->clearCalls();
                // Two frames are drawn, so the second reuses buckets the first one filled and
                // emptied.
                for (int frame = 0; frame < 2; ++frame) {
                    queueLines(asQuads, copies);
                    batcher.drawQueued();
                }
                (asQuads ? want : got) = batchCalls(batcher);
            }
            // Counts the draws of the hand-built run, the last one after clearCalls. Several pages
            // and two frames must give more than 6 draws, or the comparison would test little.
            EXPECT_GT(refrender::count(rr->calls(), "drawIndexedRange"), 6u)
                << "batch mode " << mode << " path " << unsigned(path);
            // firstDifference returns an empty string when the call lists are equal, and otherwise
            // describes the first mismatch.
            EXPECT_EQ(firstDifference(got, want), "") << "batch mode " << mode << " path " << unsigned(path);
        }
    }
    qel::GlyphQuad::setPath(best);
}

// The pen moves as the float sum truncated to an int, clamped to the int
// range: whole sums within 2^24 are exact, larger ones round in float first.
TEST(FreetypePen, MovesByTheTruncatedFloatSum) {
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float INF = std::numeric_limits<float>::infinity();
    const int MAX = std::numeric_limits<int>::max(), MIN = std::numeric_limits<int>::min();
    struct Case {
        int pen;
        float advance;
        int want;
    };
    // Worked cases. 16777215 + 2 = 16777217 is not a float and rounds to 16777216. A pen of
    // 16777217 becomes 16777216 as a float. 2.5 and -2.5 truncate toward zero to 2 and -2. 3 +
    // 0.99 = 3.99 gives 3. MAX + 1 and 100 + 3e9 exceed int, so both give MAX. NaN gives 0, and
    // ±infinity gives MAX and MIN.
    for (const Case& c : {Case{5, 9, 14}, Case{-5, 9, 4}, Case{0, -7, -7}, Case{8388608, 1, 8388609},
                          Case{-8388608, -8388608, -16777216}, Case{16777215, 2, 16777216},
                          Case{16777216, 1, 16777216}, Case{16777217, 0, 16777216}, Case{8388608, 8388609, 16777216},
                          Case{0, 2.5f, 2}, Case{0, -2.5f, -2}, Case{3, 0.99f, 3}, Case{MAX, 1, MAX},
                          Case{MIN, -1, MIN}, Case{100, 3e9f, MAX}, Case{0, NaN, 0}, Case{0, INF, MAX},
                          Case{0, -INF, MIN}}) {
        EXPECT_EQ(qel::FreetypeFont::movePen(c.pen, c.advance), c.want) << c.pen << " + " << c.advance;
    }
}

TEST_F(FreetypeFontTest, GradientColoursTheFourCorners) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    // The corners are passed as red, green, blue, white.
    const qel::Color4 corners[4] = {qel::Color4::Red, qel::Color4::Green, qel::Color4::Blue, qel::Color4::White};
    font->queueTextGradientW(0, 0, 0, corners, wide("AB").data());
    rr->clearCalls();
    font->flush();
    const auto v = drawnVertices("drawIndexedRange");
    ASSERT_EQ(v.size(), 8u);
    for (int q = 0; q < 2; ++q) {
        // The checked vertices show the corner array is read as top-left, top-right, bottom-left,
        // bottom-right. Corner 1 (green) lands on vertex 2 (top-right), and corner 2 (blue) on
        // vertex 1 (bottom-left).
        EXPECT_EQ(v[q * 4 + 0].color, 0xFFFF0000u);  // top-left
        EXPECT_EQ(v[q * 4 + 1].color, 0xFF0000FFu);  // bottom-left
        EXPECT_EQ(v[q * 4 + 2].color, 0xFF00FF00u);  // top-right
        EXPECT_EQ(v[q * 4 + 3].color, 0xFFFFFFFFu);  // bottom-right
    }
}

TEST_F(FreetypeFontTest, ImmediateTextBindsEachGlyphAndRestoresTheState) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    const FreetypeGlyph* g = font->getGlyph('A');
    ASSERT_NE(g, nullptr);
    // label gives the name the recorded calls use for this page texture.
    const std::string page = rr->label(g->texture);
    rr->clearCalls();
    // Immediate drawing at (3, 4), depth 0.5, in red.
    font->drawText(3, 4, 0.5f, qel::Color4(1, 0, 0, 1), "A A");
    // The translation row is (3, 4 + 16, 0.5): the baseline is one size below y. There is one draw
    // per glyph, and the texture is set again even when both glyphs share a page. The state is
    // then reset in reverse order, and texture unit 0 is unbound last.
    const std::vector<std::string> want = {
        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,3,20,0.5,1])",
        "setColor((1,0,0,1))",
        "setVertexFormat(5)",
        "setRenderPath(2)",
        "setTexture(0," + page + ")",
        "drawUserPrimitives(2,24,6,data)",
        "setTexture(0," + page + ")",
        "drawUserPrimitives(2,24,6,data)",
        "setRenderPath(0)",
        "setVertexFormat(0)",
        "setColor((1,1,1,1))",
        "setWorldMatrix(identity)",
        "setTexture(0,null)",
    };
    // withoutGetters drops query calls, so only state changes and draws are compared.
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), want);

    // Two triangles per glyph around the reference line; a gap moves the pen
    // by the whole size.
    const auto v = drawnVertices("drawUserPrimitives");
    ASSERT_EQ(v.size(), 12u);
    const Reference a = reference(dejaVu(), 16, 'A');
    for (int q = 0; q < 2; ++q) {
        // Here the gap moves the pen by the whole size (16), not by the 8 used in queued text.
        // Positions are relative to the translated baseline, so the pen starts at 0.
        const float L = q * (a.advance + 16) + static_cast<float>(a.bearingX), R = L + a.width;
        // y grows downward from the baseline: the top is -bearingY, and the bottom is height -
        // bearingY.
        const float T = -static_cast<float>(a.bearingY), B = a.height - static_cast<float>(a.bearingY);
        // Triangles are (bottom-left, top-left, top-right) and (bottom-left, top-right,
        // bottom-right).
        const float xy[6][2] = {{L, B}, {L, T}, {R, T}, {L, B}, {R, T}, {R, B}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(v[q * 6 + i].x, xy[i][0]) << q << "/" << i;
            EXPECT_EQ(v[q * 6 + i].y, xy[i][1]) << q << "/" << i;
            EXPECT_EQ(v[q * 6 + i].color, 0xFFFF0000u);
        }
        // Only vertex 1 (top-left) and vertex 5 (bottom-right) carry distinct corner coordinates,
        // so those two are checked.
        EXPECT_EQ(v[q * 6 + 1].u, g->uL);
        EXPECT_EQ(v[q * 6 + 1].v, g->vT);
        EXPECT_EQ(v[q * 6 + 5].u, g->uR);
        EXPECT_EQ(v[q * 6 + 5].v, g->vB);
    }
}

TEST_F(FreetypeFontTest, ScaledAndOriginDrawing) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getGlyph('A'), nullptr);
    rr->clearCalls();
    // A null string and an empty string make no calls at all.
    font->drawTextScaledW(1, 2, 3, qel::Color4::White, nullptr, 5, 2.0f);
    font->drawTextScaledW(1, 2, 3, qel::Color4::White, wide("").data(), 5, 2.0f);
    EXPECT_TRUE(rr->calls().empty());
    // maxChars is 1, yet all three glyphs are drawn: one matrix set, three draws and the matrix
    // reset make 5.
    font->drawTextScaledW(1, 2, 3, qel::Color4::White, wide("AAA").data(), 1, 2.0f);
    auto sets = refrender::select(rr->calls(), {"setWorldMatrix", "drawUserPrimitives"});
    ASSERT_EQ(sets.size(), 5u) << "maxChars is not used";
    // Scale 2 goes on x and y, but the translation is (1, 2 + 16, 3). The 16 is the unscaled size,
    // not 32.
    EXPECT_EQ(sets[0], "setWorldMatrix([2,0,0,0,0,2,0,0,0,0,1,0,1,18,3,1])");

    rr->clearCalls();
    // Text at the origin is drawn in opaque black, then the colour and matrix go back to white and
    // identity. The same happens for the narrow and the wide form.
    font->drawTextAtOrigin("A");
    font->drawTextAtOriginW(wide("A").data());
    EXPECT_EQ(refrender::select(rr->calls(), {"setColor", "setWorldMatrix"}),
              (std::vector<std::string>{"setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,0,16,0,1])", "setColor((0,0,0,1))",
                                        "setColor((1,1,1,1))", "setWorldMatrix(identity)",
                                        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,0,16,0,1])", "setColor((0,0,0,1))",
                                        "setColor((1,1,1,1))", "setWorldMatrix(identity)"}));
}

TEST_F(FreetypeFontTest, ExtentsSumAdvancesAndKeepTheTallestGlyph) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    qel::AABB box;
    // An empty string gives a zero box.
    font->getTextExtentW(wide("").data(), box);
    EXPECT_EQ(box.getMinimum(), qel::Vector3(0, 0, 0));
    EXPECT_EQ(box.getMaximum(), qel::Vector3(0, 0, 0));
    const Reference a = reference(dejaVu(), 16, 'A'), l = reference(dejaVu(), 16, 'l');
    // The width is the sum of the advances, not of the cell widths. The height is the tallest
    // glyph's height, not the line height.
    font->getTextExtent("A l", box);  // the gap has no glyph and adds nothing
    EXPECT_EQ(box.getMinimum(), qel::Vector3(0, 0, 0));
    EXPECT_EQ(box.getMaximum(),
              qel::Vector3(static_cast<float>(a.advance + l.advance), static_cast<float>(std::max(a.height, l.height)), 0));
    // Narrow bytes from 0x80 up are sign-extended character codes.
    const FreetypeGlyph* high = font->getGlyph(0xFFFFFFC3u);
    ASSERT_NE(high, nullptr);
    font->getTextExtent("\xC3", box);
    EXPECT_EQ(box.getMaximum().x, high->advance);
}

TEST_F(FreetypeFontTest, EffectsResizeAndMoveTheCell) {
    qel::FreetypeFont* plain = make();
    ASSERT_NE(plain, nullptr);
    // Copied, because the plain font's glyph is the baseline for every case.
    const FreetypeGlyph base = *plain->getGlyph('H');
    struct Case {
        int effect;
        float dw, dh, dx, dy;
    };
    // Each case gives the change in width, height, bearingX and bearingY from the plain 'H'.
    // Effects 16 and 32 grow the cell by 2 and move it by (+1, -1). Effect 64 moves it by (-1,
    // -1). Effect 128 grows it without moving it. Effect 512 moves it without growing it. Effect 3
    // changes nothing.
    for (const Case& c : {Case{16, 2, 2, 1, -1}, Case{32, 2, 2, 1, -1}, Case{64, 2, 2, -1, -1},
                          Case{128, 2, 2, 0, 0}, Case{512, 0, 0, 1, -1}, Case{3, 0, 0, 0, 0}}) {
        qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, c.effect);
        ASSERT_NE(font, nullptr);
        const FreetypeGlyph* g = font->getGlyph('H');
        ASSERT_NE(g, nullptr) << c.effect;
        EXPECT_EQ(g->width, base.width + c.dw) << c.effect;
        EXPECT_EQ(g->height, base.height + c.dh) << c.effect;
        EXPECT_EQ(g->bearingX, base.bearingX + c.dx) << c.effect;
        EXPECT_EQ(g->bearingY, base.bearingY + c.dy) << c.effect;
        // No effect in this list changes the advance.
        EXPECT_EQ(g->advance, base.advance) << c.effect;
        const auto pixels = cellPixels(*g);
        if (c.effect == 64 || c.effect == 16 || c.effect == 32) {
            // Black appears beside the glyph.
            EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 0) << c.effect;
        }
        if (c.effect == 128) {
            // The bar of the H is solid: the thickened centre is opaque.
            EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu), 0);
        }
    }
}

TEST_F(FreetypeFontTest, PagesFillRowByRowAndStartANewPageAtTheBottom) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getGlyph('A'), nullptr);
    const Reference b = reference(dejaVu(), 16, 'B');
    // A cell that would reach the right edge starts the next row.
    font->setCursor(static_cast<float>(256 - b.width), 0);
    const FreetypeGlyph* g = font->getGlyph('B');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->uL, 0.0f);
    EXPECT_FLOAT_EQ(g->vT, 21 / 256.0f);
    // One pixel less and it stays on the row.
    const Reference c = reference(dejaVu(), 16, 'C');
    // The cell ends at 255, so it stays on row 0 at that x. The 2-pixel gap is not needed at the
    // edge.
    font->setCursor(static_cast<float>(256 - c.width - 1), 0);
    g = font->getGlyph('C');
    EXPECT_FLOAT_EQ(g->uL, (256 - c.width - 1) / 256.0f);
    EXPECT_EQ(g->vT, 0.0f);
    EXPECT_EQ(font->getPages().size(), 1u);

    // A row that would reach the bottom starts a new page...
    font->setCursor(0, 235);
    g = font->getGlyph('D');
    EXPECT_EQ(font->getPages().size(), 2u);
    EXPECT_EQ(g->texture, font->getPages()[1]);
    EXPECT_EQ(g->vT, 0.0f);
    // ...one that just fits does not.
    font->setCursor(0, 234);
    g = font->getGlyph('E');
    EXPECT_EQ(font->getPages().size(), 2u);
    EXPECT_FLOAT_EQ(g->vT, 234 / 256.0f);
}

// Every printable ASCII and Latin-1 character with each effect: no cell may
// reach into another cell's rectangle or past its page. Stroke, outline and
// margins make cells taller than the row height.
TEST_F(FreetypeFontTest, NoCellOverlapsAnotherWhateverTheEffect) {
    struct Case {
        int effect;
        int margin;
        float width;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{16, 0, 1}, Case{32, 0, 1}, Case{64, 0, 1}, Case{128, 0, 1},
                          Case{8192, 5, 3}, Case{2048, 3, 2}, Case{4096, 8, 1}}) {
        const qel::FontEffectBlock b = block(0xFF000000u, 0xFFFFFFFFu, c.width, c.margin);
        // The last argument is the block's size. 32 is the size accepted; 31 is refused in
        // StrokeEffectsNeedTheirBlock.
        qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, c.effect, &b, 32);
        ASSERT_NE(font, nullptr);
        struct Cell {
            const qel::ITexture* page;
            int x, y, w, h;
            std::uint32_t code;
        };
        std::vector<Cell> cells;
        // Covers 0x20–0x7E and 0xA0–0xFF, 95 + 96 = 191 codes, and skips the control range between
        // them.
        for (std::uint32_t code = 0x20; code <= 0xFF; ++code) {
            if (code > 0x7E && code < 0xA0) continue;
            const FreetypeGlyph* g = font->getGlyph(code);
            if (!g) continue;
            // Recovers pixel positions from the texture coordinates. For example, 128/256 = 0.5
            // gives back 128, and lround absorbs float error.
            cells.push_back(Cell{g->texture, static_cast<int>(std::lround(g->uL * 256)),
                                 static_cast<int>(std::lround(g->vT * 256)), static_cast<int>(g->width),
                                 static_cast<int>(g->height), code});
        }
        // Most of the 191 codes must give a glyph, or the overlap check would prove little.
        ASSERT_GT(cells.size(), 180u) << c.effect;
        ASSERT_EQ(cells[0].page, font->getPages()[0]) << c.effect;
        std::size_t overlaps = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& a = cells[i];
            EXPECT_LE(a.x + a.w, 256) << c.effect << " " << a.code;
            EXPECT_LE(a.y + a.h, 256) << c.effect << " " << a.code;
            for (std::size_t j = i + 1; j < cells.size(); ++j) {
                const Cell& o = cells[j];
                if (o.page != a.page) continue;
                // Two rectangles are apart when one lies wholly to the left, right, above or below
                // the other. Shared edges count as apart.
                const bool apart = a.x + a.w <= o.x || o.x + o.w <= a.x || a.y + a.h <= o.y || o.y + o.h <= a.y;
                // Every overlap is counted, but only the first four are reported one by one.
                if (!apart && ++overlaps < 5)
                    ADD_FAILURE() << "effect " << c.effect << ": " << a.code << " and " << o.code << " overlap";
            }
        }
        EXPECT_EQ(overlaps, 0u) << c.effect;
        // Each case releases its font before the next one opens another.
        drop(font);
    }
}

TEST_F(FreetypeFontTest, RowsTallerThanThePageStillUseTheFirstPage) {
    // At these sizes one row is at least as tall as a page (asserted next).
    for (int size : {212, 230}) {
        qel::FreetypeFont* font = make("DejaVuSans.ttf", size);
        ASSERT_NE(font, nullptr);
        ASSERT_GE(font->getRowHeight(), 256u);
        const FreetypeGlyph* a = font->getGlyph('A');
        ASSERT_NE(a, nullptr) << size;
        ASSERT_EQ(font->getPages().size(), 1u) << size;
        EXPECT_EQ(a->texture, font->getPages()[0]);
        EXPECT_EQ(a->uL, 0.0f);
        EXPECT_EQ(a->vT, 0.0f);
        // A narrow glyph still shares the row.
        const FreetypeGlyph* dot = font->getGlyph('.');
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->texture, font->getPages()[0]) << size;
        // '.' sits beside 'A', after its width plus the 2-pixel gap.
        EXPECT_FLOAT_EQ(dot->uL, (a->width + 2) / 256.0f);
        // What does not fit beside them starts the next page at its top.
        const FreetypeGlyph* w = font->getGlyph('W');
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(font->getPages().size(), 2u) << size;
        EXPECT_EQ(w->vT, 0.0f);
        drop(font);
    }
}

TEST_F(FreetypeFontTest, ACellLargerThanThePageIsNoGlyph) {
    for (int effect : {0, 64}) {
        // At size 400 an 'M' cell is larger than a 256 page, with or without effect 64.
        qel::FreetypeFont* font = make("DejaVuSans.ttf", 400, effect);
        ASSERT_NE(font, nullptr);
        rr->clearCalls();
        // Asked twice: both attempts fail without an upload and without creating a page.
        EXPECT_EQ(font->getGlyph('M'), nullptr) << effect;
        EXPECT_EQ(font->getGlyph('M'), nullptr) << effect;
        EXPECT_EQ(refrender::count(rr->calls(), "updateRegion"), 0u) << effect;
        EXPECT_TRUE(font->getPages().empty()) << effect;
        // Smaller characters of the same font still come.
        EXPECT_NE(font->getGlyph('.'), nullptr) << effect;
    }
}

TEST_F(FreetypeFontTest, PageFailuresAreRetriedMissingGlyphsAreNot) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    // Makes the first texture creation fail, so the first request for 'A' gets no page.
    rr->failNth("createTexture", 1);
    EXPECT_EQ(font->getGlyph('A'), nullptr);
    // A failed page is not remembered: the next request creates the page and the glyph.
    EXPECT_NE(font->getGlyph('A'), nullptr);
    const unsigned long calls = rr->callCount();
    // A character without an image is remembered: asking again makes no renderer calls.
    EXPECT_EQ(font->getGlyph(' '), nullptr);
    EXPECT_EQ(font->getGlyph(' '), nullptr);
    EXPECT_EQ(rr->callCount(), calls);
}

TEST_F(FreetypeFontTest, ReleaseGivesBackPagesBuffersAndTheFace) {
    // Live counts are taken before the font, so only the font's own resources are compared.
    const unsigned textures = rr->live(refrender::Kind::Texture);
    const unsigned buffers = rr->live(refrender::Kind::VertexBuffer);
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    font->queueText(0, 0, 0, qel::Color4::White, "Hello, world");
    font->flush();
    EXPECT_GT(rr->live(refrender::Kind::Texture), textures);
    // Dropping the font gives back its pages and buffers, and the font-file cache ends empty.
    drop(font);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(rr->live(refrender::Kind::VertexBuffer), buffers);
#else
    (void)buffers;
#endif
    EXPECT_EQ(qel::FontFileCache::getEntryCount(), 0u);
}

#ifndef MORVANE_OLDER_BUILD

TEST_F(FreetypeFontTest, WindowsFontFolderFallbacks) {
    const std::string folder = root + "/win";
    // Fonts are looked for in this folder, whose paths are joined with backslashes.
    stolvar::setWindowsDirectory(folder);
    copyFont("DejaVuSans.ttf", "win/Fonts/SIMHEI.TTF");
    {
        testsupport::TraceCapture trace;
        // An unknown name falls back to the copy placed in the folder's Fonts directory. This
        // gives one trace line, at level 2, with the file tag below.
        ASSERT_NE(make("NoSuch.ttf"), nullptr);
        EXPECT_EQ(trace.texts(),
                  (std::vector<std::string>{"[Eng]TRACE: Try to use windows font:" + folder + "\\Fonts\\SIMHEI.TTF\n"}));
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\FreetypeFont");
        EXPECT_EQ(trace.lines()[0].level, 2);
    }
    // A file that is not a font is placed in the Fonts directory, and it is tried before the
    // working one. It fails with a trace, and then the next file is used.
    writeFile("win/Fonts/SIMLI.TTF", "not a font at all");
    {
        testsupport::TraceCapture trace;
        ASSERT_NE(make("NoSuch.ttf"), nullptr);
        const std::string simli = folder + "\\Fonts\\SIMLI.TTF";
        EXPECT_EQ(trace.texts(),
                  (std::vector<std::string>{
                      "[Eng]TRACE: Try to use windows font:" + simli + "\n",
                      "[Eng]TRACE: LoadFontFileByWinPath() 2  - The source font file '" + simli +
                          "' does not contain a valid FreeType font.\n",
                      "[Eng]TRACE: Try to use windows font:" + folder + "\\Fonts\\SIMHEI.TTF\n"}));
    }
    // A name found in the folder itself comes first.
    copyFont("DejaVuSans.ttf", "win/Mine.ttf");
    writeFile("win/Broken.ttf", "garbage");
    {
        testsupport::TraceCapture trace;
        // A name found in the folder is used directly, with its own message.
        ASSERT_NE(make("Mine.ttf"), nullptr);
        EXPECT_EQ(trace.texts(), (std::vector<std::string>{"[Eng]TRACE: Use windows font:" + folder + "\\Mine.ttf\n"}));
    }
    {
        testsupport::TraceCapture trace;
        // A broken file in the folder still leaves a font from a later fallback. Only the first
        // two messages are fixed.
        ASSERT_NE(make("Broken.ttf"), nullptr);
        const auto texts = trace.texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "[Eng]TRACE: Use windows font:" + folder + "\\Broken.ttf\n");
        EXPECT_EQ(texts[1], "[Eng]TRACE: LoadFontFileByWinPath() 1 - The source font file '" + folder +
                                "\\Broken.ttf' does not contain a valid FreeType font.\n");
    }
    // Unset, the folder is not looked at.
    stolvar::setWindowsDirectory("");
    // With the folder unset and no other fallback present, the unknown name gives no font.
    EXPECT_EQ(make("NoSuch.ttf"), nullptr);
}

TEST_F(FreetypeFontTest, BrokenFilesAreTriedAsFileAndStreamThenTheFallback) {
    // A file of 100 bytes of 0x01 is not a font.
    writeFile("Bad.ttf", std::string(100, '\x01'));
    {
        testsupport::TraceCapture trace;
        // It is tried twice (the messages number the attempts 1 and 2), then the face and the font
        // fail. The font-file cache is left empty.
        EXPECT_EQ(make("Bad.ttf"), nullptr);
        EXPECT_EQ(trace.texts(),
                  (std::vector<std::string>{
                      "[Eng]TRACE: LoadFontFileByStream() 1 - The source font file 'Bad.ttf' does not contain a "
                      "valid FreeType font.\n",
                      "[Eng]TRACE: LoadFontFileByStream() 2 - The source font file 'Bad.ttf' does not contain a "
                      "valid FreeType font.\n",
                      "[Eng]TRACE: FreetypeFont::LoadFace() - The font 'Bad.ttf' fail.\n",
                      "[Eng]ERROR: create font fail :Bad.ttf\n"}));
        EXPECT_EQ(qel::FontFileCache::getEntryCount(), 0u);
    }
    copyFont("DejaVuSans.ttf", "fonts/luyaheimb.ttf");  // found whatever its case
    // Now the fallback exists, so the bad name opens it, and the font keeps the name it was asked
    // for.
    qel::FreetypeFont* font = make("Bad.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->getGlyph('A'), nullptr);
    EXPECT_STREQ(font->getFontName(), "Bad.ttf");
}

// A name the file system no longer shows as a file, while the font-file
// cache still holds it open, is read through FreeType's stream interface.
TEST_F(FreetypeFontTest, AFaceCanComeThroughTheEngineStream) {
    copyFont("DejaVuSans.ttf", "Streamed.ttf");
    // Holding a cache entry keeps the file's data open after the file is removed from disk.
    qel::FontFileCache::Entry* held = qel::FontFileCache::acquireFontFile("Streamed.ttf");
    ASSERT_NE(held, nullptr);
    std::filesystem::remove(std::filesystem::path(root) / "Streamed.ttf");
    ASSERT_FALSE(stolvar::getFileSystem()->isFile("Streamed.ttf"));
    {
        testsupport::TraceCapture trace;
        qel::FreetypeFont* font = make("Streamed.ttf");
        ASSERT_NE(font, nullptr);
        // The face comes through the stream, and no trace messages are written.
        EXPECT_TRUE(font->isFaceFromStream());
        EXPECT_EQ(trace.texts(), std::vector<std::string>());
        const Reference a = reference(dejaVu(), 16, 'A');
        const FreetypeGlyph* g = font->getGlyph('A');
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, a.width);
        EXPECT_EQ(g->height, a.height);
        EXPECT_EQ(g->advance, a.advance);
        EXPECT_EQ(qel::FontFileCache::getEntryCount(), 1u);
        drop(font);
    }
    // The held entry outlives the font, so the cache still counts 1 until it is released.
    EXPECT_EQ(qel::FontFileCache::getEntryCount(), 1u);
    qel::FontFileCache::releaseFontFile(held);
    EXPECT_EQ(qel::FontFileCache::getEntryCount(), 0u);
}

// A stream that hands out fewer bytes than asked past a point.
class CutStream : public stolvar::MemoryStream {
public:
    // Each read gives at most m_cut bytes. A request for 5 with m_cut 3 returns 3.
    CutStream(const void* data, stolvar::u32 size, stolvar::u32 cut) : MemoryStream(data, size), m_cut(cut) {}
    stolvar::u32 read(void* buffer, stolvar::u32 size) override {
        return MemoryStream::read(buffer, size > m_cut ? m_cut : size);
    }

private:
    stolvar::u32 m_cut;
};

TEST_F(FreetypeFontTest, TheStreamReaderReportsShortReadsAndFailedSeeksAsFreeTypeExpects) {
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CutStream stream(bytes.data(), static_cast<stolvar::u32>(bytes.size()), 3);
    FT_StreamRec record;
    std::memset(&record, 0, sizeof record);
    // The stream is given to FreeType's record through its stolvar::Stream base type.
    record.descriptor.pointer = static_cast<stolvar::Stream*>(&stream);
    record.size = static_cast<unsigned long>(bytes.size());
    unsigned char out[8] = {};
    struct Case {
        unsigned long offset, count, result;
        unsigned char first;
    };
    // FreeType's rule for this callback: with a count, it returns the number of bytes read; with a
    // count of 0, it only seeks and returns non-zero on failure. Offset 2 asks for 5 but the
    // stream gives 3, so the result is 0. A seek to 100 past the 10 bytes fails (1). A read there
    // returns 0.
    for (const Case& c : {Case{0, 3, 3, 1}, Case{4, 2, 2, 5}, Case{2, 5, 0, 0}, Case{0, 0, 0, 0},
                          Case{100, 0, 1, 0}, Case{100, 2, 0, 0}}) {
        // Cleared, so a byte left over from an earlier case cannot pass the check.
        out[0] = 0;
        EXPECT_EQ(qel::FreetypeFont::ftStreamRead(&record, c.offset, out, c.count), c.result)
            << c.offset << "+" << c.count;
        if (c.result && c.count) {
            EXPECT_EQ(out[0], c.first) << c.offset;
        }
    }
}

TEST_F(FreetypeFontTest, StrokeEffectsNeedTheirBlock) {
    // The outline and fill colours are both 0x000000FF.
    const qel::FontEffectBlock b = block(0x000000FFu, 0x000000FFu);
    for (int effect : {2048, 4096, 8192}) {
        qel::FreetypeFont* without = make("DejaVuSans.ttf", 16, effect);
        ASSERT_NE(without, nullptr);
        // Without a block, the stroke effects 2048, 4096 and 8192 get no glyphs.
        EXPECT_FALSE(without->getEffectBlock().present);
        EXPECT_EQ(without->getGlyph('A'), nullptr) << effect;
        // Text only advances.
        rr->clearCalls();
        // Queued text then only moves the pen and makes no draws.
        without->queueText(0, 0, 0, qel::Color4::White, "AB");
        without->flush();
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
        // A block of another size is not taken either.
        EXPECT_FALSE(make("DejaVuSans.ttf", 16, effect, &b, 31)->getEffectBlock().present);
        qel::FreetypeFont* with = make("DejaVuSans.ttf", 16, effect, &b, 32);
        ASSERT_NE(with, nullptr);
        EXPECT_TRUE(with->getEffectBlock().present);
        EXPECT_NE(with->getGlyph('A'), nullptr) << effect;
    }
    // Other effects never take the block.
    EXPECT_FALSE(make("DejaVuSans.ttf", 16, 64, &b, 32)->getEffectBlock().present);
}

TEST_F(FreetypeFontTest, StrokeColoursAndTheCellBox) {
    struct Case {
        int effect;
        std::uint32_t rgb;  // what every painted pixel holds
    };
    for (const Case& c : {Case{2048, 0xFF0000u}, Case{4096, 0x0000FFu}}) {
        // Margin 2 on every side.
        const qel::FontEffectBlock b = block(0x000000FFu, 0x000000FFu, 1.0f, 2);
        qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, c.effect, &b, 32);
        ASSERT_NE(font, nullptr);
        const FreetypeGlyph* g = font->getGlyph('O');
        ASSERT_NE(g, nullptr);
        const Reference o = reference(dejaVu(), 16, 'O');
        // The cell starts one pixel up and left of FreeType's bearing.
        EXPECT_EQ(g->bearingX, o.bearingX - 1);
        EXPECT_EQ(g->bearingY, o.bearingY - 1);
        EXPECT_GE(g->width, o.width + 4);  // the pixel box and the margins
        EXPECT_GE(g->height, o.height + 4);
        bool opaque = false;
        for (std::uint32_t p : cellPixels(*g)) {
            if (!p) continue;
            // With the same 0x000000FF block, effect 2048 paints RGB 0xFF0000 and effect 4096
            // paints 0x0000FF.
            EXPECT_EQ(p & 0xFFFFFFu, c.rgb) << c.effect;
            // At least one pixel must be fully opaque.
            if ((p >> 24) == 255) opaque = true;
        }
        EXPECT_TRUE(opaque) << c.effect;
    }
    // Outline and fill: white blended over a red outline gives pink edges and
    // white insides.
    const qel::FontEffectBlock b = block(0x000000FFu, 0xFFFFFFFFu, 1.5f, 2);
    // Width 1.5 with a white fill and the same outline colour.
    qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, 8192, &b, 32);
    const auto pixels = cellPixels(*font->getGlyph('I'));
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu), 0);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFFFF0000u), 0);
}

TEST_F(FreetypeFontTest, StrokeWidthIsCappedAndNarrowCellsCapTheAdvance) {
    // Margins wide enough to show a stroke of 20 whole: widths up to 20 draw
    // as asked, wider ones as 20.
    auto stroked = [&](float width) {
        const qel::FontEffectBlock b = block(0xFF000000u, 0xFFFFFFFFu, width, 24);
        qel::FreetypeFont* f = make("DejaVuSans.ttf", 16, 2048, &b, 32);
        const FreetypeGlyph* g = f ? f->getGlyph('x') : nullptr;
        // An empty vector means the font or the glyph failed; the assertion below catches that.
        return g ? cellPixels(*g) : std::vector<std::uint32_t>();
    };
    const auto at20 = stroked(20.0f);
    ASSERT_FALSE(at20.empty());
    // 19.75 is under the cap and must draw differently from 20. Widths of 25 and 1000 must draw
    // exactly as 20.
    EXPECT_NE(stroked(19.75f), at20);
    EXPECT_EQ(stroked(25.0f), at20);
    EXPECT_EQ(stroked(1000.0f), at20);

    const qel::FontEffectBlock thin = block(0xFF000000u, 0xFFFFFFFFu, 1.0f, 0);
    // Effect 4096 with no margins makes the cell of 'i' narrower than FreeType's advance.
    qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, 4096, &thin, 32);
    const Reference i = reference(dejaVu(), 16, 'i'), dot = reference(dejaVu(), 16, '.');
    const FreetypeGlyph* gi = font->getGlyph('i');
    ASSERT_NE(gi, nullptr);
    ASSERT_GT(i.advance, gi->width);
    EXPECT_EQ(gi->advance, gi->width);  // letters and digits
    const FreetypeGlyph* gd = font->getGlyph('.');
    ASSERT_NE(gd, nullptr);
    // '.' keeps FreeType's advance even though its cell is narrow.
    EXPECT_EQ(gd->advance, dot.advance);  // everything else keeps its advance
}

TEST_F(FreetypeFontTest, ATallStrokedCellNeverCrossesThePageBottom) {
    // Margins of 10 make the cell much taller than the row height of 21.
    const qel::FontEffectBlock b = block(0xFF000000u, 0xFFFFFFFFu, 1.0f, 10);
    qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, 4096, &b, 32);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getGlyph('A'), nullptr);
    font->setCursor(0, 231);  // 231 + row height 21 fits; 231 + ~36 does not
    // 'M' must go to the top of page 2 and end inside it: vB is at most 1.
    const FreetypeGlyph* g = font->getGlyph('M');
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->height, 25.0f);
    EXPECT_EQ(font->getPages().size(), 2u);
    EXPECT_EQ(g->vT, 0.0f);
    EXPECT_LE(g->vB, 1.0f);
}

TEST_F(FreetypeFontTest, HostileMarginsFailTheGlyphNotTheFont) {
    // NaN stroke width and the largest int as the left and right margins.
    qel::FontEffectBlock b = block(0xFF000000u, 0xFFFFFFFFu, NAN, 0);
    b.leftMargin = 0x7FFFFFFF;
    b.rightMargin = 0x7FFFFFFF;
    qel::FreetypeFont* font = make("DejaVuSans.ttf", 16, 8192, &b, 32);
    ASSERT_NE(font, nullptr);
    // The font is created, but the glyph fails.
    EXPECT_EQ(font->getGlyph('A'), nullptr);
    // A large negative left margin also fails the glyph.
    b.leftMargin = -100000;
    b.rightMargin = 0;
    qel::FreetypeFont* negative = make("DejaVuSans.ttf", 16, 8192, &b, 32);
    EXPECT_EQ(negative->getGlyph('A'), nullptr);
    b.leftMargin = 0;
    // With margins of 0, a NaN width still gives a glyph.
    qel::FreetypeFont* nanWidth = make("DejaVuSans.ttf", 16, 8192, &b, 32);
    EXPECT_NE(nanWidth->getGlyph('A'), nullptr);
}

#else  // the older build

TEST_F(FreetypeFontTest, OlderBuildOpensThePathAloneAndDrawsStrokeEffectsPlain) {
    stolvar::setWindowsDirectory(root + "/win");
    copyFont("DejaVuSans.ttf", "win/Fonts/SIMHEI.TTF");
    copyFont("DejaVuSans.ttf", "Fonts/LuYaHeiMb.TTF");
    // In this configuration, neither the folder nor Fonts/LuYaHeiMb.TTF is consulted, so an
    // unknown name gives no font.
    EXPECT_EQ(make("NoSuch.ttf"), nullptr);
    qel::FreetypeFont* plain = make();
    qel::FreetypeFont* stroke = make("DejaVuSans.ttf", 16, 2048);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(stroke, nullptr);
    const FreetypeGlyph* a = plain->getGlyph('A');
    const FreetypeGlyph* b = stroke->getGlyph('A');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->bearingX, b->bearingX);
    // Effect 2048 without a block draws 'A' exactly as the plain font does, down to the pixels.
    EXPECT_EQ(cellPixels(*a), cellPixels(*b));
}

#endif

}  // namespace

// GDI fonts: the cell from the font's metrics, the effects, page layout and
// the cell layout of text, on the GDI stand-in's scriptable backend (exact
// cases) and on FreeType with the DejaVu fonts (structure).
#include "FontFixture.h"
#include "text2d/WinFont.h"
#include "text2d/WinGlyphEffects.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <qgdi/FakeGdiBackend.h>
#include <qgdi/Gdi.h>

namespace {

using fonttest::FontFixture;

// A fully covered white pixel: the top byte carries coverage and the low three bytes the colour,
// as W200 = 0xC8FFFFFF shows for coverage 200.
const std::uint32_t WHITE = 0xFFFFFFFFu;
// The pixel the outline leaves around a glyph: black colour with a fixed top byte, whatever the
// glyph's own coverage was.
const std::uint32_t RING = 0xA5000000u;

// Runs every WinFont through the scriptable qgdi backend, so each metric, extent and drawn pattern
// a test relies on is set on `fake` before the font is made.
class WinFontTest : public FontFixture {
protected:
    void SetUp() override {
        FontFixture::SetUp();
        // The worked case: widest character 14, height 16, the wide test
        // character 15 x 16, everything else 8 x 16.
        fake.metrics.tmMaxCharWidth = 14;
        fake.metrics.tmHeight = 16;
        // With these numbers the plain cell is 16 x 16: the larger of 14 and 15, rounded up to a
        // multiple of four, and the height of 16 as it is.
        fake.extents[qel::WinFont::WIDE_TEST_CHAR] = qgdi::SIZE{15, 16};
        // The backend must be installed before any font is created; GDI calls made earlier would
        // not reach `fake`.
        qgdi::setBackend(&fake);
        // A baseline for the leak check in TearDown, taken after the fixture's own setup so its
        // objects are not counted.
        live = qgdi::liveObjectCount();
    }
    void TearDown() override {
        FontFixture::TearDown();
        // The fixture's teardown runs first so the fonts it holds give back their GDI objects
        // before the count is compared.
        qgdi::setBackend(nullptr);
        EXPECT_EQ(qgdi::liveObjectCount(), live) << "GDI objects were not given back";
    }

    // The static_cast relies on FONT_GDI fonts from the manager being WinFonts; a successful font
    // is recorded in `fonts`, and a null result is passed straight back.
    qel::WinFont* makeWin(int flags = 0, int size = 16, const char* face = "Arial") {
        qel::IFont* f = manager->createFont(rs, qel::FONT_GDI, face, size, flags, nullptr, 0);
        if (f) fonts.push_back(f);
        return static_cast<qel::WinFont*>(f);
    }
    // The cell of a glyph as the page holds it.
    std::vector<std::uint32_t> cellOf(qel::WinFont* font, const qel::WinGlyph& g) const {
        std::vector<std::uint32_t> out;
        // Pages are 256 texels square, so the normalised corner times 256, plus 0.5 to round,
        // gives the cell's texel origin; the whole cell is read, not just the glyph's width.
        const unsigned x0 = static_cast<unsigned>(g.uL * 256 + 0.5f), y0 = static_cast<unsigned>(g.vT * 256 + 0.5f);
        for (unsigned y = 0; y < font->getCellHeight(); ++y)
            for (unsigned x = 0; x < font->getCellWidth(); ++x) out.push_back(pixel(g.texture, x0 + x, y0 + y));
        return out;
    }

    qgdi::FakeGdiBackend fake;
    int live = 0;
};

// Only the effect flags 0x40, 0x80 and 0x200 grow the cell, by two pixels each way (15 + 2 = 17
// rounds up to 20, 16 + 2 = 18); bold, italic and underline change only the request.
TEST_F(WinFontTest, TheCellComesFromTheMetricsAndTheWideTestCharacter) {
    struct Case {
        int flags;
        unsigned width, height;
    };
    for (const Case& c : {Case{0, 16, 16}, Case{0x40, 20, 18}, Case{0x80, 20, 18}, Case{0x200, 20, 18},
                          Case{0x1 | 0x2 | 0x4, 16, 16}, Case{0x40 | 0x80 | 0x200, 20, 18}}) {
        // Cleared on each pass so the single request checked below belongs to this font alone.
        fake.requests.clear();
        qel::WinFont* font = makeWin(c.flags);
        ASSERT_NE(font, nullptr) << c.flags;
        EXPECT_EQ(font->getCellWidth(), c.width) << c.flags;
        EXPECT_EQ(font->getCellHeight(), c.height) << c.flags;
        ASSERT_EQ(fake.requests.size(), 1u);
        const qgdi::FontRequest& r = fake.requests[0];
        // A negative height asks GDI for a character height of 16 rather than a cell height, and
        // strike-out is never requested whatever the flags.
        EXPECT_EQ(r.height, -16);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.escapement, 0);
        EXPECT_EQ(r.orientation, 0);
        EXPECT_EQ(r.weight, (c.flags & 1) ? qgdi::FW_BOLD : qgdi::FW_NORMAL);
        EXPECT_EQ(r.italic, (c.flags & 2) != 0);
        EXPECT_EQ(r.underline, (c.flags & 4) != 0);
        EXPECT_FALSE(r.strikeOut);
        EXPECT_EQ(r.charSet, qgdi::DEFAULT_CHARSET);
        EXPECT_EQ(r.outPrecision, qgdi::OUT_DEVICE_PRECIS);
        EXPECT_EQ(r.clipPrecision, qgdi::CLIP_DEFAULT_PRECIS);
        EXPECT_EQ(r.quality, qgdi::DEFAULT_QUALITY);
        EXPECT_EQ(r.pitchAndFamily, qgdi::FF_SWISS);
        EXPECT_EQ(r.faceName, "Arial");
        drop(font);
    }
    // The font's own metrics win when they are larger.
    fake.metrics.tmMaxCharWidth = 21;
    fake.metrics.tmHeight = 19;
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getCellWidth(), 24u);
    EXPECT_EQ(font->getCellHeight(), 19u);
    EXPECT_EQ(font->getFontSize(), 16);
    EXPECT_FLOAT_EQ(font->getLineHeight(), 16);
    EXPECT_STREQ(font->getFontName(), "Arial");
}

// Every failed creation returns null without tracing and without adding a manager entry, and only
// the one font that succeeds keeps GDI objects.
TEST_F(WinFontTest, FontsThatCannotBeMadeOrCannotFitGiveNothing) {
    const std::size_t before = manager->getFontCount();
    testsupport::TraceCapture trace;
    fake.failCreate = true;
    EXPECT_EQ(makeWin(), nullptr);
    fake.failCreate = false;
    // A cell larger than a page, either way.
    fake.metrics.tmHeight = 300;
    EXPECT_EQ(makeWin(0, 300), nullptr);
    fake.metrics.tmHeight = 16;
    fake.metrics.tmMaxCharWidth = 255;  // 255 is raised to 256 and fits; 257 with the outline does not
    EXPECT_NE(makeWin(), nullptr);
    // With the outline the two extra pixels push the width past the 256-texel page, so creation
    // fails.
    EXPECT_EQ(makeWin(0x40), nullptr);
    // A null render system also fails, before any font is counted.
    EXPECT_EQ(manager->createFont(nullptr, qel::FONT_GDI, "Arial", 16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(manager->getFontCount(), before + 1);
    EXPECT_EQ(qgdi::liveObjectCount(), live + 3);  // the one font: its font, context and section
    EXPECT_EQ(trace.texts(), std::vector<std::string>());
}

// A null face is sent to GDI as the empty name, and the font still makes glyphs.
TEST_F(WinFontTest, ANullFaceNameIsTheEmptyName) {
    fake.requests.clear();
    qel::WinFont* font = makeWin(0, 16, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->getFontName(), "");
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].faceName, "");
    EXPECT_NE(font->getGlyph('A'), nullptr);
}

// A one-pixel dot makes each effect visible in the top-left corner of the cell, where the glyph's
// pixel sits after any shift.
TEST_F(WinFontTest, TheOutlineTurnsADotIntoAWhiteCentreWithADarkRing) {
    fake.extents['.'] = qgdi::SIZE{1, 1};
    fake.patterns['.'] = qgdi::FakeGdiBackend::pattern(1, 1, "#");
    struct Case {
        int flags;
        std::vector<std::uint32_t> top;  // the cell's top-left 4 x 4
        int size;
    };
    // Outline draws the dark ring at the eight neighbours of (1,1) with the body at (1,1); thicken
    // puts the body on those eight neighbours instead; shift only moves the body by one in x and
    // y.
    const Case cases[] = {
        {0, {WHITE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {0x40, {RING, RING, RING, 0, RING, WHITE, RING, 0, RING, RING, RING, 0, 0, 0, 0, 0}, 3},
        {0x80, {WHITE, WHITE, WHITE, 0, WHITE, 0, WHITE, 0, WHITE, WHITE, WHITE, 0, 0, 0, 0, 0}, 3},
        {0x200, {0, 0, 0, 0, 0, WHITE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        qel::WinFont* font = makeWin(c.flags);
        ASSERT_NE(font, nullptr);
        const qel::WinGlyph* g = font->getGlyph('.');
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, c.size);
        EXPECT_EQ(g->height, c.size);
        const auto cell = cellOf(font, *g);
        std::vector<std::uint32_t> top;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) top.push_back(cell[y * font->getCellWidth() + x]);
        EXPECT_EQ(top, c.top) << c.flags;
        // Nothing else in the cell.
        std::size_t lit = 0;
        for (std::uint32_t p : cell) lit += p != 0;
        std::size_t want = 0;
        for (std::uint32_t p : c.top) want += p != 0;
        EXPECT_EQ(lit, want) << c.flags;
        drop(font);
    }
}

// The cell here is exactly the bitmap's size, so the pixel at (3,2) tests the clipping: its
// shifted copy at (4,3) is dropped, and only the ring or thickened copies at offset zero land
// inside.
TEST_F(WinFontTest, EffectsAsPureFunctionsNeverWritePastTheCell) {
    // A 4 x 3 bitmap (24-bit rows, coverage in the blue byte) drawn into a
    // 4 x 3 cell: the effects' +1 and +2 writes at the right and bottom edges
    // are left out.
    const int w = 4, h = 3, stride = w * 3;
    std::vector<unsigned char> bits(stride * h, 0);
    auto set = [&](int x, int y, unsigned char d) { bits[y * stride + x * 3] = d; };
    set(3, 2, 200);
    set(0, 0, 100);
    const std::uint32_t W200 = 0xC8FFFFFFu, W100 = 0x64FFFFFFu;
    struct Case {
        int effect;
        std::vector<std::uint32_t> cell;
    };
    // Outline row 2 ends in RING, not W200: the ring of the (3,2) pixel covers (3,2) itself while
    // its body falls outside; thicken keeps W200 there because one of its copies has offset zero.
    const Case cases[] = {
        {0, {W100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, W200}},
        {qel::WinGlyphEffects::OUTLINE, {RING, RING, RING, 0, RING, W100, RING, 0, RING, RING, RING, RING}},
        {qel::WinGlyphEffects::THICKEN, {W100, W100, W100, 0, W100, 0, W100, 0, W100, W100, W100, W200}},
        {qel::WinGlyphEffects::SHIFT, {0, 0, 0, 0, 0, W100, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A sentinel fill shows that paint writes every pixel of the cell, clearing those the
        // glyph does not reach.
        std::vector<std::uint32_t> cell(w * h, 0xDEADBEEF);
        qel::WinGlyphEffects::paint(bits.data(), stride, w, h, cell.data(), w, h, c.effect);
        EXPECT_EQ(cell, c.cell) << c.effect;
    }
    // The precedence of the effect flags.
    EXPECT_EQ(qel::WinGlyphEffects::effectOf(0x40 | 0x80 | 0x200), 0x40);
    EXPECT_EQ(qel::WinGlyphEffects::effectOf(0x80 | 0x200 | 0x1), 0x80);
    EXPECT_EQ(qel::WinGlyphEffects::effectOf(0x200 | 0x4), 0x200);
    EXPECT_EQ(qel::WinGlyphEffects::effectOf(0x7), 0);
}

// Glyph 0x100 + i takes the default 8 x 16 extent, so uR is uL plus 8 texels and vB is vT plus 16.
TEST_F(WinFontTest, CellsFillRowsThenRowsThenPages) {
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    // 14 cells of 16 per row, rows 18 apart, 14 rows to a page.
    for (int i = 0; i < 14 * 14 + 1; ++i) {
        const qel::WinGlyph* g = font->getGlyph(0x100 + i);
        ASSERT_NE(g, nullptr) << i;
        const int onPage = i % (14 * 14);
        EXPECT_FLOAT_EQ(g->uL, (onPage % 14) * 18 / 256.0f) << i;
        EXPECT_FLOAT_EQ(g->vT, (onPage / 14) * 18 / 256.0f) << i;
        EXPECT_FLOAT_EQ(g->uR, ((onPage % 14) * 18 + 8) / 256.0f) << i;
        EXPECT_FLOAT_EQ(g->vB, ((onPage / 14) * 18 + 16) / 256.0f) << i;
        EXPECT_EQ(g->texture, font->getPages()[i / (14 * 14)]) << i;
    }
    EXPECT_EQ(font->getPages().size(), 2u);
    const auto made = refrender::select(rr->calls(), {"createTexture"});
    ASSERT_EQ(made.size(), 2u);
    // Only the first page's creation arguments are checked, up to the '=' that starts the returned
    // label.
    EXPECT_EQ(made[0].substr(0, made[0].find('=')), "createTexture(256,256,12,1,1,0,0,0)");
    // A repeated request returns the same pointer, so the glyph is cached, not drawn again.
    EXPECT_EQ(font->getGlyph(0x100), font->getGlyph(0x100)) << "a glyph is made once";

    // Cells that exactly reach the right edge still fit: 84 + 2 + 84 + 2 + 84 = 256.
    fake.metrics.tmMaxCharWidth = 84;
    qel::WinFont* wide = makeWin();
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->getCellWidth(), 84u);
    ASSERT_NE(wide->getGlyph('a'), nullptr);
    ASSERT_NE(wide->getGlyph('b'), nullptr);
    const qel::WinGlyph* third = wide->getGlyph('c');
    ASSERT_NE(third, nullptr);
    EXPECT_FLOAT_EQ(third->uL, 172 / 256.0f);
    EXPECT_FLOAT_EQ(third->vT, 0);
    EXPECT_FLOAT_EQ(wide->getGlyph('d')->uL, 0);
    EXPECT_FLOAT_EQ(wide->getGlyph('d')->vT, 18 / 256.0f);
}

// An extent larger than the cell is cut to the cell's 16 x 16, both in the glyph's size and in its
// texture corners.
TEST_F(WinFontTest, ExtentsAreClippedToTheCellAndZeroWidthIsRetried) {
    fake.extents['W'] = qgdi::SIZE{40, 30};
    fake.extents['z'] = qgdi::SIZE{0, 16};
    fake.extents[0xFF80] = qgdi::SIZE{5, 12};
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    const qel::WinGlyph* w = font->getGlyph('W');
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->width, 16);
    EXPECT_EQ(w->height, 16);
    EXPECT_FLOAT_EQ(w->uR, 16 / 256.0f);
    EXPECT_FLOAT_EQ(w->vB, 16 / 256.0f);

    const int before = fake.textOuts;
    // A zero-width character yields no glyph and is not cached, so each request draws it again.
    EXPECT_EQ(font->getGlyph('z'), nullptr);
    EXPECT_EQ(font->getGlyph('z'), nullptr);
    EXPECT_EQ(fake.textOuts, before + 2) << "a character of no width is tried again";

    // Narrow text: bytes sign-extended; GDI draws the code's low 16 bits.
    qel::AABB box;
    // The extent adds advances: 16 for 'W', 5 for the glyph drawn at 0xFF80, and nothing for 'z',
    // giving 21; the height is the tallest, 16.
    font->getTextExtent("W\x80z", box);
    EXPECT_FLOAT_EQ(box.getMaximum().x, 21);
    EXPECT_FLOAT_EQ(box.getMaximum().y, 16);
    const qel::WinGlyph* high = font->getGlyph(0xFFFFFF80u);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->width, 5);
    // An empty string leaves the box at zero.
    const std::uint16_t empty[] = {0};
    font->getTextExtentW(empty, box);
    EXPECT_FLOAT_EQ(box.getMaximum().x, 0);
}

// Each 200 x 200 cell fills its own page, so 'A' and 'B' sit on different textures and the binding
// order can be seen in the call log.
TEST_F(WinFontTest, ImmediateTextBindsAPageOnlyWhenItChanges) {
    // Cells of 200 x 200: one to a page.
    fake.metrics.tmMaxCharWidth = 200;
    fake.metrics.tmHeight = 200;
    fake.extents['A'] = qgdi::SIZE{10, 12};
    fake.extents['B'] = qgdi::SIZE{6, 12};
    fake.extents['z'] = qgdi::SIZE{0, 12};
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getGlyph('A'), nullptr);
    ASSERT_NE(font->getGlyph('B'), nullptr);
    ASSERT_EQ(font->getPages().size(), 2u);
    const std::string a = "setTexture(0," + rr->label(font->getGlyph('A')->texture) + ")";
    const std::string b = "setTexture(0," + rr->label(font->getGlyph('B')->texture) + ")";
    rs->setColor(qel::Color4::Green);
    rr->clearCalls();
    // The draw sets its own state and colour and restores the previous colour, Green, at the end;
    // 'A' is rebound after 'B' because only a change of page binds.
    font->drawText(5, 7, 0.25f, qel::Color4::Red, "AABzA");
    EXPECT_EQ(refrender::withoutGetters(rr->calls()),
              (std::vector<std::string>{"setVertexFormat(5)", "setRenderPath(2)", "setColor((1,0,0,1))", a,
                                        "drawUserPrimitives(3,24,4,data)", "drawUserPrimitives(3,24,4,data)", b,
                                        "drawUserPrimitives(3,24,4,data)", a, "drawUserPrimitives(3,24,4,data)",
                                        "setRenderPath(0)", "setVertexFormat(0)", "setTexture(0,null)",
                                        "setColor((0,1,0,1))"}));
    // "z" has no width: skipped, the pen stays.
    const auto v = drawnVertices("drawUserPrimitives");
    ASSERT_EQ(v.size(), 16u);
    EXPECT_FLOAT_EQ(v[0].x, 5);
    EXPECT_FLOAT_EQ(v[0].y, 7);
    EXPECT_FLOAT_EQ(v[0].z, 0.25f);
    EXPECT_FLOAT_EQ(v[3].x, 15);
    EXPECT_FLOAT_EQ(v[3].y, 19);
    EXPECT_FLOAT_EQ(v[4].x, 15);
    EXPECT_FLOAT_EQ(v[8].x, 25);
    EXPECT_FLOAT_EQ(v[11].x, 31);
    EXPECT_FLOAT_EQ(v[12].x, 31);

    // Scaled: quads scaled, advance not, at most maxChars characters.
    rr->clearCalls();
    const std::uint16_t text[] = {'A', 'B', 'A', 0};
    // The vertices show two characters at scale three: 'A' spans 30 x 36, while 'B' starts at the
    // unscaled advance of 10 and ends at 10 + 6 x 3 = 28.
    font->drawTextScaledW(0, 0, 0, qel::Color4::White, text, 2, 3);
    const auto s = drawnVertices("drawUserPrimitives");
    ASSERT_EQ(s.size(), 8u);
    EXPECT_FLOAT_EQ(s[3].x, 30);
    EXPECT_FLOAT_EQ(s[3].y, 36);
    EXPECT_FLOAT_EQ(s[4].x, 10);
    EXPECT_FLOAT_EQ(s[7].x, 28);

    // Queued: one draw per texture at flush, nothing before.
    rr->clearCalls();
    // Queued quads are grouped by page, so both 'A's come before 'B' in the flushed vertices.
    font->queueTextW(1, 2, 0, qel::Color4::White, text);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    font->flush();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 2u);
    const auto q = drawnVertices("drawIndexedRange");
    ASSERT_EQ(q.size(), 12u);
    EXPECT_FLOAT_EQ(q[0].x, 1);
    // 1 + 10 for 'A' + 6 for 'B' = 17.
    EXPECT_FLOAT_EQ(q[4].x, 17);  // the second "A", drawn with the first
    EXPECT_FLOAT_EQ(q[8].x, 11);  // "B"

    // Text at the origin draws nothing.
    rr->clearCalls();
    // Only state getters may appear; neither call issues any render call.
    font->drawTextAtOrigin("A");
    font->drawTextAtOriginW(text);
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), std::vector<std::string>());
}

// Outline cells of 20 x 18 take 22 x 20 slots: floor(256 / 22) = 11 per row and floor(256 / 20) =
// 12 rows, so 300 glyphs need three pages.
TEST_F(WinFontTest, ReleaseGivesBackGdiObjectsPagesAndTheManagerEntry) {
    const std::size_t before = manager->getFontCount();
    const unsigned textures = rr->live(refrender::Kind::Texture);
    qel::WinFont* font = makeWin(0x40);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(manager->getFontCount(), before + 1);
    for (int i = 0; i < 300; ++i) font->getGlyph(0x4E00 + i);
    // 11 cells of 20 x 18 per row, 12 rows: 132 to a page.
    EXPECT_EQ(font->getPages().size(), 3u);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures + 3);
    drop(font);
    EXPECT_EQ(manager->getFontCount(), before);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
    EXPECT_EQ(qgdi::liveObjectCount(), live);
}

// A page that cannot be created yields no glyph and leaves no page behind, so a later request
// tries again.
TEST_F(WinFontTest, NoPageMeansNoGlyphUntilOneCanBeMade) {
    // Cells of 200 x 200: one to a page.
    fake.metrics.tmMaxCharWidth = 200;
    fake.metrics.tmHeight = 200;
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    // Only the first texture creation fails, so the glyph request returns null.
    rr->failNth("createTexture", 1);
    EXPECT_EQ(font->getGlyph('A'), nullptr);
    rr->clearCalls();
    // The draw's own request for 'A' makes the page this time, and the quad is drawn.
    font->drawText(0, 0, 0, qel::Color4::White, "A");
    EXPECT_EQ(refrender::count(rr->calls(), "drawUserPrimitives"), 1u);
    // The second page fails twice; the glyph goes to a new page in the end.
    rr->failNth("createTexture", 1, 2);
    EXPECT_EQ(font->getGlyph('B'), nullptr);
    EXPECT_EQ(font->getGlyph('B'), nullptr);
    const qel::WinGlyph* b = font->getGlyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(font->getPages().size(), 2u);
    EXPECT_EQ(b->texture, font->getPages()[1]);
    EXPECT_FLOAT_EQ(b->uL, 0);
    EXPECT_FLOAT_EQ(b->vT, 0);
}

// FreeType on the DejaVu fonts: the real stand-in behind the same font.
class WinFontFreetypeTest : public WinFontTest {
protected:
    // Removing the scripted backend after the base setup routes qgdi to its default backend,
    // FreeType on the DejaVu fonts, so only structural properties are checked.
    void SetUp() override {
        WinFontTest::SetUp();
        qgdi::setBackend(nullptr);
    }
};

// Real glyphs: the width is still a multiple of four, and each lit pixel must lie inside the
// glyph's reported width and height.
TEST_F(WinFontFreetypeTest, DejaVuGlyphsLandInTheirCells) {
    qel::WinFont* font = makeWin();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getCellWidth() % 4, 0u);
    EXPECT_GE(font->getCellHeight(), 17u);
    const qel::WinGlyph* g = font->getGlyph('A');
    ASSERT_NE(g, nullptr);
    EXPECT_GE(g->width, 8);
    EXPECT_LE(g->width, 13);
    std::size_t lit = 0, outside = 0;
    const auto cell = cellOf(font, *g);
    for (unsigned y = 0; y < font->getCellHeight(); ++y)
        for (unsigned x = 0; x < font->getCellWidth(); ++x) {
            const std::uint32_t p = cell[y * font->getCellWidth() + x];
            if (!p) continue;
            ++lit;
            // Colour is always white; the glyph's shape is carried in the top byte alone.
            EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
            outside += x >= static_cast<unsigned>(g->width) || y >= static_cast<unsigned>(g->height);
        }
    EXPECT_GT(lit, 20u);
    EXPECT_EQ(outside, 0u);
    // A space is drawn as nothing but still has a width.
    const qel::WinGlyph* space = font->getGlyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_GT(space->width, 0);

    // Each style and effect, including their combination, must make these glyphs and draw without
    // failing.
    for (int flags : {0x1, 0x2, 0x4, 0x40, 0x80, 0x200, 0x1 | 0x2 | 0x4 | 0x40}) {
        qel::WinFont* f = makeWin(flags, 16, "Times New Roman");
        ASSERT_NE(f, nullptr) << flags;
        for (const char* t = "AgW_\x80"; *t; ++t) EXPECT_NE(f->getGlyph(static_cast<unsigned char>(*t)), nullptr);
        f->drawText(0, 0, 0, qel::Color4::White, "Wiggly_");
        drop(f);
    }
}

// A 300-pixel font cannot fit a page and fails, while 100 fits and keeps its three GDI objects.
TEST_F(WinFontFreetypeTest, ACellLargerThanAPageFailsCreate) {
    EXPECT_EQ(makeWin(0, 300), nullptr);
    EXPECT_NE(makeWin(0, 100), nullptr);
    EXPECT_EQ(qgdi::liveObjectCount(), live + 3);
}

}  // namespace

// The pixel effects of FreeType glyphs as pure functions on tiny bitmaps.
#include "text2d/GlyphEffects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qel::GlyphCoverage;
using qel::GlyphEffects;
using qel::GlyphSpan;

const std::uint32_t BLACK = 0xFF000000u;
std::uint32_t white(unsigned c) { return GlyphEffects::white(c); }

struct Bitmap {
    int width, rows;
    std::vector<unsigned char> bytes;
    GlyphCoverage view() const {
        GlyphCoverage g;
        g.buffer = bytes.data();
        g.width = width;
        g.rows = rows;
        g.pitch = width;
        return g;
    }
};

Bitmap dot(int w, int h, int x, int y, unsigned char c) {
    Bitmap b{w, h, std::vector<unsigned char>(w * h, 0)};
    b.bytes[y * w + x] = c;
    return b;
}

TEST(GlyphEffects, PlainShadowOutlineAndThickenOnADot) {
    const Bitmap b = dot(3, 3, 1, 1, 200);
    {
        std::vector<std::uint32_t> cell(9, 0);
        GlyphEffects::paintPlain(b.view(), cell.data(), 3, 3);
        EXPECT_EQ(cell, (std::vector<std::uint32_t>{0, 0, 0, 0, white(200), 0, 0, 0, 0}));
    }
    {
        std::vector<std::uint32_t> cell(25, 0);  // 3 x 3 glyph, cell 5 x 5
        GlyphEffects::paintShadow(b.view(), cell.data(), 5, 5, 1);
        EXPECT_EQ(cell[1 * 5 + 1], white(200));
        EXPECT_EQ(cell[2 * 5 + 2], BLACK);
        GlyphEffects::paintShadow(b.view(), cell.data(), 5, 5, 2);
        EXPECT_EQ(cell[3 * 5 + 3], BLACK);
    }
    {
        std::vector<std::uint32_t> cell(25, 0);
        GlyphEffects::paintOutline(b.view(), cell.data(), 5, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool ring = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                const std::uint32_t want = (x == 2 && y == 2) ? white(200) : ring ? BLACK : 0;
                EXPECT_EQ(cell[y * 5 + x], want) << x << "," << y;
            }
    }
    {
        std::vector<std::uint32_t> cell(25, 0);
        GlyphEffects::paintThicken(b.view(), cell.data(), 5, 5);
        EXPECT_EQ(cell[1 * 5 + 1], white(200));
        EXPECT_EQ(cell[2 * 5 + 2], white(200));
        EXPECT_EQ(cell[0], 0u);
    }
}

TEST(GlyphEffects, ShadowNeverDarkensCoveredPixels) {
    // Two covered pixels on a diagonal: the second keeps its own coverage.
    Bitmap b{2, 2, {100, 0, 0, 50}};
    std::vector<std::uint32_t> cell(16, 0);
    GlyphEffects::paintShadow(b.view(), cell.data(), 4, 4, 1);
    EXPECT_EQ(cell[0], white(100));
    EXPECT_EQ(cell[1 * 4 + 1], white(50));
    EXPECT_EQ(cell[2 * 4 + 2], BLACK);
}

TEST(GlyphEffects, OutlineKeepsCoveredNeighboursWhite) {
    Bitmap b{2, 1, {255, 128}};
    std::vector<std::uint32_t> cell(12, 0);  // 4 x 3
    GlyphEffects::paintOutline(b.view(), cell.data(), 4, 3);
    EXPECT_EQ(cell[1 * 4 + 1], white(255));
    EXPECT_EQ(cell[1 * 4 + 2], white(128));
    EXPECT_EQ(cell[0], BLACK);
    EXPECT_EQ(cell[1 * 4 + 3], BLACK);
}

TEST(GlyphEffects, ThickenSumsTheNeighbourhoodUpTo255) {
    Bitmap b{3, 3, std::vector<unsigned char>(9, 255)};
    std::vector<std::uint32_t> cell(25, 0);
    GlyphEffects::paintThicken(b.view(), cell.data(), 5, 5);
    EXPECT_EQ(cell[2 * 5 + 2], white(255));
    Bitmap faint{3, 3, std::vector<unsigned char>(9, 20)};
    std::fill(cell.begin(), cell.end(), 0u);
    GlyphEffects::paintThicken(faint.view(), cell.data(), 5, 5);
    EXPECT_EQ(cell[2 * 5 + 2], white(180));  // nine neighbours of 20
    EXPECT_EQ(cell[0], white(20));
}

TEST(GlyphEffects, MonoBitmapsReadAsFullCoverage) {
    const unsigned char rows[2] = {0x80, 0x40};  // (0, 0) and (1, 1)
    GlyphCoverage g;
    g.buffer = rows;
    g.width = 2;
    g.rows = 2;
    g.pitch = 1;
    g.mono = true;
    std::vector<std::uint32_t> cell(4, 0);
    GlyphEffects::paintPlain(g, cell.data(), 2, 2);
    EXPECT_EQ(cell, (std::vector<std::uint32_t>{white(255), 0, 0, white(255)}));
}

// A bitmap (11 x 13) larger than the glyph's metrics (10 x 12) writes only
// inside its cell, whatever the effect: the cell is an exactly sized heap
// block (a stray write is caught by the address sanitizer), and its pixels
// are the matching window of the same effect painted into a roomy cell, so
// nothing wrapped into the next row either.
TEST(GlyphEffects, OversizedBitmapsStayInsideTheCell) {
    Bitmap b{11, 13, std::vector<unsigned char>(11 * 13, 0)};
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 11; ++x) b.bytes[y * 11 + x] = static_cast<unsigned char>(1 + (x * 7 + y * 13) % 250);
    using Paint = void (*)(const GlyphCoverage&, std::uint32_t*, int, int);
    struct Case {
        const char* name;
        int w, h;
        Paint paint;
    };
    const Case cases[] = {
        {"plain", 10, 12, GlyphEffects::paintPlain},
        {"shadow", 12, 14,
         [](const GlyphCoverage& g, std::uint32_t* c, int w, int h) { GlyphEffects::paintShadow(g, c, w, h, 1); }},
        {"shadow2", 12, 14,
         [](const GlyphCoverage& g, std::uint32_t* c, int w, int h) { GlyphEffects::paintShadow(g, c, w, h, 2); }},
        {"outline", 12, 14, GlyphEffects::paintOutline},
        {"thicken", 12, 14, GlyphEffects::paintThicken},
        {"tiny", 3, 2, GlyphEffects::paintOutline},
    };
    for (const Case& c : cases) {
        std::unique_ptr<std::uint32_t[]> cell(new std::uint32_t[c.w * c.h]());
        c.paint(b.view(), cell.get(), c.w, c.h);
        const int W = 20, H = 20;
        std::vector<std::uint32_t> roomy(W * H, 0);
        c.paint(b.view(), roomy.data(), W, H);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(cell[y * c.w + x], roomy[y * W + x]) << c.name << " at " << x << "," << y;
    }
}

TEST(GlyphEffects, StrokeColoursKeepTheirByteOrders) {
    // The outline colour's bytes are reversed, the fill colour's kept.
    EXPECT_EQ(GlyphEffects::outlinePixel(0x000000FFu, 255), 0xFFFF0000u);
    EXPECT_EQ(GlyphEffects::outlinePixel(0x00123456u, 16), 0x10563412u);
    EXPECT_EQ(GlyphEffects::fillPixel(0x000000FFu, 255), 0xFF0000FFu);
    EXPECT_EQ(GlyphEffects::fillPixel(0xAA123456u, 16), 0x10123456u);
    EXPECT_EQ(GlyphEffects::blendFill(0xFFFF0000u, 0xFFFFFFFFu, 51), 0xFFFF3333u);
    // Toward a darker byte, truncated toward the pixel; alpha adds up.
    EXPECT_EQ(GlyphEffects::blendFill(0x10FF8000u, 0x00000000u, 128), 0x907F4000u);
}

TEST(GlyphEffects, SpansLandFlippedAndClippedRowByRow) {
    // Box x 0..4, y 0..3 (3 rows up); one fill span per row, one stroke span
    // running far past the right edge and one below the box.
    GlyphEffects::StrokeCell s{0, 0, 4, 3, 4, 3, 0x000000FFu, 0x0000FF00u, 1};
    const std::vector<GlyphSpan> fill = {{0, 0, 2, 255}, {1, 2, 1, 255}};
    const std::vector<GlyphSpan> stroke = {{0, 2, 40, 255}, {0, -5, 3, 255}};
    std::vector<std::uint32_t> cell(12, 0);
    GlyphEffects::paintSpans(fill, stroke, s, cell.data());
    // The stroke span of row y 2 (the top row) fills that row only.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(cell[x], 0xFFFF0000u) << x;
    for (int i = 4; i < 12; ++i) EXPECT_EQ(cell[i], 0u) << i;

    // Fill only: the fill colour where the fill spans are.
    s.style = 2;
    std::fill(cell.begin(), cell.end(), 0u);
    GlyphEffects::paintSpans(fill, {}, s, cell.data());
    EXPECT_EQ(cell[0 * 4 + 1], 0xFF00FF00u);  // y 2 -> top row
    EXPECT_EQ(cell[2 * 4 + 0], 0xFF00FF00u);  // y 0 -> bottom row
    EXPECT_EQ(cell[2 * 4 + 1], 0xFF00FF00u);
    EXPECT_EQ(cell[1 * 4 + 0], 0u);

    // Outline and fill: the fill blends over the outline.
    s.style = 0;
    std::fill(cell.begin(), cell.end(), 0u);
    GlyphEffects::paintSpans({{1, 2, 1, 51}}, {{0, 2, 3, 255}}, s, cell.data());
    EXPECT_EQ(cell[0], 0xFFFF0000u);
    EXPECT_EQ(cell[1], GlyphEffects::blendFill(0xFFFF0000u, 0x0000FF00u, 51));

    // No fill spans: the cell stays transparent.
    std::fill(cell.begin(), cell.end(), 0u);
    GlyphEffects::paintSpans({}, stroke, s, cell.data());
    EXPECT_EQ(cell, std::vector<std::uint32_t>(12, 0u));
}

}  // namespace

// The GDI stand-in: contexts, bitmap sections, clipping of text output, and
// FreeType on the DejaVu fonts as the backend.
#include <gtest/gtest.h>
#include <qgdi/FakeGdiBackend.h>
#include <qgdi/Gdi.h>

#include <cstring>
#include <vector>

namespace {

using namespace qgdi;

// A memory context with a font and a top-down (or bottom-up) 24-bit section.
class GdiTest : public ::testing::Test {
protected:
    // close() runs before the count check so that the font, context and section of the test are
    // already deleted when the count is compared. Clearing the backend afterwards means a backend
    // one test installs is not seen by the next test.
    void TearDown() override {
        close();
        setBackend(nullptr);
        EXPECT_EQ(liveObjectCount(), m_live) << "the stand-in leaked objects";
    }
    // The count is taken per test so that objects made by earlier tests or kept by the library are
    // not blamed on this one.
    void SetUp() override { m_live = liveObjectCount(); }

    // Builds white-on-black drawing, so the coverage of a pixel can be read from any one of its
    // bytes. If font creation fails it returns before making a context. Any later failure only
    // makes the return value false; the handles stay set so that close() can free them.
    bool open(const char* face, int size, int weight = FW_NORMAL, bool italic = false, bool underline = false,
              int w = 64, int h = 32, bool topDown = true) {
        font = CreateFontA(size, 0, 0, 0, weight, italic, underline, 0, DEFAULT_CHARSET, OUT_DEVICE_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
        if (!font) return false;
        dc = CreateCompatibleDC(nullptr);
        oldFont = SelectObject(dc, font);
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        // 40 is the size of a BITMAPINFOHEADER, the only header this code fills.
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = w;
        // A negative biHeight makes the section top-down, so memory row 0 is the top row of the
        // picture. A positive one stores the bottom row first.
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* p = nullptr;
        dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<unsigned char*>(p);
        width = w;
        height = h;
        // The previous objects are kept because close() must select them back before the new ones
        // can be deleted.
        oldBitmap = SelectObject(dc, dib);
        SetTextColor(dc, 0xFFFFFF);
        SetBkColor(dc, 0);
        // The selects return the previously selected objects, so a null one here means a select
        // was refused.
        return dib && bits && oldBitmap && oldFont;
    }
    // It can run after a partial open() or a second time. Each handle is checked, and all three
    // are nulled, so the close() in TearDown does nothing after an explicit close.
    void close() {
        if (dc) {
            // Restoring the original objects first matters: HandlesAreCheckedAndObjectsInUseStay
            // shows that DeleteObject refuses a font or bitmap still selected into a context.
            SelectObject(dc, oldBitmap);
            SelectObject(dc, oldFont);
            EXPECT_TRUE(DeleteDC(dc));
        }
        if (dib) {
            EXPECT_TRUE(DeleteObject(dib));
        }
        if (font) {
            EXPECT_TRUE(DeleteObject(font));
        }
        dc = nullptr;
        dib = nullptr;
        font = nullptr;
    }
    // DIB rows are padded to a multiple of 4 bytes. A width of 64 gives 192 bytes; a width of 9
    // gives 27 bytes of pixels and a stride of 28.
    std::size_t stride() const { return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4; }
    void clear() { std::memset(bits, 0, stride() * height); }
    // Byte 0 of a 24-bit pixel is blue. The y here is the memory row, which matches the picture
    // row only in a top-down section.
    unsigned blue(int x, int y) const { return bits[y * stride() + x * 3]; }
    // Rows holding any coverage, and the columns of a row.
    std::vector<int> coveredRows() const {
        std::vector<int> rows;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (blue(x, y)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    // The copy includes row padding and outlives close(), so pictures made with different fonts
    // can be compared afterwards.
    std::vector<unsigned char> pixels() const { return std::vector<unsigned char>(bits, bits + stride() * height); }
    SIZE extent(const char16_t* text) {
        // The size starts at -1 so that a call which fails without writing it stands out.
        SIZE s{-1, -1};
        // The length comes from char_traits, so an empty literal is passed with a count of 0
        // rather than being refused.
        const std::vector<WCHAR> units(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_TRUE(GetTextExtentPoint32W(dc, units.data(), static_cast<int>(units.size()), &s));
        return s;
    }
    void out(int x, int y, const char16_t* text) {
        const std::vector<WCHAR> units(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_TRUE(TextOutW(dc, x, y, units.data(), static_cast<int>(units.size())));
    }

    HFONT font = nullptr;
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ oldFont = nullptr, oldBitmap = nullptr;
    unsigned char* bits = nullptr;
    int width = 0, height = 0;
    int m_live = 0;
};

TEST_F(GdiTest, MetricsAndExtentsFollowTheAskedSizeAndFace) {
    ASSERT_TRUE(open("Arial", -16));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // With a negative height the character height is the 16 that was asked for, and internal
    // leading is whatever the cell adds. A cell of 19 gives a leading of 3.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16);
    EXPECT_GE(tm.tmHeight, 17);
    EXPECT_LE(tm.tmHeight, 21);
    EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    const SIZE i = extent(u"i"), ii = extent(u"ii"), w = extent(u"W");
    EXPECT_GT(i.cx, 0);
    // Extents add up the advance of each character, so two "i"s are exactly twice one.
    EXPECT_EQ(ii.cx, 2 * i.cx);
    EXPECT_GT(w.cx, i.cx);
    // The height of an extent is the whole cell, not the ink of the characters measured.
    EXPECT_EQ(i.cy, tm.tmHeight);
    EXPECT_EQ(extent(u"").cx, 0);
    close();

    // A fixed-pitch face: every character as wide as the widest.
    ASSERT_TRUE(open("Courier New", -16));
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmAveCharWidth, tm.tmMaxCharWidth);
    EXPECT_EQ(extent(u"i").cx, extent(u"W").cx);
    // The family sits in the high four bits of tmPitchAndFamily, and the low bits hold pitch
    // flags. The mask drops the low bits before comparing.
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, static_cast<int>(FF_MODERN));
    close();

    // A positive height is the whole cell.
    ASSERT_TRUE(open("Arial", 20));
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 20, 1);
}

TEST_F(GdiTest, TextIsWhiteCoverageOnBlackInATopDownSection) {
    ASSERT_TRUE(open("Arial", -16));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    out(0, 0, u"l");
    const std::vector<int> rows = coveredRows();
    ASSERT_FALSE(rows.empty());
    // An "l" stands on the reference line and reaches near the ascent.
    EXPECT_EQ(rows.back(), tm.tmAscent - 1);
    // The "l" must span at least 11 rows above its foot.
    EXPECT_LE(rows.front(), tm.tmAscent - 11);
    // White: the three bytes agree.
    bool full = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &bits[y * stride() + x * 3];
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[0], p[2]);
            // At least one pixel must reach 200, so the glyph has solid interior and not only
            // faint antialiased edges.
            full |= p[0] >= 200;
        }
    EXPECT_TRUE(full);
    close();

    // Bottom-up: the same picture, rows stored the other way round.
    ASSERT_TRUE(open("Arial", -16, FW_NORMAL, false, false, 64, 32, false));
    out(0, 0, u"l");
    int found = -1;
    // The first memory row with ink is the lowest picture row with ink. With tmAscent 15 and
    // height 32, the foot is at picture row 14 and memory row 17.
    for (int y = 0; y < height && found < 0; ++y)
        for (int x = 0; x < width; ++x)
            if (bits[y * stride() + x * 3]) {
                found = y;
                break;
            }
    // The rows found in the top-down section are reused here, so the two layouts must place the
    // glyph identically.
    EXPECT_EQ(found, height - 1 - rows.back());
}

TEST_F(GdiTest, BoldItalicAndUnderlineAreSynthesised) {
    // Each style gets its own font and section through open and close, drawn at x = 2 so that the
    // pixel at x = 1 can show nothing leaks left of the origin.
    auto picture = [&](int weight, bool italic, bool underline, SIZE* size) {
        EXPECT_TRUE(open("Arial", -16, weight, italic, underline));
        out(2, 0, u"Il");
        *size = extent(u"Il");
        auto p = pixels();
        close();
        return p;
    };
    SIZE plain, bold, italic, under;
    const auto a = picture(FW_NORMAL, false, false, &plain);
    const auto b = picture(FW_BOLD, false, false, &bold);
    const auto c = picture(FW_NORMAL, true, false, &italic);
    const auto d = picture(FW_NORMAL, false, true, &under);
    auto ink = [](const std::vector<unsigned char>& p) {
        long sum = 0;
        for (unsigned char v : p) sum += v;
        return sum;
    };
    EXPECT_GT(bold.cx, plain.cx);
    // Bold must both widen the advance and add at least a quarter more ink, summed over every
    // byte.
    EXPECT_GT(ink(b), ink(a) * 5 / 4);
    // Italic and underline must keep the advance of the plain face; italic has to change the
    // picture all the same.
    EXPECT_EQ(italic.cx, plain.cx);
    EXPECT_NE(c, a);
    EXPECT_EQ(under.cx, plain.cx);
    // The underline is a row covered from the text's left edge to its advance.
    const std::size_t s = stride();
    int underlineRow = -1;
    // Every row is tested, so underlineRow ends as the lowest row whose pixels from x = 2 up to
    // the advance are all at 255.
    for (int y = 0; y < height; ++y) {
        bool whole = true;
        for (int x = 2; x < 2 + under.cx; ++x) whole &= d[y * s + x * 3] == 255;
        if (whole) underlineRow = y;
    }
    // Greater than 0 rules out both "no such row" (-1) and a line at the very top.
    EXPECT_GT(underlineRow, 0);
    // The pixel just past the advance and the one left of the origin are black, so the line spans
    // the advance exactly.
    EXPECT_EQ(d[underlineRow * s + (2 + under.cx) * 3], 0);
    EXPECT_EQ(d[underlineRow * s + 1 * 3], 0);
}

TEST_F(GdiTest, EveryWriteStaysInsideTheSection) {
    // An exactly sized section: anything written past it is caught by the
    // address sanitiser, and the border pixels show where clipping cut.
    for (int weight : {FW_NORMAL, FW_BOLD}) {
        // A 9 x 7 section has a stride of 28, so each row ends in one padding byte. A 40-pixel
        // bold italic underlined face overhangs it from every origin in the lists below, including
        // origins far outside on both sides.
        ASSERT_TRUE(open("Times New Roman", -40, weight, true, true, 9, 7));
        for (int x : {-30, -5, 0, 3, 8, 9, 2000000000, -2000000000})
            for (int y : {-30, -5, 0, 4, 6, 7, 2000000000})
                EXPECT_TRUE(TextOutW(dc, x, y, reinterpret_cast<const WCHAR*>(u"Wj_"), 3));
        close();
    }
    // Text starting right of and below the section draws nothing at all.
    ASSERT_TRUE(open("Arial", -16, FW_BOLD, true, true, 8, 8));
    out(8, 0, u"W");
    out(0, 8, u"W");
    // An empty list means no row of the 8 x 8 section received a single covered pixel.
    EXPECT_EQ(coveredRows(), std::vector<int>());
}

TEST_F(GdiTest, CharactersTheFontLacksAreItsMissingGlyphBox) {
    ASSERT_TRUE(open("Arial", -16));
    const SIZE missing = extent(u"\u950B");
    const SIZE other = extent(u"\u4E00");
    EXPECT_GT(missing.cx, 0);
    // Two code points the face lacks must both measure as the same missing-glyph box.
    EXPECT_EQ(missing.cx, other.cx);
    out(0, 0, u"\u950B");
    // The box must be drawn as ink, not left blank.
    EXPECT_FALSE(coveredRows().empty());
}

TEST_F(GdiTest, HandlesAreCheckedAndObjectsInUseStay) {
    ASSERT_TRUE(open("Arial", -16));
    // Selected objects cannot be deleted; a bitmap is in one context at a time.
    EXPECT_FALSE(DeleteObject(dib));
    EXPECT_FALSE(DeleteObject(font));
    HDC other = CreateCompatibleDC(nullptr);
    // dib is still selected into dc, so selecting it into a second context is refused with null.
    EXPECT_EQ(SelectObject(other, dib), nullptr);
    EXPECT_TRUE(DeleteDC(other));
    // Stale and foreign handles are refused.
    EXPECT_FALSE(DeleteDC(other));
    EXPECT_EQ(SelectObject(other, font), nullptr);
    int local = 0;
    // The address of a local was never issued as a handle, so the handle checks have to turn it
    // away.
    EXPECT_FALSE(DeleteObject(&local));
    EXPECT_FALSE(TextOutW(reinterpret_cast<HDC>(&local), 0, 0, reinterpret_cast<const WCHAR*>(u"A"), 1));
    // The screen context goes back through ReleaseDC only.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(DeleteDC(screen));
    // ReleaseDC returns 1 the first time and 0 once the screen context has already been given
    // back.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

TEST_F(GdiTest, BitmapSectionsAreCheckedBeforeAnythingIsAllocated) {
    struct Case {
        int width, height, bits, compression, planes;
        bool ok;
    };
    // Only 24 or 32 bits, compression 0, one plane, a positive width and a nonzero height are
    // accepted, and only below a size bound. 16384 x 16384 x 4 bytes (1 GiB) is refused, while
    // 16384 x 4096 x 4 (256 MiB) is accepted.
    const Case cases[] = {
        {4, -4, 24, 0, 1, true},        {4, 4, 32, 0, 1, true},       {4, -4, 8, 0, 1, false},
        {4, -4, 24, 1, 1, false},       {4, -4, 24, 0, 2, false},     {0, -4, 24, 0, 1, false},
        {4, 0, 24, 0, 1, false},        {-4, 4, 24, 0, 1, false},     {100000, -100000, 24, 0, 1, false},
        {16384, -16384, 32, 0, 1, false}, {16384, -4096, 32, 0, 1, true},
    };
    for (const Case& c : cases) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = c.width;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biPlanes = static_cast<WORD>(c.planes);
        info.bmiHeader.biBitCount = static_cast<WORD>(c.bits);
        info.bmiHeader.biCompression = static_cast<DWORD>(c.compression);
        // The out pointer starts non-null so that the test can see a refusal clear it to null.
        void* p = reinterpret_cast<void*>(1);
        HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        EXPECT_EQ(b != nullptr, c.ok) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(p != nullptr, c.ok);
        if (b) {
            EXPECT_TRUE(DeleteObject(b));
        }
    }
    // A null BITMAPINFO with a null out pointer must fail with null.
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST_F(GdiTest, TheFakeBackendAnswersWhatItWasGiven) {
    FakeGdiBackend fake;
    fake.metrics.tmHeight = 16;
    fake.metrics.tmMaxCharWidth = 14;
    fake.extents[0x950B] = SIZE{15, 16};
    // As the table of expected pixels shows, each '#' cell becomes 255 and each '.' becomes 0.
    // Drawn at (6, 1), the third column of the pattern would land at x = 8, outside the 8-wide
    // section, so only (6, 1) and (7, 2) are lit.
    fake.patterns['A'] = FakeGdiBackend::pattern(3, 2, "#.5" ".#.");
    setBackend(&fake);
    ASSERT_TRUE(open("Anything", -16, FW_BOLD, true, true, 8, 4));
    // Exactly one font request reaches the backend, carrying the arguments open() passed to
    // CreateFontA unchanged.
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].height, -16);
    EXPECT_EQ(fake.requests[0].weight, FW_BOLD);
    EXPECT_TRUE(fake.requests[0].italic);
    EXPECT_TRUE(fake.requests[0].underline);
    EXPECT_EQ(fake.requests[0].faceName, "Anything");
    EXPECT_EQ(fake.requests[0].pitchAndFamily, FF_SWISS);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    // Metrics are answered from what the fake was given, not from any font file.
    EXPECT_EQ(tm.tmMaxCharWidth, 14);
    const SIZE wide = extent(u"\u950B");
    // A character with an entry in extents gets exactly that size.
    EXPECT_EQ(wide.cx, 15);
    EXPECT_EQ(wide.cy, 16);
    EXPECT_EQ(extent(u"AB").cx, 16);
    // The first "A" covers x 6..8 and y 1..2. The second starts at 6 plus the advance, so all of
    // it falls past x = 7.
    out(6, 1, u"AA");  // the second "A" lies past the section
    const unsigned want[4][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0, 0, 255, 0},
                                 {0, 0, 0, 0, 0, 0, 0, 255},
                                 {0, 0, 0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(blue(x, y), want[y][x]) << x << "," << y;
    EXPECT_EQ(fake.textOuts, 2);
    // With failCreate set, CreateFontA must return null, which is the case open() checks right
    // after creating the font.
    fake.failCreate = true;
    EXPECT_EQ(CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "X"), nullptr);
}

}  // namespace

// Pixmap fonts: glyphs cut from one image by rectangles, the cell layout,
// and the older build's image that arrives through a file request.
#include "FontFixture.h"
#include "support/BmpWriter.h"
#include "text2d/PixmapFont.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/IPixmapFont.h>
#include <morvane/Rect.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>

namespace {

using fonttest::FontFixture;

// Each test gets two BMP files: glyphs.bmp at 256 x 256 and small.bmp at 128 x 64.
class PixmapFontTest : public FontFixture {
protected:
    void SetUp() override {
        FontFixture::SetUp();
        writeImage("glyphs.bmp", 256, 256);
        writeImage("small.bmp", 128, 64);
    }
    void TearDown() override {
        // Any request still running is waited for and completed before teardown, then I/O goes
        // back to asynchronous.
        stolvar::getIoRequestManager()->waitIdle(5000);
        stolvar::getIoRequestManager()->pump();
        stolvar::getIoRequestManager()->setSynchronous(false);
        FontFixture::TearDown();
    }

    // Three bytes per pixel, every byte 0x80.
    static testsupport::Bytes image(unsigned w, unsigned h) {
        // BMP: the render module knows its size from the bytes alone.
        testsupport::BmpFile bmp;
        bmp.width = static_cast<std::int32_t>(w);
        bmp.height = static_cast<std::int32_t>(h);
        bmp.rows.assign(h, testsupport::Bytes(static_cast<std::size_t>(w) * 3, 0x80));
        return bmp.bytes();
    }
    void writeImage(const std::string& name, unsigned w, unsigned h) {
        const testsupport::Bytes bytes = image(w, h);
        writeFile(name, std::string(bytes.begin(), bytes.end()));
    }

    qel::PixmapFont* makePixmap(const char* name = "glyphs.bmp") {
        // The static_cast relies on FONT_PIXMAP making a PixmapFont; fonts records each one made.
        qel::IFont* f = manager->createFont(rs, qel::FONT_PIXMAP, name, 0, 0, nullptr, 0);
        if (f) fonts.push_back(f);
        return static_cast<qel::PixmapFont*>(f);
    }
    // The image has arrived (the older build requests it).
    void arrive() {
#ifdef MORVANE_OLDER_BUILD
        // Waits for the image request and completes it on this thread; the current build has the
        // image already.
        stolvar::getIoRequestManager()->waitIdle(5000);
        stolvar::getIoRequestManager()->pump();
#endif
    }
    // Glyphs "A" (16 x 16 at 0, 0), "B" (8 x 20 at 16, 0) and U+00E9 (4 x 4 at 32, 32).
    static void addGlyphs(qel::IPixmapFont* font) {
        // Rect takes left, top, right, bottom, so "B" from 16 to 24 is 8 wide; 256 x 256 matches
        // glyphs.bmp.
        font->addGlyph('A', qel::Rect(0, 0, 16, 16), 256, 256);
        font->addGlyph('B', qel::Rect(16, 0, 24, 20), 256, 256);
        font->addGlyph(0xE9, qel::Rect(32, 32, 36, 36), 256, 256);
    }
};

TEST_F(PixmapFontTest, GlyphRectanglesBecomeTextureCoordinatesOfTheImage) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    ASSERT_NE(font->getTexture(), nullptr);
    // 65 is "A". A coordinate is the pixel edge over the texture side: 16/256 = 0.0625.
    font->addGlyph(65, qel::Rect(0, 0, 16, 16), 256, 256);
    const qel::PixmapGlyph* g = font->getGlyph(65);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->uL, 0);
    EXPECT_FLOAT_EQ(g->vT, 0);
    EXPECT_FLOAT_EQ(g->uR, 0.0625f);
    EXPECT_FLOAT_EQ(g->vB, 0.0625f);
    EXPECT_EQ(g->width, 16);
    EXPECT_EQ(g->height, 16);

    // The second rectangle of a code replaces the first; the texture's own
    // size wins over the size the caller passes.
    font->addGlyph(65, qel::Rect(64, 32, 96, 40), 1024, 1024);
    g = font->getGlyph(65);
    // Against the texture's 256: 64/256 = 0.25, 32/256 = 0.125, 96/256 = 0.375 and 40/256 =
    // 0.15625. Width 32 and height 8 come from the rectangle.
    EXPECT_FLOAT_EQ(g->uL, 0.25f);
    EXPECT_FLOAT_EQ(g->vT, 0.125f);
    EXPECT_FLOAT_EQ(g->uR, 0.375f);
    EXPECT_FLOAT_EQ(g->vB, 0.15625f);
    EXPECT_EQ(g->width, 32);
    EXPECT_EQ(g->height, 8);
    // A code never added has no glyph.
    EXPECT_EQ(font->getGlyph('Z'), nullptr);
}

TEST_F(PixmapFontTest, ImmediateTextBindsTheImageOnceAndLaysCellsOut) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    addGlyphs(font);
    // A blue colour is set first so that restoring it can be seen at the end.
    rs->setColor(qel::Color4::Blue);
    rr->clearCalls();
    const std::uint16_t text[] = {'A', 'x', 'B', 'A', 0};
    // One call sets format, path and red, binds the image once, draws one quad per known glyph,
    // then resets state and restores blue.
    font->drawTextW(10, 20, 0.5f, qel::Color4::Red, text);
    const std::string tex = rr->label(font->getTexture());
    EXPECT_EQ(refrender::withoutGetters(rr->calls()),
              (std::vector<std::string>{"setVertexFormat(5)", "setRenderPath(2)", "setColor((1,0,0,1))",
                                        "setTexture(0," + tex + ")", "drawUserPrimitives(3,24,4,data)",
                                        "drawUserPrimitives(3,24,4,data)", "drawUserPrimitives(3,24,4,data)",
                                        "setRenderPath(0)", "setVertexFormat(0)", "setTexture(0,null)",
                                        "setColor((0,0,1,1))"}));
    // Three quads of four vertices: "x" has no glyph and is skipped without moving the pen.
    const auto v = drawnVertices("drawUserPrimitives");
    ASSERT_EQ(v.size(), 12u);
    const std::uint32_t red = qel::Color4::Red.getAsARGB();
    // "A" at 10, "x" skipped, "B" at 26, "A" at 34.
    // x, y, u, v of "A" at 10 and "B" at 26.
    const float want[8][4] = {{10, 20, 0, 0},          {10, 36, 0, 0.0625f},          {26, 20, 0.0625f, 0},
                              {26, 36, 0.0625f, 0.0625f}, {26, 20, 0.0625f, 0},         {26, 40, 0.0625f, 0.078125f},
                              {34, 20, 0.09375f, 0},   {34, 40, 0.09375f, 0.078125f}};
    // Quads run top-left, bottom-left, top-right, bottom-right. "B" spans u 16/256 to 24/256 =
    // 0.09375 and v 0 to 20/256 = 0.078125, and is 20 tall, so y reaches 40.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.5f) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << i;
        EXPECT_EQ(v[i].color, red) << i;
    }
    // The second "A" starts at 26 + 8 = 34, ends at 50, and is 16 tall, so its bottom is y 36.
    EXPECT_FLOAT_EQ(v[8].x, 34);
    EXPECT_FLOAT_EQ(v[11].x, 50);
    EXPECT_FLOAT_EQ(v[11].y, 36);

    // Null and empty text: nothing at all.
    rr->clearCalls();
    const std::uint16_t empty[] = {0};
    // None of these calls, the two at-origin forms and the flush included, reaches the renderer.
    font->drawTextW(0, 0, 0, qel::Color4::Red, nullptr);
    font->drawTextW(0, 0, 0, qel::Color4::Red, empty);
    font->drawText(0, 0, 0, qel::Color4::Red, nullptr);
    font->drawTextScaledW(0, 0, 0, qel::Color4::Red, nullptr, 3, 2);
    font->queueTextW(0, 0, 0, qel::Color4::Red, nullptr);
    font->queueText(0, 0, 0, qel::Color4::Red, "");
    font->drawTextAtOrigin("A");
    font->drawTextAtOriginW(text);
    font->flush();
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), std::vector<std::string>());
}

TEST_F(PixmapFontTest, ScaledTextScalesTheQuadNotTheAdvanceAndStopsAtMaxChars) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    addGlyphs(font);
    const std::uint16_t text[] = {'A', 'x', 'B', 'A', 0};
    struct Case {
        unsigned maxChars;
        std::size_t quads;
    };
    // maxChars counts source characters, "x" included: 3 takes "A", "x", "B" for two quads, 2
    // takes one quad, 0 none, and 100 the whole text with three.
    for (const Case& c : {Case{3, 2}, Case{2, 1}, Case{0, 0}, Case{100, 3}}) {
        rr->clearCalls();
        font->drawTextScaledW(0, 0, 0, qel::Color4::White, text, c.maxChars, 2);
        const auto v = drawnVertices("drawUserPrimitives");
        ASSERT_EQ(v.size(), c.quads * 4) << c.maxChars;
        if (c.quads >= 2) {
            // Scale 2 grows each quad, so "A" is 32 x 32 and "B" spans x 16 to 32 and y 0 to 40.
            // The pen still moves by the unscaled 16.
            EXPECT_FLOAT_EQ(v[3].x, 32);  // A: 16 wide, twice as large
            EXPECT_FLOAT_EQ(v[3].y, 32);
            EXPECT_FLOAT_EQ(v[4].x, 16);  // B starts after A's unscaled width
            EXPECT_FLOAT_EQ(v[7].x, 32);
            EXPECT_FLOAT_EQ(v[7].y, 40);
        }
    }
    // The queued form does the same.
    rr->clearCalls();
    // Queued text goes out at flush through drawIndexedRange; the same limit of 3 gives two quads,
    // eight vertices.
    font->queueTextScaledW(0, 0, 0, qel::Color4::White, text, 3, 2);
    font->flush();
    const auto q = drawnVertices("drawIndexedRange");
    ASSERT_EQ(q.size(), 8u);
    EXPECT_FLOAT_EQ(q[3].x, 32);
    EXPECT_FLOAT_EQ(q[4].x, 16);
}

TEST_F(PixmapFontTest, QueuedGradientColoursEveryCorner) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    addGlyphs(font);
    // The array is top-left, top-right, bottom-left, bottom-right, while vertices run top-left,
    // bottom-left, top-right, bottom-right, so entries 1 and 2 trade places.
    const qel::Color4 colours[4] = {qel::Color4::Red, qel::Color4::Green, qel::Color4::Blue, qel::Color4::White};
    const std::uint16_t text[] = {'A', 'B', 0};
    rr->clearCalls();
    font->queueTextGradientW(3, 4, 0, colours, text);
    // Queued text draws nothing until flush.
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    font->flush();
    const auto v = drawnVertices("drawIndexedRange");
    ASSERT_EQ(v.size(), 8u);
    for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(v[q * 4 + 0].color, qel::Color4::Red.getAsARGB());    // top-left
        EXPECT_EQ(v[q * 4 + 1].color, qel::Color4::Blue.getAsARGB());   // bottom-left
        EXPECT_EQ(v[q * 4 + 2].color, qel::Color4::Green.getAsARGB());  // top-right
        EXPECT_EQ(v[q * 4 + 3].color, qel::Color4::White.getAsARGB());  // bottom-right
    }
    EXPECT_FLOAT_EQ(v[0].x, 3);
    // "B" starts at 3 + 16 = 19.
    EXPECT_FLOAT_EQ(v[4].x, 19);
    // The image is bound once for the batch and unbound after it.
    EXPECT_EQ(refrender::select(rr->calls(), {"setTexture"}),
              (std::vector<std::string>{"setTexture(0," + rr->label(font->getTexture()) + ")", "setTexture(0,null)"}));
}

TEST_F(PixmapFontTest, NarrowTextIsWidenedFromUtf8) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    addGlyphs(font);
    // "A", U+00E9 as two UTF-8 bytes, "B": three glyphs.
    const char* text = "A\xC3\xA9" "B";
    rr->clearCalls();
    font->drawText(0, 0, 0, qel::Color4::White, text);
    const auto v = drawnVertices("drawUserPrimitives");
    ASSERT_EQ(v.size(), 12u);
    // That rectangle starts at x 32, so u = 32/256 = 0.125.
    EXPECT_FLOAT_EQ(v[4].u, 0.125f);  // the U+00E9 rectangle
    EXPECT_FLOAT_EQ(v[8].x, 20);      // "B" after 16 + 4

    qel::AABB box;
    // The extent is the summed widths 16 + 4 + 8 = 28 by the tallest glyph, 20.
    font->getTextExtent(text, box);
    EXPECT_FLOAT_EQ(box.getMaximum().x, 28);
    EXPECT_FLOAT_EQ(box.getMaximum().y, 20);
    const std::uint16_t wide[] = {'A', 'x', 0};
    // "x" adds nothing, so "A" alone gives 16 x 16.
    font->getTextExtentW(wide, box);
    EXPECT_FLOAT_EQ(box.getMaximum().x, 16);
    EXPECT_FLOAT_EQ(box.getMaximum().y, 16);
    const std::uint16_t none[] = {0};
    font->getTextExtentW(none, box);
    EXPECT_FLOAT_EQ(box.getMaximum().x, 0);
    EXPECT_FLOAT_EQ(box.getMaximum().y, 0);
    // A code point above U+FFFF widens to two UTF-16 units followed by the terminating zero.
    EXPECT_EQ(qel::PixmapFont::widen("\xF0\x9F\x98\x80"),  // U+1F600: a surrogate pair
              (std::vector<std::uint16_t>{0xD83D, 0xDE00, 0}));
}

TEST_F(PixmapFontTest, SizeLineHeightAndName) {
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    testsupport::TraceCapture trace;
    // Called three times; the current build traces its notice once only.
    EXPECT_EQ(font->getFontSize(), 0);
    EXPECT_EQ(font->getFontSize(), 0);
    EXPECT_EQ(font->getFontSize(), 0);
#ifdef MORVANE_OLDER_BUILD
    EXPECT_EQ(trace.texts(), std::vector<std::string>());
#else
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{"[Eng]INFO: PixmapFont::getFontSize() not implement\n"}));
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\PixmapFont");
#endif
    // The line height is 0, and the name is the image file name as given.
    EXPECT_EQ(font->getLineHeight(), 0);
    EXPECT_STREQ(font->getFontName(), "glyphs.bmp");
}

TEST_F(PixmapFontTest, ReleaseGivesEverythingBackAndLeavesTheManager) {
    // The counts are noted first so that the font's own entry and texture can be matched against
    // them.
    const std::size_t before = manager->getFontCount();
    const unsigned textures = rr->live(refrender::Kind::Texture);
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    arrive();
    addGlyphs(font);
    EXPECT_EQ(manager->getFontCount(), before + 1);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures + 1);
    // After drop, the manager count and the live texture count are both back where they started.
    drop(font);
    EXPECT_EQ(manager->getFontCount(), before);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(PixmapFontTest, AnImageThatCannotBeLoadedGivesNoFont) {
    const std::size_t before = manager->getFontCount();
    testsupport::TraceCapture trace;
    // A missing image, a null name or a null first argument gives no font, adds nothing to the
    // manager and writes no trace.
    EXPECT_EQ(makePixmap("missing.bmp"), nullptr);
    EXPECT_EQ(makePixmap(nullptr), nullptr);
    EXPECT_EQ(manager->createFont(nullptr, qel::FONT_PIXMAP, "glyphs.bmp", 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(manager->getFontCount(), before);
    EXPECT_EQ(trace.texts(), std::vector<std::string>());
    // The image is read while the font is made.
    rr->clearCalls();
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    // The texture is loaded by name exactly once while createFont runs.
    EXPECT_EQ(refrender::select(rr->calls(), {"loadTexture"}),
              (std::vector<std::string>{"loadTexture(\"glyphs.bmp\",1,1,0,0,0,0,1)=" + rr->label(font->getTexture())}));
}
#else
TEST_F(PixmapFontTest, TheImageArrivesLaterAndTextBeforeItIsUntextured) {
    // The request stays pending until pump.
    stolvar::getIoRequestManager()->setSynchronous(true);
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getTexture(), nullptr);
    // No texture yet: glyphs take the size the caller gives.
    font->addGlyph('A', qel::Rect(0, 0, 16, 16), 128, 64);
    // Without a texture, the caller's size is used: 16/128 = 0.125 and 16/64 = 0.25.
    EXPECT_FLOAT_EQ(font->getGlyph('A')->uR, 0.125f);
    EXPECT_FLOAT_EQ(font->getGlyph('A')->vB, 0.25f);
    rr->clearCalls();
    font->drawText(0, 0, 0, qel::Color4::White, "A");
    // Text is still drawn, with a null texture bound.
    EXPECT_EQ(refrender::select(rr->calls(), {"setTexture", "drawUserPrimitives"}),
              (std::vector<std::string>{"setTexture(0,null)", "drawUserPrimitives(3,24,4,data)", "setTexture(0,null)"}));

    rr->clearCalls();
    // pump completes the single request, making a texture 256 wide from the file's bytes.
    EXPECT_EQ(stolvar::getIoRequestManager()->pump(), 1);
    ASSERT_NE(font->getTexture(), nullptr);
    EXPECT_EQ(refrender::select(rr->calls(), {"createTextureFromMemory"}).size(), 1u);
    EXPECT_EQ(rr->info(font->getTexture())->width, 256u);
    const std::string tex = rr->label(font->getTexture());
    rr->clearCalls();
    // The same text now binds the new texture.
    font->drawText(0, 0, 0, qel::Color4::White, "A");
    EXPECT_EQ(refrender::select(rr->calls(), {"setTexture", "drawUserPrimitives"}),
              (std::vector<std::string>{"setTexture(0," + tex + ")", "drawUserPrimitives(3,24,4,data)",
                                        "setTexture(0,null)"}));
}

TEST_F(PixmapFontTest, AMissingFileStillMakesAFontThatNeverGetsATexture) {
    stolvar::getIoRequestManager()->setSynchronous(true);
    // A missing file still gives a font, which stays without a texture.
    qel::PixmapFont* font = makePixmap("missing.bmp");
    ASSERT_NE(font, nullptr);
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(font->getTexture(), nullptr);
    qel::PixmapFont* unnamed = makePixmap(nullptr);
    ASSERT_NE(unnamed, nullptr);
    // A null name reads back as an empty string.
    EXPECT_STREQ(unnamed->getFontName(), "");
}

// A stream that hands out fewer bytes than it claims to hold.
class ShortStream : public stolvar::MemoryStream {
public:
    ShortStream(const void* data, stolvar::u32 size) : MemoryStream(data, size) {}
    stolvar::u32 read(void* buffer, stolvar::u32 size) override {
        // Hands back 10 bytes fewer than asked, and nothing for requests of 10 bytes or fewer.
        return MemoryStream::read(buffer, size > 10 ? size - 10 : 0);
    }
};

TEST_F(PixmapFontTest, CompletionsReplaceTheTextureAndReadTheWholeFile) {
    stolvar::getIoRequestManager()->setSynchronous(true);
    qel::PixmapFont* font = makePixmap("missing.bmp");
    ASSERT_NE(font, nullptr);
    stolvar::getIoRequestManager()->pump();
    const unsigned textures = rr->live(refrender::Kind::Texture);

    const testsupport::Bytes big = image(256, 256), small = image(128, 64);
    stolvar::MemoryStream first(big.data(), static_cast<stolvar::u32>(big.size()));
    first.seekToEnd();  // wherever an earlier reader left it, the whole file is read
    font->onRequest(&first, nullptr);
    ASSERT_NE(font->getTexture(), nullptr);
    EXPECT_EQ(rr->info(font->getTexture())->width, 256u);
    // One texture more than before, since the missing-file font had none.
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures + 1);

    // A second completion replaces the texture and gives the first back;
    // text queued with the first, in either batch mode, is not drawn with it
    // once it is gone.
    font->addGlyph('A', qel::Rect(0, 0, 16, 16), 256, 256);
    // In both batch modes, text queued before a replacement must not bind the released texture,
    // and the renderer must report no misuse.
    for (int mode : {0, 1}) {
        manager->setBatchMode(mode);
        const std::string oldLabel = "setTexture(0," + rr->label(font->getTexture()) + ")";
        // Queued against the current texture, which is replaced before the flush.
        font->queueText(0, 0, 0, qel::Color4::White, "AA");
        stolvar::MemoryStream second(small.data(), static_cast<stolvar::u32>(small.size()));
        rr->clearCalls();
        font->onRequest(&second, nullptr);
        ASSERT_NE(font->getTexture(), nullptr);
        EXPECT_EQ(rr->info(font->getTexture())->width, 128u);
        // The count stays at the base plus one: the old texture went when the new one came.
        EXPECT_EQ(rr->live(refrender::Kind::Texture), textures + 1);
        const auto made = refrender::find(rr->calls(), "createTextureFromMemory");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->args, (std::vector<std::string>{"data", std::to_string(small.size()), "1", "1", "0", "0",
                                                           "0", "0", "0", "\"\""}));
        font->flush();
        const auto binds = refrender::select(rr->calls(), {"setTexture"});
        EXPECT_EQ(std::count(binds.begin(), binds.end(), oldLabel), 0) << mode;
        EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << mode;
        // Text queued with the new image draws with it.
        rr->clearCalls();
        font->queueText(0, 0, 0, qel::Color4::White, "AA");
        font->flush();
        EXPECT_EQ(refrender::select(rr->calls(), {"setTexture"}),
                  (std::vector<std::string>{"setTexture(0," + rr->label(font->getTexture()) + ")", "setTexture(0,null)"}))
            << mode;
        // Restores the 256 x 256 image so the next mode starts as this one did.
        font->onRequest(&first, nullptr);
    }
    manager->setBatchMode(1);

    // A short read makes no texture, and says so.
    testsupport::TraceCapture trace;
    ShortStream cut(big.data(), static_cast<stolvar::u32>(big.size()));
    // A short read makes no texture and releases the old one, so the live count falls back to the
    // base.
    font->onRequest(&cut, nullptr);
    EXPECT_EQ(font->getTexture(), nullptr);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{"ERROR: PixmapFont: cannot read image missing.bmp\n"}));

    // No stream: nothing happens.
    font->onRequest(&first, nullptr);
    const std::string kept = rr->label(font->getTexture());
    // A null stream changes nothing; the texture made by the line before stays.
    font->onRequest(nullptr, nullptr);
    EXPECT_EQ(rr->label(font->getTexture()), kept);
}

TEST_F(PixmapFontTest, AReleasedFontCancelsItsRequest) {
    stolvar::getIoRequestManager()->setSynchronous(true);
    const unsigned textures = rr->live(refrender::Kind::Texture);
    qel::PixmapFont* font = makePixmap();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 1);
    // Dropping the font before pump cancels its request: nothing pending, nothing completed, no
    // texture made.
    drop(font);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    EXPECT_EQ(stolvar::getIoRequestManager()->pump(), 0);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);

    // The same with the loader thread at work.
    stolvar::getIoRequestManager()->setSynchronous(false);
    // With the loader thread on, half the fonts are dropped while their request may still run and
    // half after it has finished. Neither way may leave a texture or a completion for pump.
    for (int i = 0; i < 20; ++i) {
        qel::PixmapFont* f = makePixmap();
        ASSERT_NE(f, nullptr);
        if (i % 2) stolvar::getIoRequestManager()->waitIdle(5000);
        drop(f);
    }
    stolvar::getIoRequestManager()->waitIdle(5000);
    EXPECT_EQ(stolvar::getIoRequestManager()->pump(), 0);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
}
#endif

}  // namespace

// The font manager: creating fonts by kind, the list of live fonts, the
// shared batch mode, and device loss and reset through the engine.
#include "FontFixture.h"
#include "text2d/FontFileCache.h"

#include <morvane/Color4.h>

namespace {

using fonttest::FontFixture;
using FontManagerTest = FontFixture;

TEST_F(FontManagerTest, BatchModeStartsAtOneAndReturnsThePrevious) {
    // The fixture leaves the mode as the library starts it.
    EXPECT_EQ(manager->setBatchMode(0), 1);
    EXPECT_EQ(manager->setBatchMode(0), 0);
    EXPECT_EQ(manager->setBatchMode(5), 0);
    EXPECT_EQ(manager->setBatchMode(1), 5);
}

TEST_F(FontManagerTest, KindsWithoutAFontGiveNullWithoutALine) {
    // The capture lives for the whole test, so any line createFont writes for an unknown kind
    // would show up in texts.
    testsupport::TraceCapture trace;
    const std::size_t before = manager->getFontCount();
    for (int type : {3, -1})
        EXPECT_EQ(manager->createFont(rs, type, "DejaVuSans.ttf", 16, 0, nullptr, 0), nullptr) << type;
    EXPECT_EQ(manager->getFontCount(), before);
    EXPECT_EQ(trace.texts(), std::vector<std::string>());
}

TEST_F(FontManagerTest, AFontThatCannotBeCreatedIsLoggedAndLeavesNothingBehind) {
    const unsigned textures = rr->live(refrender::Kind::Texture);
    const unsigned buffers = rr->live(refrender::Kind::VertexBuffer);
    const std::size_t before = manager->getFontCount();
    struct Case {
        const char* name;
        const char* shown;
    };
    // A null name shows as an empty string in the expected messages.
    for (const Case& c : {Case{"Missing.ttf", "Missing.ttf"}, Case{nullptr, ""}}) {
        testsupport::TraceCapture trace;
        EXPECT_EQ(manager->createFont(rs, qel::FONT_FREETYPE, c.name, 16, 0, nullptr, 0), nullptr);
#ifdef MORVANE_OLDER_BUILD
        EXPECT_EQ(trace.texts(), (std::vector<std::string>{std::string("ERROR: create font fail :") + c.shown + "\n"}));
#else
        EXPECT_EQ(trace.texts(), (std::vector<std::string>{
                                     std::string("[Eng]TRACE: FreetypeFont::LoadFace() - The font '") + c.shown +
                                         "' fail.\n",
                                     std::string("[Eng]ERROR: create font fail :") + c.shown + "\n"}));
        // Besides the texts, the test pins the source file and level of each line: the
        // FreetypeFont line at level 2, then the FontManager line at level 8.
        const auto lines = trace.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\FreetypeFont");
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[1].file, "..\\Src\\Morvane\\FontManager");
        EXPECT_EQ(lines[1].level, 8);
#endif
        // The count must be unchanged after each failed creation.
        EXPECT_EQ(manager->getFontCount(), before) << "a failed font stays listed";
    }
    // No texture is left live and the font file cache holds no entry after both failures.
    EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
    EXPECT_EQ(qel::FontFileCache::getEntryCount(), 0u);
#ifndef MORVANE_OLDER_BUILD
    // The older build leaves its batch buffers to the render system.
    EXPECT_EQ(rr->live(refrender::Kind::VertexBuffer), buffers);
#else
    (void)buffers;
#endif
    // No render system: no font.
    EXPECT_EQ(manager->createFont(nullptr, qel::FONT_FREETYPE, "DejaVuSans.ttf", 16, 0, nullptr, 0), nullptr);
}

TEST_F(FontManagerTest, FontsJoinTheListAndLeaveItOnRelease) {
    const std::size_t before = manager->getFontCount();
    qel::FreetypeFont* a = make();
    qel::FreetypeFont* b = make("DejaVuSans.ttf", 12);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->getFontCount(), before + 2);

    // flushAll draws every font, in creation order.
    ASSERT_NE(a->getGlyph('A'), nullptr);
    ASSERT_NE(b->getGlyph('A'), nullptr);
    a->queueText(0, 0, 0, qel::Color4::White, "A");
    b->queueText(0, 0, 0, qel::Color4::White, "A");
    rr->clearCalls();
    manager->flushAll(0);
    // Each font sets its own page on unit 0 and then unsets it, so a's pair comes before b's.
    const std::string pa = "setTexture(0," + rr->label(a->getGlyph('A')->texture) + ")";
    const std::string pb = "setTexture(0," + rr->label(b->getGlyph('A')->texture) + ")";
    EXPECT_EQ(refrender::select(rr->calls(), {"setTexture"}),
              (std::vector<std::string>{pa, "setTexture(0,null)", pb, "setTexture(0,null)"}));

    // Each drop takes exactly one font off the manager's list.
    drop(a);
    EXPECT_EQ(manager->getFontCount(), before + 1);
    drop(b);
    EXPECT_EQ(manager->getFontCount(), before);
}

TEST_F(FontManagerTest, TheManagerOutlivesTheEngine) {
    // The engine is released and a new one made, yet it returns the same manager pointer.
    qel::IFontManager* first = m_engine->getFontManager();
    m_engine->release();
    qel::RenderSystemParams params;
    m_engine = createMorvane(&params);
    ASSERT_NE(m_engine, nullptr);
    EXPECT_EQ(m_engine->getFontManager(), first);
    rr->clearMisuses();  // the fixture's own objects went with the first engine
}

TEST_F(FontManagerTest, TextDrawsTheSameAfterDeviceLossAndReset) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    // Each round clears the calls, queues and flushes "Hello" (an indexed draw), then draws it
    // directly (drawUserPrimitives), and returns both sets of vertices.
    auto drawBoth = [&]() {
        rr->clearCalls();
        font->queueText(5, 6, 0, qel::Color4::Red, "Hello");
        font->flush();
        font->drawText(5, 6, 0, qel::Color4::Red, "Hello");
        return std::make_pair(drawnVertices("drawIndexedRange"), drawnVertices("drawUserPrimitives"));
    };
    const auto before = drawBoth();
    // Five characters give 20 indexed vertices and 30 direct ones, that is 4 and 6 per glyph.
    ASSERT_EQ(before.first.size(), 20u);
    ASSERT_EQ(before.second.size(), 30u);

    // Text queued before the loss is flushed only after the reset, so the later comparison also
    // covers what the engine keeps across a reset.
    font->queueText(0, 0, 0, qel::Color4::Red, "lost");  // queued, then the device goes
    m_engine->onDeviceLost();
    m_engine->onDeviceReset();
    font->flush();
    const auto after = drawBoth();
    ASSERT_EQ(after.first.size(), before.first.size());
    // memcmp compares raw bytes, so position, colour and texture coordinates must all match
    // exactly.
    EXPECT_EQ(std::memcmp(after.first.data(), before.first.data(), before.first.size() * sizeof(qel::PosColorTex0)), 0);
    ASSERT_EQ(after.second.size(), before.second.size());
    EXPECT_EQ(std::memcmp(after.second.data(), before.second.data(), before.second.size() * sizeof(qel::PosColorTex0)),
              0);
}

// The manager's device-loss call is public: a client may tell the fonts
// alone and go on drawing. Nothing locks a lost batch buffer; the reset
// brings text back.
TEST_F(FontManagerTest, FontsToldAloneOfDeviceLossLockNoLostBuffer) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    for (int mode : {0, 1}) {
        // The same sequence runs in both batch modes on one font.
        manager->setBatchMode(mode);
        font->queueText(0, 0, 0, qel::Color4::Red, "before");
        font->flush();
        // Only the manager is told, not the engine, so the render system itself is not in a lost
        // state.
        manager->onDeviceLost();
        rr->clearCalls();
        font->queueText(0, 0, 0, qel::Color4::Red, "while lost");
        font->flush();
        // While lost, flush may neither lock a buffer nor draw indexed, and the module records no
        // misuse.
        EXPECT_EQ(refrender::count(rr->calls(), "lock"), 0u) << mode;
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u) << mode;
        EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << mode;
        manager->onDeviceReset();
        rr->clearCalls();
        font->queueText(0, 0, 0, qel::Color4::Red, "Hello");
        font->flush();
        // After the reset, the queued "Hello" draws its 20 vertices again.
        EXPECT_EQ(drawnVertices("drawIndexedRange").size(), 20u) << mode;
    }
}

TEST_F(FontManagerTest, FontsLetGoBeforeTheDeviceAndComeBackAfterIt) {
    qel::FreetypeFont* font = make();
    ASSERT_NE(font, nullptr);
    // Both buffer labels are read before the loss, so the recorded calls can be matched to this
    // font's batcher.
    const std::string own = rr->label(font->getBatcher()->getBatchBuffer());
    const std::string sorter = rr->label(font->getBatcher()->getSorter().getBatchBuffer());
    // Returns the index of the first call whose text starts with text, or -1 when none does.
    auto position = [&](const std::vector<std::string>& calls, const std::string& text) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, text.size(), text) == 0) return static_cast<long>(i);
        return -1L;
    };
    rr->clearCalls();
    m_engine->onDeviceLost();
    // Getter calls are stripped, so positions compare only calls that act.
    auto calls = refrender::withoutGetters(rr->calls());
    const long device = position(calls, "onDeviceLost()");
    ASSERT_GE(device, 0);
    // The sorter's buffer must be told of the loss, and both buffers before the device's own
    // onDeviceLost.
    EXPECT_GE(position(calls, sorter + ".onDeviceLost()"), 0);
    EXPECT_LT(position(calls, sorter + ".onDeviceLost()"), device);
    EXPECT_LT(position(calls, own + ".onDeviceLost()"), device);

    rr->clearCalls();
    m_engine->onDeviceReset();
    calls = refrender::withoutGetters(rr->calls());
    const long reset = position(calls, "onDeviceReset()");
    ASSERT_GE(reset, 0);
#ifdef MORVANE_OLDER_BUILD
    // New buffers after the device is back.
    EXPECT_GT(position(calls, "createVertexBuffer(24,2048,6,1)"), reset);
#else
    // On reset the order is reversed: both buffers come back only after the device does.
    EXPECT_GT(position(calls, sorter + ".onDeviceReset()"), reset);
    EXPECT_GT(position(calls, own + ".onDeviceReset()"), reset);
#endif
}

TEST_F(FontManagerTest, ANullNameIsAnEmptyName) {
    // A copy of the font is placed at Fonts/LuYaHeiMb.TTF under the data root before the font with
    // a null name is made.
    copyFont("DejaVuSans.ttf", "Fonts/LuYaHeiMb.TTF");
    qel::FreetypeFont* font = make(nullptr);
#ifdef MORVANE_OLDER_BUILD
    // The older build opens the name as a path and nothing else.
    EXPECT_EQ(font, nullptr);
#else
    ASSERT_NE(font, nullptr);
    // With a null name, the font reports an empty name.
    EXPECT_STREQ(font->getFontName(), "");
#endif
}

}  // namespace

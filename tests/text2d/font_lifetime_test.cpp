// Fonts outlive the engine they were made under (the font manager lives until
// the library goes): once that engine is released they draw, queue and make
// nothing, and touch nothing of a later engine, down to their own deletion.
#include "FontFixture.h"
#include "support/BmpWriter.h"
#include "text2d/PixmapFont.h"
#include "text2d/WinFont.h"

#include <morvane/AABB.h>
#include <morvane/Color4.h>
#include <morvane/Rect.h>
#include <qgdi/GdiBackend.h>
#include <stolvar/IIoRequestManager.h>

namespace {

using fonttest::FontFixture;

class FontLifetimeTest : public FontFixture {
protected:
    void SetUp() override {
        FontFixture::SetUp();
        qgdi::setBackend(nullptr);  // GDI glyphs from the DejaVu fonts
        testsupport::BmpFile bmp;
        bmp.width = 64;
        bmp.height = 64;
        bmp.rows.assign(64, testsupport::Bytes(64 * 3, 0x80));
        const testsupport::Bytes bytes = bmp.bytes();
        writeFile("glyphs.bmp", std::string(bytes.begin(), bytes.end()));
        stolvar::getIoRequestManager()->setSynchronous(true);
    }
    void TearDown() override {
        stolvar::getIoRequestManager()->pump();
        stolvar::getIoRequestManager()->setSynchronous(false);
        FontFixture::TearDown();
    }

    qel::IFont* create(int type, const char* name, int flags = 0) {
        qel::IFont* f = manager->createFont(rs, type, name, 16, flags, nullptr, 0);
        if (f) fonts.push_back(f);
        return f;
    }
    // Everything a client may do with a font.
    static void use(qel::IFont* f) {
        static const std::uint16_t wide[] = {'A', 'b', 0x00E9, 'Q', 0};
        const qel::Color4 corners[4] = {qel::Color4::Red, qel::Color4::Green, qel::Color4::Blue, qel::Color4::White};
        f->queueText(1, 2, 0, qel::Color4::White, "Ab");
        f->queueTextW(1, 2, 0, qel::Color4::White, wide);
        f->queueTextScaledW(1, 2, 0, qel::Color4::White, wide, 3, 2);
        f->queueTextGradientW(1, 2, 0, corners, wide);
        f->flush();
        f->queueText(1, 2, 0, qel::Color4::White, "left queued");
        f->drawText(1, 2, 0, qel::Color4::White, "Ab");
        f->drawTextW(1, 2, 0, qel::Color4::White, wide);
        f->drawTextScaledW(1, 2, 0, qel::Color4::White, wide, 3, 2);
        f->drawTextAtOrigin("Ab");
        f->drawTextAtOriginW(wide);
        qel::AABB box;
        f->getTextExtent("Zz", box);
        f->getTextExtentW(wide, box);
        (void)f->getLineHeight();
        (void)f->getFontName();
        if (qel::IPixmapFont* p = dynamic_cast<qel::IPixmapFont*>(f)) {
            p->addGlyph('Q', qel::Rect(0, 0, 8, 8), 64, 64);
            (void)static_cast<qel::PixmapFont*>(p)->getTexture();
        }
    }
};

TEST_F(FontLifetimeTest, FontsOfAReleasedEngineTouchNothingOfTheNext) {
    for (int mode : {0, 1}) {
        manager->setBatchMode(mode);
        std::vector<qel::IFont*> old;
        old.push_back(create(qel::FONT_FREETYPE, "DejaVuSans.ttf"));
        old.push_back(create(qel::FONT_GDI, "Arial", 0x40));
        old.push_back(create(qel::FONT_PIXMAP, "glyphs.bmp"));
        stolvar::getIoRequestManager()->pump();  // the older build's image
        for (qel::IFont* f : old) {
            ASSERT_NE(f, nullptr) << mode;
            if (auto* p = dynamic_cast<qel::IPixmapFont*>(f)) {
                p->addGlyph('A', qel::Rect(0, 0, 8, 8), 64, 64);
                p->addGlyph('b', qel::Rect(8, 0, 16, 8), 64, 64);
            }
            use(f);
        }
        // A pixmap font whose image is still on its way (older build): it
        // arrives once the engine has gone.
        qel::IFont* late = create(qel::FONT_PIXMAP, "glyphs.bmp");
        ASSERT_NE(late, nullptr);
        old.push_back(late);

        m_engine->release();
        // Their glyph pages, images and batch buffers went back while the
        // render system still existed: nothing of it is left behind.
        EXPECT_EQ(rr->live(refrender::Kind::Texture), 0u) << mode;
#ifndef MORVANE_OLDER_BUILD
        // (The older build leaves its pool-1 buffers to the render system.)
        EXPECT_EQ(rr->live(refrender::Kind::VertexBuffer), 0u) << mode;
#endif
        EXPECT_EQ(rr->live(refrender::Kind::IndexBuffer), 0u) << mode;
        EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << mode;
        qel::RenderSystemParams params;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr);
        rs = m_engine->getRenderSystem();
        const unsigned textures = rr->live(refrender::Kind::Texture);
        const unsigned buffers = rr->live(refrender::Kind::VertexBuffer);
        const std::vector<int> counters(m_engine->getCounters(), m_engine->getCounters() + qel::COUNTER_COUNT);
        rr->clearCalls();

        stolvar::getIoRequestManager()->pump();
        for (qel::IFont* f : old) use(f);
        manager->flushAll(0);
        manager->onDeviceLost();
        manager->onDeviceReset();
        for (qel::IFont* f : old) {
            use(f);
            if (auto* p = dynamic_cast<qel::PixmapFont*>(f)) {
                EXPECT_EQ(p->getTexture(), nullptr);
            }
        }
        qel::AABB box;
        old[0]->getTextExtent("Ab", box);
        EXPECT_EQ(box.getMaximum().x, 0.0f) << "an inert font measures nothing";
        for (qel::IFont* f : old) drop(f);

        EXPECT_EQ(rr->texts(), std::vector<std::string>()) << mode;
        EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << mode;
        EXPECT_EQ(rr->live(refrender::Kind::Texture), textures);
        EXPECT_EQ(rr->live(refrender::Kind::VertexBuffer), buffers);
        EXPECT_EQ(std::vector<int>(m_engine->getCounters(), m_engine->getCounters() + qel::COUNTER_COUNT), counters);

        // Fonts of the new engine draw as ever.
        qel::FreetypeFont* fresh = make();
        ASSERT_NE(fresh, nullptr);
        fresh->queueText(0, 0, 0, qel::Color4::White, "Ab");
        fresh->flush();
        fresh->drawText(0, 0, 0, qel::Color4::White, "Ab");
        EXPECT_EQ(refrender::count(rr->calls(), "drawUserPrimitives"), 2u);
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange") +
                      refrender::count(rr->calls(), "drawIndexedRangeBuffers"),
                  1u);
        drop(fresh);
    }
}

}  // namespace

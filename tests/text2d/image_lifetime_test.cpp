// Image rectangles, Mpw frames and Mpw animations outlive the engine they
// were made under (the client keeps them; the foundation's cache keeps the
// animations). When that engine is released they give back their textures
// while its render system still exists; from then on they draw, decode and
// queue nothing and touch nothing of a later engine, down to their deletion.
// A cached animation leaves the cache, so a later engine builds its own.
#include "DrawTestSupport.h"
#include "support/MpwWriter.h"

#include <morvane/Image.h>
#include <morvane/ImageRect.h>
#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/MpwFrame.h>
#include <morvane/MpwResource.h>
#include <morvane/RenderQueueMpw.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>

#include <functional>
#include <memory>

using namespace text2dtest;
using qel::ImageRect;
using qel::Mpw;
using qel::MpwCreater;
using qel::MpwFrame;
using qel::RenderQueueMpw;

namespace {

std::uint32_t g_now = 1000;
std::uint32_t ticks() { return g_now; }

const char* const WALKER = "walker";

class ImageLifetimeTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        g_now = 1000;
        stolvar::setTickSource(ticks);
        testsupport::MpwFile file;
        file.interval = 100;
        for (int i = 0; i < 2; ++i) {
            testsupport::MpwFrameEntry f;
            f.image = testsupport::mpwTga(4, 4);
            file.frames.push_back(f);
        }
        m_walker = file.bytes();
        m_tga = testsupport::mpwTga(6, 3);
    }
    void TearDown() override {
        stolvar::getCacheManager()->clear();
        DrawFixture::TearDown();
    }

    Mpw* createWalker() {
        stolvar::MemoryStream stream(static_cast<const void*>(m_walker.data()), stolvar::u32(m_walker.size()));
        return MpwCreater::create(&stream, WALKER);
    }
    bool initialize(ImageRect& rect) {
        stolvar::MemoryStream stream(static_cast<const void*>(m_tga.data()), stolvar::u32(m_tga.size()));
        return rect.initialize(rs, &stream, "tga", false);
    }
    bool initialize(MpwFrame& frame) {
        return frame.initialize(rs, m_tga.data(), std::uint32_t(m_tga.size()), "tga", false);
    }
    static void queue(Mpw* mpw, RenderQueueMpw* queue) {
#ifndef MORVANE_OLDER_BUILD
        mpw->updateRenderQueue(nullptr, queue, true, qel::Matrix4::IDENTITY, 1.0f, true, false, nullptr);
#else
        mpw->updateRenderQueue(nullptr, queue, true, qel::Matrix4::IDENTITY, 1.0f, true);
#endif
    }
    void newEngine() {
        m_engine->release();
        qel::RenderSystemParams params;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr);
        rs = m_engine->getRenderSystem();
    }
    bool released(const qel::ITexture* texture) const {
        const refrender::ObjectInfo* info = rr->info(texture);
        return info && info->released;
    }

    testsupport::Bytes m_walker;
    testsupport::Bytes m_tga;
};

TEST_F(ImageLifetimeTest, ObjectsOfAReleasedEngineGiveBackTheirTexturesAndTouchNothingOfTheNext) {
    // The client's sequence: a cached animation shown once (its second frame
    // still encoded), a handle sharing it, a rectangle, a frame of its own,
    // and a queue of its own left filled.
    Mpw* walker = createWalker();
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(MpwCreater::cache(walker));
    walker->Draw(false, 1.0f);
    qel::MpwResource handle;
    ASSERT_TRUE(handle.load(WALKER, 0));
    ASSERT_EQ(handle.getMpw(), walker);
    // Rectangles kept where they were made and moved where the client keeps
    // them, as containers do.
    auto rectHere = std::make_unique<ImageRect>();
    ASSERT_TRUE(initialize(*rectHere));
    ImageRect madeRect;
    ASSERT_TRUE(initialize(madeRect));
    auto rect = std::make_unique<ImageRect>(std::move(madeRect));
    MpwFrame madeFrame;
    ASSERT_TRUE(initialize(madeFrame));
    auto frame = std::make_unique<MpwFrame>(std::move(madeFrame));
    RenderQueueMpw kept;
    queue(walker, &kept);
    ASSERT_FALSE(kept.empty());

    std::vector<const qel::ITexture*> textures;
    for (const MpwFrame* f : {walker->getCurrentImageRes()->frame, frame.get()})
        for (const MpwFrame::MpwFrameSub& p : f->getPieces()) textures.push_back(p.texture);
#ifndef MORVANE_OLDER_BUILD
    textures.push_back(rectHere->getFirstImage());
    textures.push_back(rect->getFirstImage());
#endif
    for (const qel::ITexture* t : textures) {
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(released(t));
    }

    newEngine();
    // Given back while the old render system still existed.
    for (const qel::ITexture* t : textures) EXPECT_TRUE(released(t)) << rr->label(t);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    EXPECT_EQ(rectHere->getWidth(), 6u) << "sizes stay for the client's layout";
    const unsigned liveTextures = rr->live(refrender::Kind::Texture);
    rr->clearCalls();

#ifndef MORVANE_OLDER_BUILD
    const qel::Vector3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
#endif
    const qel::Rect part(0, 0, 2, 1);
    const struct Use {
        const char* what;
        std::function<void()> run;
    } uses[] = {
        {"Mpw::Draw, then the still encoded frame", [&] {
             for (int i = 0; i < 3; ++i, g_now += 150) walker->Draw(true, 1.0f);
         }},
        {"Mpw::getCurrentImageRes", [&] { (void)walker->getCurrentImageRes(); }},
        {"Mpw::updateRenderQueue on the new engine's queue", [&] {
             RenderQueueMpw* fresh = m_engine->getRenderQueueMpw();
             queue(walker, fresh);
             EXPECT_TRUE(fresh->empty()) << "nothing of the old engine is queued";
             fresh->render(rs);
         }},
        {"ImageRect::render(alpha)", [&] {
             for (ImageRect* r : {rectHere.get(), rect.get()}) {
                 r->render(1.0f, nullptr);
                 r->render(0.5f, &part);
             }
         }},
        {"ImageRect::render(x, y)", [&] {
             for (ImageRect* r : {rectHere.get(), rect.get()}) {
                 r->render(1, 0, 0.0f, nullptr);
                 r->render(1, 0, 0.0f, &part);
             }
         }},
#ifndef MORVANE_OLDER_BUILD
        {"ImageRect::render3D", [&] {
             for (ImageRect* r : {rectHere.get(), rect.get()}) r->render3D(corners, nullptr);
         }},
        {"MpwFrame::renderWithoutMaterial", [&] { frame->renderWithoutMaterial(1.0f, nullptr); }},
#else
        {"MpwFrame::renderWithoutMaterial", [&] { frame->renderWithoutMaterial(1.0f); }},
#endif
        {"MpwFrame::render", [&] { frame->render(1.0f); }},
        {"ImageRect::finalize and MpwFrame::finalize", [&] { rect->finalize(); frame->finalize(); }},
        {"destruction", [&] { rectHere.reset(); rect.reset(); frame.reset(); }},
    };
    for (const Use& use : uses) {
        use.run();
        EXPECT_EQ(refrender::find(rr->calls(), "drawUserPrimitives").size(), 0u) << use.what;
        EXPECT_EQ(refrender::find(rr->calls(), "setTexture").size(), 0u) << use.what;
        EXPECT_EQ(refrender::find(rr->calls(), "createSurfaceFromMemory").size(), 0u) << use.what;
        EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << use.what;
        rr->clearMisuses();
        rr->clearCalls();
    }

    // The queue the client kept from before draws nothing of them either.
    kept.render(rs);
    EXPECT_EQ(refrender::find(rr->calls(), "drawUserPrimitives").size(), 0u);
    kept.clear();
    rr->clearCalls();

    // The references to the animation come back after the new engine exists.
    handle.unload();
    EXPECT_TRUE(MpwCreater::discard(walker));
    EXPECT_EQ(rr->texts(), std::vector<std::string>());
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    EXPECT_EQ(rr->live(refrender::Kind::Texture), liveTextures);
}

TEST_F(ImageLifetimeTest, ACachedAnimationLeavesTheCacheAndTheNextEngineBuildsItsOwn) {
    Mpw* old = createWalker();
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(MpwCreater::cache(old));
    ASSERT_EQ(MpwCreater::request(WALKER), old);  // a second reference
    qel::MpwResource handle;
    ASSERT_TRUE(handle.load(WALKER, 0));  // and a third
    old->Draw(false, 1.0f);

    newEngine();
    EXPECT_EQ(MpwCreater::request(WALKER), nullptr) << "the name is free for the new engine";
    EXPECT_FALSE(MpwCreater::cache(old)) << "an animation of a released engine is not cached again";

    Mpw* fresh = createWalker();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(MpwCreater::cache(fresh));
    // The old animation's references go back to it alone, never to the new
    // entry of the same name.
    EXPECT_TRUE(MpwCreater::discard(old));
    EXPECT_TRUE(MpwCreater::discard(old));
    EXPECT_EQ(MpwCreater::request(WALKER), fresh);
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 1u);

    // Loading the same name again takes the new engine's animation.
    ASSERT_TRUE(handle.load(WALKER, 0));
    EXPECT_EQ(handle.getMpw(), fresh);
    MpwCreater::discard(fresh);

    rr->clearCalls();
    fresh->Draw(false, 1.0f);
    EXPECT_EQ(refrender::find(rr->calls(), "drawUserPrimitives").size(), 1u);
    handle.unload();
    EXPECT_TRUE(MpwCreater::discard(fresh));
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
}

TEST_F(ImageLifetimeTest, ObjectsMadeUnderTheNextEngineDrawAsEver) {
    {
        ImageRect before;
        ASSERT_TRUE(initialize(before));
        newEngine();
        ASSERT_TRUE(initialize(before));  // made anew under the new engine
        rr->clearCalls();
        before.render(1.0f, nullptr);
        EXPECT_EQ(refrender::find(rr->calls(), "drawUserPrimitives").size(), 1u);
    }
    MpwFrame frame;
    ASSERT_TRUE(initialize(frame));
    rr->clearCalls();
    frame.render(1.0f);
    EXPECT_EQ(refrender::find(rr->calls(), "drawUserPrimitives").size(), 1u);
}

}  // namespace

// Batching of textured quads: submission order with runs per texture (mode
// 0), per texture at flush (mode 1), the two halves of the batch buffer, and
// what happens around device loss and failed locks.
#include "FontFixture.h"
#include "text2d/GlyphQuad.h"
#include "text2d/ImageRenderUnsort.h"
#include "text2d/QueuedGlyph.h"

#include <morvane/FX.h>
#include <morvane/RenderSystemParams.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fonttest::FontFixture;
using qel::PosColorTex0;

// Four vertices of one textured quad, stored back to back so a Quad can be compared with memcmp
// against four drawn vertices.
struct Quad {
    PosColorTex0 v[4];
};

// Builds test quad number i. Its x spans i to i+1 and its y spans 0 to 1, in the order top-left,
// bottom-left, top-right, bottom-right, with a distinct colour on each corner. Because x carries
// i, comparing drawn[i * 4] with quad(i) checks both the content and the position of a quad in the
// draw.
Quad quad(float i) {
    Quad q;
    q.v[0] = {i, 0, 0, 0xFF000001u, 0, 0};
    q.v[1] = {i, 1, 0, 0xFF000002u, 0, 1};
    q.v[2] = {i + 1, 0, 0, 0xFF000003u, 1, 0};
    q.v[3] = {i + 1, 1, 0, 0xFF000004u, 1, 1};
    return q;
}

class ImageRenderTest : public FontFixture {
protected:
    // Calls are cleared only after the batcher and both textures exist, so each test sees just the
    // calls made by its own steps.
    void SetUp() override {
        FontFixture::SetUp();
        batcher.reset(new qel::ImageRenderUnsort());
        texA = texture();
        texB = texture();
        rr->clearCalls();
    }
    // The batcher goes first, so any run it still holds is closed before the textures are released
    // and the fixture tears down the engine.
    void TearDown() override {
        batcher.reset();
        for (qel::ITexture* t : textures) t->release();
        FontFixture::TearDown();
    }
    // Each texture is 4x4 A8R8G8B8 and is kept in textures so that TearDown releases it.
    qel::ITexture* texture() {
        textures.push_back(rs->getTextureManager()->createTexture(4, 4, qel::PF_A8R8G8B8, 1, 0, 0, 0, 0));
        return textures.back();
    }
    void queue(unsigned n, qel::ITexture* t) {
        for (unsigned i = 0; i < n; ++i) {
            Quad q = quad(static_cast<float>(i));
            batcher->queueQuad(q.v, t);
        }
    }
    // The params are copied, changed in one field and set back. The engine keeps them, so a test
    // that turns single stream on must turn it off again before it ends.
    void setSingleStream(bool on) {
        qel::RenderSystemParams params = *m_engine->getRenderSystemParams();
        params.singleStreamGeometry = on ? 1 : 0;
        m_engine->setRenderSystemParams(params);
    }
    // Builds the expected call string on the sorter's buffer, which submission-order mode (0)
    // draws from; ownVb names the batcher's own buffer, used by per-texture mode.
    std::string vb(const char* text) const {
        return rr->label(batcher->getSorter().getBatchBuffer()) + "." + text;
    }
    std::string ownVb(const char* text) const { return rr->label(batcher->getBatchBuffer()) + "." + text; }

    // Reset to destroy the batcher, which also closes any run it holds open.
    std::unique_ptr<qel::ImageRenderUnsort> batcher;
    std::vector<qel::ITexture*> textures;
    qel::ITexture* texA = nullptr;
    qel::ITexture* texB = nullptr;
};

TEST_F(ImageRenderTest, BatchBuffersAreMadeLikeTheEffectBuffers) {
    batcher.reset();
    rr->clearCalls();
    batcher.reset(new qel::ImageRenderUnsort());
#ifdef MORVANE_OLDER_BUILD
    const char* pool = "1";
#else
    const char* pool = "0";
#endif
    // Both buffers are made with a 24-byte vertex and 2048 vertices, that is 512 quads split into
    // two halves of 256. The last argument depends on MORVANE_OLDER_BUILD.
    const std::string want = std::string("createVertexBuffer(24,2048,6,") + pool + ")=";
    const auto made = refrender::select(rr->calls(), {"createVertexBuffer"});
    ASSERT_EQ(made.size(), 2u);
    // The sorter's buffer is created before the batcher's own.
    EXPECT_EQ(made[0], want + rr->label(batcher->getSorter().getBatchBuffer()));
    EXPECT_EQ(made[1], want + rr->label(batcher->getBatchBuffer()));

    batcher.reset();
    setSingleStream(true);
    rr->clearCalls();
    batcher.reset(new qel::ImageRenderUnsort());
    // With single-stream geometry, both buffers come from the other create call instead.
    EXPECT_EQ(refrender::count(rr->calls(), "createSingleStreamVertexBuffer"), 2u);
    setSingleStream(false);
}

TEST_F(ImageRenderTest, SubmissionOrderDrawsRunsOf256InTheTwoHalves) {
    // In mode 0, 300 quads of one texture first fill the first half: 256 quads, 1024 vertices of
    // 24 bytes (24576 bytes) and 1536 indices, which then draw. The other 44 go to the second half
    // at byte 24576: 264 indices from index 1536, over vertices 1024 to 1199.
    manager->setBatchMode(0);
    queue(300, texA);
    batcher->drawQueued();
    const std::vector<std::string> want = {
        vb("lock(0,24576,1)=ok"),
        "drawIndexedRange(2,0,0,1536,0,1023)",
        vb("lock(24576,24576,3)=ok"),
        "drawIndexedRange(2,0,1536,264,1024,1199)",
    };
    EXPECT_EQ(refrender::select(rr->calls(), {"lock", "drawIndexedRange"}), want);

    // The drawn vertices are the quads as given, in order.
    const auto drawn = drawnVertices("drawIndexedRange");
    // 300 quads of 4 vertices each.
    ASSERT_EQ(drawn.size(), 1200u);
    for (unsigned i : {0u, 255u, 256u, 299u}) {
        const Quad q = quad(static_cast<float>(i));
        EXPECT_EQ(std::memcmp(&drawn[i * 4], q.v, sizeof q.v), 0) << "quad " << i;
    }

    // The next run starts at the beginning again.
    rr->clearCalls();
    // After a flush, the next run locks the first half again rather than going on in the second.
    queue(1, texA);
    batcher->drawQueued();
    EXPECT_EQ(refrender::select(rr->calls(), {"lock", "drawIndexedRange"}),
              (std::vector<std::string>{vb("lock(0,24576,1)=ok"), "drawIndexedRange(2,0,0,6,0,3)"}));
}

TEST_F(ImageRenderTest, SubmissionOrderRunStateAndUnbinding) {
    manager->setBatchMode(0);
    // Two quads give 12 indices over vertices 0 to 7. The buffer is unlocked before any state is
    // set, and after the draw every binding is reset in the order listed.
    queue(2, texA);
    batcher->drawQueued();
    const std::string v = rr->label(batcher->getSorter().getBatchBuffer());
    const std::string ib = rr->label(qel::FX::m_pIBFont);
    const std::vector<std::string> want = {
        v + ".lock(0,24576,1)=ok", v + ".unlock()", "setVertexFormat(5)", "setRenderPath(2)",
        "setTexture(0," + rr->label(texA) + ")", "setIndexBuffer(" + ib + ")", "setStreamSource(0," + v + ",0,24)",
        "drawIndexedRange(2,0,0,12,0,7)", "setStreamSource(0,null,0,0)", "setIndexBuffer(null)", "setVertexFormat(0)",
        "setRenderPath(0)", "setTexture(0,null)",
    };
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), want);

    // Nothing queued: no render state is touched at all.
    rr->clearCalls();
    batcher->drawQueued();
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), std::vector<std::string>());
}

TEST_F(ImageRenderTest, SubmissionOrderDrawsOnceForEachTextureChange) {
    manager->setBatchMode(0);
    // Textures alternate A, B, A, B. Each change ends the run, so every quad is its own draw. Runs
    // alternate between the first half (index 0) and the second (index 1536, vertex 1024), and the
    // texture is unbound after each draw.
    for (int i = 0; i < 4; ++i) queue(1, i % 2 ? texB : texA);
    batcher->drawQueued();
    const auto textures = refrender::select(rr->calls(), {"setTexture"});
    const auto draws = refrender::select(rr->calls(), {"drawIndexedRange"});
    EXPECT_EQ(draws, (std::vector<std::string>{"drawIndexedRange(2,0,0,6,0,3)", "drawIndexedRange(2,0,1536,6,1024,1027)",
                                               "drawIndexedRange(2,0,0,6,0,3)", "drawIndexedRange(2,0,1536,6,1024,1027)"}));
    const std::string a = "setTexture(0," + rr->label(texA) + ")", b = "setTexture(0," + rr->label(texB) + ")";
    EXPECT_EQ(textures, (std::vector<std::string>{a, "setTexture(0,null)", b, "setTexture(0,null)", a,
                                                  "setTexture(0,null)", b, "setTexture(0,null)"}));
}

TEST_F(ImageRenderTest, PerTextureModeDrawsChunksAndReusesTheFirstHalfWithDiscard) {
    // The default batch mode is per texture. 600 quads of one texture go out in chunks of 256: the
    // first half, the second half, then the first half again for the last 88 (528 indices,
    // vertices 0 to 351).
    queue(600, texA);
    batcher->drawQueued();
    const std::vector<std::string> want = {
        ownVb("lock(0,24576,1)=ok"),     "drawIndexedRange(2,0,0,1536,0,1023)",
        ownVb("lock(24576,24576,3)=ok"), "drawIndexedRange(2,0,1536,1536,1024,2047)",
        ownVb("lock(0,24576,1)=ok"),     "drawIndexedRange(2,0,0,528,0,351)",
    };
    EXPECT_EQ(refrender::select(rr->calls(), {"lock", "drawIndexedRange"}), want);
    const auto drawn = drawnVertices("drawIndexedRange");
    // 600 quads make 2400 vertices; quad 599 ends the last chunk.
    ASSERT_EQ(drawn.size(), 2400u);
    const Quad last = quad(599);
    EXPECT_EQ(std::memcmp(&drawn[599 * 4], last.v, sizeof last.v), 0);
}

TEST_F(ImageRenderTest, PerTextureModeGroupsByTextureInOrderOfFirstUse) {
    // Texture B is used first, so its bucket of 1 + 3 = 4 quads (24 indices, vertices 0 to 15)
    // draws before A's 2 quads, which take the second half. Vertex format, render path, index
    // buffer and stream are set once around both draws.
    queue(1, texB);
    queue(2, texA);
    queue(3, texB);
    batcher->drawQueued();
    const std::string v = rr->label(batcher->getBatchBuffer());
    const std::string ib = rr->label(qel::FX::m_pIBFont);
    const std::vector<std::string> want = {
        "setVertexFormat(5)", "setRenderPath(2)", "setIndexBuffer(" + ib + ")", "setStreamSource(0," + v + ",0,24)",
        "setTexture(0," + rr->label(texB) + ")", v + ".lock(0,24576,1)=ok", v + ".unlock()",
        "drawIndexedRange(2,0,0,24,0,15)", "setTexture(0,null)", "setTexture(0," + rr->label(texA) + ")",
        v + ".lock(24576,24576,3)=ok", v + ".unlock()", "drawIndexedRange(2,0,1536,12,1024,1031)",
        "setTexture(0,null)", "setStreamSource(0,null,0,0)", "setIndexBuffer(null)", "setVertexFormat(0)",
        "setRenderPath(0)",
    };
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), want);
    // Buckets are freed but kept for the next frame.
    ASSERT_EQ(batcher->getBuckets().size(), 2u);
    for (const auto& b : batcher->getBuckets()) EXPECT_EQ(b.texture, nullptr);

    // With a single vertex stream the buffers go with the draw.
    setSingleStream(true);
    rr->clearCalls();
    // One quad after the flush lands in the first half again. With single stream, the stride,
    // index buffer and vertex buffer travel in the draw call itself, so no separate set calls are
    // made.
    queue(1, texA);
    batcher->drawQueued();
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRangeBuffers", "setIndexBuffer", "setStreamSource"}),
              (std::vector<std::string>{"drawIndexedRangeBuffers(2,0,0,6,0,3,24," + ib + "," + v + ")"}));
    setSingleStream(false);
}

TEST_F(ImageRenderTest, BatchModeSwitchesKeepQuadsWithTheBatcherThatTookThem) {
    // The first switch to mode 0 returns 1, and the repeated call returns 0.
    EXPECT_EQ(manager->setBatchMode(0), 1);
    EXPECT_EQ(manager->setBatchMode(0), 0);
    queue(3, texA);  // into the open run
    manager->setBatchMode(1);
    queue(2, texB);
    // The three quads of the open mode-0 run stay there when mode 1 is chosen, so this flush draws
    // only texB's 2 quads, 12 indices.
    batcher->drawQueued();  // only the per-texture quads
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,0,12,0,7)"}));
    rr->clearCalls();
    manager->setBatchMode(0);
    // Back in mode 0, the flush draws the three held quads: 18 indices over vertices 0 to 11.
    batcher->drawQueued();
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,0,18,0,11)"}));

    // Any other mode: quads vanish and flushes draw nothing.
    manager->setBatchMode(7);
    rr->clearCalls();
    queue(5, texA);
    batcher->drawQueued();
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), std::vector<std::string>());
    // The five quads queued in mode 7 are not picked up by the per-texture batcher either.
    manager->setBatchMode(1);
    batcher->drawQueued();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
}

TEST_F(ImageRenderTest, NothingIsDrawnWithoutTheFontIndexBuffer) {
    // Each mode is run once, and quads queued both before and after the loss must all be dropped.
    for (int mode : {0, 1}) {
        manager->setBatchMode(mode);
        queue(2, texA);  // queued before the device goes
        m_engine->onDeviceLost();
        batcher->releaseBuffers();  // as its font would be told
        ASSERT_EQ(qel::FX::m_pIBFont, nullptr);
        queue(3, texA);
        rr->clearCalls();
        batcher->drawQueued();
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u) << "mode " << mode;
        EXPECT_EQ(refrender::count(rr->calls(), "lock"), 0u) << "mode " << mode;
        m_engine->onDeviceReset();
        batcher->restoreBuffers();
        rr->clearCalls();
        // This flush and the next one together must draw only the one new quad, at the start of
        // the first half. So nothing queued before the reset survives it.
        batcher->drawQueued();
        queue(1, texA);
        batcher->drawQueued();
        EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
                  (std::vector<std::string>{"drawIndexedRange(2,0,0,6,0,3)"}))
            << "mode " << mode;
    }
}

TEST_F(ImageRenderTest, DeviceLossClosesAnOpenRunAndResetBringsTheBuffersBack) {
    manager->setBatchMode(0);
    qel::IVertexBuffer* sortBuffer = batcher->getSorter().getBatchBuffer();
    qel::IVertexBuffer* ownBuffer = batcher->getBatchBuffer();
    queue(5, texA);
    ASSERT_EQ(batcher->getSorter().getQuadCount(), 5u);
    // Releasing the buffers discards the open run's quads and unlocks the sorter's buffer.
    batcher->releaseBuffers();
    EXPECT_EQ(batcher->getSorter().getQuadCount(), 0u);
    EXPECT_FALSE(rr->info(sortBuffer)->locked);
    batcher->restoreBuffers();
#ifdef MORVANE_OLDER_BUILD
    // The older build forgets lost buffers and makes new ones.
    EXPECT_NE(batcher->getSorter().getBatchBuffer(), sortBuffer);
    EXPECT_NE(batcher->getBatchBuffer(), ownBuffer);
#else
    // Here the same buffer objects are kept across release and restore, and they are marked as no
    // longer lost.
    EXPECT_EQ(batcher->getSorter().getBatchBuffer(), sortBuffer);
    EXPECT_EQ(batcher->getBatchBuffer(), ownBuffer);
    EXPECT_FALSE(rr->info(sortBuffer)->lost);
#endif
    rr->clearCalls();
    // The five discarded quads are not drawn after restore, while one new quad draws exactly once.
    batcher->drawQueued();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    queue(1, texA);
    batcher->drawQueued();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
}

TEST_F(ImageRenderTest, AnOpenRunIsUnlockedWhenTheBatcherGoes) {
    manager->setBatchMode(0);
    queue(3, texA);
    const qel::IVertexBuffer* buffer = batcher->getSorter().getBatchBuffer();
    // In mode 0, a run keeps the sorter's buffer locked between queueQuad calls until the flush.
    ASSERT_TRUE(rr->info(buffer)->locked);
    batcher.reset();
    EXPECT_FALSE(rr->info(buffer)->locked);
}

TEST_F(ImageRenderTest, FailedLocksDropQuadsWithoutDrawingStaleMemory) {
    manager->setBatchMode(0);
    queue(1, texA);
    rr->failNth("lockVertexBuffer", 1);  // the lock after the texture change
    queue(1, texB);                       // dropped
    queue(1, texB);
    batcher->drawQueued();
    // Only the first A quad and the second B quad draw. The B quad queued after the failed lock
    // still goes to the second half (index 1536).
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,0,6,0,3)", "drawIndexedRange(2,0,1536,6,1024,1027)"}));

    // Per texture: a failed chunk lock skips the rest of that texture only.
    manager->setBatchMode(1);
    rr->clearCalls();
    queue(300, texA);
    queue(1, texB);
    // The second lock is for texA's second chunk. Its first 256 quads draw, the remaining 44 are
    // skipped, and texB's quad still draws in the second half.
    rr->failNth("lockVertexBuffer", 2);
    batcher->drawQueued();
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,0,1536,0,1023)", "drawIndexedRange(2,0,1536,6,1024,1027)"}));
}

TEST_F(ImageRenderTest, NoBatchBufferMeansNoDraw) {
    // With the batcher's buffers not created, neither mode draws anything; restoreBuffers then
    // creates both.
    batcher.reset();
    rr->failNth("createVertexBuffer", 1, 2);
    batcher.reset(new qel::ImageRenderUnsort());
    ASSERT_EQ(batcher->getBatchBuffer(), nullptr);
    for (int mode : {0, 1}) {
        manager->setBatchMode(mode);
        queue(3, texA);
        batcher->drawQueued();
    }
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    // A reset makes the missing buffers.
    batcher->restoreBuffers();
    EXPECT_NE(batcher->getBatchBuffer(), nullptr);
    EXPECT_NE(batcher->getSorter().getBatchBuffer(), nullptr);
}

TEST_F(ImageRenderTest, AddRectBuildsTheQuadCorners) {
    // The rect spans x 10 to 14 (width 4) and y 20 to 28 (height 8) at z 0.5, with u from 0.25 to
    // 0.75 and v from 0.5 to 1.0.
    const float tl[2] = {0.25f, 0.5f}, br[2] = {0.75f, 1.0f};
    const std::uint32_t colours[4] = {1, 2, 3, 4};
    batcher->addRect(10, 20, 0.5f, nullptr, 4, 8, tl, br, colours);  // no texture: nothing
    batcher->addRect(10, 20, 0.5f, texA, 4, 8, tl, br, colours);
    batcher->flush();
    const auto v = drawnVertices("drawIndexedRange");
    ASSERT_EQ(v.size(), 4u);
    // Colours are given top-left, top-right, bottom-left, bottom-right, while vertices run
    // top-left, bottom-left, top-right, bottom-right. So colour 3 lands on the second vertex and
    // colour 2 on the third.
    const PosColorTex0 want[4] = {{10, 20, 0.5f, 1, 0.25f, 0.5f},
                                  {10, 28, 0.5f, 3, 0.25f, 1.0f},
                                  {14, 20, 0.5f, 2, 0.75f, 0.5f},
                                  {14, 28, 0.5f, 4, 0.75f, 1.0f}};
    EXPECT_EQ(std::memcmp(v.data(), want, sizeof want), 0);
}

// Text writes its quads straight into the batcher's memory, as many at a time
// as there is room for: the calls, and the bytes every draw takes, are those
// of quads queued one by one as copies, across texture changes, full runs,
// chunks and growing buckets, in both batch modes.
TEST_F(ImageRenderTest, QuadsWrittenInPlaceDrawLikeQueuedCopies) {
    // Runs a new batcher through two frames of six 150-quad groups over mixed textures, either
    // queueing copies or filling the room that beginRun reports. n numbers quads across both
    // frames, so every quad is distinct.
    const auto run = [&](int mode, bool inPlace) {
        std::vector<std::string> out;
        batcher.reset(new qel::ImageRenderUnsort());
        manager->setBatchMode(mode);
        rr->clearCalls();
        qel::ITexture* order[] = {texA, texA, texB, texA, texB, texB};
        unsigned n = 0;
        for (int frame = 0; frame < 2; ++frame) {
            for (qel::ITexture* t : order) {
                unsigned left = 150;
                while (left > 0) {
                    if (!inPlace) {
                        const Quad q = quad(static_cast<float>(n++));
                        batcher->queueQuad(q.v, t);
                        --left;
                        continue;
                    }
                    unsigned room = 0;
                    PosColorTex0* to = batcher->beginRun(t, room);
                    // A null pointer or zero room would leave left unchanged and loop forever, so
                    // the run stops here.
                    if (!to || room == 0) {
                        ADD_FAILURE() << "no room in batch mode " << mode;
                        return out;
                    }
                    // Writes no more than the reported room. If a group does not fit, the loop
                    // asks for room again, and endRun is given only the count actually written.
                    const unsigned count = room < left ? room : left;
                    for (unsigned i = 0; i < count; ++i) {
                        const Quad q = quad(static_cast<float>(n++));
                        std::memcpy(to + 4 * i, q.v, sizeof q.v);
                    }
                    batcher->endRun(count);
                    left -= count;
                }
            }
            batcher->drawQueued();
        }
        // The buffer labels differ from batcher to batcher.
        out = batchCalls(*batcher);
        return out;
    };
    for (int mode : {0, 1}) {
        const std::vector<std::string> copies = run(mode, false);
        EXPECT_GT(copies.size(), 20u);
        EXPECT_EQ(run(mode, true), copies) << "batch mode " << mode;
    }
}

// Per texture, glyphs noted for the flush and quads given as vertices share
// a bucket in the order they came, each glyph drawn with the look of its
// own line, as if all had been queued as vertices.
TEST_F(ImageRenderTest, NotedGlyphsAndCopiedQuadsDrawInQueueOrder) {
    // Makes a glyph on texture t. shift changes its uv, bearing and height so the two glyphs give
    // different vertices, and GlyphQuad::prepare is applied before use.
    const auto glyphOn = [](qel::ITexture* t, float shift) {
        qel::FreetypeGlyph g;
        g.texture = t;
        g.uL = 0.25f + shift;
        g.vT = 0.5f;
        g.uR = 0.75f;
        g.vB = 1.0f - shift;
        g.bearingX = 1 + shift;
        g.bearingY = 12;
        g.width = 9;
        g.height = 14 + shift;
        qel::GlyphQuad::prepare(g);
        return g;
    };
    const qel::FreetypeGlyph glyphs[2] = {glyphOn(texA, 0), glyphOn(texB, 0.125f)};
    const std::uint32_t plain[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
    const std::uint32_t corners[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    // One look puts a single colour on all corners and the other a different colour per corner,
    // with a different first argument too. A glyph drawn with the wrong look therefore changes the
    // bytes.
    const qel::GlyphQuad looks[2] = {qel::GlyphQuad(26.5f, plain), qel::GlyphQuad(-3.0f, corners)};
    const int COPY = -1;
    struct Step {
        int glyph;  // of texA or texB
        int look;   // or COPY: a quad given as vertices
        unsigned count;
    };
    // The steps mix glyphs and copies on both textures. The 300-quad step overflows a 256-quad
    // half, so chunking is covered as well.
    const Step steps[] = {{0, 0, 3}, {0, COPY, 2}, {0, 0, 2}, {0, 1, 4}, {1, 1, 1}, {0, COPY, 1},
                          {1, 0, 2}, {0, 1, 300}, {0, COPY, 3}, {0, 0, 1}};
    const auto run = [&](bool noted) {
        batcher.reset(new qel::ImageRenderUnsort());
        rr->clearCalls();
        for (int frame = 0; frame < 2; ++frame) {
            // Looks are added again each frame, and glyphs refer to them by the returned handle.
            // The copy run leaves both at NO_LOOK because it queues vertices.
            std::uint32_t kept[2] = {qel::ImageRenderUnsort::NO_LOOK, qel::ImageRenderUnsort::NO_LOOK};
            if (noted)
                for (int i = 0; i < 2; ++i) kept[i] = batcher->addLook(looks[i]);
            // pen advances by 7 for every quad, copies included, so both runs place each glyph at
            // the same pen.
            int pen = -20;
            unsigned n = 0;
            for (const Step& step : steps) {
                const qel::FreetypeGlyph& g = glyphs[step.glyph];
                for (unsigned k = 0; k < step.count; ++k, pen += 7) {
                    if (step.look == COPY) {
                        const Quad q = quad(static_cast<float>(n++));
                        batcher->queueQuad(q.v, g.texture);
                    } else if (!noted) {
                        PosColorTex0 v[4];
                        // The copy run writes the glyph's vertices with its look right away, while
                        // the noted run stores only the glyph, pen and look handle for the flush.
                        looks[step.look].writePlain(v, pen, g);
                        batcher->queueQuad(v, g.texture);
                    } else {
                        unsigned room = 0;
                        qel::QueuedGlyph* to = batcher->beginGlyphs(g.texture, room);
                        if (!to || room == 0) {
                            ADD_FAILURE() << "no room for a glyph";
                            return std::vector<std::string>();
                        }
                        *to = qel::QueuedGlyph{&g, pen, kept[step.look]};
                        batcher->endGlyphs(1);
                    }
                }
            }
            batcher->drawQueued();
        }
        return batchCalls(*batcher);
    };
    const std::vector<std::string> copies = run(false);
    // Counted on the calls of the copy run, so that several draws are known to be compared.
    EXPECT_GT(refrender::count(rr->calls(), "drawIndexedRange"), 4u);
    // firstDifference returns an empty string when both call lists match.
    EXPECT_EQ(firstDifference(run(true), copies), "");
}

TEST(ImageRenderGrowth, ListsGrowByHalfThenToMultiplesOfFour) {
    struct Case {
        std::size_t old, needed, want;
    };
    // For example, 4 needing 40 gives 44. The cases fit growing by half step by step (4, 6, 9, 13,
    // 19, 28, 42), then rounding up to a multiple of four. Likewise 12 needing 13 grows to 18 and
    // rounds to 20, and an old size of 0 or 1 still gives at least 4.
    for (const Case& c : {Case{0, 1, 4}, Case{0, 4, 4}, Case{0, 5, 8}, Case{4, 5, 8}, Case{8, 9, 12},
                          Case{12, 13, 20}, Case{4, 40, 44}, Case{1, 2, 4}}) {
        EXPECT_EQ(qel::ImageRenderUnsort::grownCapacity(c.old, c.needed), c.want) << c.old << " -> " << c.needed;
    }
}

}  // namespace

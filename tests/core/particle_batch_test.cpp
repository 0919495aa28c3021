// The particle queue's batch through the shared ring: locks, draws and their
// arguments, the wrap after the last segment, failures and the switch.
#include "RenderFixture.h"

#include <morvane/FX.h>

#include <cstring>
#include <memory>

using qel::FX;
using qel::RenderQueue;
using rqtest::RenderFixture;
using rqtest::TestRenderable;

namespace {

const unsigned SEGMENT_BYTES = FX::FX_PS_NUM * 96;

class ParticleBatch : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        tex = texture();
    }
    TestRenderable& particles(unsigned quads, float mark, qel::IModel* model = nullptr,
                              qel::ITexture* texture0 = nullptr) {
        TestRenderable& r = make(qel::RENDER_QUEUE_PARTICLE, texture0 ? texture0 : tex);
        r.quads = quads;
        r.mark = mark;
        r.model = model;
        queue.add(&r, true, 0.0f, false);
        return r;
    }
    // The ring's locks, unlocks and draws, in order.
    std::vector<std::string> ringCalls() const {
        return refrender::select(rr->calls(), {"lock", "unlock", "setIndexBuffer", "setStreamSource",
                                               "drawIndexedRange", "drawIndexedRangeBuffers"});
    }
    std::string vb() const { return label(FX::m_pVBPS); }
    std::string ib() const { return label(FX::m_pIBPS); }
    std::string lock(unsigned segment) const {
        return vb() + ".lock(" + std::to_string(segment * SEGMENT_BYTES) + "," + std::to_string(SEGMENT_BYTES) +
               "," + (segment == 0 ? "1" : "3") + ")=ok";
    }
    std::vector<std::string> draw(unsigned segment, unsigned quads) const {
        const unsigned i0 = segment * 6 * FX::FX_PS_NUM, v0 = segment * 4 * FX::FX_PS_NUM;
        return {vb() + ".unlock()", "setIndexBuffer(" + ib() + ")", "setStreamSource(0," + vb() + ",0,24)",
                "drawIndexedRange(2,0," + std::to_string(i0) + "," + std::to_string(quads * 6) + "," +
                    std::to_string(v0) + "," + std::to_string(v0 + quads * 4 - 1) + ")"};
    }
    static void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    // x of the first vertex of quad k in the vertices a draw used.
    static float quadX(const refrender::Call& draw, unsigned k) {
        const refrender::Call::Stream* s = draw.findStream(0);
        float x = -1.0f;
        if (s && s->bytes.size() >= (k * 4 + 1) * 24) std::memcpy(&x, &s->bytes[k * 4 * 24], 4);
        return x;
    }

    qel::ITexture* tex = nullptr;
    int modelA = 0, modelB = 0;
    qel::IModel* a() { return reinterpret_cast<qel::IModel*>(&modelA); }
    qel::IModel* b() { return reinterpret_cast<qel::IModel*>(&modelB); }
};

}  // namespace

// 10 quads of one model, then 5 of another with the same texture: the first
// segment is drawn when the key changes, the next segment takes the rest.
TEST_F(ParticleBatch, DifferentModelsDrawTwoBatches) {
    particles(10, 100.0f, a());
    particles(5, 200.0f, b());
    rr->clearCalls();
    queue.render(rs);
    std::vector<std::string> want = {lock(0)};
    append(want, draw(0, 10));
    want.push_back(lock(1));
    append(want, draw(1, 5));  // indices 3072.., vertices 2048 to 2067
    want.push_back("setIndexBuffer(null)");
    EXPECT_EQ(ringCalls(), want);

    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(quadX(*draws[0], 0), 100.0f);
    EXPECT_EQ(quadX(*draws[0], 9), 109.0f);
    EXPECT_EQ(draws[1]->findStream(0)->firstVertex, 2048u);
    EXPECT_EQ(quadX(*draws[1], 0), 200.0f);
    EXPECT_EQ(quadX(*draws[1], 4), 204.0f);
    // Each batch sets its state once.
    EXPECT_EQ(refrender::count(rr->calls(), "setTexture"), 2u + 2u);  // two batches + the restore's two stages
}

TEST_F(ParticleBatch, SameTextureAndModelDrawOnce) {
    particles(10, 100.0f, a());
    particles(5, 200.0f, a());
    rr->clearCalls();
    queue.render(rs);
    std::vector<std::string> want = {lock(0)};
    append(want, draw(0, 15));
    want.push_back("setIndexBuffer(null)");
    EXPECT_EQ(ringCalls(), want);
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(quadX(*draws[0], 10), 200.0f);
    EXPECT_EQ(RenderQueue::m_queueCount[5], 2);
}

// A second texture or stage-1 texture also starts a new batch.
TEST_F(ParticleBatch, TextureChangesStartNewBatches) {
    qel::ITexture* other = texture();
    particles(3, 0.0f, a(), other);
    TestRenderable& second = particles(3, 10.0f, a(), other);
    second.appearance.texture1 = tex;
    particles(3, 20.0f, a());
    rr->clearCalls();
    queue.render(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 3u);
    EXPECT_EQ(refrender::count(rr->calls(), "lock"), 3u);
}

// A writer fills a segment to the last quad: it is drawn whole and the next
// one locked; the batch then ends with nothing to draw and draws nothing.
TEST_F(ParticleBatch, FullSegmentMovesOnAndAnEmptyEndDrawsNothing) {
    particles(FX::FX_PS_NUM, 0.0f, a());
    rr->clearCalls();
    queue.render(rs);
    std::vector<std::string> want = {lock(0)};
    append(want, draw(0, FX::FX_PS_NUM));  // indices 0..3071, vertices 0..2047
    want.push_back(lock(1));
    want.push_back(vb() + ".unlock()");
    want.push_back("setIndexBuffer(null)");
    EXPECT_EQ(ringCalls(), want);
    EXPECT_EQ(FX::m_currentPS, 1u);
    EXPECT_EQ(FX::m_indexVB, 0u);
    EXPECT_FALSE(rr->info(FX::m_pVBPS)->locked);
}

// Sixteen full segments in one frame: the seventeenth is segment 0 again,
// locked with the discarding option.
TEST_F(ParticleBatch, RingWrapsAfterTheLastSegment) {
    particles(FX::FX_PS_NUM * FX::FX_PS_SEG_NUM + 3, 0.0f, a());
    rr->clearCalls();
    queue.render(rs);
    std::vector<std::string> want = {lock(0)};
    for (unsigned s = 0; s < FX::FX_PS_SEG_NUM; ++s) {
        append(want, draw(s, FX::FX_PS_NUM));
        want.push_back(lock((s + 1) % FX::FX_PS_SEG_NUM));
    }
    append(want, draw(0, 3));
    want.push_back("setIndexBuffer(null)");
    EXPECT_EQ(ringCalls(), want);
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
    ASSERT_EQ(draws.size(), 17u);
    EXPECT_EQ(quadX(*draws[16], 0), static_cast<float>(FX::FX_PS_NUM * FX::FX_PS_SEG_NUM));
}

TEST_F(ParticleBatch, SingleStreamGeometryDrawsWithTheRingBuffers) {
    setSingleStream(true);
    particles(10, 0.0f, a());
    particles(5, 0.0f, b());
    rr->clearCalls();
    queue.render(rs);
    const std::vector<std::string> want = {
        lock(0), vb() + ".unlock()", "drawIndexedRangeBuffers(2,0,0,60,0,39,24," + ib() + "," + vb() + ")",
        lock(1), vb() + ".unlock()", "drawIndexedRangeBuffers(2,0,3072,30,2048,2067,24," + ib() + "," + vb() + ")",
        "setIndexBuffer(null)"};
    EXPECT_EQ(ringCalls(), want);
}

TEST_F(ParticleBatch, SwitchedOffTheQueueIsCountedButNotDrawn) {
    TestRenderable& first = particles(10, 0.0f, b());
    particles(5, 0.0f, a());
    m_engine->setRenderFX(false);
    rr->clearCalls();
    queue.render(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "lock"), 0u);
    EXPECT_EQ(first.geometryCalls, 0);
    EXPECT_EQ(RenderQueue::m_queueCount[5], 2);
    // Not sorted either: the entries stay as added.
    EXPECT_EQ(queue.getEntry(5, 0).renderable, &first);
}

// Ring locks that fail end the batch: nothing is written through a null
// lock and nothing more is drawn.
TEST_F(ParticleBatch, FailedRingLocksEndTheBatch) {
    struct Case {
        const char* what;
        unsigned failingLock;
        std::vector<unsigned> quads;  // per renderable, models alternating
        unsigned draws;
        std::vector<int> geometryCalls;
    };
    const Case cases[] = {
        {"first lock", 1, {10, 5}, 0, {0, 0}},
        {"lock after a key change", 2, {10, 5, 5}, 1, {1, 0, 0}},
        {"lock after a full segment", 2, {FX::FX_PS_NUM + 10, 5}, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queue.clear();
        renderables.clear();
        std::vector<TestRenderable*> rs_;
        for (std::size_t k = 0; k < c.quads.size(); ++k) rs_.push_back(&particles(c.quads[k], 0.0f, k % 2 ? b() : a()));
        rr->clearCalls();
        rr->failNth("lockVertexBuffer", c.failingLock);
        queue.render(rs);
        rr->clearFailures();
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), c.draws);
        for (std::size_t k = 0; k < rs_.size(); ++k) EXPECT_EQ(rs_[k]->geometryCalls, c.geometryCalls[k]) << k;
        EXPECT_FALSE(rr->info(FX::m_pVBPS)->locked);
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());

        // The next frame draws normally again.
        rr->clearCalls();
        queue.render(rs);
        EXPECT_GE(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
    }
}

// Without the shared ring (device lost, or never made) the particle queue
// draws nothing and nobody writes.
TEST_F(ParticleBatch, MissingRingSkipsTheQueue) {
    TestRenderable& r = particles(10, 0.0f, a());
    FX::finalize();
    rr->clearCalls();
    queue.render(rs);
    EXPECT_EQ(r.geometryCalls, 0);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    EXPECT_TRUE(FX::initialize(rs));
}

// A draw in the batch lets systems of the same batch go: quads an earlier one
// wrote into the segment not yet drawn are drawn neither with the texture
// bound for it nor at all, whoever fills the segment next, and a system that
// lets itself go leaves none of its quads either. Quads drawn before the
// letting-go stay drawn. Earlier systems let go are freed at once.
TEST_F(ParticleBatch, SystemsLetGoInTheBatchLeaveNoQuadsToDraw) {
    struct Case {
        const char* what;
        unsigned quads[3];            // the systems drawn first, second, third
        bool thirdOfAnotherModel;
        std::vector<int> letGo;       // by the second system's draw, before it writes
        std::vector<std::vector<float>> drawn;  // first x of every quad, draw by draw
    };
    // x of the quads of system k from quad `from` to `to` (exclusive).
    const auto marks = [](int k, unsigned from, unsigned to) {
        std::vector<float> v;
        for (unsigned q = from; q < to; ++q) v.push_back(100.0f * static_cast<float>(k + 1) + static_cast<float>(q));
        return v;
    };
    const auto join = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const unsigned N = FX::FX_PS_NUM;
    const Case cases[] = {
        {"an earlier one", {3, 3, 3}, false, {0}, {join(marks(1, 0, 3), marks(2, 0, 3))}},
        {"itself", {3, 3, 3}, false, {1}, {join(marks(0, 0, 3), marks(2, 0, 3))}},
        {"the whole batch so far", {3, 3, 3}, true, {0, 1}, {marks(2, 0, 3)}},
        {"an earlier one that filled a segment before", {N + 2, 3, 3}, false, {0},
         {marks(0, 0, N), join(marks(1, 0, 3), marks(2, 0, 3))}},
        {"an earlier one, then nearly a segment written", {10, N - 5, 3}, false, {0},
         {join(marks(1, 0, N - 5), marks(2, 0, 3))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queue.clear();
        std::unique_ptr<TestRenderable> systems[3];
        for (int k = 0; k < 3; ++k) {
            systems[k].reset(new TestRenderable());
            TestRenderable& r = *systems[k];
            r.appearance.queueId = qel::RENDER_QUEUE_PARTICLE;
            r.appearance.texture0 = tex;
            r.model = k == 2 && c.thirdOfAnotherModel ? b() : a();
            r.quads = c.quads[k];
            r.mark = 100.0f * static_cast<float>(k + 1);
            queue.add(&r, true, 0.0f, false);
        }
        bool done = false;
        systems[1]->onDraw = [&] {
            if (done) return;
            done = true;
            for (int k : c.letGo) {
                qel::IRenderable* gone = systems[k].get();
                RenderQueue::forget(&gone, 1);
                // Its owner frees it; the drawing one only after its draw.
                if (k != 1) systems[k].reset();
            }
        };
        rr->clearCalls();
        queue.render(rs);
        std::vector<std::vector<float>> drawn;
        for (const refrender::Call* draw : refrender::find(rr->calls(), "drawIndexedRange")) {
            const refrender::Call::Stream* s = draw->findStream(0);
            ASSERT_NE(s, nullptr);
            std::vector<float> xs;
            for (unsigned k = 0; k < s->bytes.size() / 96; ++k) xs.push_back(quadX(*draw, k));
            drawn.push_back(xs);
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_FALSE(rr->info(FX::m_pVBPS)->locked);
    }
}

// Ribbon systems: point timing, ageing and gravity, the discontinuity after
// the clock goes back, the 63-quad draws and their failures, state.
#include "EffectFixture.h"

#include <morvane/IVertexBuffer.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/RibbonSystem.h>

#include <cmath>
#include <limits>

using qel::FX;
using qel::RibbonEmitterData;
using qel::RibbonSystem;
using qel::Vector3;

namespace {

class RibbonTest : public fxtest::EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        data.texturePath = "trail.tga";
        data.edgesPerSecond = 10.0f;
        data.lifespan = 10.0f;
        data.heightAbove.staticValue = 1.0f;
        data.heightBelow.staticValue = 2.0f;
        // Made under the fixture's engine.
        ribbon = std::make_unique<RibbonSystem>();
        ribbon->setEmitterData(&data);
        ribbon->setBone(&bones[0]);
#ifndef MORVANE_OLDER_BUILD
        FX::m_bFX = true;
#endif
    }
    // One frame of ms with the clock moved on by the same time.
    void frame(float ms = 33.0f, bool emit = true)
    {
        clock.current += static_cast<std::uint32_t>(ms);
        ribbon->update(&clock, ms, rs, emit);
    }
    // n points, one per update (one every millisecond is made at once).
    void points(unsigned n)
    {
        data.edgesPerSecond = 1000.0f;
        for (unsigned i = 0; i < n; ++i) frame(2.0f);
        data.edgesPerSecond = 10.0f;
    }
    std::vector<std::string> drawCalls() const
    {
        return refrender::select(rr->calls(), {"lock", "unlock", "drawIndexed", "setIndexBuffer", "setStreamSource"});
    }

    void TearDown() override
    {
        ribbon.reset();
        EffectFixture::TearDown();
    }

    RibbonEmitterData data;
    std::unique_ptr<RibbonSystem> ribbon;
};

}  // namespace

// 10 points a second at 33 ms: the timer runs 33, 66, 99, 132 (a point, 32
// left), 65, 98, 131 (a point, 31 left).
TEST_F(RibbonTest, OnePointAfter132Milliseconds)
{
    const float timers[] = {33, 66, 99, 32, 65, 98, 31};
    const std::size_t counts[] = {0, 0, 0, 1, 1, 1, 2};
    for (int i = 0; i < 7; ++i) {
        frame();
        EXPECT_FLOAT_EQ(ribbon->getEmissionTimer(), timers[i]) << i;
        EXPECT_EQ(ribbon->numPoints(), counts[i]) << i;
    }
    // At most one point per update, however long the update was.
    data.edgesPerSecond = 1000.0f;
    frame(500.0f);
    EXPECT_EQ(ribbon->numPoints(), 3u);
}

TEST_F(RibbonTest, PausedClockMakesNoPoints)
{
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(ribbon->numPoints(), 1u);
    for (int i = 0; i < 10; ++i) ribbon->update(&clock, 33.0f, rs, true);
    EXPECT_EQ(ribbon->numPoints(), 1u);
    EXPECT_FLOAT_EQ(ribbon->getEmissionTimer(), 32.0f) << "the timer stands still too";
}

TEST_F(RibbonTest, NoRateInvisibleOrNoBoneMakeNothing)
{
    data.edgesPerSecond = 0.0f;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(ribbon->numPoints(), 0u);
    data.edgesPerSecond = 1000.0f;
    data.visibility.staticValue = 0.0f;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(ribbon->numPoints(), 0u);
    data.visibility.staticValue = 1.0f;
    ribbon->setBone(nullptr);
    frame();
    EXPECT_EQ(ribbon->numPoints(), 0u);
}

// The edge through the bone's pivot, its colour from the tint and tracks,
// texture coordinates renumbered at every new point.
TEST_F(RibbonTest, PointShapeColourAndCoordinates)
{
    ribbon->setColor(qel::Color4(1, 1, 1, 0.5f));
    data.alpha.staticValue = 0.5f;
    data.color.staticValue = qel::Color3(1, 0.5f, 0);
    points(3);
    ASSERT_EQ(ribbon->numPoints(), 3u);
    const RibbonSystem::RibbonPoint& p = ribbon->getPoints()[0];
    EXPECT_EQ(p.top, Vector3(0, 1, 0));
    EXPECT_EQ(p.bottom, Vector3(0, -2, 0));
    EXPECT_FLOAT_EQ(p.color.a, 0.25f);
    EXPECT_FLOAT_EQ(p.color.g, 0.5f);
    EXPECT_FLOAT_EQ(ribbon->getPoints()[1].topU, 0.5f);
    EXPECT_FLOAT_EQ(ribbon->getPoints()[2].bottomU, 1.0f);
    EXPECT_FLOAT_EQ(ribbon->getPoints()[2].bottomV, 1.0f);
    EXPECT_FLOAT_EQ(p.life, 10000.0f - 2.0f * 2);
}

// A bone whose up direction vanishes gives a zero edge, not NaN.
TEST_F(RibbonTest, ZeroUpGivesNoNaN)
{
    records[0]->pivot = Vector3(0, -1, 0);
    points(2);
    ASSERT_EQ(ribbon->numPoints(), 2u);
    for (const auto& p : ribbon->getPoints()) {
        EXPECT_TRUE(std::isfinite(p.top.x) && std::isfinite(p.top.y) && std::isfinite(p.top.z));
        EXPECT_TRUE(std::isfinite(p.bottom.y));
    }
}

// Gravity -10 over 30 updates of 33 ms: y velocity -9.9, the edge has dropped
// 4.737 (each step moves with the velocity from before).
TEST_F(RibbonTest, GravityOverThirtyUpdates)
{
    data.gravity = -10.0f;
    points(1);
    ASSERT_EQ(ribbon->numPoints(), 1u);
    for (int i = 0; i < 30; ++i) frame(33.0f, false);
    ASSERT_EQ(ribbon->numPoints(), 1u);
    EXPECT_NEAR(ribbon->getPoints()[0].velocity.y, -9.9f, 1e-4f);
    EXPECT_NEAR(ribbon->getPoints()[0].top.y, 1.0f - 4.737f, 1e-3f);
}

// Lifespan 0.5: 500 ms of updates; a life of exactly 0 is kept once more.
// A life that is not finite ends at the first update.
TEST_F(RibbonTest, PointLife)
{
    data.lifespan = 0.5f;
    data.edgesPerSecond = 1000.0f;
    frame(2.0f);
    ASSERT_EQ(ribbon->numPoints(), 1u);
    EXPECT_FLOAT_EQ(ribbon->getPoints()[0].life, 500.0f);
    for (int i = 0; i < 25; ++i) frame(20.0f, false);
    ASSERT_EQ(ribbon->numPoints(), 1u);
    EXPECT_FLOAT_EQ(ribbon->getPoints()[0].life, 0.0f);
    frame(20.0f, false);
    EXPECT_EQ(ribbon->numPoints(), 0u);

    for (float life : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        data.lifespan = life;
        frame(2.0f);
        ASSERT_EQ(ribbon->numPoints(), 1u);
        frame(1.0f, false);
        EXPECT_EQ(ribbon->numPoints(), 0u);
    }
}

TEST_F(RibbonTest, RenderableAndAppearance)
{
    points(2);
    EXPECT_FALSE(ribbon->renderable()) << "no texture yet";
    RibbonSystem second;
    second.setEmitterData(&data);
    second.setBone(&bones[0]);
    keepTexture("trail.tga");
    data.edgesPerSecond = 1000.0f;
    second.update(&clock, 2.0f, rs, true);
    EXPECT_FALSE(second.renderable()) << "one point";
    clock.current += 5;
    second.update(&clock, 2.0f, rs, true);
    ASSERT_TRUE(second.renderable());
    const qel::Appearance& a = second.getAppearance();
    EXPECT_EQ(a.queueId, qel::RENDER_QUEUE_RIBBON);
    EXPECT_EQ(a.indexBuffer, FX::m_pIBRS);
    EXPECT_EQ(a.vertexBuffer, FX::m_pVBRS);
    EXPECT_EQ(second.getWorldTransform(), qel::Matrix4::IDENTITY);
#ifndef MORVANE_OLDER_BUILD
    FX::m_bFX = false;
    EXPECT_FALSE(second.renderable());
    clock.current += 5;
    second.update(&clock, 2.0f, rs, true);
    EXPECT_EQ(second.numPoints(), 3u) << "still updating";
    FX::m_bFX = true;
#endif
}

// 64 points draw 63 quads in one call; 65 points 63 and then 1.
TEST_F(RibbonTest, SixtyThreeQuadDraws)
{
    struct Case {
        unsigned points;
        std::vector<std::string> draws;
        unsigned locks;
    };
    const Case cases[] = {
        {2, {"drawIndexed(2,6,0,4)"}, 1},
        {64, {"drawIndexed(2,378,0,252)"}, 1},
        {65, {"drawIndexed(2,378,0,252)", "drawIndexed(2,6,0,4)"}, 2},
        {130, {"drawIndexed(2,378,0,252)", "drawIndexed(2,378,0,252)", "drawIndexed(2,18,0,12)"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        ribbon->reset();
        points(c.points);
        ASSERT_EQ(ribbon->numPoints(), c.points);
        rr->clearCalls();
        ribbon->renderGeometry(rs);
        EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexed"}), c.draws);
        const std::vector<const refrender::Call*> locks = refrender::find(rr->calls(), "lock");
        EXPECT_EQ(locks.size(), c.locks);
        EXPECT_EQ(refrender::select(rr->calls(), {"lock"}).front(), label(FX::m_pVBRS) + ".lock(0,0,1)=ok");
        EXPECT_FALSE(rr->info(FX::m_pVBRS)->locked);
    }
    // The draw's order of binding.
    ribbon->reset();
    points(2);
    rr->clearCalls();
    ribbon->renderGeometry(rs);
    const std::string v = label(FX::m_pVBRS), i = label(FX::m_pIBRS);
    EXPECT_EQ(drawCalls(), (std::vector<std::string>{v + ".lock(0,0,1)=ok", v + ".unlock()", "setIndexBuffer(" + i + ")",
                                                     "setStreamSource(0," + v + ",0,24)", "drawIndexed(2,6,0,4)"}));
}

TEST_F(RibbonTest, SingleStreamDrawsWithTheBuffers)
{
    setSingleStream(true);
    points(3);
    rr->clearCalls();
    ribbon->renderGeometry(rs);
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedBuffers"}),
              std::vector<std::string>{"drawIndexedBuffers(2,12,0,8,24," + label(FX::m_pIBRS) + "," +
                                       label(FX::m_pVBRS) + ")"});
}

// A failed re-lock ends the join: the first 63 quads are drawn, nothing is
// written through null and the buffer is left unlocked.
TEST_F(RibbonTest, FailedLocks)
{
    points(65);
    rr->clearCalls();
    rr->failNth("lockVertexBuffer", 2);
    ribbon->renderGeometry(rs);
    rr->clearFailures();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u);
    EXPECT_FALSE(rr->info(FX::m_pVBRS)->locked);

    rr->clearCalls();
    rr->failNth("lockVertexBuffer", 1);
    ribbon->renderGeometry(rs);
    rr->clearFailures();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);

    // Without the shared buffers nothing is locked or drawn, and no points come.
    FX::finalize();
    rr->clearCalls();
    ribbon->renderGeometry(rs);
    ribbon->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);
    ribbon->reset();
    points(3);
    EXPECT_EQ(ribbon->numPoints(), 0u);
    EXPECT_TRUE(FX::initialize(rs));
}

// After the clock goes back the strip stops before the flagged point.
TEST_F(RibbonTest, DiscontinuityCutsTheStrip)
{
    points(3);
    clock.current = 1;  // back to the start
    data.edgesPerSecond = 1000.0f;
    ribbon->update(&clock, 2.0f, rs, true);
    clock.current = 5;
    ribbon->update(&clock, 2.0f, rs, true);
    ASSERT_EQ(ribbon->numPoints(), 5u);
    EXPECT_TRUE(ribbon->getPoints()[3].discontinuity);
    EXPECT_FALSE(ribbon->getPoints()[4].discontinuity);
    rr->clearCalls();
    ribbon->renderGeometry(rs);
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexed"}), std::vector<std::string>{"drawIndexed(2,12,0,8)"});
}

// Drawn by itself: own state and the node's world matrix around the join,
// then everything put back.
TEST_F(RibbonTest, SelfDrawn)
{
    keepTexture("trail.tga");
    data.blendType = 1;
    points(65);
    rr->clearCalls();
    ribbon->render(rs, true);
    const std::string v = label(FX::m_pVBRS), i = label(FX::m_pIBRS);
    const std::vector<std::string> want = {
        v + ".lock(0,0,1)=ok", v + ".unlock()", "setVertexFormat(5)", "setStreamSource(0," + v + ",0,24)",
        "setIndexBuffer(" + i + ")", "drawIndexed(2,378,0,252)", "setIndexBuffer(null)",
        "setStreamSource(0,null,0,24)", "setVertexFormat(0)", v + ".lock(0,0,0)=ok", v + ".unlock()",
        "setVertexFormat(5)", "setStreamSource(0," + v + ",0,24)", "setIndexBuffer(" + i + ")",
        "drawIndexed(2,6,0,4)", "setIndexBuffer(null)", "setStreamSource(0,null,0,24)", "setVertexFormat(0)"};
    EXPECT_EQ(refrender::select(rr->calls(), {"lock", "unlock", "setVertexFormat", "setStreamSource", "setIndexBuffer",
                                               "drawIndexed"}),
              want);
    // Set for the draw, then the saved function put back.
    const std::vector<std::string> alpha = refrender::select(rr->calls(), {"setAlphaFunction"});
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[0], "setAlphaFunction(7,190)");
    EXPECT_NE(alpha[1], alpha[0]);
    EXPECT_EQ(refrender::count(rr->calls(), "setWorldMatrix"), 2u);
    // The ribbon takes the render system's colour first and gives it back
    // first, before the lighting.
    const std::vector<std::string> state =
        refrender::select(rr->calls(), {"getColor", "setColor", "getLightingEnabled", "setLightingEnabled"});
    ASSERT_EQ(state.size(), 5u);
    EXPECT_EQ(state[0].substr(0, 9), "getColor(");
    EXPECT_EQ(state[1].substr(0, 19), "getLightingEnabled(");
    EXPECT_EQ(state[3].substr(0, 9), "setColor(");
    EXPECT_EQ(state[4].substr(0, 19), "setLightingEnabled(");
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

TEST_F(RibbonTest, HostileRecordValues)
{
    keepTexture("trail.tga");
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {std::nanf(""), inf, -inf, 3e38f, -3e38f, -1.0f, 1e-30f}) {
        SCOPED_TRACE(v);
        RibbonEmitterData d;
        d.texturePath = "trail.tga";
        d.edgesPerSecond = v;
        d.lifespan = v;
        d.gravity = v;
        d.blendType = 99;
        d.heightAbove.staticValue = v;
        d.alpha.staticValue = v;
        RibbonSystem r;
        r.setEmitterData(&d);
        r.setBone(&bones[0]);
        for (int f = 0; f < 20; ++f) {
            clock.current += 7;
            r.update(&clock, f % 2 ? v : 33.0f, rs, true);
            EXPECT_LE(r.numPoints(), 20u);
            r.renderGeometry(rs);
            r.render(rs, true);
        }
    }
}

// A frame that runs backwards or is no number advances nothing; an endless
// one is a 33 ms frame. Two ribbons on clocks that move alike, one handed the
// bad frame and one the frame it must act as, stay equal after it.
TEST_F(RibbonTest, BadFrameTimesActAsNothingOrTheClamp)
{
    data.edgesPerSecond = 40.0f;
    data.gravity = -10.0f;
    for (const BadFrame& bad : badFrames()) {
        SCOPED_TRACE(bad.what);
        RibbonSystem a, b;
        qel::AnimationTime clockA = clock, clockB = clock;
        for (RibbonSystem* r : {&a, &b}) {
            r->setEmitterData(&data);
            r->setBone(&bones[0]);
        }
        aroundBadFrame(bad, [&](float ms, float standIn) {
            clockA.current += 33;
            clockB.current += 33;
            a.update(&clockA, ms, rs, true);
            b.update(&clockB, standIn, rs, true);
        });
        EXPECT_EQ(a.getEmissionTimer(), b.getEmissionTimer());
        ASSERT_EQ(a.numPoints(), b.numPoints());
        ASSERT_GT(a.numPoints(), 1u);
        for (std::size_t i = 0; i < a.numPoints(); ++i) {
            const RibbonSystem::RibbonPoint& pa = a.getPoints()[i];
            const RibbonSystem::RibbonPoint& pb = b.getPoints()[i];
            EXPECT_EQ(pa.life, pb.life) << i;
            EXPECT_TRUE(pa.top == pb.top && pa.bottom == pb.bottom) << i;
            EXPECT_TRUE(pa.velocity == pb.velocity) << i;
        }
    }
}

// A life no frame rate wears out: the ribbon keeps its newest MAX_POINTS,
// numbered afresh from 0 to 1, and draws them in seventeen calls.
TEST_F(RibbonTest, PointsAreBoundedOldestGoFirst)
{
    const std::size_t max = RibbonSystem::MAX_POINTS;
    ASSERT_EQ(max, 1024u);
    data.lifespan = 100.0f;
    points(static_cast<unsigned>(max) + 10);
    ASSERT_EQ(ribbon->numPoints(), max);
    const std::vector<RibbonSystem::RibbonPoint>& p = ribbon->getPoints();
    // Each update ages every point by 2 ms before making one: the oldest
    // left was made max - 1 updates before the newest.
    EXPECT_FLOAT_EQ(p.front().life, 100000.0f - 2.0f * static_cast<float>(max - 1));
    EXPECT_FLOAT_EQ(p.back().life, 100000.0f);
    EXPECT_EQ(p.front().topU, 0.0f);
    EXPECT_EQ(p.back().topU, 1.0f);
    rr->clearCalls();
    ribbon->renderGeometry(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 17u);
}

// Released with its engine: under the next engine the ribbon neither
// records nor draws, and dropping it hands nothing to the new engine.
TEST_F(RibbonTest, OutlivingItsEngineLeavesItInert)
{
    keepTexture("trail.tga");
    points(3);
    ASSERT_TRUE(ribbon->renderable());
    switchEngine();
    const std::vector<int> before = counters();
    EXPECT_FALSE(ribbon->renderable());
    points(2);
    EXPECT_EQ(ribbon->numPoints(), 3u);
    ribbon->render(rs, true);
    ribbon->renderGeometry(rs);
    ribbon.reset();
    EXPECT_EQ(textureCalls(), std::vector<std::string>());
    EXPECT_EQ(counters(), before);
}

// On the posed bone the edge stands along the bone's own up: the pivot
// (0, 1, 0) and one above it, (0, 2, 0), land on (0, 2, 3) and (-1, 2, 3),
// so up is (-1, 0, 0); heights 1 above and 2 below. The points stay in the
// model's space; the node only places the strip.
TEST_F(RibbonTest, EdgeStandsAlongThePosedBone)
{
    poseBone();
    ribbon->setModelNode(moveNode());
    points(1);
    ASSERT_EQ(ribbon->numPoints(), 1u);
    EXPECT_VEC3_NEAR(ribbon->getPoints()[0].top, Vector3(-1.0f, 2.0f, 3.0f), 1e-5f);
    EXPECT_VEC3_NEAR(ribbon->getPoints()[0].bottom, Vector3(2.0f, 2.0f, 3.0f), 1e-5f);
    EXPECT_VEC3_NEAR(ribbon->getWorldTransform() * Vector3(1.0f, 2.0f, 3.0f), Vector3(16.0f, 4.0f, -2.0f), 1e-5f);
    // Released with the node: the scene detaches it first, and the ribbon
    // is then placed at the origin.
    ribbon->setModelNode(nullptr);
    EXPECT_EQ(ribbon->getWorldTransform(), qel::Matrix4::IDENTITY);
    EXPECT_EQ(ribbon->getModle(), nullptr);
}

// Until its first updateAppearance the ribbon's appearance is all zero, its
// matrices too (queue 0: not ready).
TEST_F(RibbonTest, AppearanceIsAllZeroUntilReady)
{
    const qel::Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ribbon->getAppearance().queueId, 0);
    EXPECT_EQ(ribbon->getAppearance().textureMatrix1, zero);
    EXPECT_EQ(ribbon->getAppearance().worldTransform, zero);
}

// A node released after the ribbon was queued: the scene detaches the
// ribbon first, and the frame's queue then draws it at the origin without
// reaching the freed node.
TEST_F(RibbonTest, DetachedNodeReleasedBetweenQueueingAndDrawing)
{
    keepTexture("trail.tga");
    ribbon->setModelNode(moveNode());
    points(3);
    ASSERT_TRUE(ribbon->renderable());
    queue.clear();
    queue.add(ribbon.get(), true, 0.3f, false);
    ribbon->setModelNode(nullptr);
    posedNode->release();
    posedNode = nullptr;
    rr->clearCalls();
    queue.render(rs);
    queue.clear();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

// A client may delete a system it queued itself before the queue is drawn.
TEST_F(RibbonTest, DeletedWhileQueuedIsNotDrawn)
{
    keepTexture("trail.tga");
    points(3);
    ASSERT_TRUE(ribbon->renderable());
    queue.clear();
    queue.add(ribbon.get(), true, 0.3f, false);
    ribbon.reset();
    rr->clearCalls();
    queue.render(rs);
    queue.clear();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

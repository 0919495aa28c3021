// The render queue against the reference render module's call record: what
// goes where, the exact state calls of a draw, shadows, the saved and
// restored context, and the texture sort.
#include "RenderFixture.h"

#include <morvane/FX.h>
#include <morvane/MaterialColors.h>

#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using qel::RenderQueue;
using rqtest::RenderFixture;
using rqtest::TestRenderable;

namespace {

qel::Matrix4 translation(float x, float y, float z) {
    return qel::Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}
qel::Matrix4 scale(float x, float y, float z) {
    return qel::Matrix4(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
}

// The restore at the end of a render on a render system in its default state.
std::vector<std::string> defaultRestore(int stride0 = 0, int stride1 = 0) {
    std::vector<std::string> v = {
        "setWorldMatrix(identity)", "setTextureAddressingModeU(0,0)", "setTextureAddressingModeV(0,0)",
        "setTextureMatrixEnabled(0,false)", "setTexture(0,null)", "setTextureCoordGeneration(0,0)",
        "setSceneBlending(0,1)", "setAlphaTestEnabled(false)", "setAlphaFunction(8,0)", "setCullingMode(2)",
        "setMaterialColors({(1,1,1,1),(1,1,1,1),(1,1,1,1),(1,1,1,1),0})", "setDepthCheckEnabled(true)",
        "setDepthWriteEnabled(true)", "setLightingEnabled(false)", "setFogEnabled(false)", "setDepthFunction(4)",
        "setTextureMatrix(0,identity)", "setTexture(1,null)", "setTextureMatrix(1,identity)",
        "setTextureMatrixEnabled(1,false)", "setRenderPath(0)", "setVertexFormat(0)",
        "setConstantColor((1,1,1,1))", "setIndexBuffer(null)"};
    if (stride0) v.push_back("setStreamSource(0,null,0," + std::to_string(stride0) + ")");
    if (stride1) v.push_back("setStreamSource(1,null,0," + std::to_string(stride1) + ")");
    return v;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t countText(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

using RenderQueueTest = RenderFixture;

}  // namespace

TEST_F(RenderQueueTest, AddChoosesTheQueue) {
    struct Case {
        int queueId;
        bool notShadow;
        bool forceBlend;
        unsigned queue;
        std::uint8_t storedForceBlend;
        bool shadowAlphaSet;
    };
    const Case cases[] = {
        {1, true, false, 1, 0, false}, {3, true, false, 3, 0, false}, {7, true, false, 7, 0, false},
        {1, true, true, 4, 1, false},  {6, true, true, 4, 1, false},  {5, false, false, 0, 0, true},
        {2, false, true, 0, 1, true},  {7, false, true, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("queue id " + std::to_string(c.queueId) + (c.notShadow ? "" : " shadow") +
                     (c.forceBlend ? " forced" : ""));
        queue.clear();
        EXPECT_TRUE(queue.empty());
        TestRenderable& r = make(c.queueId);
        queue.add(&r, c.notShadow, 0.25f, c.forceBlend);
        EXPECT_FALSE(queue.empty());
        for (unsigned q = 0; q < qel::RENDER_QUEUE_COUNT; ++q) EXPECT_EQ(queue.getQueueSize(q), q == c.queue ? 1u : 0u);
        EXPECT_EQ(queue.getEntry(c.queue, 0).renderable, &r);
        EXPECT_EQ(queue.getEntry(c.queue, 0).forceBlend, c.storedForceBlend);
        EXPECT_EQ(r.shadowAlpha, c.shadowAlphaSet ? 0.25f : -1.0f);
    }

    // An id that names no queue is not queued (and not written past the queues).
    queue.clear();
    TestRenderable& stray = make(8);
    queue.add(&stray, true, 0.0f, false);
    for (unsigned q = 0; q < qel::RENDER_QUEUE_COUNT; ++q) EXPECT_EQ(queue.getQueueSize(q), 0u);

    // clear zeroes the shared counts; empty is the flag, not the sizes.
    queue.add(&make(1), true, 0.0f, false);
    queue.render(rs);
    EXPECT_EQ(RenderQueue::m_queueCount[1], 1);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    for (int count : RenderQueue::m_queueCount) EXPECT_EQ(count, 0);
}

TEST_F(RenderQueueTest, EmptyRenderSavesOnceAndRestoresOnce) {
    RenderQueue::m_queueCount[3] = 9;
    rr->clearCalls();
#ifndef MORVANE_OLDER_BUILD
    stolvar::getProfile()->clearSamples();
#endif
    queue.render(rs);
#ifndef MORVANE_OLDER_BUILD
    // One sample per queue, empty ones included.
    EXPECT_EQ(stolvar::getProfile()->getSampleNames(), std::vector<std::string>(8, "RenderQueue"));
#endif
    std::vector<std::string> reads;
    for (const refrender::Call& c : rr->calls())
        if (c.name.compare(0, 3, "get") == 0 || c.name.compare(0, 2, "is") == 0) reads.push_back(c.name);
    const std::vector<std::string> saveOrder = {
        "getWorldMatrix",       "getSceneBlending",     "getAlphaTestEnabled", "getAlphaFunction",
        "getCullingMode",       "getMaterialColors",    "getDepthCheckEnabled", "getDepthWriteEnabled",
        "getLightingEnabled",   "getFogEnabled",        "getDepthFunction",    "getTextureMatrix"};
    EXPECT_EQ(reads, saveOrder);
    EXPECT_EQ(changes(), defaultRestore());
    for (int count : RenderQueue::m_queueCount) EXPECT_EQ(count, 0);
}

// One opaque entry on a render system whose client state differs from the
// defaults: every state call in order, the world matrix as saved * own, and
// the client's state put back.
TEST_F(RenderQueueTest, OpaqueEntryExactCallSequence) {
    qel::ITexture* t0 = texture();
    qel::ITexture* t1 = texture();
    TestRenderable& r = make(qel::RENDER_QUEUE_OPAQUE, t0);
    r.makeBuffers(rs);
    qel::Appearance& a = r.appearance;
    a.srcBlend = 7;
    a.dstBlend = 9;
    a.alphaTest = 1;
    a.blendMode = 2;
    a.depthCheck = 1;
    a.depthWrite = 0;
    a.color = qel::Color4(0.5f, 0.25f, 1.0f, 1.0f);
    a.addressU = 1;
    a.addressV = 2;
    a.cullMode = 1;
    a.texCoordGeneration = 3;
    a.uvAnimated = 1;
    a.textureMatrix0 = translation(0, 0.5f, 0);
    a.secondStage = 1;
    a.texture1 = t1;
    a.textureMatrix1 = scale(2, 2, 1);
    a.renderPath = 3;
    a.vertexFormat = 4;
    a.texcoordStride = 8;
    r.world = translation(1, 2, 3);

    // The client's state when the render begins.
    rs->setWorldMatrix(scale(2, 2, 2));
    rs->setSceneBlending(3, 2);
    rs->setAlphaTestEnabled(true);
    rs->setAlphaFunction(7, 50);
    rs->setCullingMode(1);
    qel::MaterialColors material;
    material.diffuse = qel::Color4(0.5f, 0.5f, 0.5f, 1.0f);
    material.power = 2.0f;
    rs->setMaterialColors(material);
    rs->setDepthCheckEnabled(false);
    rs->setDepthWriteEnabled(false);
    rs->setLightingEnabled(true);
    rs->setFogEnabled(true);
    rs->setDepthFunction(2);
    rs->setTextureMatrix(0, translation(0.5f, 0.25f, 0));

    queue.add(&r, true, 0.0f, false);
    rr->clearCalls();
    queue.render(rs);

    const std::string ib = label(a.indexBuffer), vb = label(a.vertexBuffer);
    const std::vector<std::string> want = {
        "setSceneBlending(7,9)", "setAlphaTestEnabled(true)", "setAlphaFunction(6,15)",
        "setDepthCheckEnabled(true)", "setDepthWriteEnabled(false)", "setConstantColor((0.5,0.25,1,1))",
        "setTextureAddressingModeU(0,1)", "setTextureAddressingModeV(0,2)", "setCullingMode(1)",
        "setFogEnabled(false)", "setTextureCoordGeneration(0,3)", "setLightingEnabled(false)",
        "setTexture(0," + label(t0) + ")", "setTextureMatrix(0,[1,0,0,0,0,1,0,0,0,0,1,0,0,0.5,0,1])",
        "setTextureMatrixEnabled(0,true)", "setTexture(1," + label(t1) + ")",
        "setTextureMatrix(1,[2,0,0,0,0,2,0,0,0,0,1,0,0,0,0,1])", "setTextureMatrixEnabled(1,true)",
        "setRenderPath(3)", "setVertexFormat(4)",
        // Own translation first, then the client's scale.
        "setWorldMatrix([2,0,0,0,0,2,0,0,0,0,2,0,2,4,6,1])",
        // The renderable's own geometry.
        "setIndexBuffer(" + ib + ")", "setStreamSource(0," + vb + ",0,24)", "drawIndexedRange(2,0,0,6,0,3)",
        // The client's state back.
        "setWorldMatrix([2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1])", "setTextureAddressingModeU(0,0)",
        "setTextureAddressingModeV(0,0)", "setTextureMatrixEnabled(0,false)", "setTexture(0,null)",
        "setTextureCoordGeneration(0,0)", "setSceneBlending(3,2)", "setAlphaTestEnabled(true)",
        "setAlphaFunction(7,50)", "setCullingMode(1)",
        "setMaterialColors({(0.5,0.5,0.5,1),(1,1,1,1),(1,1,1,1),(1,1,1,1),2})", "setDepthCheckEnabled(false)",
        "setDepthWriteEnabled(false)", "setLightingEnabled(true)", "setFogEnabled(true)", "setDepthFunction(2)",
        "setTextureMatrix(0,[1,0,0,0,0,1,0,0,0,0,1,0,0.5,0.25,0,1])", "setTexture(1,null)",
        "setTextureMatrix(1,identity)", "setTextureMatrixEnabled(1,false)", "setRenderPath(0)",
        "setVertexFormat(0)", "setConstantColor((1,1,1,1))", "setIndexBuffer(null)",
        "setStreamSource(0,null,0,24)", "setStreamSource(1,null,0,8)"};
    EXPECT_EQ(changes(), want);
    EXPECT_EQ(RenderQueue::m_queueCount[1], 1);
}

// What a second draw leaves out or undoes: a repeated constant colour is not
// sent again; texture stages used before are switched off; forceBlend and
// alpha-test variants.
TEST_F(RenderQueueTest, PreRenderRemembersAndUndoesState) {
    TestRenderable& first = make(qel::RENDER_QUEUE_ALPHA_TEST);
    first.appearance.color = qel::Color4(0.5f, 0.5f, 0.5f, 1.0f);
    first.appearance.uvAnimated = 1;
    first.appearance.secondStage = 1;
    first.appearance.alphaTest = 1;
    TestRenderable& second = make(qel::RENDER_QUEUE_ALPHA_TEST);
    second.appearance.color = first.appearance.color;
    TestRenderable& forced = make(qel::RENDER_QUEUE_OPAQUE);
    forced.appearance.color = first.appearance.color;
    for (TestRenderable* r : {&first, &second, &forced}) r->makeBuffers(rs);
    queue.add(&first, true, 0.0f, false);
    queue.add(&second, true, 0.0f, false);
    queue.add(&forced, true, 0.0f, true);
    rr->clearCalls();
    queue.render(rs);

    const std::vector<std::string> calls = changes();
    // Queue 2 before queue 4; each draw is recognised by its index buffer.
    auto at = [&](const TestRenderable& r) {
        return std::find(calls.begin(), calls.end(), "setIndexBuffer(" + label(r.appearance.indexBuffer) + ")") -
               calls.begin();
    };
    const auto a = at(first), b = at(second), c = at(forced);
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    auto between = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return std::vector<std::string>(calls.begin() + from, calls.begin() + to);
    };
    const std::vector<std::string> firstState = between(0, a), secondState = between(a + 3, b),
                                   forcedState = between(b + 3, c);
    EXPECT_EQ(countText(firstState, "setAlphaFunction(6,190)"), 1u);
    EXPECT_EQ(countText(firstState, "setConstantColor((0.5,0.5,0.5,1))"), 1u);
    EXPECT_EQ(countText(firstState, "setTextureMatrixEnabled(0,true)"), 1u);
    EXPECT_EQ(countText(firstState, "setTexture(1,null)"), 1u);  // the texture1 it asked for

    const std::vector<std::string> secondWant = {
        "setSceneBlending(0,1)", "setAlphaTestEnabled(false)", "setDepthCheckEnabled(true)",
        "setDepthWriteEnabled(true)", "setTextureAddressingModeU(0,0)", "setTextureAddressingModeV(0,0)",
        "setCullingMode(0)", "setFogEnabled(false)", "setTextureCoordGeneration(0,0)", "setLightingEnabled(false)",
        "setTexture(0,null)", "setTextureMatrix(0,identity)", "setTextureMatrixEnabled(0,false)",
        "setTexture(1,null)", "setTextureMatrix(1,identity)", "setTextureMatrixEnabled(1,false)",
        "setRenderPath(0)", "setVertexFormat(0)", "setWorldMatrix(identity)"};
    EXPECT_EQ(secondState, secondWant);
    // Additive blending; stages already off are not touched again.
    EXPECT_EQ(forcedState.front(), "setSceneBlending(7,0)");
    EXPECT_EQ(countText(forcedState, "setTextureMatrixEnabled(0,false)"), 0u);
    EXPECT_EQ(countText(forcedState, "setTexture(1,null)"), 0u);
    EXPECT_EQ(countText(forcedState, "setConstantColor((0.5,0.5,0.5,1))"), 0u);
}

// Queues 1, 3, 4 and 6 draw in ascending texture address, equal textures in
// the order they were added; queue 2 draws in insertion order. The sort stays
// in the queue, so a second render draws the same order.
TEST_F(RenderQueueTest, SortsByTextureAddress) {
    std::vector<qel::ITexture*> pool;
    for (int k = 0; k < 5; ++k) pool.push_back(texture());
    const int picks[] = {3, 0, 4, 0, 2, 1, 3};
    for (int id : {1, 2, 3, 4, 6}) {
        SCOPED_TRACE("queue " + std::to_string(id));
        queue.clear();
        std::vector<TestRenderable*> added;
        for (int p : picks) {
            TestRenderable& r = make(id, pool[p]);
            queue.add(&r, true, 0.0f, false);
            added.push_back(&r);
        }
        std::vector<TestRenderable*> want = added;
        if (id != 2)
            std::stable_sort(want.begin(), want.end(), [](const TestRenderable* a, const TestRenderable* b) {
                return std::less<const void*>()(a->appearance.texture0, b->appearance.texture0);
            });
        for (int pass = 0; pass < 2; ++pass) {
            rr->clearCalls();
            queue.render(rs);
            std::vector<std::string> got;
            for (const std::string& t : refrender::select(rr->calls(), {"setTexture"}))
                if (t.compare(0, 12, "setTexture(0") == 0 && t != "setTexture(0,null)") got.push_back(t);
            std::vector<std::string> expected;
            for (const TestRenderable* r : want) expected.push_back("setTexture(0," + label(r->appearance.texture0) + ")");
            EXPECT_EQ(got, expected) << "pass " << pass;
            for (unsigned k = 0; k < added.size(); ++k)
                EXPECT_EQ(queue.getEntry(static_cast<unsigned>(id), k).renderable, want[k]);
        }
    }
}

// A long queue of many textures, some entries without one (an address that
// differs from the others in every byte), added in a scrambled order with
// many repeats: the order is the stable sort by address, also when the queue
// is already in order or holds a single texture.
TEST_F(RenderQueueTest, LongQueuesSortStablyByTextureAddress) {
    std::vector<qel::ITexture*> pool(1, nullptr);
    for (int k = 0; k < 40; ++k) pool.push_back(texture());
    struct Case {
        const char* name;
        std::function<qel::ITexture*(unsigned)> pick;
    };
    const Case cases[] = {
        {"scrambled", [&](unsigned k) { return pool[(k * 7919u + k / 3u) % pool.size()]; }},
        {"in order", [&](unsigned k) {
             std::vector<qel::ITexture*> sorted = pool;
             std::sort(sorted.begin(), sorted.end(), std::less<qel::ITexture*>());
             return sorted[k * sorted.size() / 700u];
         }},
        {"one texture", [&](unsigned) { return pool[5]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.clear();
        std::vector<TestRenderable*> want;
        for (unsigned k = 0; k < 700; ++k) {
            TestRenderable& r = make(qel::RENDER_QUEUE_OPAQUE, c.pick(k));
            queue.add(&r, true, 0.0f, false);
            want.push_back(&r);
        }
        std::stable_sort(want.begin(), want.end(), [](const TestRenderable* a, const TestRenderable* b) {
            return std::less<const void*>()(a->appearance.texture0, b->appearance.texture0);
        });
        queue.render(rs);
        ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE), want.size());
        for (unsigned k = 0; k < want.size(); ++k)
            ASSERT_EQ(queue.getEntry(qel::RENDER_QUEUE_OPAQUE, k).renderable, want[k]) << "entry " << k;
    }
}

// Shadows first, then the queues in order, the particle batch as queue 5, and
// queue 7 after the client's state is back, with no second restore.
TEST_F(RenderQueueTest, QueuesDrawInOrderAndQueue7RunsOnTheClientState) {
    std::vector<TestRenderable*> drawn;
    for (int id = 7; id >= 1; --id) {
        TestRenderable& r = make(id, nullptr);
        if (id == qel::RENDER_QUEUE_PARTICLE) r.quads = 1;
        else if (id != qel::RENDER_QUEUE_SELF) r.makeBuffers(rs);
        r.colorMark = 0.5f;
        queue.add(&r, true, 0.0f, false);
    }
    TestRenderable& shadow = make(1);
    shadow.makeBuffers(rs);
    queue.add(&shadow, false, 0.5f, false);
    rr->clearCalls();
    queue.render(rs);

    std::vector<std::string> want = {"setIndexBuffer(" + label(shadow.appearance.indexBuffer) + ")"};
    for (int id = 1; id <= 6; ++id) {
        const TestRenderable& r = renderables[static_cast<std::size_t>(7 - id)];
        want.push_back("setIndexBuffer(" + label(id == 5 ? static_cast<void*>(qel::FX::m_pIBPS)
                                                             : static_cast<void*>(r.appearance.indexBuffer)) + ")");
    }
    want.push_back("setIndexBuffer(null)");
    want.push_back("setColor((0.5,0,0,1))");
    EXPECT_EQ(refrender::select(rr->calls(), {"setIndexBuffer", "setColor"}), want);
    EXPECT_EQ(refrender::count(rr->calls(), "setDepthFunction"), 1u);
    EXPECT_EQ(changes().back(), "setColor((0.5,0,0,1))");
    EXPECT_EQ(renderables[0].renderCalls, 1);
    EXPECT_EQ(renderables[0].geometryCalls, 0);
    const int counts[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(std::equal(counts, counts + 8, RenderQueue::m_queueCount));
}

TEST_F(RenderQueueTest, ShadowExactCallSequence) {
    TestRenderable& r = make(3);
    r.makeBuffers(rs);
    qel::IVertexBuffer* uv = rs->getBufferManager()->createVertexBuffer(8, 4, 1, 0);
    r.appearance.texcoordBuffer = uv;
    r.appearance.texcoordStride = 8;
    r.world = translation(1, 2, 3);
    queue.add(&r, false, 0.5f, false);
    rr->clearCalls();
    queue.render(rs);
    const std::vector<std::string> draw = {
        "setMaterialColors({(1,1,1,1),(1,1,1,0.5),(1,1,1,1),(1,1,1,1),0})",
        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1])",
        "setIndexBuffer(" + label(r.appearance.indexBuffer) + ")",
        "setStreamSource(0," + label(r.appearance.vertexBuffer) + ",0,24)",
        "setStreamSource(1," + label(uv) + ",0,8)", "setVertexFormat(8)", "drawIndexedRange(2,0,0,6,0,3)"};
    EXPECT_EQ(changes(), concat(draw, defaultRestore(24, 8)));
    uv->release();
}

// Equal alphas set the material colours once per render; the restore at the
// end of a render makes the next render set them again.
TEST_F(RenderQueueTest, ShadowAlphaIsSetOncePerRender) {
    TestRenderable& a = make(1);
    TestRenderable& b = make(1);
    TestRenderable& c = make(1);
    TestRenderable& bare = make(1);  // no buffers: sets the alpha, draws nothing
    for (TestRenderable* r : {&a, &b, &c}) r->makeBuffers(rs);
    queue.add(&a, false, 0.5f, false);
    queue.add(&b, false, 0.5f, false);
    queue.add(&c, false, 0.25f, false);
    queue.add(&bare, false, 0.75f, false);
    const std::string half = "setMaterialColors({(1,1,1,1),(1,1,1,0.5),(1,1,1,1),(1,1,1,1),0})";
    const std::string quarter = "setMaterialColors({(1,1,1,1),(1,1,1,0.25),(1,1,1,1),(1,1,1,1),0})";
    const std::string threeQuarters = "setMaterialColors({(1,1,1,1),(1,1,1,0.75),(1,1,1,1),(1,1,1,1),0})";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("render " + std::to_string(pass + 1));
        rr->clearCalls();
        queue.render(rs);
        const std::vector<std::string> calls = refrender::select(rr->calls(), {"setMaterialColors"});
        const std::vector<std::string> want = {half, quarter, threeQuarters,
                                               "setMaterialColors({(1,1,1,1),(1,1,1,1),(1,1,1,1),(1,1,1,1),0})"};
        EXPECT_EQ(calls, want);
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 3u);
    }
}

TEST_F(RenderQueueTest, SingleStreamGeometryDrawsShadowsWithTheirBuffers) {
    setSingleStream(true);
    TestRenderable& r = make(1);
    r.makeBuffers(rs, 8, 12);
    r.appearance.indexStart = 6;
    r.appearance.indexCount = 6;
    r.appearance.vertexStart = 4;
    queue.add(&r, false, 0.5f, false);
    rr->clearCalls();
    queue.render(rs);
    const std::vector<std::string> calls = changes();
    const std::string ib = label(r.appearance.indexBuffer), vb = label(r.appearance.vertexBuffer);
    const std::vector<std::string> draw = {"setMaterialColors({(1,1,1,1),(1,1,1,0.5),(1,1,1,1),(1,1,1,1),0})",
                                           "setWorldMatrix(identity)",
                                           "drawIndexedRangeBuffers(2,0,6,6,4,7,24," + ib + "," + vb + ")"};
    EXPECT_EQ(calls, concat(draw, defaultRestore()));
}

namespace {

unsigned draws(const TestRenderable& r) { return static_cast<unsigned>(r.geometryCalls + r.renderCalls); }

}  // namespace

// A draw may run client code that lets a renderable of the same queue go,
// itself included, and forgets it as owners do: the one let go is never
// reached again, every other one is drawn once, and the queue drops it.
TEST_F(RenderQueueTest, ForgettingDuringADrawReachesNoneLetGoAndSkipsNoOther) {
    const struct {
        const char* name;
        std::size_t target;  // the drawing one is 1
    } whom[] = {{"the next one", 2}, {"itself", 1}, {"the one before", 0}, {"the last one", 3}};
    for (int id = qel::RENDER_QUEUE_OPAQUE; id < qel::RENDER_QUEUE_COUNT; ++id) {
        for (const auto& w : whom) {
            SCOPED_TRACE("queue " + std::to_string(id) + ", " + w.name);
            queue.clear();
            std::vector<TestRenderable*> four;
            for (int k = 0; k < 4; ++k) {
                TestRenderable& r = make(id);
                if (id == qel::RENDER_QUEUE_PARTICLE) r.quads = 1;
                else if (id != qel::RENDER_QUEUE_SELF) r.makeBuffers(rs);
                queue.add(&r, true, 0.0f, false);
                four.push_back(&r);
            }
            bool done = false;
            four[1]->onDraw = [&] {
                if (done) return;
                done = true;
                qel::IRenderable* gone = four[w.target];
                RenderQueue::forget(&gone, 1);
            };
            queue.render(rs);
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(draws(*four[k]), k == w.target && w.target > 1 ? 0u : 1u) << "renderable " << k;
            ASSERT_EQ(queue.getQueueSize(static_cast<unsigned>(id)), 3u);
            for (unsigned k = 0; k < 3; ++k)
                EXPECT_NE(queue.getEntry(static_cast<unsigned>(id), k).renderable, four[w.target]);
            EXPECT_EQ(RenderQueue::m_queueCount[id], 4);
            four[1]->onDraw = nullptr;
        }
    }
}

// What an owner lets go is out of every queue of its thread from then on,
// however the queue is used next; a renderable made later at the same
// address is a new one and stays queued.
TEST_F(RenderQueueTest, ForgottenRenderablesAreOutOfWhateverComesNext) {
    struct Case {
        const char* name;
        // Runs after the forget; gives the queue to look at.
        std::function<RenderQueue&(RenderQueue& filled, TestRenderable& gone)> then;
        bool keptQueued, goneQueuedAgain;
    };
    RenderQueue copyBefore, assigned;
    std::unique_ptr<RenderQueue> copyAfter;
    std::vector<qel::IRenderable*> others;
    for (std::size_t k = 0; k < 3000; ++k)
        others.push_back(reinterpret_cast<qel::IRenderable*>(static_cast<std::uintptr_t>(0x1000 + 64 * k)));
    const Case cases[] = {
        {"read", [](RenderQueue& q, TestRenderable&) -> RenderQueue& { return q; }, true, false},
        {"drawn", [&](RenderQueue& q, TestRenderable&) -> RenderQueue& { q.render(rs); return q; }, true, false},
        {"a new one at its address added",
         [](RenderQueue& q, TestRenderable& gone) -> RenderQueue& { q.add(&gone, true, 0.0f, false); return q; }, true,
         true},
        {"cleared and refilled with a new one at its address",
         [](RenderQueue& q, TestRenderable& gone) -> RenderQueue& {
             q.clear();
             q.add(&gone, true, 0.0f, false);
             return q;
         },
         false, true},
        {"copied before", [&](RenderQueue&, TestRenderable&) -> RenderQueue& { return copyBefore; }, true, false},
        {"copied after",
         [&](RenderQueue& q, TestRenderable&) -> RenderQueue& {
             copyAfter.reset(new RenderQueue(q));
             return *copyAfter;
         },
         true, false},
        {"assigned after",
         [&](RenderQueue& q, TestRenderable&) -> RenderQueue& {
             assigned = q;
             return assigned;
         },
         true, false},
        {"read after thousands more let go",
         [&](RenderQueue& q, TestRenderable&) -> RenderQueue& {
             for (qel::IRenderable* other : others) RenderQueue::forget(&other, 1);
             return q;
         },
         true, false},
    };
    // The engine lets renderables go on the render thread (completions trim
    // parts and remake effect systems) whatever thread filled the queue.
    for (const bool filledElsewhere : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (filledElsewhere ? ", filled on another thread" : ""));
        TestRenderable& gone = make(qel::RENDER_QUEUE_OPAQUE);
        TestRenderable& kept = make(qel::RENDER_QUEUE_OPAQUE);
        for (TestRenderable* r : {&gone, &kept}) r->makeBuffers(rs);
        const auto fill = [&] {
            queue.clear();
            for (TestRenderable* r : {&gone, &kept}) queue.add(r, true, 0.0f, false);
            copyBefore = RenderQueue(queue);
        };
        if (filledElsewhere)
            std::thread(fill).join();
        else
            fill();
        qel::IRenderable* p = &gone;
        RenderQueue::forget(&p, 1);
        RenderQueue& q = c.then(queue, gone);
        std::vector<const qel::IRenderable*> held;
        for (unsigned k = 0; k < q.getQueueSize(qel::RENDER_QUEUE_OPAQUE); ++k)
            held.push_back(q.getEntry(qel::RENDER_QUEUE_OPAQUE, k).renderable);
        EXPECT_EQ(std::count(held.begin(), held.end(), &kept), c.keptQueued ? 1 : 0);
        EXPECT_EQ(std::count(held.begin(), held.end(), &gone), c.goneQueuedAgain ? 1 : 0);
        EXPECT_EQ(gone.geometryCalls, 0);
        q.render(rs);
        EXPECT_EQ(gone.geometryCalls, c.goneQueuedAgain ? 1 : 0);
    }
}

// A reader that asked for the size before a renderable was let go reads each
// entry at the place it had: the one let go as a blank, none handed out or
// shifted past the end. The next size leaves it out.
TEST_F(RenderQueueTest, AnEntryLetGoAfterTheSizeWasReadReadsAsABlank) {
    for (std::size_t target = 0; target < 3; ++target) {
        SCOPED_TRACE("let go: " + std::to_string(target));
        queue.clear();
        std::vector<TestRenderable*> three;
        for (int k = 0; k < 3; ++k) {
            three.push_back(&make(qel::RENDER_QUEUE_ALPHA_TEST));
            queue.add(three.back(), true, 0.0f, false);
        }
        ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_ALPHA_TEST), 3u);
        qel::IRenderable* gone = three[target];
        RenderQueue::forget(&gone, 1);
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(queue.getEntry(qel::RENDER_QUEUE_ALPHA_TEST, k).renderable, k == target ? nullptr : three[k])
                << "entry " << k;
        ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_ALPHA_TEST), 2u);
        EXPECT_NE(queue.getEntry(qel::RENDER_QUEUE_ALPHA_TEST, 0).renderable, gone);
        EXPECT_NE(queue.getEntry(qel::RENDER_QUEUE_ALPHA_TEST, 1).renderable, gone);
    }
}

// The first renderable's draw lets a later one of its queue go and frees it:
// the walks look ahead of the draw, and nothing of the freed one may be
// reached, not even an address computed from its blank entry.
TEST_F(RenderQueueTest, ADrawThatFreesALaterRenderableReachesNothingOfIt) {
    for (int id = qel::RENDER_QUEUE_OPAQUE; id < qel::RENDER_QUEUE_COUNT; ++id) {
        for (std::size_t target = 1; target < 6; ++target) {
            SCOPED_TRACE("queue " + std::to_string(id) + ", the one at " + std::to_string(target));
            queue.clear();
            std::vector<TestRenderable*> six;
            std::unique_ptr<TestRenderable> freed(new TestRenderable());
            for (std::size_t k = 0; k < 6; ++k) {
                TestRenderable& r = k == target ? *freed : make(id);
                r.appearance.queueId = id;
                if (id == qel::RENDER_QUEUE_PARTICLE) r.quads = 1;
                else if (id != qel::RENDER_QUEUE_SELF && k != target) r.makeBuffers(rs);
                queue.add(&r, true, 0.0f, false);
                six.push_back(&r);
            }
            six[0]->onDraw = [&] {
                if (!freed) return;
                qel::IRenderable* gone = freed.get();
                RenderQueue::forget(&gone, 1);
                freed.reset();
            };
            queue.render(rs);
            EXPECT_FALSE(freed);
            for (std::size_t k = 0; k < 6; ++k)
                if (k != target) {
                    EXPECT_EQ(draws(*six[k]), 1u) << k;
                }
            EXPECT_EQ(queue.getQueueSize(static_cast<unsigned>(id)), 5u);
        }
    }
}

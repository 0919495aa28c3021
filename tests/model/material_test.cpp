// Materials and layers: defaults, blend modes and their queues, the calls of
// beginPass / endPass in order, sprite sheets, scrolling, flow, texture
// names and replacements, the ASSERT lines for bad layer indices.
#include "support/EngineFixture.h"
#include "support/TgaWriter.h"
#include "support/TraceCapture.h"

#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <refrender/Client.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <string>
#include <vector>

namespace {

// Fake clock read by every timed step in these tests; a test moves time by assigning it before a
// beginPass, so frame steps and scroll offsets depend on this value alone.
std::uint32_t g_now = 0;
// Installed as the tick source in SetUp and removed in TearDown, so it answers only while a
// MaterialFixture test runs.
std::uint32_t testClock()
{
    return g_now;
}

// Gives each test the render system (rs) and the refrender control (rr), which records every
// render-system call as text. The test clock starts at 1000 ms.
class MaterialFixture : public testsupport::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The control is fetched once per test; ASSERT_NE ends SetUp at once if there is none, so
        // the tests never touch a null rr.
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rs = m_engine->getRenderSystem();
        // Set before the tick source is installed, so the first reading any layer takes is 1000.
        // In Scrolling, the first pass at 1000 only records the tick, and the pass at 2000 then
        // sees 1000 ms.
        g_now = 1000;
        stolvar::setTickSource(&testClock);
        // Texture loads look the name up and are refused rather than
        // requested: the names are what these tests look at.
        stolvar::setPerfOption(0xFFFFFFFFu & ~0x800u);
        // Cleared last, after every setup step, so the call lists the tests compare hold only
        // their own calls.
        rr->clearCalls();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the clock goes first, then the perf option mask is set back to
        // all ones, then the base fixture tears down.
        stolvar::setTickSource(nullptr);
        stolvar::setPerfOption(0xFFFFFFFFu);
        EngineFixture::TearDown();
    }

    // A texture the texture manager keeps under name.
    qel::ITexture* namedTexture(const std::string& name)
    {
        // Builds a small TGA in memory with three pixel bytes and creates it as a 2 x 2 texture
        // under the given name. Because SetUp refuses loads, a texture must be registered this way
        // before a load by name can find it.
        testsupport::TgaFile tga;
        tga.pixels = {1, 2, 3};
        const testsupport::Bytes bytes = tga.bytes();
        qel::ITextureManager* tm = rs->getTextureManager();
        qel::ITexture* texture = tm->createTextureFromMemory(bytes.data(), static_cast<unsigned>(bytes.size()), 2, 2,
                                                             0, 0, 0, 0, 0, name.c_str());
        // Only a texture that was created is registered. A failed creation returns null, and
        // callers ASSERT_NE on the result.
        if (texture) tm->addTexture(texture);
        return texture;
    }

    std::vector<std::string> calls() const { return rr->texts(); }
    // Keeps the recorded calls whose name is one of names, in recorded order. The name must match
    // whole: in BigTexture, select({"setTexture"}) leaves out setTextureAddressingModeU.
    std::vector<std::string> select(std::initializer_list<const char*> names) const
    {
        return refrender::select(rr->calls(), names);
    }

    refrender::IControl* rr = nullptr;
    qel::IRenderSystem* rs = nullptr;
};

// The getters beginPass calls first, in this order, to take the state that endPass later puts
// back. Every full begin expectation starts with them.
const std::vector<std::string> SAVE = {
    "getSceneBlending()",   "getAlphaTestEnabled()", "getAlphaFunction()",     "getCullingMode()",
    "getMaterialColors()",  "getDepthCheckEnabled()", "getDepthWriteEnabled()", "getLightingEnabled()",
    "getFogEnabled()",      "getDepthFunction()",     "getTextureMatrix(0)",
};

// Takes a by value, so the result is a copy of it with b appended. This lets SAVE prefix each
// expected call list without changing SAVE.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(MaterialLayerDefaults, EveryField)
{
    const qel::MaterialLayer l;
    EXPECT_EQ(l.getTextureName(), "");
    EXPECT_EQ(l.getReplaceTextureName(), "");
    EXPECT_EQ(l.getFlowTextureName(), "");
    EXPECT_EQ(l.getBlendMode(), 0);
    // The only flag that starts true. Its setCullingMode(1) appears in BeginAndEndPassCallOrder
    // and is missing once ConstantColourPass turns it off.
    EXPECT_TRUE(l.getTwoSided());
    EXPECT_EQ(l.getColor().a, 1.0f);
    EXPECT_EQ(l.getCurrentColor().r, 1.0f);
    // One check over every boolean flag, so any single one that starts true fails it.
    EXPECT_FALSE(l.getUnlit() || l.getNoFog() || l.getTexCoordGeneration() || l.getNoDepthCheck() ||
                 l.getNoDepthWrite() || l.getForceBlend() || l.getClampU() || l.getClampV() || l.getScrollU() ||
                 l.getScrollV() || l.getRotate() || l.getResetRotation() || l.getResetScroll() || l.getNoShadow() ||
                 l.getFlowEnabled());
    EXPECT_EQ(l.getScrollSpeedU(), 1.0f);
    EXPECT_EQ(l.getScrollSpeedV(), 1.0f);
    EXPECT_EQ(l.getRotationSpeed(), 0.0f);
    EXPECT_EQ(l.getFrameColumns(), 1);
    EXPECT_EQ(l.getFrameRows(), 1);
    EXPECT_EQ(l.getFrameOrder(), 0);
    // The default step of 30 ms that SpriteSheetSteps relies on when it spaces its times.
    EXPECT_EQ(l.getFrameInterval(), 30);
    EXPECT_EQ(l.getFlowOffset(), 0.0f);
    EXPECT_EQ(l.getFlowSpeed(), 0.0f);
    EXPECT_EQ(l.getScrollOffsetU(), 0.0f);
    EXPECT_EQ(l.getRotationAngle(), 0.0f);
    EXPECT_EQ(l.getLastTick(), 0u);
    EXPECT_EQ(l.getFrameColumn(), 0);
    EXPECT_EQ(l.getFrameRow(), 0);
    // The saved render state starts with white material colours, the same white that endPass
    // writes back in the pass tests.
    EXPECT_EQ(l.getSavedState().colors.diffuse.r, 1.0f);
    EXPECT_EQ(l.getSavedState().colors.emissive.a, 1.0f);
    EXPECT_EQ(l.getMainTexture().getTexture(), nullptr);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(l.getAlphaTextureName(), "");
    EXPECT_FALSE(l.getIsBigTexture());
    EXPECT_EQ(l.getTexture(), nullptr);
#endif
}

TEST(MaterialLayerBlend, QueueTables)
{
    // -1 and 7 lie on either side of modes 0..6 and get queue 1, as mode 0 does. Modes 3 to 6 all
    // share queue 4.
    const int modes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7};
    const int queues[] = {1, 1, 2, 3, 4, 4, 4, 4, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(qel::blendModeToQueueId(modes[i]), queues[i]) << modes[i];

    struct Row {
        int mode;
        float alpha;
        int effective;
        int queue;
    };
    // effectiveBlendMode returns the queue and writes the mode actually used into out. Modes 0 and
    // 1 turn into mode 2 (queue 3) once alpha drops below 1, even at 0.99. Mode 6 at half alpha
    // does too. Modes 3, 4 and 5 keep their mode at half alpha.
    const Row rows[] = {
        {0, 1.0f, 0, 1}, {0, 0.5f, 2, 3}, {1, 1.0f, 1, 2}, {1, 0.99f, 2, 3}, {2, 1.0f, 2, 3},
        {3, 0.5f, 3, 4}, {4, 0.5f, 4, 4}, {5, 0.5f, 5, 4}, {6, 1.0f, 6, 4}, {6, 0.5f, 2, 3},
    };
    for (const Row& row : rows) {
        // Preset to -1, which no row expects, so a call that leaves out unwritten fails the second
        // check.
        int out = -1;
        EXPECT_EQ(qel::effectiveBlendMode(row.mode, row.alpha, out), row.queue) << row.mode << " " << row.alpha;
        EXPECT_EQ(out, row.effective) << row.mode << " " << row.alpha;
    }
}

// Every switch on, material colours (no constant colour), alpha test.
TEST_F(MaterialFixture, BeginAndEndPassCallOrder)
{
    qel::MaterialLayer l;
    l.setClampU(true);
    l.setClampV(true);
    l.setUnlit(true);
    l.setNoFog(true);
    l.setTexCoordGeneration(true);
    l.setNoDepthCheck(true);
    l.setNoDepthWrite(true);
    l.setBlendMode(1);
    // The current colour, not the layer colour, is what reaches the render system: its values fill
    // the first two entries of setMaterialColors below.
    l.setCurrentColor(qel::Color4(0.5f, 0.25f, 1.0f, 1.0f));
    // false selects the material-colour path; ConstantColourPass passes true and gets
    // setConstantColor instead.
    ASSERT_TRUE(l.beginPass(rs, false));
    // getMaterialColors is read a second time just before the set. Depth check and depth write are
    // first set true and then false for noDepthCheck and noDepthWrite, and both pairs are
    // recorded. The alpha test values are the same ones BlendTable expects for mode 1 at full
    // alpha.
    const std::vector<std::string> begin = SAVE + std::vector<std::string>{
                                  "setTexture(0,null)",
                                  "setTextureAddressingModeU(0,3)",
                                  "setTextureAddressingModeV(0,3)",
                                  "setCullingMode(1)",
                                  "getMaterialColors()",
                                  "setMaterialColors({(0.5,0.25,1,1),(0.5,0.25,1,1),(1,1,1,1),(1,1,1,1),0})",
                                  "setLightingEnabled(false)",
                                  "setFogEnabled(false)",
                                  "setTextureCoordGeneration(0,1)",
                                  "setSceneBlending(0,1)",
                                  "setAlphaTestEnabled(true)",
                                  "setAlphaFunction(6,190)",
                                  "setDepthCheckEnabled(true)",
                                  "setDepthWriteEnabled(true)",
                                  "setDepthCheckEnabled(false)",
                                  "setDepthWriteEnabled(false)",
                              };
    // The whole list is compared, so any added, missing or reordered call fails this test.
    EXPECT_EQ(calls(), begin);
    rr->clearCalls();
    l.endPass(rs, false);
    // endPass resets addressing, checks the texture matrix, unbinds stage 0, then blending and
    // alpha, culling, colours, depth, lighting and fog, and finally the depth function and texture
    // matrix.
    const std::vector<std::string> end = {
        "setTextureAddressingModeU(0,0)",
        "setTextureAddressingModeV(0,0)",
        "isTextureMatrixEnabled(0)",
        "setTexture(0,null)",
        "setTextureCoordGeneration(0,0)",
        "setSceneBlending(0,1)",
        "setAlphaTestEnabled(false)",
        "setAlphaFunction(8,0)",
        "setCullingMode(2)",
        "setMaterialColors({(1,1,1,1),(1,1,1,1),(1,1,1,1),(1,1,1,1),0})",
        "setDepthCheckEnabled(true)",
        "setDepthWriteEnabled(true)",
        "setLightingEnabled(false)",
        "setFogEnabled(false)",
        "setDepthFunction(4)",
        "setTextureMatrix(0,identity)",
    };
    EXPECT_EQ(calls(), end);
    // Everything beginPass changed is back.
    const refrender::RenderState* state = rr->state();
    EXPECT_TRUE(state->depthCheck);
    EXPECT_TRUE(state->depthWrite);
    EXPECT_FALSE(state->alphaTest);
}

// With a constant colour: it replaces the material colours and lighting goes
// off; endPass puts white back first.
TEST_F(MaterialFixture, ConstantColourPass)
{
    qel::MaterialLayer l;
    l.setTwoSided(false);
    l.setCurrentColor(qel::Color4(0.5f, 0.5f, 0.5f, 1.0f));
    // With a constant colour, lighting is switched off even though the layer is not unlit, and no
    // setMaterialColors or setCullingMode is made, the latter because the layer is not two-sided.
    l.beginPass(rs, true);
    const std::vector<std::string> begin = SAVE + std::vector<std::string>{
                                  "setTexture(0,null)",
                                  "setConstantColor((0.5,0.5,0.5,1))",
                                  "setLightingEnabled(false)",
                                  "setSceneBlending(0,1)",
                                  "setAlphaTestEnabled(false)",
                                  "setDepthCheckEnabled(true)",
                                  "setDepthWriteEnabled(true)",
                              };
    EXPECT_EQ(calls(), begin);
    rr->clearCalls();
    l.endPass(rs, true);
    ASSERT_FALSE(calls().empty());
    // White constant colour comes before the addressing reset that opens the other endPass, so the
    // constant colour is undone first.
    EXPECT_EQ(calls()[0], "setConstantColor((1,1,1,1))");
    EXPECT_EQ(calls()[1], "setTextureAddressingModeU(0,0)");
}

// The blend table for each mode at full and half alpha.
TEST_F(MaterialFixture, BlendTable)
{
    struct Row {
        int mode;
        float alpha;
        std::vector<std::string> expected;
    };
    // Mode 0 at half alpha matches mode 2, as its effective mode predicts, but also turns lighting
    // on. Mode 2 writes depth only at half alpha. Modes 3 to 6 never write depth and set no depth
    // function.
    const std::vector<Row> rows = {
        {0, 1.0f, {"setSceneBlending(0,1)", "setAlphaTestEnabled(false)", "setDepthWriteEnabled(true)"}},
        {0, 0.5f,
         {"setLightingEnabled(true)", "setSceneBlending(7,9)", "setAlphaTestEnabled(false)", "setDepthFunction(2)",
          "setDepthWriteEnabled(true)"}},
        {1, 1.0f,
         {"setSceneBlending(0,1)", "setAlphaTestEnabled(true)", "setAlphaFunction(6,190)",
          "setDepthWriteEnabled(true)"}},
        {2, 1.0f,
         {"setSceneBlending(7,9)", "setAlphaTestEnabled(false)", "setDepthFunction(2)",
          "setDepthWriteEnabled(false)"}},
        {2, 0.5f,
         {"setSceneBlending(7,9)", "setAlphaTestEnabled(false)", "setDepthFunction(2)",
          "setDepthWriteEnabled(true)"}},
        {3, 1.0f, {"setSceneBlending(3,0)", "setAlphaTestEnabled(false)", "setDepthWriteEnabled(false)"}},
        {4, 1.0f, {"setSceneBlending(7,0)", "setAlphaTestEnabled(false)", "setDepthWriteEnabled(false)"}},
        {5, 0.5f, {"setSceneBlending(2,3)", "setAlphaTestEnabled(false)", "setDepthWriteEnabled(false)"}},
        {6, 1.0f, {"setSceneBlending(2,3)", "setAlphaTestEnabled(false)", "setDepthWriteEnabled(false)"}},
    };
    for (const Row& row : rows) {
        // A fresh layer and a cleared call list for each row, with endPass after the check, so no
        // state or recorded call carries over into the next row.
        qel::MaterialLayer l;
        l.setBlendMode(row.mode);
        l.setCurrentColor(qel::Color4(1, 1, 1, row.alpha));
        rr->clearCalls();
        l.beginPass(rs, false);
        // Only these six call names are compared; texture, colour and depth-check calls are left
        // out.
        EXPECT_EQ(select({"setLightingEnabled", "setSceneBlending", "setAlphaTestEnabled", "setAlphaFunction",
                          "setDepthFunction", "setDepthWriteEnabled"}),
                  row.expected)
            << "mode " << row.mode << " alpha " << row.alpha;
        l.endPass(rs, false);
    }
}

#ifndef MORVANE_OLDER_BUILD
// beginPass closes the profiler's current sample.
TEST_F(MaterialFixture, PassClosesTheCurrentSample)
{
    stolvar::IProfile* profile = stolvar::getProfile();
    profile->clearSamples();
    // An open sample before the pass. After beginPass, "next" is opened and closed, and exactly
    // two names are expected, the second being "next".
    profile->beginSample("outer");
    qel::MaterialLayer l;
    l.beginPass(rs, false);
    profile->beginSample("next");
    profile->endSample();
    const std::vector<std::string> names = profile->getSampleNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "next");
}
#endif

// A 4 x 2 sheet, order 0, interval 30: one frame per pass at most, and only
// once 30 ms have passed since the last step.
TEST_F(MaterialFixture, SpriteSheetSteps)
{
    qel::MaterialLayer l;
    l.setFrameColumns(4);
    l.setFrameRows(2);
    l.setScrollU(true);  // a sheet does not scroll
    std::vector<std::pair<int, int>> frames;
    // The first pass at 1000 only records the time, so the frame stays (0,0). 1029 is 29 ms on, so
    // no step. 1030 steps to (1,0), and each later 30 ms step moves one frame, wrapping from (3,0)
    // to (0,1). The 3880 ms gap to 5000 still moves one frame only. 5090 wraps from (3,1) back to
    // (0,0). 5100 is 10 ms on, so no step. 5120 steps to (1,0).
    const std::uint32_t times[] = {1000, 1029, 1030, 1060, 1090, 1120, 5000, 5030, 5060, 5090, 5100, 5120};
    for (std::uint32_t t : times) {
        g_now = t;
        l.beginPass(rs, false);
        frames.emplace_back(l.getFrameColumn(), l.getFrameRow());
        // The matrix scales by 1/columns and 1/rows (0.25, 0.5) and translates by column/4 and
        // row/2. For example, frame (3,1) gives (0.75, 0.5).
        const qel::Matrix4& m = rr->state()->textureMatrix[0];
        EXPECT_FLOAT_EQ(m[0][0], 0.25f);
        EXPECT_FLOAT_EQ(m[1][1], 0.5f);
        EXPECT_FLOAT_EQ(m[2][0], l.getFrameColumn() / 4.0f);
        EXPECT_FLOAT_EQ(m[2][1], l.getFrameRow() / 2.0f);
        EXPECT_TRUE(rr->state()->textureMatrixEnabled[0]);
        l.endPass(rs, false);
    }
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},
                                                       {1, 1}, {2, 1}, {3, 1}, {0, 0}, {0, 0}, {1, 0}};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(l.getScrollOffsetU(), 0.0f);

    // Random order stays on the sheet.
    l.setFrameOrder(1);
    // 200 steps of exactly one interval each, so every pass picks a new random frame, and each
    // must stay within the 4 x 2 sheet.
    for (int i = 0; i < 200; ++i) {
        g_now += 30;
        l.beginPass(rs, false);
        EXPECT_GE(l.getFrameColumn(), 0);
        EXPECT_LT(l.getFrameColumn(), 4);
        EXPECT_LT(l.getFrameRow(), 2);
        l.endPass(rs, false);
    }
}

// Scrolling: speed 1.0 moves the offset 0.1 per 1000 ms.
TEST_F(MaterialFixture, Scrolling)
{
    qel::MaterialLayer l;
    l.setScrollU(true);
    // A sheet of no columns and no rows counts as one frame: it scrolls.
    l.setFrameColumns(0);
    l.setFrameRows(-3);
    // This first pass at 1000 only records the tick. The offset moves on the next pass, 1000 ms
    // later.
    l.beginPass(rs, false);
    l.endPass(rs, false);
    g_now = 2000;
    rr->clearCalls();
    l.beginPass(rs, false);
    // Default speed 1.0 over 1000 ms gives 0.1. V is not scrolling, so it stays 0, and the last
    // tick becomes the pass time.
    EXPECT_FLOAT_EQ(l.getScrollOffsetU(), 0.1f);
    EXPECT_EQ(l.getScrollOffsetV(), 0.0f);
    EXPECT_EQ(l.getLastTick(), 2000u);
    // The U offset is the translation entry of stage 0's matrix, the same slot SpriteSheetSteps
    // checks for the column.
    EXPECT_FLOAT_EQ(rr->state()->textureMatrix[0][2][0], 0.1f);
    // Exactly one enable call, for stage 0, is made by the pass.
    EXPECT_EQ(select({"setTextureMatrixEnabled"}), std::vector<std::string>{"setTextureMatrixEnabled(0,true)"});
    l.endPass(rs, false);
}

// Flow: a second stage with a scrolling texture, only while the flow texture
// is loaded.
TEST_F(MaterialFixture, Flow)
{
    // Registered first so that loadTexture below can find the name. The first pass still gets no
    // flow stage, because the layer's own flow texture is not loaded yet.
    ASSERT_NE(namedTexture("flow.tga"), nullptr);
    qel::MaterialLayer l;
    l.setFlowEnabled(true);
    l.setFlowSpeed(10.0f);
    l.beginPass(rs, false);
    EXPECT_EQ(select({"setRenderPath"}), std::vector<std::string>());  // no flow texture yet
    l.endPass(rs, false);

    // The static loader fills the layer's flow texture slot by name. Its label is taken so the
    // expected setTexture text can name it.
    ASSERT_TRUE(qel::MaterialLayer::loadTexture(l.getFlowTexture(), "flow.tga", 0, 0));
    const std::string label = rr->label(l.getFlowTexture().getTexture());
    rr->clearCalls();
    l.beginPass(rs, false);
    EXPECT_FLOAT_EQ(l.getFlowOffset(), 0.04f);
    // Stage 0 stays unbound because there is no main texture. The flow texture goes to stage 1,
    // with the offset in both translation entries of its row-major matrix, and render path 5 is
    // chosen.
    EXPECT_EQ(select({"setTexture", "setTextureMatrix", "setTextureMatrixEnabled", "setRenderPath"}),
              (std::vector<std::string>{"setTexture(0,null)", "setTexture(1," + label + ")",
                                        "setTextureMatrix(1,[1,0,0,0,0,1,0,0,0.04,0.04,1,0,0,0,0,1])",
                                        "setTextureMatrixEnabled(1,true)", "setRenderPath(5)"}));
    rr->clearCalls();
    // endPass undoes stage 1 first, in the reverse of its setup: texture, matrix, enable, then
    // render path 0.
    l.endPass(rs, false);
    const std::vector<std::string> expected = {"setTexture(1,null)", "setTextureMatrix(1,identity)",
                                               "setTextureMatrixEnabled(1,false)", "setRenderPath(0)"};
    const std::vector<std::string> all = calls();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), expected);
}

TEST_F(MaterialFixture, LayerIndicesAndAssertLines)
{
    qel::Material m;
    m.addLayer(qel::MaterialLayer());
    // Indices outside 0..numLayers()-1 give null; with one layer, only 0 is valid.
    EXPECT_EQ(m.getLayer(-1), nullptr);
    EXPECT_EQ(m.getLayer(1), nullptr);
    EXPECT_NE(m.getLayer(0), nullptr);

    // Traces are captured from here on. getTexture(1), setTexture(-1) and setReplaceTexture(5)
    // each emit one assert line, which makes three. setTexture(3, nullptr) adds none because the
    // null name is checked first.
    testsupport::TraceCapture trace;
    EXPECT_EQ(m.getTexture(1), nullptr);
    m.setTexture(-1, "x.tga");
    m.setReplaceTexture(5, "y.tga");
    m.setTexture(3, nullptr);  // a null name is ignored before the index
    // Neither bad call reached layer 0.
    EXPECT_EQ(m.getLayer(0)->getTextureName(), "");
#ifndef MORVANE_OLDER_BUILD
    const std::vector<stolvar::TraceLine> lines = trace.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const stolvar::TraceLine& line : lines) {
        EXPECT_EQ(line.text, "[Eng]ASSERT: layer >= 0 && layer < numLayers()\n");
        EXPECT_EQ(line.file, "..\\Src\\Morvane\\Material");
        EXPECT_EQ(line.level, 8);
    }
#else
    EXPECT_TRUE(trace.lines().empty());
#endif
}

TEST_F(MaterialFixture, TextureNamesAndReplacements)
{
    qel::Material m;
    qel::MaterialLayer base;
    base.setTextureName("Data\\skin.tga");
    m.addLayer(base);
    qel::MaterialLayer& l = *m.getLayer(0);

    // Same name in other letter case: nothing happens.
    m.setTexture(0, "DATA\\SKIN.TGA");
    // The name compare ignores letter case, so no load was started and the main texture has no
    // name.
    EXPECT_EQ(l.getTextureName(), "Data\\skin.tga");
    EXPECT_EQ(l.getMainTexture().getName(), "");
    // A different name replaces the layer's texture name and is also given to the main texture.
    m.setTexture(0, "Data\\other.tga");
    EXPECT_EQ(l.getTextureName(), "Data\\other.tga");
    EXPECT_EQ(l.getMainTexture().getName(), "Data\\other.tga");

    // Replacement: empty or the main name change nothing.
    m.setReplaceTexture(0, "");
    m.setReplaceTexture(0, "data\\OTHER.tga");
    EXPECT_EQ(l.getReplaceTextureName(), "");
    // A real replacement names the main texture but leaves the layer's own texture name as it was.
    m.setReplaceTexture(0, "Data\\new.tga");
    EXPECT_EQ(l.getReplaceTextureName(), "Data\\new.tga");
    EXPECT_EQ(l.getMainTexture().getName(), "Data\\new.tga");
    EXPECT_EQ(l.getTextureName(), "Data\\other.tga");

    // initialize takes the replacement over the main name, then the "_a" and
    // flow names; finalize lets all go.
    qel::Material fresh;
    qel::MaterialLayer a;
    a.setTextureName("main.tga");
    a.setReplaceTextureName("replace.tga");
    a.setFlowTextureName("flow.tga");
#ifndef MORVANE_OLDER_BUILD
    a.setAlphaTextureName("main_a.tga");
#endif
    qel::MaterialLayer b;
    b.setTextureName("second.tga");
    fresh.addLayer(a);
    fresh.addLayer(b);
    // initialize loads each layer's textures by name; layer 0 gets its replacement, not main.tga.
    fresh.initialize(7);
    EXPECT_EQ(fresh.getLayer(0)->getMainTexture().getName(), "replace.tga");
    EXPECT_EQ(fresh.getLayer(0)->getFlowTexture().getName(), "flow.tga");
    EXPECT_EQ(fresh.getLayer(1)->getMainTexture().getName(), "second.tga");
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(fresh.getLayer(0)->getAlphaTexture().getName(), "main_a.tga");
#endif
    // finalize empties the names of the layer textures it loaded.
    fresh.finalize();
    EXPECT_EQ(fresh.getLayer(0)->getMainTexture().getName(), "");
    EXPECT_EQ(fresh.getLayer(0)->getFlowTexture().getName(), "");
}

#ifndef MORVANE_OLDER_BUILD
// The big-texture flag makes getTexture prefer the loaded "_a" texture.
TEST_F(MaterialFixture, BigTexture)
{
    qel::ITexture* main = namedTexture("main.tga");
    qel::ITexture* alpha = namedTexture("main_a.tga");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(alpha, nullptr);
    qel::Material m;
    qel::MaterialLayer l;
    l.setTextureName("main.tga");
    l.setAlphaTextureName("main_a.tga");
    m.addLayer(l);
    m.addLayer(qel::MaterialLayer());
    // Both names were registered above, so the loads by name find those two textures.
    m.initialize(0);
    EXPECT_EQ(m.getLayer(0)->getTexture(), main);
    // The flag is set on the material's layers. Layer 1, which has no textures, carries it too.
    m.setIsBigTexture(true);
    EXPECT_TRUE(m.getLayer(1)->getIsBigTexture());
    EXPECT_EQ(m.getLayer(0)->getTexture(), alpha);
    EXPECT_EQ(m.getTexture(0), main);  // the material's getter is the main texture
    // With no "_a" texture loaded, the flag has nothing to prefer and the getter stays null.
    EXPECT_EQ(m.getLayer(1)->getTexture(), nullptr);
    // beginPass binds the main texture whatever the flag.
    rr->clearCalls();
    m.getLayer(0)->beginPass(rs, false);
    EXPECT_EQ(select({"setTexture"}), std::vector<std::string>{"setTexture(0," + rr->label(main) + ")"});
    m.getLayer(0)->endPass(rs, false);
    m.finalize();
}
#endif

TEST(MaterialCopies, CopyAndMemorySize)
{
    qel::Material m;
    m.setName("skin");
    qel::MaterialLayer l;
    l.setTextureName("a.tga");
    l.setBlendMode(3);
    m.addLayer(l);
    m.addLayer(l);
    // Copy construction keeps the name and both layers with their texture names and blend modes.
    const qel::Material copy = m;
    EXPECT_EQ(copy.getName(), "skin");
    ASSERT_EQ(copy.numLayers(), 2);
    EXPECT_EQ(copy.getLayer(1)->getTextureName(), "a.tga");
    EXPECT_EQ(copy.getLayer(1)->getBlendMode(), 3);
    // The reported size counts the material and its two layers by sizeof alone.
    EXPECT_EQ(m.getMemorySize(), sizeof(qel::Material) + 2 * sizeof(qel::MaterialLayer));
}

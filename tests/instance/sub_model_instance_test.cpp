// Sub-model instances: appearance per layer and blend mode, material
// animation (sprite sheets, scrolling, rotation, flow), texture replacement,
// and the software and hardware skinning draws.
#include "instance/InstanceTestSupport.h"

#include <morvane/Bone.h>
#include <morvane/IEffect.h>
#include <morvane/Math.h>

#include <cmath>

namespace {

using insttest::FakeModel;
using insttest::InstanceTest;
using insttest::TestClock;
using insttest::material;

const qel::Color4 WHITE(1, 1, 1, 1);

// Where a texture matrix sends (u, v): rows 0 and 1 scale and turn, row 2
// translates.
std::pair<float, float> mapUV(const qel::Matrix4& m, float u, float v)
{
    return {u * m.m[0][0] + v * m.m[1][0] + m.m[2][0], u * m.m[0][1] + v * m.m[1][1] + m.m[2][1]};
}

class PartTest : public InstanceTest {
protected:
    // One ready model of one part whose layer the test describes.
    qel::SubModelInstance* part(const qel::Material& m, float trackAlpha = 1.0f, std::uint16_t tileMode = 0)
    {
        keepTexture("body.tga");
        FakeModel& model = fake();
        qel::SubModel& sub = model.addPart("body", m);
        sub.tracks().alpha.staticValue = trackAlpha;
        sub.tracks().tileMode.staticValue = tileMode;
        model.addBone("root", 0);
        model.addAnimation("Stand", 0, 1000);
        model.makeBuffers(rs);
        model.state = qel::MODEL_STATE_READY;
        inst = instance();
        return inst->getSubModelInstances()[0];
    }
    void update() { inst->update(0, 33, rs, WHITE); }
    // The calls that draw the one part of m from its skinned positions.
    std::vector<std::string> softwareDraw(FakeModel& m)
    {
        return {"setVertexFormat(8)", "setIndexBuffer(" + rr->label(m.indexBuffer) + ")",
                "setStreamSource(0," + rr->label(m.skinnedBuffer) + ",0,12)",
                "setStreamSource(1," + rr->label(m.texcoordBuffer) + ",0,8)", "drawIndexedRange(2,0,0,3,0,2)"};
    }
    // A part of the given layer, updated twice one second apart.
    qel::SubModelInstance* oneSecondOn(const qel::Material& m)
    {
        TestClock::install(5000);
        qel::SubModelInstance* p = part(m);
        update();
        TestClock::now() += 1000;
        update();
        return p;
    }

    qel::ModelInstance* inst = nullptr;
};

// ---- blend modes ----

struct BlendCase {
    int mode;
    float alpha;
    int queue, effectiveMode, src, dst;
    bool alphaTest, depthWrite;
};

class BlendTest : public PartTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, LayerBlendModeGivesQueueAndRenderState)
{
    // Each case first checks the queue an instance reports straight after init; only the update
    // that follows derives the layer's queue, blend mode, blend factors and depth state from the
    // case's mode and track alpha.
    const BlendCase& c = GetParam();
    qel::SubModelInstance* p = part(material("body.tga", c.mode), c.alpha);
    // Queue 1 is the value before any update has run, whatever the mode, so this holds for every
    // case in the table.
    EXPECT_EQ(p->getAppearance().queueId, 1) << "queue 1 after init";
    update();
    const qel::Appearance& a = p->getAppearance();
    EXPECT_EQ(a.queueId, c.queue);
    EXPECT_EQ(a.blendMode, c.effectiveMode);
    EXPECT_EQ(a.srcBlend, c.src);
    EXPECT_EQ(a.dstBlend, c.dst);
    EXPECT_EQ(a.alphaTest != 0, c.alphaTest);
    EXPECT_EQ(a.depthWrite != 0, c.depthWrite);
    EXPECT_EQ(a.depthCheck, 1);
    // The appearance alpha is the part's alpha track, which part() sets as a static value.
    EXPECT_FLOAT_EQ(a.color.a, c.alpha);
}

// Each row reads mode, alpha, queue, effective mode, src, dst, alphaTest, depthWrite. With alpha
// 0.5, modes 0, 1 and 6 take the same state as mode 2 (queue 3, mode 2, factors 7 and 9, alpha
// test and depth write). Mode 5 at 0.5 keeps its own mode and factors. Modes 3 to 6 at full alpha
// go to queue 4 with no alpha test and no depth write.
INSTANTIATE_TEST_SUITE_P(Modes, BlendTest,
                         ::testing::Values(BlendCase{0, 1.0f, 1, 0, 0, 1, false, true},
                                           BlendCase{0, 0.5f, 3, 2, 7, 9, true, true},
                                           BlendCase{1, 1.0f, 2, 1, 0, 1, true, true},
                                           BlendCase{1, 0.5f, 3, 2, 7, 9, true, true},
                                           BlendCase{2, 1.0f, 3, 2, 7, 9, true, false},
                                           BlendCase{2, 0.5f, 3, 2, 7, 9, true, false},
                                           BlendCase{3, 1.0f, 4, 3, 3, 0, false, false},
                                           BlendCase{4, 1.0f, 4, 4, 7, 0, false, false},
                                           BlendCase{5, 0.5f, 4, 5, 2, 3, false, false},
                                           BlendCase{6, 1.0f, 4, 6, 2, 3, false, false},
                                           BlendCase{6, 0.5f, 3, 2, 7, 9, true, true}));

TEST_F(PartTest, AppearanceFromLayerFlags)
{
    // Every flag below is set away from its default so that each one shows in its own appearance
    // field after a single update.
    qel::Material m = material("body.tga", 0);
    qel::MaterialLayer* layer = m.getLayer(0);
    layer->setNoDepthCheck(true);
    layer->setNoDepthWrite(true);
    layer->setTwoSided(false);
    layer->setClampU(true);
    layer->setTexCoordGeneration(true);
    layer->setColor(qel::Color4(0.5f, 1, 1, 1));
    qel::SubModelInstance* p = part(m);
    update();
    const qel::Appearance& a = p->getAppearance();
    EXPECT_EQ(a.depthCheck, 0);
    EXPECT_EQ(a.depthWrite, 0);
    // With two-sided off, the cull mode is expected to be 2, and clamping U gives address mode 3
    // while V stays at 0.
    EXPECT_EQ(a.cullMode, 2);
    EXPECT_EQ(a.addressU, 3);
    EXPECT_EQ(a.addressV, 0);
    EXPECT_EQ(a.texCoordGeneration, 1);
    EXPECT_FLOAT_EQ(a.color.r, 0.5f);
    // The expected format, strides, render path, index count and vertex end all come from the fake
    // model's buffers, built in part() by makeBuffers.
    EXPECT_EQ(a.vertexFormat, 8);
    EXPECT_EQ(a.texcoordStride, 8);
    EXPECT_EQ(a.vertexStride, 12);
    EXPECT_EQ(a.renderPath, 3);
    EXPECT_EQ(a.texture0, textures[0]);
    EXPECT_EQ(a.indexCount, 3);
    EXPECT_EQ(a.vertexEnd, 2);
    EXPECT_EQ(a.uvAnimated, 0);

#ifndef MORVANE_OLDER_BUILD
    p->updateByColor(qel::Color4(1, 1, 1, 0.25f));
#else
    p->updateColor(qel::Color4(1, 1, 1, 0.25f));
#endif
    EXPECT_EQ(p->getAppearance().queueId, 3);
    EXPECT_FLOAT_EQ(p->getAppearance().color.a, 0.25f);
}

// ---- texture-coordinate animation ----

TEST_F(PartTest, SpriteSheetStepsOneFramePerInterval)
{
    // The fixed clock starts at 5000 ms, so the first update happens at a known time and shows
    // frame (0, 0).
    TestClock::install(5000);
    qel::Material m = material("body.tga");
    // With a 4 by 2 sheet, each frame covers a quarter of the width and half of the height, so the
    // scale is 0.25 by 0.5. Frame (3, 1) is offset by (0.75, 0.5).
    m.getLayer(0)->setFrameColumns(4);
    m.getLayer(0)->setFrameRows(2);
    m.getLayer(0)->setFrameInterval(30);
    qel::SubModelInstance* p = part(m);

    // There are eight frames in row-major order, followed by (0, 0) again, which shows that the
    // sheet wraps after its last frame.
    const std::vector<std::pair<int, int>> frames = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},
                                                     {1, 1}, {2, 1}, {3, 1}, {0, 0}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        update();
        const qel::Matrix4& t = p->getAppearance().textureMatrix0;
        EXPECT_FLOAT_EQ(t.m[0][0], 0.25f);
        EXPECT_FLOAT_EQ(t.m[1][1], 0.5f);
        EXPECT_FLOAT_EQ(t.m[2][0], frames[i].first / 4.0f) << "frame " << i;
        EXPECT_FLOAT_EQ(t.m[2][1], frames[i].second / 2.0f) << "frame " << i;
        // An update sooner than the interval changes nothing.
        TestClock::now() += 20;
        update();
        EXPECT_FLOAT_EQ(p->getAppearance().textureMatrix0.m[2][0], frames[i].first / 4.0f);
        TestClock::now() += 10;
    }
}

TEST_F(PartTest, RandomSpriteFrameAtTheTopOfTheRangeIsTheLastFrame)
{
    TestClock::install(5000);
    // The random source always returns 32767. Tile mode 1, passed to part(), selects a random
    // frame, and this value is expected to land on the last frame, (3, 1), giving offsets 0.75 and
    // 0.5.
    qel::Math::setRandomSource([](void*) { return 32767; });
    qel::Material m = material("body.tga");
    m.getLayer(0)->setFrameColumns(4);
    m.getLayer(0)->setFrameRows(2);
    qel::SubModelInstance* p = part(m, 1.0f, 1);
    update();
    // The first update only starts the timing, and the update 30 ms later is expected to pick the
    // frame.
    TestClock::now() += 30;
    update();
    EXPECT_FLOAT_EQ(p->getAppearance().textureMatrix0.m[2][0], 0.75f);
    EXPECT_FLOAT_EQ(p->getAppearance().textureMatrix0.m[2][1], 0.5f);
}

// Each of the part's six tracks feeds its own value of the layer: a track
// keyed alone moves that value and leaves the others at their static values.
TEST_F(PartTest, EachTrackDrivesItsOwnLayerValue)
{
    enum Track { ALPHA, COLOUR, SPEED_U, SPEED_V, ROTATION, TILE_MODE };
    const Track tracks[] = {ALPHA, COLOUR, SPEED_U, SPEED_V, ROTATION, TILE_MODE};
    keepTexture("body.tga");
    FakeModel& model = fake();
    qel::SubModelTracks& t = model.addPart("body", material("body.tga")).tracks();
    model.addAnimation("Stand", 0, 1000);
    model.makeBuffers(rs);
    model.state = qel::MODEL_STATE_READY;
    inst = instance();
    qel::SubModelInstance* p = inst->getSubModelInstances()[0];
    // A copy of the tracks as built lets each loop pass start again with all six tracks unkeyed,
    // so only one track is ever keyed at a time.
    const qel::SubModelTracks unkeyed = t;
    for (Track keyed : tracks) {
        SCOPED_TRACE(static_cast<int>(keyed));
        t = unkeyed;
        // Halfway between two keys at 500 ms: 0.25, 0.75 and 2 (of 0 and 4).
        const auto key = [](auto& track, auto a, auto b) {
            // Two linear keys at 0 and 1000 ms, read at 500 ms, give the midpoint: 0 and 0.5 give
            // 0.25; the colour (0, 0.5, 1) to (0.5, 1, 0.5) gives (0.25, 0.75, 0.75); and tile
            // modes 0 and 4 give 2.
            track.keys = {{0u, a}, {1000u, b}};
            track.interpolation = qel::KEY_INTERPOLATION_LINEAR;
            // Clearing isStatic makes the instance read the keys in place of staticValue.
            track.isStatic = 0;
        };
        switch (keyed) {
        case ALPHA: key(t.alpha, 0.0f, 0.5f); break;
        case COLOUR: key(t.color, qel::Color3(0.0f, 0.5f, 1.0f), qel::Color3(0.5f, 1.0f, 0.5f)); break;
        case SPEED_U: key(t.scrollSpeedU, 0.0f, 0.5f); break;
        case SPEED_V: key(t.scrollSpeedV, 0.0f, 0.5f); break;
        case ROTATION: key(t.rotationSpeed, 0.0f, 0.5f); break;
        case TILE_MODE: key(t.tileMode, std::uint16_t(0), std::uint16_t(4)); break;
        }
        // The animation time is set directly to the midpoint between the two keys before the
        // update reads the tracks.
        inst->setAnimationTime(500);
        update();
        const qel::MaterialLayer& layer = *p->getMaterial()->getLayer(0);
        const qel::Color4& c = layer.getCurrentColor();
        EXPECT_FLOAT_EQ(c.a, keyed == ALPHA ? 0.25f : 1.0f);
        EXPECT_FLOAT_EQ(c.r, keyed == COLOUR ? 0.25f : 1.0f);
        EXPECT_FLOAT_EQ(c.g, keyed == COLOUR ? 0.75f : 1.0f);
        EXPECT_FLOAT_EQ(c.b, keyed == COLOUR ? 0.75f : 1.0f);
        EXPECT_FLOAT_EQ(layer.getScrollSpeedU(), keyed == SPEED_U ? 0.25f : t.scrollSpeedU.staticValue);
        EXPECT_FLOAT_EQ(layer.getScrollSpeedV(), keyed == SPEED_V ? 0.25f : t.scrollSpeedV.staticValue);
        EXPECT_FLOAT_EQ(layer.getRotationSpeed(), keyed == ROTATION ? 0.25f : t.rotationSpeed.staticValue);
        // Tile mode feeds the layer's frame order, so the keyed case expects 2.
        EXPECT_EQ(layer.getFrameOrder(), keyed == TILE_MODE ? 2 : t.tileMode.staticValue);
        // The appearance alpha has to follow the layer's current alpha in every case, keyed or
        // not.
        EXPECT_FLOAT_EQ(p->getAppearance().color.a, c.a);
    }
}

TEST_F(PartTest, ScrollingMovesTheOffsetByTheTrackSpeed)
{
    qel::Material m = material("body.tga");
    m.getLayer(0)->setScrollU(true);
    // oneSecondOn updates at 5000 ms and again at 6000 ms. The expected U offset of 0.1 after that
    // second means that the static speed of the fake part's track scrolls U by 0.1 per second. V
    // and the scale are left as they were.
    qel::SubModelInstance* p = oneSecondOn(m);
    EXPECT_TRUE(p->getAppearance().uvAnimated);
    const qel::Matrix4& t = p->getAppearance().textureMatrix0;
    EXPECT_NEAR(t.m[2][0], 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(t.m[2][1], 0.0f);
    EXPECT_FLOAT_EQ(t.m[0][0], 1.0f);
}

TEST_F(PartTest, RotationTurnsAboutTheTextureCentreAndResetsWhenTheClockWraps)
{
    qel::Material m = material("body.tga");
    m.getLayer(0)->setRotate(true);
    m.getLayer(0)->setResetRotation(true);
    // After one second, the angle is expected to be 0.1.
    qel::SubModelInstance* p = oneSecondOn(m);
    EXPECT_NEAR(p->getMaterial()->getLayer(0)->getRotationAngle(), 0.1f, 1e-6);
    // The point (1, 0.5) lies 0.5 to the right of the centre (0.5, 0.5). Turned by 0.1, it becomes
    // (0.5·cos 0.1, 0.5·sin 0.1) = (0.497502, 0.049917) from the centre, which is (0.997502,
    // 0.549917).
    const auto uv = mapUV(p->getAppearance().textureMatrix0, 1.0f, 0.5f);
    EXPECT_NEAR(uv.first, 0.997502f, 1e-5);
    EXPECT_NEAR(uv.second, 0.549917f, 1e-5);

    // The instance's looping clock wraps: the angle starts over.
    inst->advanceTime(900);
    inst->advanceTime(200);
    ASSERT_GT(inst->getAnimationTime()->previous, inst->getAnimationTime()->current);
    // The clock still moves a whole second, yet the angle stays at 0, which shows that the reset,
    // not the elapsed time, decides the result.
    TestClock::now() += 1000;
    update();
    EXPECT_FLOAT_EQ(p->getMaterial()->getLayer(0)->getRotationAngle(), 0.0f);
    EXPECT_EQ(p->getAppearance().textureMatrix0, qel::Matrix4::IDENTITY);
}

TEST_F(PartTest, ScrollingAndRotationTurnTheScrolledTexture)
{
    qel::Material m = material("body.tga");
    m.getLayer(0)->setScrollU(true);
    m.getLayer(0)->setRotate(true);
    qel::SubModelInstance* p = oneSecondOn(m);
    // Offset (0.1, 0) and angle 0.1: a point turns about the texture centre
    // and then moves by the offset.
    const qel::Matrix4& t = p->getAppearance().textureMatrix0;
    // (1, 0.5) turns to (0.997502, 0.549917), as in the rotation test, and the offset then adds
    // 0.1 to U.
    const auto a = mapUV(t, 1.0f, 0.5f);
    EXPECT_NEAR(a.first, 1.097502f, 1e-5);
    EXPECT_NEAR(a.second, 0.549917f, 1e-5);
    // The origin lies at (-0.5, -0.5) from the centre. Turned by 0.1, that is (-0.447585,
    // -0.547419), and adding back the centre and the offset gives (0.152415, -0.047419).
    const auto b = mapUV(t, 0.0f, 0.0f);
    EXPECT_NEAR(b.first, 0.152415f, 1e-5);
    EXPECT_NEAR(b.second, -0.047419f, 1e-5);
}

TEST_F(PartTest, FlowScrollsTheSecondStageOncePerUpdate)
{
    // flow.tga is kept before part() keeps body.tga, and the second stage is expected to hold
    // textures[0].
    keepTexture("flow.tga");
    qel::SubModelInstance* p = part(material("body.tga"));
    p->setTextureFlow(true, 2.5f, "flow.tga");
    // Two updates are expected to leave both offsets at 0.02, so each update adds 0.01 no matter
    // how much time passes. The test never moves the clock.
    update();
    update();
    const qel::Appearance& a = p->getAppearance();
    EXPECT_EQ(a.secondStage, 1);
    EXPECT_EQ(a.renderPath, 5);
    EXPECT_EQ(a.texture1, textures[0]);
    EXPECT_FLOAT_EQ(a.textureMatrix1.m[2][0], 0.02f);
    EXPECT_FLOAT_EQ(a.textureMatrix1.m[2][1], 0.02f);
    // Turning flow off with an empty name has to remove the second stage at the next update.
    p->setTextureFlow(false, 0, "");
    update();
    EXPECT_EQ(p->getAppearance().secondStage, 0);
}

// ---- textures ----

TEST_F(PartTest, ReplacementsWaitForInitThenApplyAtOnce)
{
    keepTexture("body.tga");
    qel::ITexture* red = keepTexture("red.tga");
    qel::ITexture* blue = keepTexture("blue.tga");
    FakeModel& model = fake();
    model.addPart("body", material("body.tga"));
    model.infoLoaded = true;
    // The model has its info but is only requested, so the instance exists before init and
    // replacements have to wait.
    model.state = qel::MODEL_STATE_REQUESTED;
    qel::ModelInstance* i = instance();
    qel::SubModelInstance* p = i->getSubModelInstances()[0];
    p->setReplaceTexture(0, "red.tga");
    // The empty name and the null pointer after red.tga are not expected to cancel it: red.tga is
    // still the texture once init runs.
    p->setReplaceTexture(0, "");
    p->setReplaceTexture(0, nullptr);
    EXPECT_EQ(p->getTexture(0), textures[0]) << "not before init";

    model.makeBuffers(rs);
    // becomeReady runs the instance's init, and the pending replacement is applied there.
    model.becomeReady();
    EXPECT_EQ(p->getTexture(0), red);
    // Once the instance has been initialized, a replacement takes effect at once, with no update
    // needed.
    p->setReplaceTexture(0, "blue.tga");
    EXPECT_EQ(p->getTexture(0), blue);
    // Replacements are held by the instance's material, so the model's original layer keeps an
    // empty replace name.
    EXPECT_EQ(p->getOriginalMaterial()->getLayer(0)->getReplaceTextureName(), "");
}

// ---- drawing ----

TEST_F(PartTest, SoftwareSkinnedPartDrawsItsRange)
{
    qel::SubModelInstance* p = part(material("body.tga"));
    update();
    // The fixture's models list ends with the model that part() has just built, which supplies the
    // buffer labels expected below.
    FakeModel& m = *models.back();
    // Clearing the calls recorded during setup and update leaves only the draw itself to be
    // compared.
    rr->clearCalls();
    p->renderGeometry(rs);
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), softwareDraw(m));
}

TEST_F(PartTest, SingleStreamPartDrawsWithItsBuffers)
{
    // This fixture is restarted with the second flag set, the setup under which the draw becomes a
    // single drawIndexedRangeBuffers call. The calls that follow it reset streams 1 and 2 and the
    // index buffer.
    start(false, true);
    qel::SubModelInstance* p = part(material("body.tga"));
    update();
    FakeModel& m = *models.back();
    rr->clearCalls();
    p->renderGeometry(rs);
    const std::string ib = rr->label(m.indexBuffer), vb = rr->label(m.skinnedBuffer);
    EXPECT_EQ(refrender::withoutGetters(rr->calls()),
              (std::vector<std::string>{"setVertexFormat(19)",
                                        "drawIndexedRangeBuffers(2,0,0,3,0,2,12," + ib + "," + vb + ")",
                                        "setStreamSource(1,null,0,0)", "setStreamSource(2,null,0,0)",
                                        "setIndexBuffer(null)"}));
}

TEST_F(PartTest, NearlyTransparentPartIsNotRenderedButItsGeometryIs)
{
    // An alpha of 0.0005 is low enough for render to skip the part, while renderGeometry ignores
    // alpha and still draws it.
    qel::SubModelInstance* p = part(material("body.tga"), 0.0005f);
    update();
    rr->clearCalls();
    p->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    p->renderGeometry(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
}

class HardwareSkinningTest : public PartTest {
protected:
    // Every test in this fixture starts with the first flag of start set, which is the setup under
    // which renderGeometry goes through the skinning effect.
    void SetUp() override { start(true); }

    // A posed model of three bones; the part's palette is given.
    qel::SubModelInstance* skinnedPart(const std::vector<std::int32_t>& palette, bool colour)
    {
        keepTexture("body.tga");
        FakeModel& model = fake();
        // Each palette entry is an index into the model's bones, and each entry picks the bone
        // matrix sent to the effect in that slot.
        model.addPart("body", material("body.tga")).getBonePalette() = palette;
        for (int b = 0; b < 3; ++b)
            model.addBone("bone", b)->translation.staticValue = qel::Vector3(b + 1.0f, 0, 0);
        model.addAnimation("Stand", 0, 1000);
        model.makeBuffers(rs);
        // The blend buffer uses a 32-byte stride, the stride that stream 2 is expected to bind
        // with in the draw.
        model.blendBuffer = rs->getBufferManager()->createVertexBuffer(32, 3, 1, 0);
        model.effect = rs->getEffectManager()->createEffect("..\\Data\\Shader\\Skinning.fx");
        model.vertexColor = colour;
        model.posing = true;
        model.state = qel::MODEL_STATE_READY;
        inst = instance();
        // The update poses the bones before any draw, so the palette matrices are ready.
        update();
        return inst->getSubModelInstances()[0];
    }
    // The effect's recorded state comes from the reference renderer, which keeps every parameter
    // set on the last model's effect.
    const refrender::ObjectInfo& effect() { return *rr->info(models.back()->effect); }
    // Matrix i of a parameter, as the effect received it.
    qel::Matrix4 received(const char* name, unsigned i = 0)
    {
        qel::Matrix4 m;
        const std::vector<float>& v = effect().matrices.at(name);
        // Each matrix takes 16 floats, 64 bytes, so matrix i starts at float i·16 of the stored
        // array.
        std::memcpy(m.ptr(), v.data() + i * 16, 64);
        return m;
    }
};

TEST_F(HardwareSkinningTest, EffectGetsMatricesPaletteAndTechnique)
{
    // These three matrices are distinct, so the order of the product sent as g_WVP can be checked.
    const qel::Matrix4 proj(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0);
    const qel::Matrix4 view(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 5, 6, 7, 1);
    const qel::Matrix4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 8, 7, 1);
    rr->setProjectionMatrix(proj);
    rr->setViewMatrix(view);
    qel::SubModelInstance* p = skinnedPart({2, 0, 7}, false);
    rs->setWorldMatrix(world);
    rr->clearCalls();
    p->renderGeometry(rs);

    EXPECT_EQ(received("g_WVP"), proj * view * world);
    // The effect receives 61 matrix slots whatever the palette length, and unused slots stay at
    // identity.
    ASSERT_EQ(effect().matrices.at("g_matTransform").size(), 61u * 16u);
    // Palette {2, 0, 7} maps slot 0 to bone 2 (x + 3) and slot 1 to bone 0 (x + 1). Index 7 has no
    // bone, so slot 2 is identity.
    EXPECT_EQ(received("g_matTransform", 0), qel::Matrix4::getTrans(3, 0, 0));
    EXPECT_EQ(received("g_matTransform", 1), qel::Matrix4::getTrans(1, 0, 0));
    EXPECT_EQ(received("g_matTransform", 2), qel::Matrix4::IDENTITY) << "no bone 7";
    for (unsigned i = 3; i < 61; ++i) EXPECT_EQ(received("g_matTransform", i), qel::Matrix4::IDENTITY) << i;
    EXPECT_EQ(effect().technique, "Skinning");
    // With no texture animation, the effect's texture matrix is identity.
    EXPECT_EQ(received("g_texmat"), qel::Matrix4::IDENTITY);

    FakeModel& m = *models.back();
    const std::string ib = rr->label(m.indexBuffer), vb = rr->label(m.skinnedBuffer),
                      tex = rr->label(m.texcoordBuffer), blend = rr->label(m.blendBuffer);
    // The draw is wrapped in calls that undo it. The texture matrix is disabled both before and
    // after the draw, and once the three streams and the index buffer have been drawn they are
    // reset, followed by the vertex format.
    EXPECT_EQ(refrender::select(rr->calls(), {"setVertexFormat", "setIndexBuffer", "setStreamSource",
                                              "drawIndexedRange", "setTextureMatrixEnabled"}),
              (std::vector<std::string>{"setTextureMatrixEnabled(0,false)", "setVertexFormat(15)",
                                        "setIndexBuffer(" + ib + ")", "setStreamSource(0," + vb + ",0,12)",
                                        "setStreamSource(1," + tex + ",0,8)",
                                        "setStreamSource(2," + blend + ",0,32)", "drawIndexedRange(2,0,0,3,0,2)",
                                        "setIndexBuffer(null)", "setStreamSource(1,null,0,0)",
                                        "setStreamSource(2,null,0,0)", "setVertexFormat(0)",
                                        "setTextureMatrixEnabled(0,false)"}));
}

TEST_F(HardwareSkinningTest, EveryPassThatBeginsDraws)
{
    qel::SubModelInstance* p = skinnedPart({0}, false);
    rr->setEffectPasses(3);
    // The effect reports three passes and the second beginPass fails. That pass draws nothing and
    // gets no endPass, while passes 0 and 2 each draw once.
    rr->failNth("beginPass", 2);
    rr->clearCalls();
    p->renderGeometry(rs);
    const std::string fx = rr->label(models.back()->effect) + ".";
    EXPECT_EQ(refrender::select(rr->calls(), {"begin", "beginPass", "endPass", "end", "drawIndexedRange"}),
              (std::vector<std::string>{fx + "begin()=3", fx + "beginPass(0)=true", "drawIndexedRange(2,0,0,3,0,2)",
                                        fx + "endPass()", fx + "beginPass(1)=false", fx + "beginPass(2)=true",
                                        "drawIndexedRange(2,0,0,3,0,2)", fx + "endPass()", fx + "end()"}));
}

TEST_F(HardwareSkinningTest, WithoutABlendBufferNothingIsDrawn)
{
    qel::SubModelInstance* p = skinnedPart({0}, false);
    FakeModel& m = *models.back();
    // The buffer is released and the pointer cleared, so the part sees a model with no blend
    // buffer.
    m.blendBuffer->release();
    m.blendBuffer = nullptr;
    rr->clearCalls();
    p->renderGeometry(rs);
    const std::string ib = rr->label(m.indexBuffer), vb = rr->label(m.skinnedBuffer),
                      tex = rr->label(m.texcoordBuffer), fx = rr->label(m.effect) + ".";
    // The pass still begins and streams 0 and 1 are bound, but stream 2 and the draw are skipped.
    // The pass still ends and the usual resets follow.
    EXPECT_EQ(refrender::select(rr->calls(), {"setVertexFormat", "setIndexBuffer", "setStreamSource",
                                              "drawIndexedRange", "beginPass", "endPass"}),
              (std::vector<std::string>{fx + "beginPass(0)=true", "setVertexFormat(15)", "setIndexBuffer(" + ib + ")",
                                        "setStreamSource(0," + vb + ",0,12)", "setStreamSource(1," + tex + ",0,8)",
                                        fx + "endPass()", "setIndexBuffer(null)", "setStreamSource(1,null,0,0)",
                                        "setStreamSource(2,null,0,0)", "setVertexFormat(0)"}));
}

TEST_F(HardwareSkinningTest, SingleStreamDrawsBothBuffersInOneCall)
{
    // With both flags set, the effect is used together with a single combined draw call. Stream 2
    // is never bound, yet it is still reset afterwards.
    start(true, true);
    qel::SubModelInstance* p = skinnedPart({0}, false);
    FakeModel& m = *models.back();
    rr->clearCalls();
    p->renderGeometry(rs);
    const std::string ib = rr->label(m.indexBuffer), vb = rr->label(m.skinnedBuffer);
    EXPECT_EQ(refrender::select(rr->calls(), {"setVertexFormat", "setIndexBuffer", "setStreamSource",
                                              "drawIndexedRange", "drawIndexedRangeBuffers"}),
              (std::vector<std::string>{"setVertexFormat(19)",
                                        "drawIndexedRangeBuffers(2,0,0,3,0,2,12," + ib + "," + vb + ")",
                                        "setIndexBuffer(null)", "setStreamSource(1,null,0,0)",
                                        "setStreamSource(2,null,0,0)", "setVertexFormat(0)"}));
    EXPECT_EQ(effect().technique, "Skinning");
}

// render, unlike renderGeometry, skins in the effect only what the model says
// is skinned.
TEST_F(HardwareSkinningTest, RenderDrawsAnUnskinnedModelWithoutTheEffect)
{
    qel::SubModelInstance* p = skinnedPart({0}, false);
    FakeModel& m = *models.back();
    rr->clearCalls();
    // While the model is marked skinned, render uses the effect with one pass and vertex format
    // 15.
    p->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "beginPass"), 1u);
    EXPECT_EQ(refrender::select(rr->calls(), {"setVertexFormat"}).front(), "setVertexFormat(15)");

    // Once the skinned flag is cleared, render issues exactly the software draw calls, with no
    // effect and no pass.
    m.skinned = false;
    rr->clearCalls();
    p->render(rs, true);
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), softwareDraw(m));
}

TEST_F(HardwareSkinningTest, LongPaletteIsCutAtSixtyAndColourPicksItsTechnique)
{
    // A palette of 75 entries, all bone 1, fills only 60 slots with x + 2. Slot 60 stays identity,
    // so the entries past 60 are dropped.
    qel::SubModelInstance* p = skinnedPart(std::vector<std::int32_t>(75, 1), true);
    rr->clearCalls();
    p->renderGeometry(rs);
    for (unsigned i = 0; i < 60; ++i) EXPECT_EQ(received("g_matTransform", i), qel::Matrix4::getTrans(2, 0, 0)) << i;
    EXPECT_EQ(received("g_matTransform", 60), qel::Matrix4::IDENTITY);
    // Vertex colour selects the _c technique, render path 4 and vertex format 16 in place of 15.
    EXPECT_EQ(effect().technique, "Skinning_c");
    EXPECT_EQ(refrender::select(rr->calls(), {"setRenderPath"}), std::vector<std::string>{"setRenderPath(4)"});
    EXPECT_EQ(refrender::select(rr->calls(), {"setVertexFormat"}),
              (std::vector<std::string>{"setVertexFormat(16)", "setVertexFormat(0)"}));
}

}  // namespace

// Emitter-driven particle systems: the emitter factory registry, the plane
// and sphere emitters, emission and its accumulator, motion with gravity and
// drag, the three-key blends, and drawing with their own state through the
// shared buffers FX::m_pVB / FX::m_pIB (square quads, billboards, the 2.5-D
// view, streaks, tiles, batches of 1024).
#include "EffectFixture.h"
#include "support/TraceCapture.h"

#include <morvane/IVertexBuffer.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ModelNode.h>
#include <morvane/ParticleSystem.h>
#include <morvane/ParticleSystemEmitter.h>
#include <morvane/ParticleSystemEmitterFactory.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using qel::Color4;
using qel::FX;
using qel::MmParticle;
using qel::MmParticleEmitterData;
using qel::MmParticleSystem;
using qel::ParticleSystemEmitterFactory;
using qel::Vector3;

namespace {

const float H = 0.70710677f;
const float DT = 0.033f;

void setStatic(qel::KeyFrames<float>& track, float value)
{
    track.keys.clear();
    track.isStatic = 1;
    track.staticValue = value;
}

struct Vertex {
    Vector3 position;
    std::uint32_t colour;
    float u, v;
};

// The vertices a draw used from stream 0 (or from the buffer it passed).
std::vector<Vertex> drawnVertices(const refrender::Call& draw)
{
    std::vector<Vertex> out;
    const refrender::Call::Stream* s = draw.findStream(0);
    if (!s) return out;
    for (std::size_t at = 0; at + 24 <= s->bytes.size(); at += 24) {
        float f[6];
        std::memcpy(f, &s->bytes[at], 24);
        Vertex v;
        v.position = Vector3(f[0], f[1], f[2]);
        std::memcpy(&v.colour, &s->bytes[at + 12], 4);
        v.u = f[4];
        v.v = f[5];
        out.push_back(v);
    }
    return out;
}

// A factory of the test's own: counts what it makes.
class CountingEmitter : public qel::ParticleSystemEmitter {
public:
    explicit CountingEmitter(MmParticleSystem* system) : ParticleSystemEmitter(system) {}
    MmParticle& emit(MmParticle& p, int, const qel::AnimationTime*) override
    {
        p.m_position = Vector3(0.0f, 0.0f, 0.0f);
        p.m_velocity = Vector3(0.0f, 0.0f, 0.0f);
        p.m_fallDirection = Vector3(0.0f, -1.0f, 0.0f);
        p.m_birthPosition = p.m_position;
        p.m_age = 0.0f;
        p.m_life = 10.0f;
        p.m_tile = 0;
        return p;
    }
};

class CountingFactory : public ParticleSystemEmitterFactory {
public:
    int made = 0;
    qel::ParticleSystemEmitter* createEmitter(MmParticleSystem* system) override
    {
        ++made;
        return new CountingEmitter(system);
    }
};

class MmParticleSystemTest : public fxtest::EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        savedFactories = ParticleSystemEmitterFactory::m_Factories;
        data.texturePath = "spark.tga";
        data.emitterType = 1;
        setStatic(data.lifespan, 10.0f);
        MmParticleSystem::m_b25d = true;
#ifndef MORVANE_OLDER_BUILD
        FX::m_bFX = true;
#endif
    }
    void TearDown() override
    {
        systems.clear();
        if (node) node->release();
        node = nullptr;
        ParticleSystemEmitterFactory::m_Factories = savedFactories;
        MmParticleSystem::m_b25d = true;
        qel::ParticleSystem::m_b25d = true;
#ifndef MORVANE_OLDER_BUILD
        FX::m_bFX = true;
#endif
        EffectFixture::TearDown();
    }
    MmParticleSystem& system()
    {
        systems.push_back(std::make_unique<MmParticleSystem>());
        MmParticleSystem& s = *systems.back();
        s.setEmitterData(&data);
        return s;
    }
    void frame(MmParticleSystem& s, float ms = 33.0f, bool emit = true) { s.update(&clock, ms, -1, emit); }
    // A particle put straight into the system, at rest unless told.
    MmParticle& seed(MmParticleSystem& s, const Vector3& position, float life = 10.0f, float age = 0.0f)
    {
        MmParticle p;
        p.m_position = position;
        p.m_birthPosition = position;
        p.m_fallDirection = Vector3(0.0f, -1.0f, 0.0f);
        p.m_life = life;
        p.m_age = age;
        p.m_size = 1.0f;
        s.getParticles().push_back(p);
        return s.getParticles().back();
    }
    // A system holding one particle at position, ready to draw (size from
    // the segment sizes, at rest).
    MmParticleSystem& readyWithOne(const Vector3& position, const Vector3& birth)
    {
        if (kept.empty()) keepTexture("spark.tga");
        MmParticleSystem& s = system();
        seed(s, position).m_birthPosition = birth;
        frame(s);
        EXPECT_EQ(s.numParticles(), 1u);
        EXPECT_TRUE(s.renderable());
        return s;
    }
    // The vertices of the one draw of render(rs, true).
    std::vector<Vertex> drawOwn(MmParticleSystem& s)
    {
        rr->clearCalls();
        s.render(rs, true);
        const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexed");
        if (draws.size() != 1) {
            ADD_FAILURE() << "draws: " << draws.size();
            return {};
        }
        return drawnVertices(*draws[0]);
    }
    void expectCorners(const std::vector<Vertex>& v, const Vector3 (&want)[4])
    {
        ASSERT_EQ(v.size(), 4u);
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(j);
            EXPECT_VEC3_NEAR(v[j].position, want[j], 1e-5f);
        }
    }
    qel::ModelNode& makeNode()
    {
        node = new qel::ModelNode();
        return *node;
    }

    MmParticleEmitterData data;
    std::vector<std::unique_ptr<MmParticleSystem>> systems;
    decltype(ParticleSystemEmitterFactory::m_Factories) savedFactories;
    qel::ModelNode* node = nullptr;
};

}  // namespace

// Start-up registers the plane (1) and the sphere (2) emitter factories; a
// second engine registers the same two objects again.
TEST_F(MmParticleSystemTest, EngineRegistersPlaneAndSphereFactories)
{
    const auto& registry = ParticleSystemEmitterFactory::m_Factories;
    ASSERT_EQ(registry.size(), 2u);
    auto it = registry.begin();
    EXPECT_EQ(it->first, 1u);
    EXPECT_NE(it->second, nullptr);
    ++it;
    EXPECT_EQ(it->first, 2u);
    EXPECT_NE(it->second, nullptr);
    const auto first = registry;

    // Nothing at shut-down; the same objects at the next start-up.
    m_engine->release();
    EXPECT_EQ(registry, first);
    ParticleSystemEmitterFactory::m_Factories.clear();
    qel::RenderSystemParams params;
    m_engine = createMorvane(&params);
    ASSERT_NE(m_engine, nullptr);
    rs = m_engine->getRenderSystem();
    EXPECT_EQ(registry, first);

    MmParticleSystem& s = system();
    EXPECT_EQ(ParticleSystemEmitterFactory::newEmitter(3, &s), nullptr);
    qel::ParticleSystemEmitter* plane = ParticleSystemEmitterFactory::newEmitter(1, &s);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->getSystem(), &s);
    plane->release();
}

TEST_F(MmParticleSystemTest, RegistryReplacesAndRemoves)
{
    CountingFactory a, b;
    ParticleSystemEmitterFactory::registerEmitterFactory(1, &a);
    ParticleSystemEmitterFactory::registerEmitterFactory(1, &b);
    MmParticleSystem& s = system();
    qel::ParticleSystemEmitter* e = ParticleSystemEmitterFactory::newEmitter(1, &s);
    ASSERT_NE(e, nullptr);
    e->release();
    EXPECT_EQ(a.made, 0);
    EXPECT_EQ(b.made, 1) << "the second registration holds";
    ParticleSystemEmitterFactory::unregisterEmitterFactory(1);
    ParticleSystemEmitterFactory::unregisterEmitterFactory(77);
    EXPECT_EQ(ParticleSystemEmitterFactory::newEmitter(1, &s), nullptr);
    EXPECT_EQ(ParticleSystemEmitterFactory::m_Factories.count(2), 1u);
}

// An unknown type makes no emitter and no particle, logs nothing and leaves
// the accumulator; it is tried again at every update. The record's type is
// sign-extended.
TEST_F(MmParticleSystemTest, UnknownEmitterTypeIsTriedAgain)
{
    testsupport::TraceCapture trace;
    data.emitterType = -2;
    setStatic(data.emissionRate, 100.0f);
    MmParticleSystem& s = system();
    s.setAccumulator(0.5f);
    frame(s);
    EXPECT_EQ(s.getEmitter(), nullptr);
    EXPECT_EQ(s.numParticles(), 0u);
    EXPECT_FLOAT_EQ(s.getAccumulator(), 0.5f);
    EXPECT_TRUE(trace.lines().empty());

    CountingFactory f;
    ParticleSystemEmitterFactory::registerEmitterFactory(0xFFFFFFFEu, &f);
    frame(s);
    EXPECT_EQ(f.made, 1);
    EXPECT_NE(s.getEmitter(), nullptr);
    EXPECT_EQ(s.numParticles(), 3u);  // 0.5 + 3.3
    frame(s);
    EXPECT_EQ(f.made, 1) << "kept once made";
}

TEST_F(MmParticleSystemTest, EmissionAccumulator)
{
    struct Case {
        const char* what;
        float start;
        float rate;
        float ms;
        bool emit;
        unsigned born;
        float accumulator;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"100 per second at 33 ms: 3 born, 0.29999995 carried", 0.0f, 100.0f, 33.0f, true, 3, 0.29999995f},
        {"below one is carried", 0.0f, 10.0f, 33.0f, true, 0, 0.33f},
        {"a negative sum is raised to 0", 0.5f, -100.0f, 33.0f, true, 0, 0.0f},
        {"100 ms counts as 33 ms", 0.0f, 100.0f, 100.0f, true, 3, 0.3f},
        {"100 per second at 25 ms: 2 born, 0.5 carried", 0.0f, 100.0f, 25.0f, true, 2, 0.5f},
        {"a frame time of no number advances nothing", 0.25f, 100.0f, std::nanf(""), true, 0, 0.25f},
        {"muted: the whole part goes all the same", 0.0f, 100.0f, 33.0f, false, 0, 0.3f},
        {"huge: at most 1024, the fraction only", 0.0f, 1e30f, 33.0f, true, 1024, 0.0f},
        {"huge start", 1e9f + 0.5f, 0.0f, 33.0f, true, 1024, 0.0f},
        {"infinite: none", 0.0f, inf, 33.0f, true, 0, 0.0f},
        {"no number: none", 0.0f, std::nanf(""), 33.0f, true, 0, 0.0f},
        {"an accumulator of no number: none", std::nanf(""), 100.0f, 33.0f, true, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setStatic(data.emissionRate, c.rate);
        MmParticleSystem& s = system();
        s.setAccumulator(c.start);
        s.update(&clock, c.ms, -1, c.emit);
        EXPECT_EQ(s.numParticles(), c.born);
        EXPECT_NEAR(s.getAccumulator(), c.accumulator, 1e-6f);
    }
    // The worked value, exactly.
    setStatic(data.emissionRate, 100.0f);
    MmParticleSystem& s = system();
    frame(s);
    EXPECT_EQ(s.getAccumulator(), 0.29999995f);
}

// Full at 1024: the births stop, the accumulator still gives up its whole part.
TEST_F(MmParticleSystemTest, AtMost1024Live)
{
    MmParticleSystem& s = system();
    for (int i = 0; i < 1020; ++i) seed(s, Vector3(0.0f, 0.0f, 0.0f));
    s.setAccumulator(10.5f);
    frame(s);
    EXPECT_EQ(s.numParticles(), 1024u);
    EXPECT_FLOAT_EQ(s.getAccumulator(), 0.5f);
    s.setAccumulator(3.25f);
    frame(s);
    EXPECT_EQ(s.numParticles(), 1024u);
    EXPECT_FLOAT_EQ(s.getAccumulator(), 0.25f);
}

// Every draw 32767: x extent 2 and z extent 4 put the birth at (1, 0, 2);
// speed 5 with variation 0.2 sends it up at 6. The draws: x, z, variation, tile.
TEST_F(MmParticleSystemTest, PlaneEmitterWithEveryDrawAtItsTop)
{
    random.fallback = 32767;
    setStatic(data.xExtent, 2.0f);
    setStatic(data.zExtent, 4.0f);
    setStatic(data.speed, 5.0f);
    setStatic(data.speedVariation, 0.2f);
    MmParticleSystem& s = system();
    s.setAccumulator(1.0f);
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    EXPECT_EQ(random.draws, 4);
    const MmParticle& p = s.getParticles()[0];
    EXPECT_VEC3_NEAR(p.m_birthPosition, Vector3(1.0f, 0.0f, 2.0f), 1e-6f);
    EXPECT_VEC3_NEAR(p.m_velocity, Vector3(0.0f, 6.0f, 0.0f), 1e-5f);
    EXPECT_VEC3_NEAR(p.m_fallDirection, Vector3(0.0f, -1.0f, 0.0f), 0.0f);
    EXPECT_VEC3_NEAR(p.m_position, Vector3(1.0f, 6.0f * DT, 2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(p.m_life, 10.0f);
    EXPECT_FLOAT_EQ(p.m_age, DT);
    EXPECT_EQ(p.m_tile, 0);
    EXPECT_EQ(p.m_color, Color4(1.0f, 1.0f, 1.0f, 1.0f));
}

// Every draw 0 and a node placed at (10, 0, 5), scaled 2 and turned a
// quarter about z: the origin and offset go through the node, the direction
// turns with it, and the step is scaled by the node's scale.
TEST_F(MmParticleSystemTest, PlaneEmitterUnderANode)
{
    random.fallback = 0;
    setStatic(data.xExtent, 2.0f);
    setStatic(data.zExtent, 4.0f);
    setStatic(data.speed, 5.0f);
    data.origin = Vector3(0.0f, 1.0f, 0.0f);
    qel::ModelNode& n = makeNode();
    n.setPosition(10.0f, 0.0f, 5.0f);
    n.setScale(2.0f, 2.0f, 2.0f);
    n.roll(qel::Radian(qel::Math::HALF_PI));
    MmParticleSystem& s = system();
    s.setModelNode(&n);
    s.setAccumulator(1.0f);
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    const MmParticle& p = s.getParticles()[0];
    // (-1, 1, -2) scaled 2, turned (x, y) -> (-y, x), moved.
    EXPECT_VEC3_NEAR(p.m_birthPosition, Vector3(10.0f - 2.0f, -2.0f, 5.0f - 4.0f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_velocity, Vector3(-5.0f, 0.0f, 0.0f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_position, p.m_birthPosition + Vector3(-5.0f * DT * 2.0f, 0.0f, 0.0f), 1e-4f);
    EXPECT_EQ(&s.getWorldTransform(), &n.getFullTransform());
}

// Angle 0 puts the birth at (half x, 0, 0) and sends it outward; extents of
// 0 leave it at rest at the origin, falling by gravity alone, with no
// variation drawn.
TEST_F(MmParticleSystemTest, SphereEmitter)
{
    data.emitterType = 2;
    setStatic(data.speed, 5.0f);
    setStatic(data.speedVariation, 0.2f);
    data.origin = Vector3(1.0f, 2.0f, 3.0f);
    {
        SCOPED_TRACE("on the ellipse");
        random.values = {0, 32767, 0};
        random.fallback = 16384;
        setStatic(data.xExtent, 4.0f);
        setStatic(data.zExtent, 2.0f);
        MmParticleSystem& s = system();
        s.setAccumulator(1.0f);
        frame(s);
        ASSERT_EQ(s.numParticles(), 1u);
        EXPECT_EQ(random.draws, 3);
        const MmParticle& p = s.getParticles()[0];
        EXPECT_VEC3_NEAR(p.m_birthPosition, Vector3(3.0f, 2.0f, 3.0f), 1e-3f);
        EXPECT_VEC3_NEAR(p.m_velocity, Vector3(6.0f, 0.0f, 0.0f), 1e-3f);
        EXPECT_VEC3_NEAR(p.m_fallDirection, Vector3(0.0f, -1.0f, 0.0f), 1e-6f);
    }
    {
        SCOPED_TRACE("at the centre");
        random.values.clear();
        random.next = 0;
        random.draws = 0;
        setStatic(data.xExtent, 0.0f);
        setStatic(data.zExtent, 0.0f);
        setStatic(data.gravity, 10.0f);
        MmParticleSystem& s = system();
        s.setAccumulator(1.0f);
        frame(s);
        ASSERT_EQ(s.numParticles(), 1u);
        EXPECT_EQ(random.draws, 2) << "angle and tile only";
        const MmParticle& p = s.getParticles()[0];
        EXPECT_VEC3_NEAR(p.m_birthPosition, data.origin, 1e-6f);
        EXPECT_VEC3_NEAR(p.m_velocity, Vector3(0.0f, -10.0f * DT, 0.0f), 1e-6f);
        EXPECT_VEC3_NEAR(p.m_position, data.origin + Vector3(0.0f, -10.0f * DT * DT, 0.0f), 1e-6f);
    }
}

// Sizes (1, 3, 2) and three colours with middle time 0.5, at life 0.25,
// 0.5 and 0.75; a particle past its life is removed in the same update.
TEST_F(MmParticleSystemTest, ThreeKeyBlend)
{
    data.middleTime = 0.5f;
    data.segmentSizes[0] = 1.0f;
    data.segmentSizes[1] = 3.0f;
    data.segmentSizes[2] = 2.0f;
    data.segmentColors[0] = Color4(1.0f, 0.0f, 0.0f, 1.0f);
    data.segmentColors[1] = Color4(0.0f, 1.0f, 0.0f, 1.0f);
    data.segmentColors[2] = Color4(0.0f, 0.0f, 1.0f, 0.0f);
    MmParticleSystem& s = system();
    for (float t : {0.25f, 0.5f, 0.75f, 1.01f}) seed(s, Vector3(0.0f, 0.0f, 0.0f), 1.0f, t - DT);
    frame(s);
    ASSERT_EQ(s.numParticles(), 3u);
    const float sizes[] = {2.0f, 3.0f, 2.5f};
    const Color4 colours[] = {Color4(0.5f, 0.5f, 0.0f, 1.0f), Color4(0.0f, 1.0f, 0.0f, 1.0f),
                              Color4(0.0f, 0.5f, 0.5f, 0.5f)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MmParticle& p = s.getParticles()[static_cast<std::size_t>(i)];
        EXPECT_NEAR(p.m_size, sizes[i], 1e-5f);
        EXPECT_NEAR(p.m_color.r, colours[i].r, 1e-5f);
        EXPECT_NEAR(p.m_color.g, colours[i].g, 1e-5f);
        EXPECT_NEAR(p.m_color.b, colours[i].b, 1e-5f);
        EXPECT_NEAR(p.m_color.a, colours[i].a, 1e-5f);
    }
}

// Gravity acts along the fall direction; drag 1 at age 1 s scales the step
// by exp(-1) = 0.36788; the age before the update counts.
TEST_F(MmParticleSystemTest, GravityAndDrag)
{
    struct Case {
        const char* what;
        float drag;
        float age;
        float factor;
    };
    const Case cases[] = {
        {"drag 1 at age 1 s", 1.0f, 1.0f, 0.36788f},
        {"drag 1 at birth", 1.0f, 0.0f, 1.0f},
        {"no drag", 0.0f, 1.0f, 1.0f},
        {"negative drag is none", -2.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.drag = c.drag;
        MmParticleSystem& s = system();
        seed(s, Vector3(0.0f, 0.0f, 0.0f), 10.0f, c.age).m_velocity = Vector3(1.0f, 0.0f, 0.0f);
        frame(s);
        EXPECT_NEAR(s.getParticles()[0].m_position.x / DT, c.factor, 1e-5f);
    }
    data.drag = 0.0f;
    setStatic(data.gravity, 2.0f);
    MmParticleSystem& s = system();
    seed(s, Vector3(0.0f, 0.0f, 0.0f)).m_fallDirection = Vector3(1.0f, 0.0f, 0.0f);
    frame(s);
    EXPECT_VEC3_NEAR(s.getParticles()[0].m_velocity, Vector3(2.0f * DT, 0.0f, 0.0f), 1e-7f);
    EXPECT_VEC3_NEAR(s.getParticles()[0].m_position, Vector3(2.0f * DT * DT, 0.0f, 0.0f), 1e-7f);
}

// A life that is not a positive number would never end: such particles go
// in their first update, whether seeded or born.
TEST_F(MmParticleSystemTest, LifeNotAboveZeroOrNotFiniteIsRemoved)
{
    MmParticleSystem& s = system();
    const float inf = std::numeric_limits<float>::infinity();
    for (float life : {0.0f, -1.0f, std::nanf(""), inf, -inf, 5.0f}) seed(s, Vector3(0.0f, 0.0f, 0.0f), life);
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    EXPECT_FLOAT_EQ(s.getParticles()[0].m_life, 5.0f);

    setStatic(data.lifespan, -3.0f);
    MmParticleSystem& t = system();
    t.setAccumulator(2.0f);
    frame(t);
    EXPECT_EQ(t.numParticles(), 0u);
}

// Deaths among the oldest and in the middle: the survivors move down in
// order, each with every field it had (fall, birth place, life and tile
// as they were).
TEST_F(MmParticleSystemTest, SurvivorsBehindDeathsKeepTheirFields)
{
    MmParticleSystem& s = system();
    const bool dies[] = {true, true, false, true, false, false, true, false};
    for (int i = 0; i < 8; ++i) {
        MmParticle& p = seed(s, Vector3(float(i), 0.0f, 0.0f));
        p.m_birthPosition = Vector3(0.0f, float(i), 0.0f);
        p.m_fallDirection = Vector3(0.0f, 0.0f, float(-i));
        p.m_life = 1.0f + float(i) / 64.0f;
        p.m_age = dies[i] ? p.m_life - 0.01f : 0.0f;
        p.m_tile = i;
    }
    frame(s);
    std::vector<int> kept;
    for (const MmParticle& p : s.getParticles()) {
        const int i = p.m_tile;
        kept.push_back(i);
        EXPECT_EQ(p.m_birthPosition, Vector3(0.0f, float(i), 0.0f)) << i;
        EXPECT_EQ(p.m_fallDirection, Vector3(0.0f, 0.0f, float(-i))) << i;
        EXPECT_EQ(p.m_life, 1.0f + float(i) / 64.0f) << i;
        EXPECT_EQ(p.m_position.x, float(i)) << i;
    }
    EXPECT_EQ(kept, (std::vector<int>{2, 4, 5, 7}));
}

// The texture is asked for once, with the first particle; the system is
// ready once it holds the texture. The kept appearance is its own; the
// render queue sees one shared record of queue 7.
TEST_F(MmParticleSystemTest, TextureAppearanceAndQueue)
{
    data.blendType = 5;
    MmParticleSystem& s = system();
    EXPECT_FALSE(s.renderable());
    EXPECT_EQ(s.getKeptAppearance().queueId, 0);
    seed(s, Vector3(0.0f, 0.0f, 0.0f));
    frame(s);
    EXPECT_EQ(s.getTexture().getTexture(), nullptr) << "not kept yet: the request is refused";
    EXPECT_FALSE(s.renderable());
    qel::ITexture* texture = keepTexture("spark.tga");
    frame(s);
    EXPECT_FALSE(s.renderable()) << "asked for once only";

    MmParticleSystem& t = system();
    seed(t, Vector3(0.0f, 0.0f, 0.0f));
    frame(t);
    ASSERT_TRUE(t.renderable());
    const qel::Appearance& a = t.getKeptAppearance();
    EXPECT_EQ(a.queueId, 6);
    EXPECT_EQ(a.indexBuffer, FX::m_pIB);
    EXPECT_EQ(a.vertexBuffer, FX::m_pVB);
    EXPECT_EQ(a.vertexFormat, 5);
    EXPECT_EQ(a.vertexStride, 24);
    EXPECT_EQ(a.blendMode, 5);
    EXPECT_EQ(a.srcBlend, 1);
    EXPECT_EQ(a.dstBlend, 3);
    EXPECT_EQ(a.cullMode, 1);
    EXPECT_EQ(a.depthCheck, 1);
    EXPECT_EQ(a.depthWrite, 0);
    EXPECT_EQ(a.texture0, texture);
    EXPECT_EQ(a.renderPath, 2);

    data.blendType = 1;
    MmParticleSystem& u = system();
    seed(u, Vector3(0.0f, 0.0f, 0.0f));
    frame(u);
    ASSERT_TRUE(u.renderable());
    EXPECT_EQ(&u.getAppearance(), &t.getAppearance());
    const qel::Appearance& shared = t.getAppearance();
    EXPECT_EQ(shared.queueId, qel::RENDER_QUEUE_SELF);
    EXPECT_EQ(shared.color, Color4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(shared.texture0, nullptr);
    EXPECT_EQ(shared.vertexBuffer, nullptr);
    EXPECT_EQ(shared.depthCheck, 0);
    EXPECT_EQ(shared.worldTransform.m[0][0], 0.0f);
    queue.clear();
    queue.add(&t, true, 0.3f, false);
    queue.add(&u, true, 0.3f, false);
    EXPECT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_SELF), 2u);

    EXPECT_EQ(&t.getWorldTransform(), &qel::Matrix4::IDENTITY);
    EXPECT_EQ(t.getModle(), nullptr);
    t.setShadowAlpha(0.9f);
    EXPECT_FLOAT_EQ(t.getShadowAlpha(), 0.3f);
    t.setColor(Color4(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(t.getColor(), Color4(0.5f, 0.5f, 0.5f, 1.0f));
    t.reset();
    EXPECT_EQ(t.numParticles(), 0u);
    EXPECT_FALSE(t.renderable());
}

// A flat quad of size 1 at (10, 0, 5): corners +-0.70711 in x and z, the
// whole texture, the particle's colour, drawn by the render queue's queue 7.
TEST_F(MmParticleSystemTest, FlatQuadThroughTheRenderQueue)
{
    data.segmentColors[0] = data.segmentColors[1] = data.segmentColors[2] = Color4(1.0f, 0.0f, 0.0f, 0.5f);
    MmParticleSystem& s = readyWithOne(Vector3(10.0f, 0.0f, 5.0f), Vector3(10.0f, 0.0f, 5.0f));
    queue.clear();
    queue.add(&s, true, 0.0f, false);
    rr->clearCalls();
    queue.render(rs);
    const std::string vb = label(FX::m_pVB), ib = label(FX::m_pIB);
    const std::vector<std::string> want = {vb + ".lock(0,0,0)=ok",
                                           vb + ".unlock()",
                                           "setVertexFormat(5)",
                                           "setStreamSource(0," + vb + ",0,24)",
                                           "setIndexBuffer(" + ib + ")",
                                           "drawIndexed(2,6,0,4)",
                                           "setIndexBuffer(null)",
                                           "setStreamSource(0,null,0,24)",
                                           "setVertexFormat(0)"};
    // The queue puts its own state back before queue 7: from the lock on.
    std::vector<std::string> drawn = refrender::select(
        rr->calls(), {"lock", "unlock", "setVertexFormat", "setStreamSource", "setIndexBuffer", "drawIndexed"});
    drawn.erase(drawn.begin(), std::find(drawn.begin(), drawn.end(), want[0]));
    drawn.resize(std::min(drawn.size(), want.size()));
    EXPECT_EQ(drawn, want);
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<Vertex> v = drawnVertices(*draws[0]);
    const Vector3 corners[4] = {Vector3(10.0f - H, 0.0f, 5.0f + H), Vector3(10.0f + H, 0.0f, 5.0f + H),
                                Vector3(10.0f + H, 0.0f, 5.0f - H), Vector3(10.0f - H, 0.0f, 5.0f - H)};
    expectCorners(v, corners);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(v[static_cast<std::size_t>(j)].colour, Color4(1.0f, 0.0f, 0.0f, 0.5f).getAsARGB());
        EXPECT_EQ(v[static_cast<std::size_t>(j)].u, uv[j][0]);
        EXPECT_EQ(v[static_cast<std::size_t>(j)].v, uv[j][1]);
    }
}

// The corners by the 2.5-D switch, the orientation mode and the billboard
// field, for a particle at P born at B, the camera at (0, 0, 10) looking at
// the origin.
TEST_F(MmParticleSystemTest, CornerTable)
{
    rr->setCameraViewMatrix(
        qel::Matrix4::lookAt(Vector3(0.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)));
    const Vector3 P(1.0f, 5.0f, -2.0f), B(1.0f, 0.0f, -2.0f);
    struct Case {
        const char* what;
        bool view25d;
        std::int16_t mode;
        std::int32_t billboard;
        float size;
        Vector3 c[4];     // added to P (square) or to P, P, B, B (streak)
    };
    const Case cases[] = {
        {"flat", false, 0, 0, 1.0f, {{-H, 0, H}, {H, 0, H}, {H, 0, -H}, {-H, 0, -H}}},
        {"flat, mode 2, 2.5-D", true, 2, 0, 1.0f, {{-H, 0, H}, {H, 0, H}, {H, 0, -H}, {-H, 0, -H}}},
        {"billboard facing the camera", false, 0, 1, 1.0f, {{-H, H, 0}, {H, H, 0}, {H, -H, 0}, {-H, -H, 0}}},
        {"2.5-D billboard",
         true,
         0,
         1,
         1.0f,
         {{-0.75f, -0.612372f, -0.25f}, {0.25f, -0.612372f, 0.75f}, {0.75f, 0.612372f, 0.25f},
          {-0.25f, 0.612372f, -0.75f}}},
        {"streak", false, 1, 0, 2.0f, {{0, -2, 0}, {0, 2, 0}, {0, 2, 0}, {0, -2, 0}}},
        {"streak, 2.5-D", true, 1, 0, 2.0f, {{0, -2, 0}, {0, 2, 0}, {0, 2, 0}, {0, -2, 0}}},
        {"billboard streak", true, 1, 1, 2.0f, {{-2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {-2, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MmParticleSystem::m_b25d = c.view25d;
        data.orientationMode = c.mode;
        data.billboard = c.billboard;
        data.segmentSizes[0] = data.segmentSizes[1] = data.segmentSizes[2] = c.size;
        MmParticleSystem& s = readyWithOne(P, B);
        const bool streak = c.mode == 1;
        const Vector3 want[4] = {P + c.c[0], P + c.c[1], (streak ? B : P) + c.c[2], (streak ? B : P) + c.c[3]};
        expectCorners(drawOwn(s), want);
    }
}

// With the billboard field, square quads face the camera from any side: each
// corner lies in the plane through the record's origin square to the view
// line, and the quad spans both of its axes. Under the 2.5-D switch they
// keep the fixed direction whatever the camera.
TEST_F(MmParticleSystemTest, BillboardsFaceTheCameraInEveryView)
{
    data.billboard = 1;
    const Vector3 eyes[] = {Vector3(0.0f, 0.0f, 10.0f), Vector3(10.0f, 0.0f, 0.0f), Vector3(5.0f, 7.0f, -3.0f),
                            Vector3(-4.0f, 2.0f, 9.0f)};
    MmParticleSystem& s = readyWithOne(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    std::vector<Vertex> fixed;
    for (const Vector3& eye : eyes) {
        SCOPED_TRACE(eye.x);
        rr->setCameraViewMatrix(qel::Matrix4::lookAt(eye, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)));
        MmParticleSystem::m_b25d = false;
        Vector3 f = eye;
        f.normalize();
        const std::vector<Vertex> v = drawOwn(s);
        ASSERT_EQ(v.size(), 4u);
        for (const Vertex& corner : v) EXPECT_NEAR(corner.position.dotProduct(f), 0.0f, 1e-5f);
        EXPECT_NEAR((v[2].position - v[0].position).length(), 2.0f, 1e-5f);
        EXPECT_NEAR((v[1].position - v[3].position).length(), 2.0f, 1e-5f);

        MmParticleSystem::m_b25d = true;
        const std::vector<Vertex> w = drawOwn(s);
        ASSERT_EQ(w.size(), 4u);
        if (fixed.empty()) fixed = w;
        for (int j = 0; j < 4; ++j)
            EXPECT_VEC3_NEAR(w[static_cast<std::size_t>(j)].position, fixed[static_cast<std::size_t>(j)].position, 0.0f);
    }
}

// Corners are scaled component by component by the node's scale; the
// positions are already in the world.
TEST_F(MmParticleSystemTest, NodeScaleStretchesTheCorners)
{
    qel::ModelNode& n = makeNode();
    n.setScale(2.0f, 1.0f, 3.0f);
    n.setPosition(100.0f, 0.0f, 0.0f);
    keepTexture("spark.tga");
    MmParticleSystem& s = system();
    s.setModelNode(&n);
    seed(s, Vector3(1.0f, 2.0f, 3.0f));
    frame(s);
    const Vector3 want[4] = {Vector3(1.0f - 2 * H, 2.0f, 3.0f + 3 * H), Vector3(1.0f + 2 * H, 2.0f, 3.0f + 3 * H),
                             Vector3(1.0f + 2 * H, 2.0f, 3.0f - 3 * H), Vector3(1.0f - 2 * H, 2.0f, 3.0f - 3 * H)};
    expectCorners(drawOwn(s), want);
}

// A tile outside the rectangles (the tile product 0 gives -1) falls back to
// tile 0; without rectangles, the whole texture.
TEST_F(MmParticleSystemTest, TileRectangles)
{
    MmParticleEmitterData::TileRect a = {{{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.0f}}};
    MmParticleEmitterData::TileRect b = {{{0.5f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.5f}}};
    data.tileRects = {a, b};
    MmParticleSystem& s = readyWithOne(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        std::int32_t tile;
        const MmParticleEmitterData::TileRect* want;
    };
    const Case cases[] = {{1, &b}, {0, &a}, {2, &a}, {-1, &a}, {std::numeric_limits<std::int32_t>::min(), &a}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        s.getParticles()[0].m_tile = c.tile;
        const std::vector<Vertex> v = drawOwn(s);
        ASSERT_EQ(v.size(), 4u);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(v[j].u, c.want->uv[j][0]);
            EXPECT_EQ(v[j].v, c.want->uv[j][1]);
        }
    }
    data.tileRects.clear();
    s.getParticles()[0].m_tile = 3;
    const std::vector<Vertex> v = drawOwn(s);
    ASSERT_EQ(v.size(), 4u);
    const float whole[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(v[j].u, whole[j][0]);
        EXPECT_EQ(v[j].v, whole[j][1]);
    }

    // Born with tile counts of 0: the draw may give -1.
    data.tileCounts[0] = 0;
    random.fallback = 32767;
    MmParticleSystem& t = system();
    t.setAccumulator(1.0f);
    frame(t);
    ASSERT_EQ(t.numParticles(), 1u);
    EXPECT_EQ(t.getParticles()[0].m_tile, -1);
}

// Its own render state around the draw, in the stated order, and the saved
// state put back; the blend table by type.
TEST_F(MmParticleSystemTest, OwnRenderState)
{
    data.blendType = 1;
    MmParticleSystem& s = readyWithOne(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    rs->setLightingEnabled(true);
    rs->setSceneBlending(2, 3);
    rs->setAlphaTestEnabled(false);
    rs->setAlphaFunction(4, 17);
    rs->setCullingMode(2);
    rs->setDepthCheckEnabled(false);
    rs->setDepthWriteEnabled(true);
    rs->setColor(Color4(0.25f, 0.5f, 0.75f, 1.0f));
    rr->clearCalls();
    s.render(rs, false);
    EXPECT_TRUE(rr->calls().empty()) << "flag false draws nothing";
    s.render(rs, true);
    EXPECT_EQ(refrender::select(rr->calls(), {"getLightingEnabled", "getSceneBlending", "getAlphaTestEnabled",
                                               "getAlphaFunction", "getCullingMode", "getDepthCheckEnabled",
                                               "getDepthWriteEnabled", "getColor"}),
              (std::vector<std::string>{"getLightingEnabled()", "getSceneBlending()", "getAlphaTestEnabled()",
                                        "getAlphaFunction()", "getCullingMode()", "getDepthCheckEnabled()",
                                        "getDepthWriteEnabled()", "getColor()"}));
    const std::string vb = label(FX::m_pVB), ib = label(FX::m_pIB), tex = label(s.getTexture().getTexture());
    const std::vector<std::string> want = {"setLightingEnabled(false)",
                                           "setCullingMode(1)",
                                           "setTexture(0," + tex + ")",
                                           "setSceneBlending(7,9)",
                                           "setAlphaTestEnabled(true)",
                                           "setAlphaFunction(7,190)",
                                           "setDepthCheckEnabled(true)",
                                           "setDepthWriteEnabled(false)",
                                           "setRenderPath(2)",
                                           vb + ".lock(0,0,0)=ok",
                                           vb + ".unlock()",
                                           "setVertexFormat(5)",
                                           "setStreamSource(0," + vb + ",0,24)",
                                           "setIndexBuffer(" + ib + ")",
                                           "drawIndexed(2,6,0,4)",
                                           "setIndexBuffer(null)",
                                           "setStreamSource(0,null,0,24)",
                                           "setVertexFormat(0)",
                                           "setRenderPath(0)",
                                           "setLightingEnabled(true)",
                                           "setTexture(0,null)",
                                           "setSceneBlending(2,3)",
                                           "setAlphaTestEnabled(false)",
                                           "setAlphaFunction(4,17)",
                                           "setCullingMode(2)",
                                           "setDepthCheckEnabled(false)",
                                           "setDepthWriteEnabled(true)",
                                           "setColor((0.25,0.5,0.75,1))"};
    EXPECT_EQ(changes(), want);

    struct Row {
        std::int16_t type;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {0, {"setSceneBlending(0,1)", "setAlphaTestEnabled(false)"}},
        {2, {"setSceneBlending(7,9)", "setAlphaTestEnabled(false)"}},
        {3, {"setSceneBlending(7,0)", "setAlphaTestEnabled(false)"}},
        {4, {"setSceneBlending(7,0)", "setAlphaTestEnabled(false)"}},
        {5, {"setSceneBlending(1,3)", "setAlphaTestEnabled(false)"}},
        {6, {}},
        {-1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        data.blendType = r.type;
        rr->clearCalls();
        s.render(rs, true);
        std::vector<std::string> set = refrender::select(
            rr->calls(), {"setSceneBlending", "setAlphaTestEnabled", "setAlphaFunction"});
        ASSERT_EQ(set.size(), r.calls.size() + 3) << "then the saved state";
        set.resize(r.calls.size());
        EXPECT_EQ(set, r.calls);
    }
}

// 1025 particles: one draw of 1024 quads and one of 1; drawn by itself with
// lock options 0 and unbinding, as geometry with options 1 and none; with
// single-stream geometry one call per batch.
TEST_F(MmParticleSystemTest, ThousandTwentyFiveInTwoDraws)
{
    keepTexture("spark.tga");
    MmParticleSystem& s = system();
    for (int i = 0; i < 1025; ++i) seed(s, Vector3(static_cast<float>(i), 0.0f, 0.0f));
    frame(s);
    ASSERT_EQ(s.numParticles(), 1025u);
    const std::string vb = label(FX::m_pVB), ib = label(FX::m_pIB);
    const std::vector<const char*> names = {"lock", "unlock", "setVertexFormat", "setStreamSource",
                                            "setIndexBuffer", "drawIndexed", "drawIndexedBuffers"};
    auto own = [&](unsigned n) {
        return std::vector<std::string>{vb + ".lock(0,0,0)=ok",
                                        vb + ".unlock()",
                                        "setVertexFormat(5)",
                                        "setStreamSource(0," + vb + ",0,24)",
                                        "setIndexBuffer(" + ib + ")",
                                        "drawIndexed(2," + std::to_string(n * 6) + ",0," + std::to_string(n * 4) + ")",
                                        "setIndexBuffer(null)",
                                        "setStreamSource(0,null,0,24)",
                                        "setVertexFormat(0)"};
    };
    auto geometry = [&](unsigned n) {
        return std::vector<std::string>{vb + ".lock(0,0,1)=ok", vb + ".unlock()", "setIndexBuffer(" + ib + ")",
                                        "setStreamSource(0," + vb + ",0,24)",
                                        "drawIndexed(2," + std::to_string(n * 6) + ",0," + std::to_string(n * 4) +
                                            ")"};
    };
    auto single = [&](unsigned n, const char* options, bool formats) {
        std::vector<std::string> out = {vb + ".lock(0,0," + options + ")=ok", vb + ".unlock()"};
        if (formats) out.push_back("setVertexFormat(5)");
        out.push_back("drawIndexedBuffers(2," + std::to_string(n * 6) + ",0," + std::to_string(n * 4) + ",24," + ib +
                      "," + vb + ")");
        if (formats) out.push_back("setVertexFormat(0)");
        return out;
    };
    auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto selected = [&] {
        std::vector<std::string> out;
        for (const refrender::Call& c : rr->calls())
            for (const char* n : names)
                if (c.name == n) out.push_back(c.text);
        return out;
    };

    rr->clearCalls();
    s.render(rs, true);
    EXPECT_EQ(selected(), both(own(1024), own(1)));
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexed");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NEAR(drawnVertices(*draws[1])[0].position.x, 1024.0f - H, 1e-4f) << "the 1025th particle";

    rr->clearCalls();
    s.renderGeometry(rs);
    EXPECT_EQ(selected(), both(geometry(1024), geometry(1)));

    setSingleStream(true);
    rr->clearCalls();
    s.render(rs, true);
    EXPECT_EQ(selected(), both(single(1024, "0", true), single(1, "0", true)));
    rr->clearCalls();
    s.renderGeometry(rs);
    EXPECT_EQ(selected(), both(single(1024, "1", false), single(1, "1", false)));
    setSingleStream(false);
}

// A failed lock draws nothing for its batch and writes through nothing; the
// saved state still comes back.
TEST_F(MmParticleSystemTest, FailedLocks)
{
    keepTexture("spark.tga");
    MmParticleSystem& s = system();
    for (int i = 0; i < 1025; ++i) seed(s, Vector3(0.0f, 0.0f, 0.0f));
    frame(s);
    rr->clearCalls();
    rr->failNth("lockVertexBuffer", 2);
    s.render(rs, true);
    rr->clearFailures();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u);
    EXPECT_FALSE(rr->info(FX::m_pVB)->locked);
    EXPECT_EQ(refrender::select(rr->calls(), {"setRenderPath"}),
              (std::vector<std::string>{"setRenderPath(2)", "setRenderPath(0)"}));

    rr->clearCalls();
    rr->failNth("lockVertexBuffer", 1);
    s.renderGeometry(rs);
    rr->clearFailures();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);

    // Another orientation mode draws nothing at all.
    data.orientationMode = 3;
    rr->clearCalls();
    s.render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "lock"), 0u);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);
}

// Without the shared buffers (failed start-up, device loss) nothing locks or
// draws; the update goes on, since it touches no buffer.
TEST_F(MmParticleSystemTest, NoSharedBuffers)
{
    MmParticleSystem& s = readyWithOne(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    FX::finalize();
    EXPECT_FALSE(s.renderable());
    rr->clearCalls();
    s.render(rs, true);
    s.renderGeometry(rs);
    EXPECT_TRUE(rr->calls().empty());
    s.setAccumulator(2.0f);
    frame(s);
    EXPECT_EQ(s.numParticles(), 3u);
    ASSERT_TRUE(FX::initialize(rs));
    frame(s);
    EXPECT_TRUE(s.renderable());
}

TEST_F(MmParticleSystemTest, SetTwoAndAHalfDModeReachesEmitterDrivenSystems)
{
    EXPECT_TRUE(MmParticleSystem::m_b25d) << "on at load";
    qel::ParticleSystem::set25dMode(false);
    EXPECT_FALSE(MmParticleSystem::m_b25d);
    EXPECT_FALSE(qel::ParticleSystem::m_b25d);
    qel::ParticleSystem::set25dMode(true);
    EXPECT_TRUE(MmParticleSystem::m_b25d);
    MmParticleSystem::set25d(false);
    EXPECT_FALSE(MmParticleSystem::m_b25d);
    EXPECT_TRUE(qel::ParticleSystem::m_b25d);
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(MmParticleSystemTest, EffectsSwitchedOff)
{
    MmParticleSystem& s = readyWithOne(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    FX::m_bFX = false;
    EXPECT_FALSE(s.renderable());
    frame(s);
    EXPECT_FLOAT_EQ(s.getParticles()[0].m_age, DT) << "no update";
    FX::m_bFX = true;
}
#endif

// A copy has the particles but its own emitter, made at its next update.
TEST_F(MmParticleSystemTest, CopiesDoNotShareTheEmitter)
{
    MmParticleSystem& s = system();
    s.setAccumulator(2.0f);
    frame(s);
    ASSERT_NE(s.getEmitter(), nullptr);
    MmParticleSystem copy(s);
    EXPECT_EQ(copy.getEmitter(), nullptr);
    EXPECT_EQ(copy.numParticles(), 2u);
    frame(copy);
    ASSERT_NE(copy.getEmitter(), nullptr);
    EXPECT_NE(copy.getEmitter(), s.getEmitter());
    EXPECT_EQ(copy.getEmitter()->getSystem(), &copy);
    qel::ParticleSystemEmitter* own = copy.getEmitter();
    copy = s;
    EXPECT_EQ(copy.getEmitter(), own) << "assignment keeps the emitter bound to the target";
}

// Records can hold anything: no value may crash, hang, overflow a conversion
// or grow a system past 1024 particles.
TEST_F(MmParticleSystemTest, HostileRecordValues)
{
    keepTexture("spark.tga");
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""), inf, -inf, 3e38f, -3e38f, -1.0f, 0.0f, 1e-30f};
    for (std::int16_t type : {1, 2}) {
        for (float v : values) {
            SCOPED_TRACE(v);
            MmParticleEmitterData d;
            d.texturePath = "spark.tga";
            d.emitterType = type;
            d.billboard = 1;
            d.orientationMode = static_cast<std::int16_t>(v > 0.0f ? 1 : 0);
            d.blendType = -32768;
            d.tileCounts[0] = -32768;
            d.tileCounts[1] = 32767;
            for (qel::KeyFrames<float>* t :
                 {&d.speed, &d.speedVariation, &d.gravity, &d.lifespan, &d.xExtent, &d.zExtent})
                setStatic(*t, v);
            setStatic(d.emissionRate, v < 0.0f ? v : 1e6f);
            d.middleTime = v;
            d.drag = v;
            for (float& s : d.segmentSizes) s = v;
            d.origin = Vector3(v, v, v);
            MmParticleSystem s;
            s.setEmitterData(&d);
            s.setBone(&bones[0]);
            s.setAccumulator(v);
            for (int f = 0; f < 10; ++f) {
                s.update(&clock, f % 2 ? v : 33.0f, -1, true);
                EXPECT_LE(s.numParticles(), 1024u);
                if (s.renderable()) {
                    s.render(rs, true);
                    s.renderGeometry(rs);
                }
            }
        }
    }
}

// A frame that runs backwards or is no number advances nothing (no
// non-finite position ever reaches a vertex); an endless one is a 33 ms
// frame. Two systems side by side stay equal after it.
TEST_F(MmParticleSystemTest, BadFrameTimesActAsNothingOrTheClamp)
{
    random.fallback = 30000;
    setStatic(data.speed, 5.0f);
    setStatic(data.gravity, 10.0f);
    setStatic(data.emissionRate, 100.0f);
    setStatic(data.xExtent, 2.0f);
    data.drag = 0.5f;
    for (const BadFrame& bad : badFrames()) {
        SCOPED_TRACE(bad.what);
        MmParticleSystem& a = system();
        MmParticleSystem& b = system();
        aroundBadFrame(bad, [&](float ms, float standIn) {
            frame(a, ms);
            frame(b, standIn);
        });
        EXPECT_EQ(a.getAccumulator(), b.getAccumulator());
        ASSERT_EQ(a.numParticles(), b.numParticles());
        ASSERT_GT(a.numParticles(), 0u);
        for (std::size_t i = 0; i < a.numParticles(); ++i) {
            const MmParticle& pa = a.getParticles()[i];
            const MmParticle& pb = b.getParticles()[i];
            EXPECT_EQ(pa.m_age, pb.m_age) << i;
            EXPECT_EQ(pa.m_size, pb.m_size) << i;
            EXPECT_TRUE(pa.m_position == pb.m_position) << i;
            EXPECT_TRUE(pa.m_velocity == pb.m_velocity) << i;
        }
        systems.clear();
    }
}

// Released with its engine: under the next engine the system neither
// updates nor draws, and dropping it hands nothing to the new engine.
TEST_F(MmParticleSystemTest, OutlivingItsEngineLeavesItInert)
{
    MmParticleSystem& s = readyWithOne(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, 3.0f));
    switchEngine();
    const std::vector<int> before = counters();
    EXPECT_FALSE(s.renderable());
    s.setAccumulator(5.0f);
    frame(s);
    EXPECT_EQ(s.numParticles(), 1u);
    s.render(rs, true);
    s.renderGeometry(rs);
    systems.clear();
    EXPECT_EQ(textureCalls(), std::vector<std::string>());
    EXPECT_EQ(counters(), before);
}

// Both emitters on the posed bone under the moved node, every random draw
// at its low end, speed 5, in a 25 ms frame (the node's scale 2 doubles the
// step):
// - plane, no extent: born at the node's image of the bone's (0, 0, 0),
//   (16, 4, -2); up (0, 1, 0) turned by the bone to (-1, 0, 0), by the node
//   to (0, 0, 1); it falls along -y;
// - sphere, x extent 2, angle 0: born at (1, 0, 0), which the bone takes to
//   (1, 3, 3) and the node to (16, 6, -2); outward (1, 0, 0) turned by the
//   bone to (0, 1, 0), which the node's turn about y leaves; it falls along
//   the bone's -y, (1, 0, 0).
TEST_F(MmParticleSystemTest, EmittersOnAPosedBoneUnderAMovedNode)
{
    struct Case {
        const char* what;
        std::int16_t type;
        float xExtent;
        Vector3 birth;
        Vector3 velocity;
        Vector3 fall;
    };
    const Case cases[] = {
        {"plane", 1, 0.0f, Vector3(16.0f, 4.0f, -2.0f), Vector3(0.0f, 0.0f, 5.0f), Vector3(0.0f, -1.0f, 0.0f)},
        {"sphere", 2, 2.0f, Vector3(16.0f, 6.0f, -2.0f), Vector3(0.0f, 5.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)},
    };
    poseBone();
    qel::ModelNode* moved = moveNode();
    random.fallback = 0;
    setStatic(data.speed, 5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.emitterType = c.type;
        setStatic(data.xExtent, c.xExtent);
        MmParticleSystem& s = system();
        s.setBone(&bones[0]);
        s.setModelNode(moved);
        s.setAccumulator(1.0f);
        frame(s, 25.0f);
        ASSERT_EQ(s.numParticles(), 1u);
        const MmParticle& p = s.getParticles()[0];
        EXPECT_VEC3_NEAR(p.m_birthPosition, c.birth, 1e-4f);
        EXPECT_VEC3_NEAR(p.m_velocity, c.velocity, 1e-4f);
        EXPECT_VEC3_NEAR(p.m_fallDirection, c.fall, 1e-4f);
        EXPECT_VEC3_NEAR(p.m_position, c.birth + c.velocity * 0.025f * 2.0f, 1e-4f);
    }
}

// A node released after the system was queued: the scene detaches the
// system first, and the frame's queue then draws it unscaled at the origin
// without reaching the freed node.
TEST_F(MmParticleSystemTest, DetachedNodeReleasedBetweenQueueingAndDrawing)
{
    keepTexture("spark.tga");
    MmParticleSystem& s = system();
    s.setModelNode(moveNode());
    seed(s, Vector3(1.0f, 2.0f, 3.0f));
    frame(s);
    ASSERT_TRUE(s.renderable());
    queue.clear();
    queue.add(&s, true, 0.3f, false);
    s.setModelNode(nullptr);
    posedNode->release();
    posedNode = nullptr;
    rr->clearCalls();
    queue.render(rs);
    queue.clear();
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<Vertex> v = drawnVertices(*draws[0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_VEC3_NEAR(v[0].position, Vector3(1.0f - H, 2.0f, 3.0f + H), 1e-5f);
    EXPECT_EQ(s.getWorldTransform(), qel::Matrix4::IDENTITY);
    EXPECT_EQ(s.getModle(), nullptr);
}

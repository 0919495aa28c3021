// Particle systems: emission and its accumulator, births and their random
// draws, the texture request, the ring batch through the render queue, the
// self-drawn path, level of detail and copies.
#include "EffectFixture.h"

#include <morvane/IMorvane.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>

#include <cmath>
#include <cstring>
#include <limits>

using qel::FX;
using qel::ParticleEmitterData;
using qel::ParticleSystem;
using qel::Vector3;

namespace {

void setStatic(qel::KeyFrames<float>& track, float value)
{
    track.keys.clear();
    track.isStatic = 1;
    track.staticValue = value;
}

class ParticleSystemTest : public fxtest::EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        data.texturePath = "spark.tga";
        data.lifespan = 10.0f;
        data.head = 1;
        for (float& a : data.segmentAlphas) a = 1.0f;
        setStatic(data.emissionRate, 60.0f);
        ParticleSystem::setLod(1.0f);
        ParticleSystem::m_b25d = true;
#ifndef MORVANE_OLDER_BUILD
        FX::m_bFX = true;
#endif
    }
    void TearDown() override
    {
        systems.clear();
        ParticleSystem::setLod(1.0f);
        ParticleSystem::m_b25d = true;
        EffectFixture::TearDown();
    }
    ParticleSystem& system()
    {
        systems.push_back(std::make_unique<ParticleSystem>());
        ParticleSystem& s = *systems.back();
        s.setEmitterData(&data);
        s.setBone(&bones[0]);
        s.setAccumulator(static_cast<float>(data.emissionStart));
        return s;
    }
    void frame(ParticleSystem& s, float ms = 33.0f, bool emit = true) { s.update(&clock, ms, rs, emit); }
    int counter(qel::CounterType kind) { return m_engine->getCounters()[kind]; }

    ParticleEmitterData data;
    std::vector<std::unique_ptr<ParticleSystem>> systems;
};

}  // namespace

// 60 per second at 33 ms frames: 1.98, 2.96, 2.94 owed, so 1, 3, 5 born in all.
TEST_F(ParticleSystemTest, BirthsFollowTheRateOverFrames)
{
    ParticleSystem& s = system();
    const unsigned want[] = {1, 3, 5};
    for (unsigned total : want) {
        frame(s);
        EXPECT_EQ(s.numParticles(), total);
    }
    EXPECT_NEAR(s.getAccumulator(), 0.94f, 1e-4f);
}

TEST_F(ParticleSystemTest, AccumulatorCases)
{
    struct Case {
        const char* what;
        std::int16_t start;
        float rate;
        std::uint16_t max;
        float ms;
        bool emit;
        unsigned born;
        float accumulator;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"emission start 5 adds five on the first frame", 5, 60.0f, 32, 33.0f, true, 6, 0.98f},
        {"100 ms counts as 33 ms", 0, 60.0f, 32, 100.0f, true, 1, 0.98f},
        {"full: the accumulator drains all the same", 0, 60.0f, 0, 33.0f, true, 0, 0.98f},
        {"muted: the accumulator drains all the same", 3, 60.0f, 32, 33.0f, false, 0, 0.98f},
        {"a huge rate is clamped to the maximum", 0, 1e9f, 32, 33.0f, true, 32, 0.0f},
        {"an infinite rate emits nothing", 0, inf, 32, 33.0f, true, 0, 0.0f},
        {"a NaN rate emits nothing", 2, std::nanf(""), 32, 33.0f, true, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.emissionStart = c.start;
        data.maxParticles = c.max;
        setStatic(data.emissionRate, c.rate);
        ParticleSystem& s = system();
        s.update(&clock, c.ms, rs, c.emit);
        EXPECT_EQ(s.numParticles(), c.born);
        EXPECT_NEAR(s.getAccumulator(), c.accumulator, 1e-4f);
    }
}

// Below the maximum, freed places are refilled at the running rate only.
TEST_F(ParticleSystemTest, AtTheMaximumNothingIsSaved)
{
    data.maxParticles = 2;
    setStatic(data.emissionRate, 60.0f);
    ParticleSystem& s = system();
    for (int i = 0; i < 10; ++i) frame(s);
    EXPECT_EQ(s.numParticles(), 2u);
    EXPECT_LT(s.getAccumulator(), 1.0f);
}

TEST_F(ParticleSystemTest, InvisibleEmitsNothing)
{
    setStatic(data.visibility, 0.0f);
    ParticleSystem& s = system();
    frame(s);
    EXPECT_EQ(s.numParticles(), 0u);
    EXPECT_EQ(random.draws, 0);
}

// Every draw at its top: the speed grows by the whole variation, the box
// offset is its corner, latitude 90 tips (0, 1, 0) onto +z, the life is
// lifespan + variation.
TEST_F(ParticleSystemTest, BirthWithEveryDrawAtItsTop)
{
    random.fallback = 32767;
    setStatic(data.speed, 2.0f);
    setStatic(data.speedVariation, 0.5f);
    setStatic(data.latitude, 90.0f);
    setStatic(data.boxX, 1.0f);
    setStatic(data.boxY, 2.0f);
    setStatic(data.boxZ, 3.0f);
    data.lifespan = 2.0f;
    data.lifespanVariation = 0.5f;
    setStatic(data.emissionRate, 31.0f);  // one birth in 33 ms
    ParticleSystem& s = system();
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    const qel::Particle& p = s.getParticles()[0];
    EXPECT_NEAR(p.m_tailAnchor.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.m_tailAnchor.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.m_tailAnchor.z, 3.0f, 1e-5f);
    EXPECT_NEAR(p.m_velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.m_velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.m_velocity.z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.m_totalLife, 2.5f);
    // Moved for its first frame.
    EXPECT_NEAR(p.m_position.z, 3.0f + 3.0f * 0.033f, 1e-5f);
    EXPECT_NEAR(p.m_life, 2.5f - 0.033f, 1e-5f);
}

// The draws come one by one in their order: speed variation, x, y, z of the
// box, latitude, turn, life, the three sizes, spin and spin step.
TEST_F(ParticleSystemTest, BirthDrawsInOrder)
{
    random.values = {32767, 0, 32767, 0, 0, 0, 0, 0, 32767, 0, 32767, 32767};
    random.fallback = 0;
    setStatic(data.speed, 1.0f);
    setStatic(data.speedVariation, 1.0f);
    setStatic(data.boxX, 1.0f);
    setStatic(data.boxY, 2.0f);
    setStatic(data.boxZ, 3.0f);
    data.lifespan = 2.0f;
    data.lifespanVariation = 0.5f;
    data.segmentSizes[0] = 1.0f;
    data.segmentSizes[1] = 2.0f;
    data.segmentSizes[2] = 3.0f;
    data.sizeVariations[0] = data.sizeVariations[1] = data.sizeVariations[2] = 0.5f;
    data.spinMin = 10.0f;
    data.spinMax = 20.0f;
    data.spinStep = 1.0f;
    data.spinStepVariation = 0.0f;
    setStatic(data.emissionRate, 31.0f);
    ParticleSystem& s = system();
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    EXPECT_EQ(random.draws, 12);
    const qel::Particle& p = s.getParticles()[0];
    EXPECT_NEAR(p.m_velocity.y, 2.0f, 1e-5f);  // speed 1 x (1 + 1), straight up
    EXPECT_NEAR(p.m_tailAnchor.x, -1.0f, 1e-5f);
    EXPECT_NEAR(p.m_tailAnchor.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.m_tailAnchor.z, -3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.m_totalLife, 1.5f);
    EXPECT_FLOAT_EQ(p.m_sizes[0], 0.5f);
    EXPECT_FLOAT_EQ(p.m_sizes[1], 2.5f);
    EXPECT_FLOAT_EQ(p.m_sizes[2], 2.5f);
    EXPECT_NEAR(p.m_spinStep, 1.0f * 0.033f * 15.0f, 1e-6f);
    EXPECT_NEAR(p.m_spin, 20.0f + p.m_spinStep, 1e-5f);
}

TEST_F(ParticleSystemTest, SharedVariationAndLongVariationDrawLess)
{
    data.sharedVariation = 1;
    data.lifespan = 2.0f;
    data.lifespanVariation = 3.0f;  // larger than the life: exactly the lifespan
    setStatic(data.emissionRate, 31.0f);
    ParticleSystem& s = system();
    frame(s);
    ASSERT_EQ(s.numParticles(), 1u);
    // speed variation, box 3, latitude, turn, one size, spin, spin step.
    EXPECT_EQ(random.draws, 9);
    const qel::Particle& p = s.getParticles()[0];
    EXPECT_FLOAT_EQ(p.m_totalLife, 2.0f);
    EXPECT_EQ(p.m_sizes[1], p.m_sizes[0]);
    EXPECT_EQ(p.m_sizes[2], p.m_sizes[0]);
}

TEST_F(ParticleSystemTest, ParticleDeadWithinItsBirthFrameIsNotAdded)
{
    data.lifespan = 0.02f;
    ParticleSystem& s = system();
    frame(s);
    EXPECT_EQ(s.numParticles(), 0u);
    EXPECT_EQ(counter(qel::COUNTER_PARTICLES), 0);
}

TEST_F(ParticleSystemTest, CountersFollowSystemsAndParticles)
{
    const int before = counter(qel::COUNTER_PARTICLE_SYSTEMS);
    ParticleSystem& s = system();
    EXPECT_EQ(counter(qel::COUNTER_PARTICLE_SYSTEMS), before + 1);
    frame(s);
    frame(s);
    EXPECT_EQ(counter(qel::COUNTER_PARTICLES), 3);
    s.reset();
    EXPECT_EQ(counter(qel::COUNTER_PARTICLES), 0);
    EXPECT_NEAR(s.getAccumulator(), 0.96f, 1e-4f);  // reset keeps it
    systems.clear();
    EXPECT_EQ(counter(qel::COUNTER_PARTICLE_SYSTEMS), before);
}

// The texture is asked for once, with the first live particle; renderable
// once it has arrived.
TEST_F(ParticleSystemTest, TextureRequestAndRenderable)
{
    ParticleSystem& s = system();
    EXPECT_FALSE(s.renderable());
    frame(s);
    EXPECT_EQ(s.getTexture().getTexture(), nullptr) << "no texture kept yet: the request is refused";
    EXPECT_FALSE(s.renderable());
    keepTexture("spark.tga");
    frame(s);
    EXPECT_FALSE(s.renderable()) << "asked for once only";

    ParticleSystem& t = system();
    frame(t);
    ASSERT_NE(t.getTexture().getTexture(), nullptr);
    EXPECT_TRUE(t.renderable());
    const qel::Appearance& a = t.getAppearance();
    EXPECT_EQ(a.queueId, qel::RENDER_QUEUE_PARTICLE);
    EXPECT_EQ(a.indexBuffer, FX::m_pIBPS);
    EXPECT_EQ(a.vertexBuffer, FX::m_pVBPS);
    EXPECT_EQ(a.vertexFormat, 5);
    EXPECT_EQ(a.vertexStride, 24);
    EXPECT_EQ(a.renderPath, 2);
    EXPECT_EQ(a.cullMode, 1);
    EXPECT_EQ(a.depthWrite, 0);
    EXPECT_EQ(a.depthCheck, 1);
    EXPECT_FLOAT_EQ(t.getShadowAlpha(), 0.3f);
    t.setShadowAlpha(0.9f);
    EXPECT_FLOAT_EQ(t.getShadowAlpha(), 0.3f);
    EXPECT_EQ(t.getModle(), nullptr);
}

TEST_F(ParticleSystemTest, BlendTable)
{
    keepTexture("spark.tga");
    struct Row {
        int type, src, dst, alphaTest;
    };
    const Row rows[] = {{0, 0, 1, 0}, {1, 7, 9, 1}, {2, 7, 9, 0}, {3, 7, 0, 0}, {4, 7, 0, 0}, {5, 1, 3, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        data.blendType = r.type;
        ParticleSystem& s = system();
        frame(s);
        EXPECT_EQ(s.getAppearance().srcBlend, r.src);
        EXPECT_EQ(s.getAppearance().dstBlend, r.dst);
        EXPECT_EQ(s.getAppearance().alphaTest, r.alphaTest);
        EXPECT_EQ(s.getAppearance().blendMode, r.type);
    }
}

TEST_F(ParticleSystemTest, LevelOfDetail)
{
    ParticleSystem::setLod(5.0f);
    EXPECT_FLOAT_EQ(ParticleSystem::getLod(), 1.0f);
    ParticleSystem::setLod(-1.0f);
    EXPECT_FLOAT_EQ(ParticleSystem::getLod(), 0.0f);
    keepTexture("spark.tga");
    ParticleSystem& s = system();
    frame(s);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(s.numParticles(), 0u) << "lod 0: no update";
    ParticleSystem::setLod(0.001f);
    setStatic(data.emissionRate, 60000.0f);
    frame(s);
    EXPECT_GT(s.numParticles(), 0u) << "exactly 0.001 updates";
    EXPECT_FALSE(s.renderable()) << "but is not drawn";
#else
    // The older build has no level of detail test.
    EXPECT_EQ(s.numParticles(), 0u) << "a rate scaled by 0 still emits nothing";
#endif
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(ParticleSystemTest, EffectsSwitchedOff)
{
    keepTexture("spark.tga");
    ParticleSystem& s = system();
    frame(s);
    ASSERT_TRUE(s.renderable());
    FX::m_bFX = false;
    EXPECT_FALSE(s.renderable());
    frame(s);
    EXPECT_EQ(s.numParticles(), 1u) << "no update";
    FX::m_bFX = true;
}
#endif

TEST_F(ParticleSystemTest, NoBoneOrNoRingStaysIdle)
{
    ParticleSystem& s = system();
    s.setBone(nullptr);
    frame(s);
    EXPECT_EQ(s.numParticles(), 0u);
    ParticleSystem& t = system();
    FX::finalize();
    frame(t);
    EXPECT_EQ(t.numParticles(), 0u);
    EXPECT_TRUE(FX::initialize(rs));
}

// A copy owns its particles: they answer to the copy, not the source.
TEST_F(ParticleSystemTest, CopiesRepointTheirParticles)
{
    ParticleSystem& s = system();
    frame(s);
    frame(s);
    ParticleSystem copy(s);
    ASSERT_EQ(copy.numParticles(), 3u);
    for (const qel::Particle& p : copy.getParticles()) EXPECT_EQ(p.m_pSystem, &copy);
    for (const qel::Particle& p : s.getParticles()) EXPECT_EQ(p.m_pSystem, &s);
    ParticleSystem assigned;
    assigned = s;
    for (const qel::Particle& p : assigned.getParticles()) EXPECT_EQ(p.m_pSystem, &assigned);
    EXPECT_EQ(counter(qel::COUNTER_PARTICLES), 9);
}

namespace {

std::uint32_t vertexColour(const refrender::Call& draw, unsigned vertex)
{
    const refrender::Call::Stream* s = draw.findStream(0);
    std::uint32_t c = 0;
    if (s && s->bytes.size() >= (vertex + 1) * 24) std::memcpy(&c, &s->bytes[vertex * 24 + 12], 4);
    return c;
}

}  // namespace

// Head and tail quads of three particles go into the ring as six quads of
// one batch, with the exact lock and draw; alphas are packed as stored.
TEST_F(ParticleSystemTest, RingBatchThroughTheRenderQueue)
{
    struct Case {
        float alpha;
        std::uint32_t colour;
    };
    const Case cases[] = {{0.75f, 0xBFFFFFFFu}, {255.0f, 0x01FFFFFFu}};
    keepTexture("spark.tga");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        for (float& a : data.segmentAlphas) a = c.alpha;
        data.tail = 1;
        setStatic(data.emissionRate, 91.0f);  // three in 33 ms
        ParticleSystem& s = system();
        frame(s);
        ASSERT_EQ(s.numParticles(), 3u);
        ASSERT_TRUE(s.renderable());
        queue.clear();
        queue.add(&s, true, 0.0f, false);
        rr->clearCalls();
        queue.render(rs);
        const std::string vb = label(FX::m_pVBPS), ib = label(FX::m_pIBPS);
        const std::vector<std::string> want = {
            vb + ".lock(0," + std::to_string(FX::FX_PS_NUM * 96) + ",1)=ok", vb + ".unlock()",
            "setIndexBuffer(" + ib + ")", "setStreamSource(0," + vb + ",0,24)", "drawIndexedRange(2,0,0,36,0,23)",
            "setIndexBuffer(null)", "setStreamSource(0,null,0,24)"};
        EXPECT_EQ(refrender::select(rr->calls(), {"lock", "unlock", "setIndexBuffer", "setStreamSource",
                                                   "drawIndexedRange"}),
                  want);
        const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
        ASSERT_EQ(draws.size(), 1u);
        for (unsigned v = 0; v < 24; ++v) EXPECT_EQ(vertexColour(*draws[0], v), c.colour) << v;
    }
}

namespace {

// The ring's vertices of a frame, draw after draw, as bytes.
std::vector<unsigned char> ringBytes(const std::vector<refrender::Call>& calls)
{
    std::vector<unsigned char> bytes;
    for (const refrender::Call* draw : refrender::find(calls, "drawIndexedRange"))
        if (const refrender::Call::Stream* s = draw->findStream(0))
            bytes.insert(bytes.end(), s->bytes.begin(), s->bytes.end());
    return bytes;
}

// What each particle's fields say its quads are, heads of all, then tails.
std::vector<unsigned char> quadsOf(const ParticleSystem& s, bool head, bool tail)
{
    std::vector<unsigned char> bytes;
    for (int kind = 0; kind < 2; ++kind) {
        if (!(kind == 0 ? head : tail)) continue;
        for (const qel::Particle& p : s.getParticles()) {
            for (int k = 0; k < 4; ++k) {
                const Vector3& c = kind == 0 ? p.m_head[k] : p.m_tail[k];
                const qel::PosColorTex0 v{c.x, c.y, c.z, p.m_color.getAsARGB(), p.m_uv[k][0], p.m_uv[k][1]};
                const auto* b = reinterpret_cast<const unsigned char*>(&v);
                bytes.insert(bytes.end(), b, b + sizeof v);
            }
        }
    }
    return bytes;
}

}  // namespace

// Hundreds of particles of mixed lives, dying out of order, fill more than
// one ring segment; every quad in the ring is what its particle's fields
// say, also when the record turns a quad kind on after the update.
TEST_F(ParticleSystemTest, RingQuadsMatchTheParticlesAcrossSegments)
{
    struct Case {
        bool headAtUpdate, tailAtUpdate, camera;
    };
    const Case cases[] = {{true, true, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    keepTexture("spark.tga");
    std::uint32_t seed = 12345u;
    random.values.clear();
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        random.values.push_back(static_cast<int>((seed >> 16) & 0x7FFF));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headAtUpdate << c.tailAtUpdate << c.camera);
        ParticleSystem::m_b25d = !c.camera;
        data.lifespan = 0.1f;
        data.lifespanVariation = 0.09f;
        data.maxParticles = 1000;
        setStatic(data.emissionRate, 12000.0f);
        setStatic(data.speed, 1.0f);
        data.head = c.headAtUpdate;
        data.tail = c.tailAtUpdate;
        ParticleSystem& s = system();
        for (int f = 0; f < 4; ++f) frame(s);
        ASSERT_GT(s.numParticles(), FX::FX_PS_NUM / 2);
        data.head = data.tail = 1;
        queue.clear();
        queue.add(&s, true, 0.0f, false);
        rr->clearCalls();
        queue.render(rs);
        // Every segment but the last is drawn full.
        const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
        ASSERT_GE(draws.size(), 2u);
        for (std::size_t d = 0; d + 1 < draws.size(); ++d)
            EXPECT_EQ(draws[d]->indices.size(), FX::FX_PS_NUM * 6) << d;
        EXPECT_TRUE(ringBytes(rr->calls()) == quadsOf(s, true, true));
        systems.clear();
    }
}

// Facing the camera, a system works out its particles' frames four at a
// time; each particle ends the frame with the same bits as when it is
// updated alone, dying ones among them.
TEST_F(ParticleSystemTest, CameraFacingUpdateMatchesEachParticleAlone)
{
    std::uint32_t seed = 777u;
    random.values.clear();
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        random.values.push_back(static_cast<int>((seed >> 16) & 0x7FFF));
    }
    ParticleSystem::m_b25d = false;
    data.lifespan = 0.1f;
    data.lifespanVariation = 0.09f;
    data.maxParticles = 100;
    data.tail = 1;
    data.headAspect = 2.0f;
    data.spinMin = -30.0f;
    data.spinMax = 30.0f;
    setStatic(data.emissionRate, 1500.0f);
    setStatic(data.speed, 3.0f);
    setStatic(data.latitude, 80.0f);
    ParticleSystem& s = system();
    frame(s);
    frame(s);
    const std::size_t before = s.numParticles();
    ASSERT_GT(before, 40u);
    std::vector<qel::Particle> alone(s.getParticles());
    qel::Particle::Frame f;
    s.makeFrame(rs, f);
    setStatic(data.emissionRate, 0.0f);
    frame(s);
    std::vector<qel::Particle> kept;
    for (qel::Particle& p : alone)
        if (p.update(33.0f, f)) kept.push_back(p);
    ASSERT_LT(kept.size(), before);
    ASSERT_EQ(s.numParticles(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        const qel::Particle& a = s.getParticles()[i];
        const qel::Particle& b = kept[i];
        EXPECT_EQ(std::memcmp(a.m_head, b.m_head, sizeof a.m_head), 0);
        EXPECT_EQ(std::memcmp(a.m_tail, b.m_tail, sizeof a.m_tail), 0);
        EXPECT_EQ(std::memcmp(a.m_uv, b.m_uv, sizeof a.m_uv), 0);
        EXPECT_EQ(std::memcmp(&a.m_color, &b.m_color, sizeof a.m_color), 0);
        EXPECT_EQ(std::memcmp(&a.m_position, &b.m_position, sizeof a.m_position), 0);
        EXPECT_EQ(std::memcmp(&a.m_velocity, &b.m_velocity, sizeof a.m_velocity), 0);
        EXPECT_EQ(a.m_life, b.m_life);
    }
}

// Drawn by itself: its own state around one pass per quad kind, then the
// saved state back.
TEST_F(ParticleSystemTest, SelfDrawnPasses)
{
    keepTexture("spark.tga");
    data.tail = 1;
    data.blendType = 1;
    data.lightingOff = 1;
    data.fogOff = 1;
    setStatic(data.emissionRate, 91.0f);
    ParticleSystem& s = system();
    frame(s);
    ASSERT_EQ(s.numParticles(), 3u);
    rs->setFogEnabled(true);
    rr->clearCalls();
    s.render(rs, false);
    EXPECT_TRUE(rr->calls().empty()) << "flag false draws nothing";
    s.render(rs, true);
    const std::string vb = label(FX::m_pVBPS), ib = label(FX::m_pIBPS);
    const std::vector<std::string> pass = {vb + ".lock(0,0,1)=ok", vb + ".unlock()", "setVertexFormat(5)",
                                           "setStreamSource(0," + vb + ",0,24)", "setIndexBuffer(" + ib + ")",
                                           "drawIndexed(2,18,0,12)", "setIndexBuffer(null)",
                                           "setStreamSource(0,null,0,24)", "setVertexFormat(0)"};
    std::vector<std::string> want = pass;
    want.insert(want.end(), pass.begin(), pass.end());
    EXPECT_EQ(refrender::select(rr->calls(), {"lock", "unlock", "setVertexFormat", "setStreamSource", "setIndexBuffer",
                                               "drawIndexed"}),
              want);
    // Set for the draw, then the saved function put back.
    const std::vector<std::string> alpha = refrender::select(rr->calls(), {"setAlphaFunction"});
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(alpha[0], "setAlphaFunction(7,190)");
    EXPECT_NE(alpha[1], alpha[0]);
    // Fog off for the draw (the emitter says so), then back on.
    EXPECT_EQ(refrender::select(rr->calls(), {"setFogEnabled"}),
              (std::vector<std::string>{"setFogEnabled(false)", "setFogEnabled(true)"}));
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

// More particles than one ring segment: a failed re-lock ends the pass
// without writing through null, and the state still comes back.
TEST_F(ParticleSystemTest, SelfDrawnFailedRelockEndsThePass)
{
    keepTexture("spark.tga");
    data.maxParticles = 600;
    setStatic(data.emissionRate, 600.0f / 0.033f);
    ParticleSystem& s = system();
    frame(s);
    ASSERT_EQ(s.numParticles(), 600u);
    rr->clearCalls();
    rr->failNth("lockVertexBuffer", 2);
    s.render(rs, true);
    rr->clearFailures();
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u);
    EXPECT_FALSE(rr->info(FX::m_pVBPS)->locked);
    rr->clearCalls();
    s.render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 2u);
}

// Records from files can hold anything: no value may crash, hang, overflow a
// conversion or grow a system past its maximum.
TEST_F(ParticleSystemTest, HostileRecordValues)
{
    keepTexture("spark.tga");
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""), inf, -inf, 3e38f, -3e38f, -1.0f, 0.0f, 1e-30f};
    for (float v : values) {
        SCOPED_TRACE(v);
        ParticleEmitterData d;
        d.texturePath = "spark.tga";
        d.head = d.tail = 1;
        d.alignedHead = 1;
        d.follow = 1;
        d.pathMode = 1;
        d.tileMode = 1;
        d.tileColumns = static_cast<std::int32_t>(0x80000000u);
        d.tileRows = 0x7FFFFFFF;
        d.tileInterval = -5;
        d.maxParticles = 40;
        for (qel::KeyFrames<float>* t : {&d.speed, &d.speedVariation, &d.latitude, &d.gravity, &d.attraction,
                                         &d.boxX, &d.boxY, &d.boxZ})
            setStatic(*t, v);
        setStatic(d.emissionRate, v < 0.0f ? v : 2000.0f);
        d.lifespan = v;
        d.lifespanVariation = v;
        d.middleTime = v;
        d.headAspect = v;
        d.spinMin = d.spinMax = d.spinStep = d.alignedHeadRotation = v;
        d.pathRadius = d.pathRate = v;
        for (float& s : d.segmentSizes) s = v;
        for (float& a : d.segmentAlphas) a = v;
        ParticleSystem s;
        s.setEmitterData(&d);
        s.setBone(&bones[0]);
        s.setAccumulator(v);
        for (int f = 0; f < 20; ++f) {
            s.update(&clock, f % 2 ? v : 33.0f, rs, true);
            EXPECT_LE(s.numParticles(), 40u);
            if (s.renderable()) {
                queue.clear();
                queue.add(&s, true, 0.0f, false);
                queue.render(rs);
                s.render(rs, true);
            }
        }
        queue.clear();
    }
}

// A frame that runs backwards or is no number advances nothing; an endless
// one is a 33 ms frame. Two systems side by side, one handed the bad frame
// and one the frame it must act as, stay equal in everything after it.
TEST_F(ParticleSystemTest, BadFrameTimesActAsNothingOrTheClamp)
{
    setStatic(data.speed, 5.0f);
    setStatic(data.gravity, -10.0f);
    data.tileInterval = 1000;
    data.maxParticles = 64;
    for (const BadFrame& bad : badFrames()) {
        SCOPED_TRACE(bad.what);
        ParticleSystem& a = system();
        ParticleSystem& b = system();
        aroundBadFrame(bad, [&](float ms, float standIn) {
            frame(a, ms);
            frame(b, standIn);
        });
        EXPECT_EQ(a.getAccumulator(), b.getAccumulator());
        ASSERT_EQ(a.numParticles(), b.numParticles());
        ASSERT_GT(a.numParticles(), 0u);
        for (std::size_t i = 0; i < a.numParticles(); ++i) {
            const qel::Particle& pa = a.getParticles()[i];
            const qel::Particle& pb = b.getParticles()[i];
            EXPECT_EQ(pa.m_life, pb.m_life) << i;
            EXPECT_TRUE(pa.m_position == pb.m_position) << i;
            EXPECT_TRUE(pa.m_velocity == pb.m_velocity) << i;
            EXPECT_TRUE(pa.m_head[0] == pb.m_head[0] && pa.m_head[2] == pb.m_head[2]) << i;
        }
        systems.clear();
    }
}

// A hostile rate with a life shorter than the frame: births stop at the
// places the maximum leaves, not at the maximum itself, so an update never
// spends itself on particles that are never kept.
TEST_F(ParticleSystemTest, BirthsStopAtThePlacesLeft)
{
    data.maxParticles = 40;
    setStatic(data.emissionRate, 0.0f);
    ParticleSystem& s = system();
    s.setAccumulator(30.5f);
    frame(s);
    ASSERT_EQ(s.numParticles(), 30u);
    ASSERT_EQ(random.draws % 30, 0);
    const int perBirth = random.draws / 30;
    data.lifespan = 0.001f;
    setStatic(data.emissionRate, 1e9f);
    random.draws = 0;
    frame(s);
    EXPECT_EQ(s.numParticles(), 30u);
    EXPECT_EQ(random.draws, 10 * perBirth);
}

// Released with its engine: under the next engine the system neither
// updates nor draws, and dropping it hands nothing to the new engine and
// leaves its counters alone.
TEST_F(ParticleSystemTest, OutlivingItsEngineLeavesItInert)
{
    keepTexture("spark.tga");
    ParticleSystem& s = system();
    frame(s);
    frame(s);
    ASSERT_TRUE(s.renderable());
    const unsigned live = s.numParticles();
    switchEngine();
    const std::vector<int> before = counters();
    EXPECT_FALSE(s.renderable());
    frame(s);
    EXPECT_EQ(s.numParticles(), live);
    s.render(rs, true);
    systems.clear();
    EXPECT_EQ(textureCalls(), std::vector<std::string>());
    EXPECT_EQ(counters(), before);
}

// The fixture's pose and node map points as their comments say; the
// worked numbers of the tests below rest on it.
TEST_F(ParticleSystemTest, PosedBoneAndMovedNodeMapPointsAsStated)
{
    poseBone();
    qel::ModelNode* node = moveNode();
    EXPECT_VEC3_NEAR(bones[0].getFullTransform() * Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 3.0f, 3.0f), 1e-5f);
    EXPECT_VEC3_NEAR(bones[0].getTransformedPivot(), Vector3(0.0f, 2.0f, 3.0f), 1e-5f);
    EXPECT_VEC3_NEAR(bones[0].getFullRotation() * Vector3(0.0f, 1.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f), 1e-5f);
    EXPECT_VEC3_NEAR(node->getFullTransform() * Vector3(1.0f, 2.0f, 3.0f), Vector3(16.0f, 4.0f, -2.0f), 1e-5f);
}

// One birth on the posed bone under the moved node, every random draw at
// its low end, in a 20 ms frame:
// - emitter E = node * (bone * bind): the birth point (0, 0, 0) goes to
//   (5, 0, 0), then (1, 7, 3), then (16, 14, -2);
// - direction = (node's turn and scale) * (bone's turn) * (0, 1, 0):
//   (-1, 0, 0), then (0, 0, 2), normalised, times speed 5;
// - the particle then moves 20 ms: z + 0.1;
// - the emitter pivot is the node's image of the bone's pivot, (16, 4, 0);
// - the head is twice its size: the node scales x by 2; in 2.5-D, corner 2
//   is P + (R + U) x 2 with R = (0.7071, 0, 0.7071), U = (0.3536, 0.8660,
//   -0.3536).
TEST_F(ParticleSystemTest, BirthOnAPosedBoneUnderAMovedNode)
{
    poseBone();
    random.fallback = 0;
    setStatic(data.speed, 5.0f);
    setStatic(data.emissionRate, 0.0f);
    for (float& size : data.segmentSizes) size = 1.0f;
    ParticleSystem& s = system();
    s.setModelNode(moveNode());
    s.setAccumulator(1.0f);
    frame(s, 20.0f);
    ASSERT_EQ(s.numParticles(), 1u);
    const qel::Particle& p = s.getParticles()[0];
    EXPECT_VEC3_NEAR(p.m_tailAnchor, Vector3(16.0f, 14.0f, -2.0f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_velocity, Vector3(0.0f, 0.0f, 5.0f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_position, Vector3(16.0f, 14.0f, -1.9f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_emitterPivot, Vector3(16.0f, 4.0f, 0.0f), 1e-4f);
    EXPECT_VEC3_NEAR(p.m_head[2] - p.m_position, Vector3(2.12132f, 1.73205f, 0.70711f), 1e-4f);
}

// Half the level of detail halves the rate at any frame time: 100 per
// second at 25 ms owes 1.25 a frame; a level of 0 emits nothing at all.
TEST_F(ParticleSystemTest, LevelOfDetailScalesTheRateAtAnyFrameTime)
{
    setStatic(data.emissionRate, 100.0f);
    ParticleSystem::setLod(0.5f);
    ParticleSystem& s = system();
    frame(s, 25.0f);
    EXPECT_EQ(s.numParticles(), 1u);
    EXPECT_NEAR(s.getAccumulator(), 0.25f, 1e-5f);
    frame(s, 25.0f);
    frame(s, 25.0f);
    EXPECT_EQ(s.numParticles(), 3u);
    EXPECT_NEAR(s.getAccumulator(), 0.75f, 1e-5f);
    ParticleSystem::setLod(0.0f);
    for (int i = 0; i < 10; ++i) frame(s, 25.0f);
    EXPECT_EQ(s.numParticles(), 3u);
}

// More particles than one ring segment through the render queue: when the
// ring cannot move on to its next segment, the writer stops there instead
// of writing through the lost lock.
// The ring fills at the 512th quad and cannot move on: the writer stops
// there, on either of its roads. Quads of a kind the last update built are
// copied in runs; a kind the record turned on since is written quad by quad.
TEST_F(ParticleSystemTest, RingThatCannotMoveOnEndsTheWriter)
{
    struct Case {
        const char* name;
        bool headAtUpdate, tailAtUpdate, headAtDraw, tailAtDraw;
    };
    const Case cases[] = {
        {"kept heads and tails", true, true, true, true},
        {"heads turned on after the update", false, false, true, false},
        {"tails turned on after the update", false, false, false, true},
    };
    keepTexture("spark.tga");
    data.maxParticles = 600;
    setStatic(data.emissionRate, 600.0f / 0.033f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.head = c.headAtUpdate;
        data.tail = c.tailAtUpdate;
        ParticleSystem& s = system();
        frame(s);
        ASSERT_EQ(s.numParticles(), 600u);
        ASSERT_TRUE(s.renderable());
        data.head = c.headAtDraw;
        data.tail = c.tailAtDraw;
        queue.clear();
        queue.add(&s, true, 0.0f, false);
        rr->clearCalls();
        rr->failNth("lockVertexBuffer", 2);
        queue.render(rs);
        rr->clearFailures();
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
        EXPECT_FALSE(rr->info(FX::m_pVBPS)->locked);
        EXPECT_EQ(FX::m_pVBData, nullptr);
        queue.clear();
        systems.clear();
    }
}

// Until its first updateAppearance the system's appearance is all zero, its
// matrices too (queue 0: not ready); then the identity world it draws with.
TEST_F(ParticleSystemTest, AppearanceIsAllZeroUntilReady)
{
    const qel::Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ParticleSystem& s = system();
    EXPECT_EQ(s.getAppearance().queueId, 0);
    EXPECT_EQ(s.getAppearance().textureMatrix0, zero);
    EXPECT_EQ(s.getWorldTransform(), zero);
    keepTexture("spark.tga");
    frame(s);
    ASSERT_TRUE(s.renderable());
    EXPECT_EQ(s.getWorldTransform(), qel::Matrix4::IDENTITY);
}

// Made while no engine runs, a system belongs to the first engine it runs
// under: it works there and is counted there, in and out.
TEST_F(ParticleSystemTest, MadeBeforeAnyEngineJoinsTheFirst)
{
    releaseEngine();
    auto made = std::make_unique<ParticleSystem>();
    made->setEmitterData(&data);
    made->setBone(&bones[0]);
    startEngine();
    const std::vector<int> before = counters();
    keepTexture("spark.tga");
    frame(*made);
    frame(*made);
    EXPECT_EQ(made->numParticles(), 3u);
    EXPECT_TRUE(made->renderable());
    EXPECT_EQ(counters()[qel::COUNTER_PARTICLE_SYSTEMS], before[qel::COUNTER_PARTICLE_SYSTEMS] + 1);
    EXPECT_EQ(counters()[qel::COUNTER_PARTICLES], before[qel::COUNTER_PARTICLES] + 3);
    made.reset();
    EXPECT_EQ(counters(), before);
}

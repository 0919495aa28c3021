// One particle's update: ageing, attraction, tiles, the three-segment blend,
// the 2.5-D and camera frames, the head and tail quads.
#include "EffectFixture.h"

#include <morvane/Particle.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using qel::Particle;
using qel::ParticleEmitterData;
using qel::Vector3;

namespace {

class ParticleTest : public fxtest::EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        data.head = 1;
        frame.pivot = Vector3(0, 0, 0);
        frame.sizeScale = 1.0f;
        frame.tint = qel::Color4(1, 1, 1, 1);
        frame.camera = false;
        const Vector3 f(-1.224745f, 1.0f, 1.224745f);
        frame.right = Vector3(0, 1, 0).crossProduct(f);
        frame.right.normalize();
        frame.up = f.crossProduct(frame.right);
        frame.up.normalize();
        frame.eye = frame.cameraUp = Vector3(0, 0, 0);
    }
    Particle make(float life = 10.0f)
    {
        Particle p;
        p.m_pData = &data;
        p.m_life = p.m_totalLife = life;
        p.m_sizes[0] = p.m_sizes[1] = p.m_sizes[2] = 1.0f;
        return p;
    }
    static void expectNear(const Vector3& got, const Vector3& want, float eps = 1e-4f)
    {
        EXPECT_NEAR(got.x, want.x, eps);
        EXPECT_NEAR(got.y, want.y, eps);
        EXPECT_NEAR(got.z, want.z, eps);
    }
    static bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    ParticleEmitterData data;
    Particle::Frame frame;
};

}  // namespace

TEST_F(ParticleTest, Ageing)
{
    Particle p = make(0.02f);
    EXPECT_FALSE(p.update(33.0f, frame)) << "0.02 s left dies in 33 ms";
    const float inf = std::numeric_limits<float>::infinity();
    for (float life : {inf, std::nanf("")}) {
        Particle q = make(life);
        EXPECT_FALSE(q.update(33.0f, frame)) << "a life that is not finite ends at once";
    }
    Particle zero = make(0.0f);
    EXPECT_FALSE(zero.update(1.0f, frame));
    Particle alive = make(1.0f);
    EXPECT_TRUE(alive.update(33.0f, frame));
    EXPECT_NEAR(alive.m_life, 0.967f, 1e-6f);
}

// The head quad of a particle of size 1 at the origin in 2.5-D mode: the
// right axis (1, 0, 1)/sqrt 2 and the up axis (1, 2.449, -1)/2.828 give the
// corners -A, B, A, -B for A = R + U and B = R - U.
TEST_F(ParticleTest, HeadQuadAtTheOrigin25D)
{
    data.tail = 1;
    Particle p = make();
    ASSERT_TRUE(p.update(0.0f, frame));
    const Vector3 r(0.7071068f, 0.0f, 0.7071068f);
    const Vector3 u(0.3535534f, 0.8660254f, -0.3535534f);
    const Vector3 a = r + u, b = r - u;
    expectNear(p.m_head[0], -a);
    expectNear(p.m_head[1], b);
    expectNear(p.m_head[2], a);
    expectNear(p.m_head[3], -b);
    // The tail from the birth point (also the origin) to the draw point.
    expectNear(p.m_tail[0], -a);
    expectNear(p.m_tail[2], a);
    EXPECT_FLOAT_EQ(p.m_uv[0][0], 0.0f);
    EXPECT_FLOAT_EQ(p.m_uv[1][1], 1.0f);
    EXPECT_FLOAT_EQ(p.m_uv[2][0], 1.0f);
    EXPECT_FLOAT_EQ(p.m_uv[3][1], 0.0f);
}

TEST_F(ParticleTest, AspectAndNodeScaleShapeTheHead)
{
    data.headAspect = 2.0f;
    frame.sizeScale = 3.0f;
    Particle p = make();
    ASSERT_TRUE(p.update(0.0f, frame));
    // A = (R + U / 2) x 3.
    const Vector3 a = (frame.right + frame.up * 0.5f) * 3.0f;
    expectNear(p.m_head[2], a);
}

TEST_F(ParticleTest, TilesInSequence)
{
    data.tileColumns = 4;
    data.tileRows = 2;
    data.tileInterval = 100;
    Particle p = make();
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(p.update(100.0f, frame));
        seen.emplace_back(p.m_tileColumn, p.m_tileRow);
    }
    const std::vector<std::pair<int, int>> want = {{1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 0}};
    EXPECT_EQ(seen, want);
    // Below the interval nothing steps; the timer adds up.
    ASSERT_TRUE(p.update(60.0f, frame));
    ASSERT_TRUE(p.update(39.0f, frame));
    EXPECT_EQ(p.m_tileColumn, 0);
    ASSERT_TRUE(p.update(1.0f, frame));
    EXPECT_EQ(p.m_tileColumn, 1);
    EXPECT_FLOAT_EQ(p.m_uv[0][0], 0.25f);
    EXPECT_FLOAT_EQ(p.m_uv[2][0], 0.5f);
    EXPECT_FLOAT_EQ(p.m_uv[1][1], 0.5f);
}

// At random the column can equal the column count, which maps past the sheet.
TEST_F(ParticleTest, TilesAtRandom)
{
    data.tileColumns = 4;
    data.tileRows = 2;
    data.tileInterval = 10;
    data.tileMode = 1;
    random.values = {32767, 16384};
    Particle p = make();
    ASSERT_TRUE(p.update(10.0f, frame));
    EXPECT_EQ(p.m_tileColumn, 4);
    EXPECT_EQ(p.m_tileRow, 1);
    EXPECT_FLOAT_EQ(p.m_uv[0][0], 1.0f);
    EXPECT_EQ(random.draws, 2);
    // Hostile counts cannot overflow the conversion.
    data.tileColumns = 0x7FFFFFFF;
    data.tileRows = -0x7FFFFFFF;
    random.values = {32767, 32767};
    random.next = 0;
    ASSERT_TRUE(p.update(10.0f, frame));
}

// Colour and size over three segments, alphas as stored.
TEST_F(ParticleTest, SegmentBlend)
{
    data.segmentColors[0] = qel::Color3(1, 0, 0);
    data.segmentColors[1] = qel::Color3(0, 1, 0);
    data.segmentColors[2] = qel::Color3(0, 0, 1);
    data.segmentAlphas[0] = 0.2f;
    data.segmentAlphas[1] = 0.6f;
    data.segmentAlphas[2] = 255.0f;
    struct Case {
        float middle, elapsed;  // of a 1 s life
        float size, r, g, b, a;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 2.0f, 0, 1, 0, 0.6f},           // exactly half: segment 1
        {0.5f, 0.25f, 1.5f, 0.5f, 0.5f, 0, 0.4f},    // halfway to the middle
        {0.0f, 0.5f, 2.5f, 0, 0.5f, 0.5f, 127.8f},   // middle 0 blends 1 to 2 over the life
        {1.0f, 0.5f, 1.5f, 0.5f, 0.5f, 0, 0.4f},     // middle 1 blends 0 to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.middle);
        SCOPED_TRACE(c.elapsed);
        data.middleTime = c.middle;
        Particle p = make(1.0f);
        p.m_sizes[0] = 1.0f;
        p.m_sizes[1] = 2.0f;
        p.m_sizes[2] = 3.0f;
        ASSERT_TRUE(p.update(c.elapsed * 1000.0f, frame));
        EXPECT_NEAR(p.m_color.r, c.r, 1e-4f);
        EXPECT_NEAR(p.m_color.g, c.g, 1e-4f);
        EXPECT_NEAR(p.m_color.b, c.b, 1e-4f);
        EXPECT_NEAR(p.m_color.a, c.a, 1e-3f);
        // The size is the head's half diagonal along R + U (length sqrt 2).
        EXPECT_NEAR((p.m_head[2] - p.m_position).length(), c.size * std::sqrt(2.0f), 1e-4f);
    }
}

TEST_F(ParticleTest, TintMultipliesTheColour)
{
    data.segmentAlphas[0] = data.segmentAlphas[1] = data.segmentAlphas[2] = 1.0f;
    frame.tint = qel::Color4(0.5f, 1.0f, 1.0f, 0.25f);
    Particle p = make();
    ASSERT_TRUE(p.update(1.0f, frame));
    EXPECT_FLOAT_EQ(p.m_color.r, 0.5f);
    EXPECT_FLOAT_EQ(p.m_color.a, 0.25f);
}

// Measured from the target: at (101, 0, 0) moving -60 toward a pivot at
// (100, 0, 0) with attraction -1, one 33 ms step would cross the pivot, so
// the particle stops where it is and stays there.
TEST_F(ParticleTest, AttractedParticleStopsBeforeCrossingThePivot)
{
    frame.pivot = Vector3(100, 0, 0);
    Particle p = make();
    p.m_position = Vector3(101, 0, 0);
    p.m_velocity = Vector3(-60, 0, 0);
    p.m_attraction = -1.0f;
    ASSERT_TRUE(p.update(33.0f, frame));
    EXPECT_TRUE(p.m_bStopped);
    expectNear(p.m_position, Vector3(101, 0, 0));
    ASSERT_TRUE(p.update(33.0f, frame));
    expectNear(p.m_position, Vector3(101, 0, 0));

    // Far from the pivot it is pulled and moves.
    Particle q = make();
    q.m_position = Vector3(110, 0, 0);
    q.m_attraction = -1.0f;
    ASSERT_TRUE(q.update(100.0f, frame));
    EXPECT_FALSE(q.m_bStopped);
    EXPECT_NEAR(q.m_velocity.x, -1.0f, 1e-5f);
    EXPECT_NEAR(q.m_position.x, 109.9f, 1e-4f);
}

TEST_F(ParticleTest, GravityAndRepulsion)
{
    Particle p = make();
    p.m_gravity = -10.0f;
    p.m_attraction = 1.0f;
    p.m_position = Vector3(1, 0, 0);
    ASSERT_TRUE(p.update(100.0f, frame));
    EXPECT_NEAR(p.m_velocity.x, 0.1f, 1e-6f);
    EXPECT_NEAR(p.m_velocity.y, -1.0f, 1e-6f);
    expectNear(p.m_position, Vector3(1.01f, -0.1f, 0), 1e-6f);
}

TEST_F(ParticleTest, SpinStepsPerUpdate)
{
    Particle p = make();
    p.m_spinStep = 2.5f;
    for (float ms : {1.0f, 33.0f, 7.0f}) ASSERT_TRUE(p.update(ms, frame));
    EXPECT_FLOAT_EQ(p.m_spin, 7.5f);
}

// At the pivot the quad sits on the emitter, the particle keeps its own
// motion; following, the particle and its tail move with the emitter.
TEST_F(ParticleTest, AtPivotAndFollow)
{
    data.atPivot = 1;
    frame.pivot = Vector3(5, 0, 0);
    Particle p = make();
    p.m_velocity = Vector3(0, 10, 0);
    ASSERT_TRUE(p.update(100.0f, frame));
    expectNear(p.m_position, Vector3(0, 1, 0));
    expectNear((p.m_head[0] + p.m_head[2]) * 0.5f, Vector3(5, 0, 0));

    data.atPivot = 0;
    data.follow = 1;
    Particle q = make();
    q.m_emitterPivot = Vector3(1, 0, 0);
    q.m_tailAnchor = Vector3(1, 0, 0);
    ASSERT_TRUE(q.update(0.0f, frame));
    expectNear(q.m_position, Vector3(4, 0, 0));
    expectNear(q.m_tailAnchor, Vector3(5, 0, 0));
    expectNear(q.m_emitterPivot, Vector3(5, 0, 0));
}

// On a path the position follows the spline through points 1 and 2,
// whatever the velocity; a whole segment draws a new fourth point.
TEST_F(ParticleTest, PathIgnoresVelocity)
{
    data.pathMode = 1;
    data.pathRate = 2.0f;
    data.pathRadius = 1.0f;
    Particle p = make();
    p.m_velocity = Vector3(100, 100, 100);
    p.m_gravity = -50.0f;
    p.m_path[0] = Vector3(0, 0, 0);
    p.m_path[1] = Vector3(1, 0, 0);
    p.m_path[2] = Vector3(2, 0, 0);
    p.m_path[3] = Vector3(3, 0, 0);
    ASSERT_TRUE(p.update(250.0f, frame));
    expectNear(p.m_position, Vector3(1.5f, 0, 0));
    EXPECT_EQ(random.draws, 0);
    random.values = {0, 0};
    ASSERT_TRUE(p.update(250.0f, frame));
    EXPECT_EQ(random.draws, 2);
    EXPECT_NEAR(p.m_pathParam, 0.0f, 1e-6f);
    expectNear(p.m_position, Vector3(2, 0, 0));
    expectNear(p.m_path[3], Vector3(0, 0, 1));
}

// Velocity-aligned heads with no velocity, and the camera frame with the
// camera on the particle: zero directions stay zero, no NaN.
TEST_F(ParticleTest, DegenerateDirectionsGiveNoNaN)
{
    data.alignedHead = 1;
    data.alignedHeadRotation = 30.0f;
    data.tail = 1;
    Particle p = make();
    ASSERT_TRUE(p.update(1.0f, frame));
    for (const Vector3& c : p.m_head) EXPECT_TRUE(finite(c));
    for (const Vector3& c : p.m_tail) EXPECT_TRUE(finite(c));

    data.alignedHead = 0;
    frame.camera = true;
    frame.eye = Vector3(0, 0, 0);
    frame.cameraUp = Vector3(0, 1, 0);
    Particle q = make();
    ASSERT_TRUE(q.update(1.0f, frame));
    for (const Vector3& c : q.m_head) EXPECT_TRUE(finite(c));
}

// Facing the camera: the head lies across the direction to the eye.
TEST_F(ParticleTest, CameraFrameFacesTheEye)
{
    frame.camera = true;
    frame.eye = Vector3(0, 0, 10);
    frame.cameraUp = Vector3(0, 1, 0);
    Particle p = make();
    ASSERT_TRUE(p.update(1.0f, frame));
    const Vector3 diagonal = p.m_head[2] - p.m_head[0];
    EXPECT_NEAR(diagonal.z, 0.0f, 1e-5f);
    // R = up x F = (1, 0, 0) for F = +z, so A = (1, 1, 0).
    expectNear(p.m_head[2], Vector3(1, 1, 0));
}

// In 2.5-D mode the view matrix is not read: every quad faces one way.
TEST_F(ParticleTest, SystemFrameIn25DIgnoresTheCamera)
{
    qel::ParticleSystem system;
    system.setBone(&bones[0]);
    qel::ParticleSystem::m_b25d = true;
    Particle::Frame f;
    rr->clearCalls();
    system.makeFrame(rs, f);
    EXPECT_EQ(refrender::count(rr->calls(), "getCameraViewMatrix"), 0u);
    EXPECT_FALSE(f.camera);
    expectNear(f.right, frame.right);
    expectNear(f.up, frame.up);
    qel::ParticleSystem::m_b25d = false;
    system.makeFrame(rs, f);
    EXPECT_EQ(refrender::count(rr->calls(), "getCameraViewMatrix"), 1u);
    EXPECT_TRUE(f.camera);
    qel::ParticleSystem::m_b25d = true;
}

// Head and tail corner 2 of a particle of size 1 at the origin, in the
// 2.5-D frame: R = (0.7071, 0, 0.7071), U = (0.3536, 0.8660, -0.3536),
// F = (-1.2247, 1, 1.2247), worked out by hand.
// - Aspect 2 halves U in the head only: R + U / 2 for the head, R + U for
//   the tail.
// - A spin of 90 turns the head about R x U, which carries R onto U and U
//   onto -R: R + U becomes U - R.
// - Aligned with velocity (0, 0, 5): S = normalised (v x F) = (-0.6325,
//   -0.7746, 0) and U' = F/|F| x S = (0.4743, -0.3873, 0.7906); its
//   rotation of 90 about F carries S onto U' and U' onto -S: S + U' becomes
//   U' - S.
TEST_F(ParticleTest, HeadAndTailCornersInTheFixedView)
{
    struct Case {
        const char* what;
        float aspect;
        float spin;
        std::uint8_t aligned;
        float alignedRotation;
        Vector3 head2;
        Vector3 tail2;
    };
    const Vector3 tail(1.06066f, 0.86603f, 0.35355f);
    const Case cases[] = {
        {"aspect 2", 2.0f, 0.0f, 0, 0.0f, Vector3(0.88388f, 0.43301f, 0.53033f), tail},
        {"spin 90", 0.0f, 90.0f, 0, 0.0f, Vector3(-0.35355f, 0.86603f, -1.06066f), tail},
        {"aligned, no rotation", 0.0f, 0.0f, 1, 0.0f, Vector3(-0.15812f, -1.16190f, 0.79057f), Vector3()},
        {"aligned, rotation 90", 0.0f, 0.0f, 1, 90.0f, Vector3(1.10680f, 0.38730f, 0.79057f), Vector3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.headAspect = c.aspect;
        data.alignedHead = c.aligned;
        data.alignedHeadRotation = c.alignedRotation;
        data.tail = 1;
        Particle p = make();
        p.m_spin = c.spin;
        p.m_velocity = Vector3(0.0f, 0.0f, 5.0f);
        ASSERT_TRUE(p.update(0.0f, frame));
        expectNear(p.m_head[2], c.head2);
        // The tail is built on the axes the head leaves behind; only the
        // camera-aligned cases are worked out here.
        if (!c.aligned) expectNear(p.m_tail[2], c.tail2);
    }
}

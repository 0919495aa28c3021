// The math helper library's invariants and its squad provider.
#include <morvane/Quaternion.h>
#include <gtest/gtest.h>
#include <qmathx/qmathx.h>

#include <algorithm>
#include <cmath>

#include "MathTestUtil.h"

using mathtest::Lcg;
using qel::Quaternion;

namespace {

// Euclidean length of four floats, used to check that results stay unit quaternions.
float len4(const float* q) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

::testing::AssertionResult sameRot(const float* a, const float* b, float tol = 1e-5f)
{
    // Wraps both arrays in Quaternion, passing the elements in array order, so q and -q count as
    // the same rotation.
    return mathtest::sameRotation(Quaternion(a[0], a[1], a[2], a[3]), Quaternion(b[0], b[1], b[2], b[3]), tol);
}

void randomMatrix(Lcg& rng, float* m)
{
    // Fills all 16 entries from [-3, 3); the values depend only on the generator's seed.
    for (int i = 0; i < 16; ++i)
        m[i] = rng.next(-3, 3);
}

// Restores the squad provider whatever a test does to it.
class SquadProviderTest : public ::testing::Test {
protected:
    // TearDown runs even when an ASSERT aborts the test body, so later tests never inherit a
    // disabled provider.
    void TearDown() override { qmx::setSquadProviderEnabled(true); }
};

}  // namespace

TEST(MathHelper, MultiplyMayAliasItsInputs)
{
    Lcg rng(1);
    float a[16], b[16], expected[16];
    randomMatrix(rng, a);
    randomMatrix(rng, b);
    qmx::MatrixMultiply(expected, a, b);
    float left[16], right[16];
    std::copy(a, a + 16, left);
    // An output that aliases the left operand must give the same bits as the separate call, so the
    // product cannot overwrite a's entries before it has read them.
    qmx::MatrixMultiply(left, left, b);
    std::copy(b, b + 16, right);
    // The same holds when the output aliases the right operand.
    qmx::MatrixMultiply(right, a, right);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(left[i], expected[i]);
        EXPECT_EQ(right[i], expected[i]);
    }
    // Row-vector order: a point times (a b) is the point times a, then b.
    const float p[3] = {1, 2, 3};
    float viaProduct[4], viaA[4], viaAB[4];
    // Vec3Transform produces four components from a three-component point.
    qmx::Vec3Transform(viaProduct, p, expected);
    qmx::Vec3Transform(viaA, p, a);
    for (int j = 0; j < 4; ++j)
        viaAB[j] = viaA[0] * b[j] + viaA[1] * b[4 + j] + viaA[2] * b[8 + j] + viaA[3] * b[12 + j];
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(viaProduct[j], viaAB[j], 1e-3f);
}

TEST(MathHelper, InverseOfGeneralMatrices)
{
    Lcg rng(2);
    int inverted = 0;
    for (int n = 0; n < 200; ++n) {
        float m[16], inv[16], prod[16], det = 0;
        randomMatrix(rng, m);
        // Failed inversions and tiny determinants are skipped; the check at the end makes sure
        // enough cases remain.
        if (!qmx::MatrixInverse(inv, &det, m))
            continue;
        if (std::fabs(det) < 1e-2f)
            continue;  // badly conditioned: nothing to learn from its rounding
        ++inverted;
        // The tolerance is relative, 0.1% of |det| plus a small floor, because random entries up
        // to 3 give determinants of widely varying size.
        EXPECT_NEAR(det, qmx::MatrixDeterminant(m), 1e-3f * std::fabs(det) + 1e-4f);
        qmx::MatrixMultiply(prod, m, inv);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(prod[i * 4 + j], i == j ? 1.0f : 0.0f, 2e-3f) << n;
    }
    // At least 150 of the 200 matrices must get through the skips, so the test cannot pass by
    // skipping nearly everything.
    EXPECT_GT(inverted, 150);
}

TEST(MathHelper, SingularInverseFailsAndLeavesTheOutput)
{
    // The second row is twice the first, so the determinant is exactly 0.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    // The 42s would show any write to out on the failing call.
    for (float& v : out)
        v = 42.0f;
    float det = 1.0f;
    EXPECT_FALSE(qmx::MatrixInverse(out, &det, singular));
    // det is still written, as 0, when the inverse fails.
    EXPECT_EQ(det, 0.0f);
    for (float v : out)
        EXPECT_EQ(v, 42.0f);
    const float nanMatrix[16] = {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A null determinant pointer is accepted, and a NaN entry also makes the inverse fail.
    EXPECT_FALSE(qmx::MatrixInverse(out, nullptr, nanMatrix));
}

TEST(MathHelper, DecomposeComposeRoundTrip)
{
    Lcg rng(4);
    for (int n = 0; n < 50; ++n) {
        const Quaternion q = rng.unitQuaternion();
        // Scales lie in [0.1, 5) and are all positive, so the decomposition has a single answer to
        // compare against.
        const float s[3] = {rng.next(0.1f, 5), rng.next(0.1f, 5), rng.next(0.1f, 5)};
        float m[16];
        qmx::MatrixRotationQuaternion(m, q.ptr());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r * 4 + c] *= s[r];
        m[12] = rng.next(-9, 9);
        m[13] = rng.next(-9, 9);
        m[14] = rng.next(-9, 9);
        float scale[3], rot[4], trans[3];
        ASSERT_TRUE(qmx::MatrixDecompose(scale, rot, trans, m));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(scale[i], s[i], 1e-4f);
            // Translation is compared exactly, so it must come out of elements 12 to 14 unchanged.
            EXPECT_EQ(trans[i], m[12 + i]);
        }
        EXPECT_TRUE(sameRot(rot, q.ptr(), 1e-4f));
    }
}

TEST(MathHelper, QuaternionMatrixQuaternion)
{
    Lcg rng(6);
    for (int n = 0; n < 200; ++n) {
        const Quaternion q = rng.unitQuaternion();
        float m[16], back[4];
        qmx::MatrixRotationQuaternion(m, q.ptr());
        qmx::QuaternionRotationMatrix(back, m);
        // The back-conversion must give a unit quaternion, not just the right axis.
        EXPECT_NEAR(len4(back), 1.0f, 1e-5f);
        EXPECT_TRUE(sameRot(back, q.ptr()));
    }
    // Half turns exercise every branch of the conversion.
    const float halfTurns[][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (const auto& h : halfTurns) {
        float m[16], back[4];
        qmx::MatrixRotationQuaternion(m, h);
        qmx::QuaternionRotationMatrix(back, m);
        EXPECT_TRUE(sameRot(back, h));
    }
    const float zero[16] = {};
    float q[4];
    // An all-zero matrix is no rotation; the conversion here only has to stay finite.
    qmx::QuaternionRotationMatrix(q, zero);
    EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[3]));
}

TEST(MathHelper, SlerpEndsLengthAndShorterArc)
{
    Lcg rng(8);
    for (int n = 0; n < 100; ++n) {
        const Quaternion a = rng.unitQuaternion();
        const Quaternion b = rng.unitQuaternion();
        float out[4];
        qmx::QuaternionSlerp(out, a.ptr(), b.ptr(), 0.0f);
        EXPECT_TRUE(sameRot(out, a.ptr()));
        qmx::QuaternionSlerp(out, a.ptr(), b.ptr(), 1.0f);
        EXPECT_TRUE(sameRot(out, b.ptr()));
        float prev[4];
        qmx::QuaternionSlerp(prev, a.ptr(), b.ptr(), 0.0f);
        float totalStep = 0.0f;
        for (int k = 1; k <= 10; ++k) {
            qmx::QuaternionSlerp(out, a.ptr(), b.ptr(), k / 10.0f);
            EXPECT_NEAR(len4(out), 1.0f, 1e-5f);
            // acos of |dot| is the arc between neighbouring samples; fmin keeps a rounded dot
            // above 1 from making acos return NaN.
            const float d = std::fabs(out[0] * prev[0] + out[1] * prev[1] + out[2] * prev[2] + out[3] * prev[3]);
            totalStep += std::acos(std::fmin(d, 1.0f));
            std::copy(out, out + 4, prev);
        }
        // Constant speed along the shorter arc: the steps add up to the angle between the ends.
        const float ends = std::acos(std::fmin(std::fabs(a.Dot(b)), 1.0f));
        // For example, ends 0.8 apart give ten steps of about 0.08 each; a detour, or the longer
        // arc, would make the sum exceed the end-to-end angle.
        EXPECT_NEAR(totalStep, ends, 1e-3f);
    }
    // Equal and nearly equal ends blend without dividing by zero.
    const Quaternion q = rng.unitQuaternion();
    float out[4];
    qmx::QuaternionSlerp(out, q.ptr(), q.ptr(), 0.3f);
    EXPECT_TRUE(sameRot(out, q.ptr()));
    const Quaternion neg = -q;
    // -q is the same rotation as q, so blending toward it must stay on q rather than travel the
    // long way round.
    qmx::QuaternionSlerp(out, q.ptr(), neg.ptr(), 0.7f);
    EXPECT_TRUE(sameRot(out, q.ptr()));
    EXPECT_NEAR(len4(out), 1.0f, 1e-6f);
}

TEST(MathHelper, SquadEndsConstantInputAndLength)
{
    Lcg rng(10);
    for (int n = 0; n < 50; ++n) {
        const Quaternion q0 = rng.unitQuaternion(), q1 = rng.unitQuaternion(), q2 = rng.unitQuaternion(),
                         q3 = rng.unitQuaternion();
        float a[4], b[4], c[4], out[4];
        qmx::QuaternionSquadSetup(a, b, c, q0.ptr(), q1.ptr(), q2.ptr(), q3.ptr());
        // The third setup output is q2, possibly negated, so the segment ends on q2.
        EXPECT_TRUE(sameRot(c, q2.ptr()));
        // t = 0 and t = 1 pin the segment to the inner keys q1 and q2; q0 and q3 reach the curve
        // only through setup's outputs.
        qmx::QuaternionSquad(out, q1.ptr(), a, b, c, 0.0f);
        EXPECT_TRUE(sameRot(out, q1.ptr()));
        qmx::QuaternionSquad(out, q1.ptr(), a, b, c, 1.0f);
        EXPECT_TRUE(sameRot(out, q2.ptr()));
        for (int k = 1; k < 10; ++k) {
            qmx::QuaternionSquad(out, q1.ptr(), a, b, c, k / 10.0f);
            EXPECT_NEAR(len4(out), 1.0f, 1e-4f);
        }
    }
    // A constant sequence stays put, whatever the signs of the neighbours.
    const Quaternion q = rng.unitQuaternion();
    const Quaternion nq = -q;
    float a[4], b[4], c[4], out[4];
    // The alternating signs all describe one rotation, and every sample must still be q, so setup
    // has to reconcile the signs before building tangents.
    qmx::QuaternionSquadSetup(a, b, c, nq.ptr(), q.ptr(), nq.ptr(), q.ptr());
    for (int k = 0; k <= 4; ++k) {
        qmx::QuaternionSquad(out, q.ptr(), a, b, c, k / 4.0f);
        EXPECT_TRUE(sameRot(out, q.ptr()));
    }
}

TEST(MathHelper, SquadFollowsASteadyRotation)
{
    // Keys evenly spaced about one axis: squad must reproduce the steady turn.
    float keys[4][4];
    for (int i = 0; i < 4; ++i) {
        const float axis[3] = {0, 1, 0};
        // The keys turn about y by 0, 0.4, 0.8 and 1.2 radians.
        qmx::QuaternionRotationAxis(keys[i], axis, 0.4f * i);
    }
    float a[4], b[4], c[4], out[4], expected[4];
    qmx::QuaternionSquadSetup(a, b, c, keys[0], keys[1], keys[2], keys[3]);
    for (int k = 0; k <= 8; ++k) {
        const float t = k / 8.0f;
        qmx::QuaternionSquad(out, keys[1], a, b, c, t);
        const float axis[3] = {0, 1, 0};
        // The segment runs from keys[1] to keys[2], so t maps to the angle 0.4 × (1 + t); t = 0.5
        // expects 0.6 radians.
        qmx::QuaternionRotationAxis(expected, axis, 0.4f * (1 + t));
        EXPECT_TRUE(sameRot(out, expected, 1e-5f)) << t;
    }
}

TEST(MathHelper, VectorsPlanesAndSplines)
{
    float v[3] = {0, 3, 4};
    // (0, 3, 4) has length 5, so y becomes 0.6; input and output may be the same array.
    qmx::Vec3Normalize(v, v);
    EXPECT_FLOAT_EQ(v[1], 0.6f);
    float z[3] = {0, 0, 0};
    // The zero vector stays zero rather than becoming NaN.
    qmx::Vec3Normalize(z, z);
    EXPECT_EQ(z[0], 0.0f);

    const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {2, 1, 0}, p3[3] = {3, 3, 0};
    float out[3];
    // Catmull-Rom passes through p1 at t = 0 and through p2 at t = 1; p0 and p3 only steer the
    // tangents.
    qmx::Vec3CatmullRom(out, p0, p1, p2, p3, 0.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    qmx::Vec3CatmullRom(out, p0, p1, p2, p3, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    // Evenly spaced collinear points give the straight line.
    const float l0[3] = {0, 0, 0}, l1[3] = {1, 1, 1}, l2[3] = {2, 2, 2}, l3[3] = {3, 3, 3};
    // With evenly spaced collinear points the curve is the line itself, so t = 0.25 lands at 1.25
    // on each axis.
    qmx::Vec3CatmullRom(out, l0, l1, l2, l3, 0.25f);
    EXPECT_FLOAT_EQ(out[2], 1.25f);

    const float plane[4] = {0, 1, 0, -2};  // y = 2
    const float a[3] = {1, 0, 1}, b[3] = {1, 4, 1}, c[3] = {5, 0, 1};
    float hit[3] = {9, 9, 9};
    // The segment from y = 0 to y = 4 crosses the plane at y = 2.
    ASSERT_TRUE(qmx::PlaneIntersectLine(hit, plane, a, b));
    EXPECT_EQ(hit[1], 2.0f);
    float miss[3] = {9, 9, 9};
    // a and c both have y = 0, so the line runs parallel to the plane: the call returns false and
    // leaves miss untouched.
    EXPECT_FALSE(qmx::PlaneIntersectLine(miss, plane, a, c));
    EXPECT_EQ(miss[0], 9.0f);

    float m[16];
    qmx::MatrixRotationZ(m, 0.5f);
    float coord[3];
    const float pt[3] = {1, 0, 0};
    // Rotating (1, 0, 0) about z by 0.5 gives (cos 0.5, sin 0.5, 0).
    qmx::Vec3TransformCoord(coord, pt, m);
    EXPECT_FLOAT_EQ(coord[0], std::cos(0.5f));
    float t[16];
    qmx::MatrixTranspose(t, m);
    EXPECT_EQ(t[1], m[4]);
    // Transposing in place, with output and input the same array, must also work; doing it twice
    // gives back m.
    qmx::MatrixTranspose(t, t);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[i], m[i]);
}

TEST_F(SquadProviderTest, AnswersByPublishedNameUntilSwitchedOff)
{
    // While the provider is enabled, loadSquadModule returns a handle, and re-enabling later must
    // return that same handle.
    void* module = qmx::loadSquadModule();
    ASSERT_NE(module, nullptr);
    auto squad = reinterpret_cast<qmx::QuaternionSquadFn>(qmx::getSquadProc(module, "D3DXQuaternionSquad"));
    auto setup =
        reinterpret_cast<qmx::QuaternionSquadSetupFn>(qmx::getSquadProc(module, "D3DXQuaternionSquadSetup"));
    ASSERT_NE(squad, nullptr);
    ASSERT_NE(setup, nullptr);
    // Only the squad and squad-setup names resolve; another name, a null name or a null module
    // each give null.
    EXPECT_EQ(qmx::getSquadProc(module, "D3DXQuaternionSlerp"), nullptr);
    EXPECT_EQ(qmx::getSquadProc(module, nullptr), nullptr);
    EXPECT_EQ(qmx::getSquadProc(nullptr, "D3DXQuaternionSquad"), nullptr);

    // q1 and q2 are unit length, since 0.6² + 0.8² = 1; q0 and q3 are default-constructed outer
    // keys.
    const Quaternion q0, q1(0, 0.6f, 0, 0.8f), q2(0.6f, 0, 0, 0.8f), q3;
    float a[4], b[4], c[4], out[4];
    setup(a, b, c, q0.ptr(), q1.ptr(), q2.ptr(), q3.ptr());
    squad(out, q1.ptr(), a, b, c, 1.0f);
    EXPECT_TRUE(sameRot(out, q2.ptr()));

    qmx::setSquadProviderEnabled(false);
    EXPECT_FALSE(qmx::isSquadProviderEnabled());
    EXPECT_EQ(qmx::loadSquadModule(), nullptr);
    // Once the provider is switched off, even a handle obtained earlier resolves nothing.
    EXPECT_EQ(qmx::getSquadProc(module, "D3DXQuaternionSquad"), nullptr);
    qmx::setSquadProviderEnabled(true);
    EXPECT_EQ(qmx::loadSquadModule(), module);
}

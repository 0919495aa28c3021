// Quaternion and Matrix4.
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"

using namespace qel;
using mathtest::Lcg;
using mathtest::nearVec;
using mathtest::sameRotation;

namespace {

::testing::AssertionResult nearMatrix(const Matrix4& a, const Matrix4& b, float tol)
{
    // Compares all sixteen elements in row-major order and reports the first pair that differs by
    // more than tol. The negated <= also fails on NaN, because any comparison with NaN is false.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a[i][j] - b[i][j]) <= tol))
                return ::testing::AssertionFailure() << "element (" << i << ", " << j << "): " << a[i][j] << " vs "
                                                     << b[i][j];
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(QuaternionOps, ConstantsAndDefaults)
{
    // A default-constructed quaternion is the identity. The constructor takes (x, y, z, w), so w
    // comes last.
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::IDENTITY, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::ZERO, Quaternion(0, 0, 0, 0));
    // The tolerance constant is compared exactly, so any change to its value fails here.
    EXPECT_EQ(Quaternion::ms_fEpsilon, 1e-3f);
    EXPECT_EQ(Matrix4::IDENTITY, Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    // ZERO is read through ptr(), so all sixteen floats are checked as one contiguous array.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Matrix4::ZERO.ptr()[i], 0.0f);
}

TEST(QuaternionOps, HamiltonProduct)
{
    // 0.7071068 is both cos 45° and sin 45°, so z90 is a 90° turn about Z. Squaring it gives the
    // 180° turn (0, 0, 1, 0).
    const Quaternion z90(0, 0, 0.7071068f, 0.7071068f);
    const Quaternion z180 = z90 * z90;
    EXPECT_NEAR(z180.x, 0, 1e-6f);
    EXPECT_NEAR(z180.y, 0, 1e-6f);
    EXPECT_NEAR(z180.z, 1, 1e-6f);
    EXPECT_NEAR(z180.w, 0, 1e-6f);
    // a * b applies b first: rotate about X by 90, then about Z by 90.
    const Quaternion x90(Radian(Math::HALF_PI), Vector3::UNIT_X);
    // x90 takes (0, 1, 0) to (0, 0, 1), and z90 then leaves that vector on the Z axis, so both
    // groupings must give (0, 0, 1).
    const Vector3 v = (z90 * x90) * Vector3(0, 1, 0);
    EXPECT_TRUE(nearVec(v, z90 * (x90 * Vector3(0, 1, 0))));
    EXPECT_TRUE(nearVec(v, Vector3(0, 0, 1)));
    // i * j = k.
    EXPECT_EQ(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0));
}

TEST(QuaternionOps, ComponentArithmeticAndInverses)
{
    const Quaternion q(1, 2, 3, 4);
    // (1, 2, 3, 4) is not unit length. UnitInverse only negates x, y and z and keeps w, which is
    // the true inverse only for unit quaternions.
    EXPECT_EQ(q.UnitInverse(), Quaternion(-1, -2, -3, 4));
    EXPECT_EQ(q + q, Quaternion(2, 4, 6, 8));
    EXPECT_EQ(q - q, Quaternion::ZERO);
    EXPECT_EQ(-q, Quaternion(-1, -2, -3, -4));
    EXPECT_EQ(2.0f * q, q * 2.0f);
    // q dotted with itself is 1 + 4 + 9 + 16 = 30, the same as LengthSq.
    EXPECT_EQ(q.Dot(q), 30.0f);
    EXPECT_EQ(q.LengthSq(), 30.0f);
    // Inverse divides the conjugate by the squared length 30, so q * inv lands on the identity
    // within float error.
    const Quaternion inv = q.Inverse();
    const Quaternion one = q * inv;
    EXPECT_TRUE(sameRotation(one, Quaternion::IDENTITY));
    EXPECT_NEAR(one.w, 1.0f, 1e-6f);
    // Inverting the zero quaternion gives ZERO rather than dividing by a zero length.
    EXPECT_EQ(Quaternion::ZERO.Inverse(), Quaternion::ZERO);
}

TEST(QuaternionOps, AngleAxisRoundTrip)
{
    Radian angle;
    Vector3 axis;
    // The identity has angle zero, and the axis falls back to +X because no axis can be read from
    // a zero vector part.
    Quaternion().ToAngleAxis(angle, axis);
    EXPECT_EQ(angle.valueRadians(), 0.0f);
    EXPECT_EQ(axis, Vector3(1, 0, 0));

    const Quaternion q(Radian(1.2f), Vector3(0, 0, 2));  // the axis is normalised
    EXPECT_NEAR(q.LengthSq(), 1.0f, 1e-6f);
    q.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle.valueRadians(), 1.2f, 1e-6f);
    EXPECT_TRUE(nearVec(axis, Vector3::UNIT_Z));
    Degree deg;
    // The Degree overload reports the same angle times fRad2Deg: 1.2 radians is about 68.75
    // degrees.
    q.ToAngleAxis(deg, axis);
    EXPECT_NEAR(deg.valueDegrees(), 1.2f * Math::fRad2Deg, 1e-4f);

    // A plain float angle is in the client's unit (degrees by default).
    const Quaternion fromDegrees(90.0f, Vector3::UNIT_Y);
    EXPECT_TRUE(sameRotation(fromDegrees, Quaternion(Radian(Math::HALF_PI), Vector3::UNIT_Y)));
    // The angle unit is global. In radian mode the plain float HALF_PI means a right angle. The
    // unit is set back before any check, so a failure cannot leave later tests in radians.
    Math::setAngleUnit(Math::ANGLE_UNIT_RADIAN);
    Quaternion fromRadians;
    fromRadians.FromAngleAxis(Math::HALF_PI, Vector3::UNIT_Y);
    Math::setAngleUnit(Math::ANGLE_UNIT_DEGREE);
    EXPECT_TRUE(sameRotation(fromRadians, fromDegrees));
}

TEST(QuaternionOps, MatrixAndAxesRoundTrip)
{
    // A fixed seed makes the 50 random rotations the same on every run.
    Lcg rng(11);
    for (int i = 0; i < 50; ++i) {
        const Quaternion q = rng.unitQuaternion();
        Matrix4 m;
        q.ToRotationMatrix(m);
        // The two paths from the matrix and the path through the three axes must each return the
        // rotation q started as.
        EXPECT_TRUE(sameRotation(Quaternion(m), q));
        EXPECT_TRUE(sameRotation(m.extractQuaternion(), q));
        Vector3 axes[3];
        q.ToAxes(axes);
        Quaternion back;
        back.FromAxes(axes);
        EXPECT_TRUE(sameRotation(back, q));
        // Quaternion times vector is the vector times the rotation matrix.
        const Vector3 v(rng.next(-5, 5), rng.next(-5, 5), rng.next(-5, 5));
        EXPECT_TRUE(nearVec(q * v, Matrix4(q) * v, 1e-4f));
    }
}

TEST(QuaternionOps, RotationMatrixRowsAreTheRotatedAxes)
{
    const Quaternion q(Radian(Math::HALF_PI), Vector3::UNIT_Z);
    const Matrix4 m(q);
    // For 90° about Z, row 0 is the image of +X, (0, 1, 0), and row 1 is the image of +Y, (-1, 0,
    // 0).
    EXPECT_TRUE(nearVec(Vector3(m[0][0], m[0][1], m[0][2]), Vector3(0, 1, 0)));
    EXPECT_TRUE(nearVec(Vector3(m[1][0], m[1][1], m[1][2]), Vector3(-1, 0, 0)));
    Vector3 x, y, z;
    q.ToAxes(x, y, z);
    EXPECT_TRUE(nearVec(z, Vector3::UNIT_Z));
}

TEST(QuaternionOps, EqualsToleratesSignAndTolerance)
{
    const Quaternion q(Radian(0.5f), Vector3::UNIT_X);
    EXPECT_TRUE(q.equals(q, Radian(1e-3f)));
    // equals treats -q as equal to q, since a quaternion and its negation encode the same
    // rotation.
    EXPECT_TRUE(q.equals(-q, Radian(1e-3f)));
    // The identity is 0.5 rad away from q, far beyond the 1e-3 tolerance.
    EXPECT_FALSE(q.equals(Quaternion::IDENTITY, Radian(1e-3f)));
}

TEST(QuaternionOps, InterpolationEnds)
{
    const Quaternion p(Radian(0.3f), Vector3::UNIT_X);
    const Quaternion q(Radian(2.0f), Vector3(1, 1, 0));
    // Both interpolators must return their exact endpoints at t = 0 and t = 1.
    EXPECT_TRUE(sameRotation(Quaternion::Slerp(0, p, q), p));
    EXPECT_TRUE(sameRotation(Quaternion::Slerp(1, p, q), q));
    EXPECT_TRUE(sameRotation(Quaternion::nlerp(0, p, q), p));
    EXPECT_TRUE(sameRotation(Quaternion::nlerp(1, p, q), q));
    // nlerp's shortest path takes -q when the dot product is negative.
    const Quaternion far = -q;
    const Quaternion mid = Quaternion::nlerp(0.5f, p, far, true);
    EXPECT_NEAR(mid.LengthSq(), 1.0f, 1e-5f);
    // dot(p, q) is about 0.62, so dot(p, far) is negative and the shortest path flips far back to
    // q. The result must therefore match a plain blend of p and q.
    EXPECT_TRUE(sameRotation(mid, Quaternion::nlerp(0.5f, p, q, false)));
    Quaternion a, b, c;
    // With each endpoint given as its own neighbour, the control points from SquadSetup must still
    // leave Squad passing through p at 0 and q at 1.
    Quaternion::SquadSetup(a, b, c, p, p, q, q);
    EXPECT_TRUE(sameRotation(Quaternion::Squad(0, p, a, b, c), p));
    EXPECT_TRUE(sameRotation(Quaternion::Squad(1, p, a, b, c), q));
}

TEST(QuaternionOps, ExpAndLogAreInverse)
{
    Lcg rng(5);
    for (int i = 0; i < 20; ++i) {
        const Quaternion q = rng.unitQuaternion();
        // The log of a unit quaternion is pure, with w exactly 0, and Exp maps it back.
        const Quaternion l = q.Log();
        EXPECT_EQ(l.w, 0.0f);
        EXPECT_TRUE(sameRotation(l.Exp(), q));
        // A dot product near +1 shows the round trip gives q itself; -q would give a dot product
        // near -1.
        EXPECT_NEAR(q.Log().Exp().Dot(q), 1.0f, 1e-5f);
    }
    // The identity has zero angle, so its log is the zero quaternion, and the exp of zero is the
    // identity.
    EXPECT_EQ(Quaternion::IDENTITY.Log(), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Exp(), Quaternion::IDENTITY);
}

TEST(MatrixOps, ProductAppliesTheRightOperandFirst)
{
    const Vector3 p(1, 1, 1);
    // With the translation on the left, the scale runs first. (1, 1, 1) scales to (2, 2, 2), then
    // shifts to (3, 4, 5). In the reverse order it shifts to (2, 3, 4), then scales to (4, 6, 8).
    EXPECT_EQ((Matrix4::getTrans(1, 2, 3) * Matrix4::getScale(2, 2, 2)) * p, Vector3(3, 4, 5));
    EXPECT_EQ((Matrix4::getScale(2, 2, 2) * Matrix4::getTrans(1, 2, 3)) * p, Vector3(4, 6, 8));
    Matrix4 a = Matrix4::getTrans(1, 0, 0);
    a = a * Matrix4::getScale(3, 3, 3);  // the result may be one of the operands
    // Scale by 3 first, then shift +1 in X: (3, 3, 3) becomes (4, 3, 3).
    EXPECT_EQ(a * Vector3(1, 1, 1), Vector3(4, 3, 3));
}

TEST(MatrixOps, ProductWithAVectorDoesNotDivide)
{
    Matrix4 m = Matrix4::IDENTITY;
    m[0][3] = 1.0f;  // fourth column no longer (0, 0, 0, 1)
    m[3][3] = 5.0f;
    // With the translation in the fourth row, the output w would be 2 * 1 + 5 = 7. The result is
    // unchanged, so the product drops w rather than dividing by it.
    EXPECT_EQ(m * Vector3(2, 3, 4), Vector3(2, 3, 4));
}

TEST(MatrixOps, ElementwiseArithmetic)
{
    const Matrix4 a = Matrix4::getTrans(1, 2, 3);
    // a + a equals a * 2 in every element, including the corner 1, which becomes 2.
    EXPECT_EQ(a + a, a * 2.0f);
    EXPECT_EQ(a - a, Matrix4::ZERO);
    EXPECT_EQ(-a + a, Matrix4::ZERO);
    EXPECT_EQ((a * 2.0f)[3][3], 2.0f);  // the fourth row and column scale too
    EXPECT_NE(a, Matrix4::IDENTITY);
}

TEST(MatrixOps, TranslationAndScaleAccessors)
{
    // getScale puts the factors on the diagonal and leaves m[3][3] at 1.
    Matrix4 m = Matrix4::getScale(2, 3, 4);
    EXPECT_EQ(m, Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    // setTrans writes only the translation, so the scale 2 at m[0][0] survives. setScale in turn
    // leaves the translation in place.
    m.setTrans(Vector3(7, 8, 9));
    EXPECT_EQ(m.getTrans(), Vector3(7, 8, 9));
    EXPECT_EQ(m[0][0], 2.0f);
    m.setScale(Vector3(1, 1, 1));
    EXPECT_EQ(m.getTrans(), Vector3(7, 8, 9));
    m.makeTrans(1, 2, 3);
    EXPECT_EQ(m, Matrix4::getTrans(Vector3(1, 2, 3)));
    // ptr() is row-major with the translation in the fourth row, so x and z sit at flat indices 12
    // and 14.
    EXPECT_EQ(m.ptr()[12], 1.0f);
    EXPECT_EQ(m.ptr()[14], 3.0f);
}

TEST(MatrixOps, TransformScalesThenRotatesThenTranslates)
{
    Matrix4 m;
    const Quaternion r(Radian(Math::HALF_PI), Vector3::UNIT_Z);
    // Scale (2, 1, 1) takes (1, 0, 0) to (2, 0, 0). The 90° Z turn takes that to (0, 2, 0), and
    // the shift adds (10, 0, 0), giving (10, 2, 0).
    m.transform(Vector3(10, 0, 0), Vector3(2, 1, 1), r);
    EXPECT_TRUE(nearVec(m * Vector3(1, 0, 0), Vector3(10, 2, 0)));
    // The same composition written as a product: the rightmost factor, the scale, applies first.
    EXPECT_TRUE(nearMatrix(m, Matrix4::getTrans(10, 0, 0) * Matrix4(r) * Matrix4::getScale(2, 1, 1), 1e-6f));
}

TEST(MatrixOps, AxisRotationsTakeDegrees)
{
    Matrix4 m;
    // These take degrees. 90 about Z sends +X to +Y, 90 about X sends +Y to +Z, and 90 about Y
    // sends +Z to +X.
    m.rotationZ(90);
    EXPECT_TRUE(nearVec(m * Vector3(1, 0, 0), Vector3(0, 1, 0)));
    m.rotationX(90);
    EXPECT_TRUE(nearVec(m * Vector3(0, 1, 0), Vector3(0, 0, 1)));
    m.rotationY(90);
    EXPECT_TRUE(nearVec(m * Vector3(0, 0, 1), Vector3(1, 0, 0)));
    // Whatever the client's unit.
    Math::setAngleUnit(Math::ANGLE_UNIT_RADIAN);
    m.rotationZ(180);
    Math::setAngleUnit(Math::ANGLE_UNIT_DEGREE);
    // 180 read as degrees is a half turn, so +X ends at -X even though the unit was radians during
    // the call.
    EXPECT_TRUE(nearVec(m * Vector3(1, 0, 0), Vector3(-1, 0, 0)));
}

TEST(MatrixOps, InverseDeterminantTranspose)
{
    Lcg rng(3);
    for (int i = 0; i < 50; ++i) {
        Matrix4 m;
        // A random translation, a scale of at least 0.5 per axis and a random rotation keep every
        // matrix invertible.
        m.transform(Vector3(rng.next(-9, 9), rng.next(-9, 9), rng.next(-9, 9)),
                    Vector3(rng.next(0.5f, 3), rng.next(0.5f, 3), rng.next(0.5f, 3)), rng.unitQuaternion());
        EXPECT_TRUE(nearMatrix(m * m.inverse(), Matrix4::IDENTITY, 1e-4f));
        EXPECT_TRUE(nearMatrix(m.inverse() * m, Matrix4::IDENTITY, 1e-4f));
        // For any invertible M, det(M) times det(M⁻¹) is 1.
        EXPECT_NEAR(m.determinant() * m.inverse().determinant(), 1.0f, 1e-3f);
        EXPECT_EQ(m.transpose().transpose(), m);
        // Transposing moves m[3][0], part of the translation row, to m[0][3].
        EXPECT_EQ(m.transpose()[0][3], m[3][0]);
    }
    // A pure scale's determinant is the product of its diagonal: 2 * 3 * 4 * 1 = 24.
    EXPECT_FLOAT_EQ(Matrix4::getScale(2, 3, 4).determinant(), 24.0f);
}

TEST(MatrixOps, SingularInverseIsTheIdentity)
{
    // Singular matrices invert to the identity rather than to infinities.
    EXPECT_EQ(Matrix4::ZERO.inverse(), Matrix4::IDENTITY);
    EXPECT_EQ(Matrix4::getScale(1, 0, 1).inverse(), Matrix4::IDENTITY);
    Matrix4 twoEqualRows = Matrix4::IDENTITY;
    // Row 1 becomes (1, 0, 0, 0), equal to row 0, so the determinant is exactly zero.
    twoEqualRows[1][0] = 1;
    twoEqualRows[1][1] = 0;
    EXPECT_EQ(twoEqualRows.determinant(), 0.0f);
    EXPECT_EQ(twoEqualRows.inverse(), Matrix4::IDENTITY);
}

TEST(MatrixOps, ResolveInvertsTransform)
{
    Lcg rng(9);
    for (int i = 0; i < 50; ++i) {
        const Vector3 t(rng.next(-9, 9), rng.next(-9, 9), rng.next(-9, 9));
        const Vector3 s(rng.next(0.2f, 4), rng.next(0.2f, 4), rng.next(0.2f, 4));
        const Quaternion r = rng.unitQuaternion();
        Matrix4 m;
        // resolve splits m into translation, rotation and scale. Rebuilding from those parts must
        // reproduce m.
        m.transform(t, s, r);
        Vector3 t2, s2;
        Quaternion r2;
        EXPECT_TRUE(m.resolve(t2, r2, s2));
        EXPECT_TRUE(nearVec(t2, t, 1e-5f));
        EXPECT_TRUE(nearVec(s2, s, 1e-4f));
        EXPECT_TRUE(sameRotation(r2, r, 1e-4f));
        Matrix4 again;
        again.transform(t2, s2, r2);
        EXPECT_TRUE(nearMatrix(again, m, 1e-4f));
    }
}

TEST(MatrixOps, ResolveOfAZeroScaleGivesTheIdentityRotation)
{
    Matrix4 m = Matrix4::getScale(0, 1, 1);
    m.setTrans(1, 2, 3);
    Vector3 t, s;
    Quaternion r(1, 2, 3, 4);
    // A zero X scale leaves no rotation to recover. resolve returns false and overwrites r with
    // the identity, but still fills t and s.
    EXPECT_FALSE(m.resolve(t, r, s));
    EXPECT_EQ(r, Quaternion::IDENTITY);
    EXPECT_EQ(t, Vector3(1, 2, 3));
    EXPECT_EQ(s, Vector3(0, 1, 1));
}

TEST(MatrixOps, Projections)
{
    // The third argument is the top edge.
    const Matrix4 ortho = Matrix4::orthogonalProjection(0, 800, 0, 600, 0, 1);
    // With top 0 and bottom 600, the corner (0, 0) maps to (-1, 1), so screen y points down. z =
    // -1, the far plane one unit ahead along -Z, maps to depth 1.
    EXPECT_TRUE(nearVec(ortho * Vector3(0, 0, 0), Vector3(-1, 1, 0)));
    EXPECT_TRUE(nearVec(ortho * Vector3(800, 600, -1), Vector3(1, -1, 1)));

    const Matrix4 persp = Matrix4::perspectiveProjection(Radian(Math::HALF_PI), 2.0f, 1.0f, 100.0f);
    // A 90° field of view gives cot 45° = 1 in [1][1], and aspect 2 halves that to 0.5 in [0][0].
    EXPECT_FLOAT_EQ(persp[0][0], 0.5f);
    EXPECT_FLOAT_EQ(persp[1][1], 1.0f);
    EXPECT_EQ(persp[2][3], -1.0f);
    // [2][2] is far / (near - far) = 100 / -99. Since near is 1, near * far / (near - far) in
    // [3][2] is the same value. The -1 in [2][3] copies -z into w.
    EXPECT_FLOAT_EQ(persp[2][2], 100.0f / (1.0f - 100.0f));
    EXPECT_FLOAT_EQ(persp[3][2], 100.0f / (1.0f - 100.0f));
    EXPECT_EQ(persp[3][3], 0.0f);
#ifndef MORVANE_OLDER_BUILD
    // Depth 0 at the near plane, 1 at the far plane (right-handed: -z ahead).
    EXPECT_NEAR(Vector3(0, 0, -1).transformCoord(persp).z, 0.0f, 1e-6f);
    // At z = -100, z' = 10000/99 - 100/99 = 100 and w = 100, so depth is 1.
    EXPECT_NEAR(Vector3(0, 0, -100).transformCoord(persp).z, 1.0f, 1e-6f);

    // This overload takes width, height, near and far and centres on the origin. x = 100 is the
    // right edge of 200, y = -50 is the bottom, and z = -1 lies on the near plane.
    const Matrix4 centred = Matrix4::orthogonalProjection(200.0f, 100.0f, 1.0f, 11.0f);
    EXPECT_TRUE(nearVec(centred * Vector3(100, -50, -1), Vector3(1, -1, 0)));
    EXPECT_TRUE(nearVec(centred * Vector3(0, 0, -11), Vector3(0, 0, 1)));
#endif
}

TEST(MatrixOps, LookAt)
{
    const Vector3 eye(1, 2, 10), at(1, 2, 0);
    // The view moves eye to the origin and looks along -Z. at, 10 units ahead, lands at (0, 0,
    // -10), and points one unit above or right of eye land on +Y or +X.
    const Matrix4 view = Matrix4::lookAt(eye, at, Vector3::UNIT_Y);
    EXPECT_TRUE(nearVec(view * eye, Vector3::ZERO));
    EXPECT_TRUE(nearVec(view * at, Vector3(0, 0, -10)));
    EXPECT_TRUE(nearVec(view * Vector3(1, 3, 10), Vector3(0, 1, 0)));
    EXPECT_TRUE(nearVec(view * Vector3(2, 2, 10), Vector3(1, 0, 0)));
}

/*
 * Implements quaternion rotation by handing the four components, starting at &x, to the qmx
 * routines as one float array. Conversions go to and from rotation matrices, angle-axis pairs and
 * three axis vectors, and axis conversions go through a Matrix4. Interpolation comes in three
 * kinds: Slerp, Squad with control points from SquadSetup, and a normalised linear blend (nlerp).
 */
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <qmathx/qmathx.h>

namespace qel {

Quaternion::Quaternion(const Matrix4& rot) { FromRotationMatrix(rot); }

void Quaternion::FromRotationMatrix(const Matrix4& rot) { qmx::QuaternionRotationMatrix(&x, rot.ptr()); }

void Quaternion::ToRotationMatrix(Matrix4& rot) const { qmx::MatrixRotationQuaternion(rot.ptr(), &x); }

void Quaternion::FromAngleAxis(const Radian& angle, const Vector3& axis)
{
    qmx::QuaternionRotationAxis(&x, axis.ptr(), angle.valueRadians());
}

// Builds a full rotation matrix on every call and transforms through it, so rotating many vectors
// is cheaper through ToRotationMatrix once.
Vector3 Quaternion::operator*(const Vector3& v) const
{
    float m[16];
    float r[4];
    qmx::MatrixRotationQuaternion(m, &x);
    qmx::Vec3Transform(r, v.ptr(), m);
    return Vector3(r[0], r[1], r[2]);
}

Quaternion Quaternion::Inverse() const
{
    Quaternion r;
    qmx::QuaternionInverse(&r.x, &x);
    return r;
}

Quaternion Quaternion::Exp() const
{
    Quaternion r;
    qmx::QuaternionExp(&r.x, &x);
    return r;
}

Quaternion Quaternion::Log() const
{
    Quaternion r;
    qmx::QuaternionLn(&r.x, &x);
    return r;
}

void Quaternion::normalize() { qmx::QuaternionNormalize(&x, &x); }

Quaternion Quaternion::Slerp(float t, const Quaternion& p, const Quaternion& q)
{
    Quaternion r;
    qmx::QuaternionSlerp(&r.x, &p.x, &q.x, t);
    return r;
}

void Quaternion::FromAngleAxis(const float& angle, const Vector3& axis)
{
    qmx::QuaternionRotationAxis(&x, axis.ptr(), Math::AngleUnitsToRadians(angle));
}

// Expects a unit quaternion, since the angle comes from w alone. For (0, 0, 0.7071, 0.7071),
// sqrLength is 0.5, the angle is 2·acos(0.7071) = π/2 and the axis is (0, 0, 1).
void Quaternion::ToAngleAxis(Radian& angle, Vector3& axis) const
{
    const float sqrLength = x * x + y * y + z * z;
    if (sqrLength > 0.0f) {
        angle = 2.0f * Math::ACos(w).valueRadians();
        const float invLength = Math::InvSqrt(sqrLength);
        axis.x = x * invLength;
        axis.y = y * invLength;
        axis.z = z * invLength;
    } else {
        // Any axis serves for no rotation.
        angle = 0.0f;
        axis.x = 1.0f;
        axis.y = 0.0f;
        axis.z = 0.0f;
    }
}

void Quaternion::ToAngleAxis(Degree& angle, Vector3& axis) const
{
    Radian rad;
    ToAngleAxis(rad, axis);
    // The radian result is scaled by fRad2Deg, so π/2 gives 90.
    angle = rad.valueRadians() * Math::fRad2Deg;
}

void Quaternion::FromAxes(const Vector3* axes) { FromAxes(axes[0], axes[1], axes[2]); }

void Quaternion::FromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis)
{
    // Starting from identity keeps the fourth row and column as in a pure rotation, and each axis
    // fills one row.
    Matrix4 rot = Matrix4::IDENTITY;
    const Vector3* axes[3] = {&xAxis, &yAxis, &zAxis};
    for (int row = 0; row < 3; ++row) {
        rot.m[row][0] = axes[row]->x;
        rot.m[row][1] = axes[row]->y;
        rot.m[row][2] = axes[row]->z;
    }
    FromRotationMatrix(rot);
}

void Quaternion::ToAxes(Vector3* axes) const { ToAxes(axes[0], axes[1], axes[2]); }

void Quaternion::ToAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const
{
    // Reads the axes back as rows, the same layout FromAxes writes.
    Matrix4 rot;
    ToRotationMatrix(rot);
    xAxis = Vector3(rot.m[0][0], rot.m[0][1], rot.m[0][2]);
    yAxis = Vector3(rot.m[1][0], rot.m[1][1], rot.m[1][2]);
    zAxis = Vector3(rot.m[2][0], rot.m[2][1], rot.m[2][2]);
}

bool Quaternion::equals(const Quaternion& q, const Radian& tolerance) const
{
    const float fCos = Dot(q);
    const Radian angle = Math::ACos(fCos);
    // An angle near PI also counts as equal, because q and -q have a dot of -1 yet give the same
    // rotation.
    return Math::Abs(angle.valueRadians()) <= tolerance.valueRadians() ||
           Math::RealEqual(angle.valueRadians(), Math::PI, tolerance.valueRadians());
}

Quaternion Quaternion::Squad(float t, const Quaternion& p, const Quaternion& a, const Quaternion& b,
                             const Quaternion& q)
{
    Quaternion r;
    qmx::QuaternionSquad(&r.x, &p.x, &a.x, &b.x, &q.x, t);
    return r;
}

// Fills aOut, bOut and cOut from four neighbouring keys, for Squad to use as its control points.
void Quaternion::SquadSetup(Quaternion& aOut, Quaternion& bOut, Quaternion& cOut, const Quaternion& q0,
                            const Quaternion& q1, const Quaternion& q2, const Quaternion& q3)
{
    qmx::QuaternionSquadSetup(&aOut.x, &bOut.x, &cOut.x, &q0.x, &q1.x, &q2.x, &q3.x);
}

Quaternion Quaternion::nlerp(float t, const Quaternion& p, const Quaternion& q, bool shortestPath)
{
    Quaternion result;
    const float fCos = p.Dot(q);
    // A negative dot means q lies on the far hemisphere, and blending toward -q takes the shorter
    // arc instead.
    if (fCos < 0.0f && shortestPath)
        result = p + t * ((-q) - p);
    else
        result = p + t * (q - p);
    // A linear blend of unit quaternions is shorter than unit between its ends, so it is scaled
    // back to length one.
    result.normalize();
    return result;
}

}  // namespace qel

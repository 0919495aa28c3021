/*
 * Implements Vector3 helpers, some through qmx on &x as three floats, and builds rotations between
 * directions and random deviations from one.
 */
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>

#include <cmath>

namespace qel {

float Vector3::normalize()
{
    // The length is taken before normalising, so the caller gets the original length.
    const float len = length();
    qmx::Vec3Normalize(&x, &x);
    return len;
}

Vector3 Vector3::direction() const
{
    Vector3 r;
    qmx::Vec3Normalize(&r.x, &x);
    return r;
}

Vector3 Vector3::perpendicular() const
{
    static const float kSquareZero = 1e-12f;
    // If this vector is almost parallel to X, the cross product with X is near zero, so Y is used
    // instead. The result is not normalised.
    Vector3 perp = crossProduct(Vector3::UNIT_X);
    if (perp.squaredLength() < kSquareZero)
        perp = crossProduct(Vector3::UNIT_Y);
    return perp;
}

Vector3 Vector3::randomDeviant(const Radian& angle, const Vector3& up) const
{
    Vector3 newUp;
    if (up == Vector3::ZERO)
        newUp = perpendicular();
    else
        newUp = up;
    // The random draw is its own statement so the order of draws stays fixed.
    const float turn = Math::UnitRandom() * Math::TWO_PI;
    // The up vector is spun a random full turn about this vector, then this vector is tilted by
    // angle about that spun axis. The result lies angle away in a random direction.
    Quaternion q(Radian(turn), *this);
    newUp = q * newUp;
    q.FromAngleAxis(angle, newUp);
    return q * (*this);
}

Quaternion Vector3::getRotationTo(const Vector3& dest) const
{
    Vector3 v0 = *this;
    Vector3 v1 = dest;
    v0.normalize();
    v1.normalize();
    const Vector3 c = v0.crossProduct(v1);
    const float d = v0.dotProduct(v1);
    // Equal directions, and rounding that pushes the dot just past 1, both give no rotation.
    if (d >= 1.0f)
        return Quaternion::IDENTITY;
    // Nearly opposite directions leave no usable cross product: turn half
    // way round an axis perpendicular to the start instead of dividing by ~0.
    if (d < 1e-06f - 1.0f) {
        Vector3 axis = Vector3::UNIT_X.crossProduct(v0);
        if (axis.isZeroLength())
            axis = Vector3::UNIT_Y.crossProduct(v0);
        axis.normalize();
        // A zero w with a unit axis is a half turn about that axis.
        return Quaternion(axis.x, axis.y, axis.z, 0.0f);
    }
    // s = √(2(1+d)) = 2cos(θ/2), and dividing the cross product by s turns its length sin θ into
    // sin(θ/2). At 90°, d = 0, s = √2 and w = 0.7071.
    const float s = std::sqrt((1 + d) * 2);
    const float invs = 1 / s;
    return Quaternion(c.x * invs, c.y * invs, c.z * invs, s * 0.5f);
}

bool Vector3::positionEquals(const Vector3& v, float tolerance) const
{
    return Math::RealEqual(x, v.x, tolerance) && Math::RealEqual(y, v.y, tolerance) &&
           Math::RealEqual(z, v.z, tolerance);
}

bool Vector3::directionEquals(const Vector3& v, const Radian& tolerance) const
{
    // The dot equals the cosine only for unit vectors, so both should be normalised first.
    const float dot = dotProduct(v);
    const Radian angle = Math::ACos(dot);
    return Math::Abs(angle.valueRadians()) <= tolerance.valueRadians();
}

#ifndef MORVANE_OLDER_BUILD
Vector3 Vector3::transformCoord(const Matrix4& m) const
{
    Vector3 r;
    qmx::Vec3TransformCoord(r.ptr(), ptr(), m.ptr());
    return r;
}
#endif

}  // namespace qel

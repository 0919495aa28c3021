/*
 * Classifies points against a plane, rebuilds the plane from three points and, in builds where it
 * is compiled, finds where a line meets it through qmx. The side comes from the sign of
 * getDistance, and a distance of exactly zero counts as on the plane.
 */
#include <morvane/Plane.h>
#include <qmathx/qmathx.h>

namespace qel {

Plane::Side Plane::getSide(const Vector3& p) const
{
    const float distance = getDistance(p);
    if (distance < 0.0f)
        return SIDE_NEGATIVE;
    if (distance > 0.0f)
        return SIDE_POSITIVE;
    return SIDE_NONE;
}

// The normal follows the right-hand rule over p0, p1, p2 and is normalised. d is then chosen so
// that p0 lies at distance 0.
void Plane::redefine(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    const Vector3 edge1 = p1 - p0;
    const Vector3 edge2 = p2 - p0;
    normal = edge1.crossProduct(edge2);
    normal.normalize();
    d = -normal.dotProduct(p0);
}

#ifndef MORVANE_OLDER_BUILD
Vector3 Plane::IntersectLine(const Vector3& p1, const Vector3& p2) const
{
    const float plane[4] = {normal.x, normal.y, normal.z, d};
    // A parallel line has no meeting point; its first point is a defined answer.
    Vector3 out = p1;
    qmx::PlaneIntersectLine(out.ptr(), plane, p1.ptr(), p2.ptr());
    return out;
}
#endif

}  // namespace qel

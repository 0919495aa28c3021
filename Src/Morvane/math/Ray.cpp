/*
 * Forwards ray tests against planes, plane-bounded volumes, spheres and boxes to the shared Math
 * routines. It also finds the nearest point on the ray, and the distance to it, by projecting onto
 * the direction and clamping.
 */
#include "core/LibraryHeap.h"

#include <morvane/AABB.h>
#include <morvane/Math.h>
#include <morvane/Plane.h>
#include <morvane/PlaneBoundedVolume.h>
#include <morvane/Ray.h>
#include <morvane/Sphere.h>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(Ray)

Ray::~Ray() = default;

std::pair<bool, float> Ray::intersects(const Plane& p) const { return Math::intersects(*this, p); }

std::pair<bool, float> Ray::intersects(const PlaneBoundedVolume& p) const
{
    // The volume's outside side becomes the flag that tells the test which way its normals face.
    return Math::intersects(*this, p.planes, p.outside == Plane::SIDE_POSITIVE);
}

std::pair<bool, float> Ray::intersects(const Sphere& s) const { return Math::intersects(*this, s, true); }

std::pair<bool, float> Ray::intersects(const AABB& box) const { return Math::intersects(*this, box); }

Vector3 Ray::closestPoint(const Vector3& p) const
{
    // The ray is taken as the segment from origin to origin + direction.
    const Vector3 v = p - m_origin;
    // t is the projection scaled by the direction's squared length. For origin 0, direction (2, 0,
    // 0) and p (1, 1, 0), t = 2 and lengthSq = 4, giving (1, 0, 0).
    const float t = m_direction.dotProduct(v);
    const float lengthSq = m_direction.squaredLength();
    // A zero direction is a segment of one point.
    if (lengthSq == 0.0f)
        return m_origin;
    if (t >= 0.0f && t <= lengthSq)
        return m_origin + m_direction * t / lengthSq;
    // Past either end, whichever endpoint is nearer to p is returned.
    if ((v - m_direction).squaredLength() > v.squaredLength())
        return m_origin;
    return m_origin + m_direction;
}

float Ray::distance(const Vector3& p) const { return (closestPoint(p) - p).length(); }

float Ray::distanceSquared(const Vector3& p) const { return (closestPoint(p) - p).squaredLength(); }

}  // namespace qel

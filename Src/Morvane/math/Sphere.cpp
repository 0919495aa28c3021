/*
 * Builds a sphere around a box and tests it against spheres, boxes, planes and points, where
 * touching counts as meeting.
 */
#include <morvane/AABB.h>
#include <morvane/Math.h>
#include <morvane/Plane.h>
#include <morvane/Sphere.h>

namespace qel {

void Sphere::fromAABB(const AABB& box)
{
    m_center = box.getMinimum().midPoint(box.getMaximum());
    // The radius is half the diagonal, so every corner lies on the sphere. A box from (0,0,0) to
    // (2,2,2) gives centre (1,1,1) and radius √12/2 ≈ 1.732.
    m_radius = (box.getMaximum() - box.getMinimum()).length() * 0.5f;
}

bool Sphere::intersects(const Sphere& s) const
{
    return (s.m_center - m_center).length() <= (s.m_radius + m_radius);
}

bool Sphere::intersects(const AABB& box) const { return Math::intersects(*this, box); }

bool Sphere::intersects(const Plane& plane) const { return Math::intersects(*this, plane); }

bool Sphere::intersects(const Vector3& v) const { return (v - m_center).length() <= m_radius; }

}  // namespace qel

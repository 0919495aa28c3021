/*
 * Bounds for overlap tests against another sphere, a box, a plane or a point; default construction
 * gives radius 1 at the origin.
 */
#pragma once
// A sphere: radius first, then centre.
#include <morvane/Export.h>
#include <morvane/Vector3.h>

namespace qel {

class AABB;
class Plane;

class MORVANE_API Sphere {
public:
    Sphere() : m_radius(1.0f), m_center(0.0f, 0.0f, 0.0f) {}
    // Takes the centre first, though the fields hold the radius before the centre.
    Sphere(const Vector3& center, float radius) : m_radius(radius), m_center(center) {}
    Sphere(const Sphere& s) = default;
    Sphere& operator=(const Sphere& s) = default;

    float getRadius() const { return m_radius; }
    void setRadius(float radius) { m_radius = radius; }
    const Vector3& getCenter() const { return m_center; }
    void setCenter(const Vector3& center) { m_center = center; }

    // Centre at the box's midpoint, radius half its diagonal.
    void fromAABB(const AABB& box);
    bool intersects(const Sphere& s) const;
    bool intersects(const AABB& box) const;
    bool intersects(const Plane& plane) const;
    bool intersects(const Vector3& v) const;

protected:
    float m_radius;
    Vector3 m_center;
};

}  // namespace qel

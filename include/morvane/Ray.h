#pragma once
// A ray from an origin along a direction; distances are in units of the
// direction's length. The one math type with a virtual table (its destructor).
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Vector3.h>

#include <utility>

namespace qel {

class AABB;
class Plane;
class PlaneBoundedVolume;
class Sphere;

class MORVANE_API Ray {
public:
    // Clients may make a ray with new; its deleting destructor is the library's.
    MORVANE_LIBRARY_HEAP

    Ray() : m_origin(0.0f, 0.0f, 0.0f), m_direction(0.0f, 0.0f, 1.0f) {}
    Ray(const Vector3& origin, const Vector3& direction) : m_origin(origin), m_direction(direction) {}
    Ray(const Ray& r) = default;
    Ray& operator=(const Ray& r) = default;
    virtual ~Ray();

    void setOrigin(const Vector3& origin) { m_origin = origin; }
    const Vector3& getOrigin() const { return m_origin; }
    void setDirection(const Vector3& dir) { m_direction = dir; }
    const Vector3& getDirection() const { return m_direction; }

    Vector3 getPoint(float t) const { return m_origin + m_direction * t; }
    Vector3 operator*(float t) const { return getPoint(t); }

    std::pair<bool, float> intersects(const Plane& p) const;
    std::pair<bool, float> intersects(const PlaneBoundedVolume& p) const;
    // A ray starting inside the sphere hits it at 0.
    std::pair<bool, float> intersects(const Sphere& s) const;
    std::pair<bool, float> intersects(const AABB& box) const;

    // The nearest point of the segment from origin to origin + direction.
    Vector3 closestPoint(const Vector3& p) const;
    float distance(const Vector3& p) const;
    float distanceSquared(const Vector3& p) const;

protected:
    Vector3 m_origin;
    Vector3 m_direction;
};

}  // namespace qel

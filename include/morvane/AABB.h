#pragma once
// An axis-aligned bounding box with its eight corners kept up to date by
// every setter. A null box answers most tests as empty; its stored extents
// stay as they were.
#include <morvane/Export.h>
#include <morvane/Matrix4.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

class Plane;
class Sphere;

class MORVANE_API AABB {
public:
    // Minimum (-0.5, -0.5, -0.5), maximum (0.5, 0.5, 0.5), null.
    AABB();
    AABB(const AABB& box) = default;
    AABB(const Vector3& min, const Vector3& max);
    AABB(float mx, float my, float mz, float Mx, float My, float Mz);
    AABB& operator=(const AABB& box) = default;

    const Vector3& getMinimum() const { return m_minimum; }
    const Vector3& getMaximum() const { return m_maximum; }
    // Corners in the order min-min-min, min-max-min, max-max-min, max-min-min,
    // max-max-max, min-max-max, min-min-max, max-min-max (x-y-z).
    const Vector3* getAllCorners() const { return m_corners; }

    void setMinimum(const Vector3& v);
    void setMinimum(float x, float y, float z);
    void setMaximum(const Vector3& v);
    void setMaximum(float x, float y, float z);
    void setExtents(const Vector3& min, const Vector3& max);
    void setExtents(float mx, float my, float mz, float Mx, float My, float Mz);

    void setNull() { m_isNull = 1; }
    bool isNull() const { return m_isNull != 0; }

    void merge(const AABB& box);
    void merge(const Vector3& point);
    // The box around the eight transformed corners.
    void transform(const Matrix4& matrix);

    // Touching faces count as intersecting.
    bool intersects(const AABB& box) const;
    // The overlap; a null box when there is none. Boxes that only touch give
    // the flat overlap where they meet.
    AABB intersection(const AABB& box) const;
    float volume() const;
    void scale(const Vector3& s);
    bool intersects(const Sphere& s) const;
    bool intersects(const Plane& p) const;
    // Bounds included; answered from the stored extents even when null.
    bool intersects(const Vector3& v) const;
    Vector3 getCenter() const { return (m_maximum + m_minimum) * 0.5f; }
    void fromVertices(const Vector3* points, unsigned int count);

protected:
    void updateCorners();

    Vector3 m_minimum;
    Vector3 m_maximum;
    uint8_t m_isNull;
    Vector3 m_corners[8];
};

}  // namespace qel

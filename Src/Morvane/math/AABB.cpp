/*
 * Holds an axis-aligned box as minimum and maximum points plus a null flag, and keeps an
 * eight-entry corner cache that every setter refreshes through updateCorners. A null box takes on
 * the first box or point merged into it. Null boxes are skipped by box merges, transform, volume
 * and box-against-box intersection. transform reads the cached corners, so they must match the
 * extents before it runs. Sphere and plane tests are handed to Math.
 */
#include <morvane/AABB.h>
#include <morvane/Math.h>
#include <morvane/Plane.h>
#include <morvane/Sphere.h>

namespace qel {

// Null even though it holds a unit box centred on the origin; these extents only matter once a
// setter or merge clears the flag.
AABB::AABB() : m_minimum(-0.5f, -0.5f, -0.5f), m_maximum(0.5f, 0.5f, 0.5f), m_isNull(1) { updateCorners(); }

AABB::AABB(const Vector3& min, const Vector3& max) : m_minimum(min), m_maximum(max), m_isNull(0)
{
    updateCorners();
}

AABB::AABB(float mx, float my, float mz, float Mx, float My, float Mz)
    : m_minimum(mx, my, mz), m_maximum(Mx, My, Mz), m_isNull(0)
{
    updateCorners();
}

// Corners 0 to 3 lie on the minimum-z face and 4 to 7 on the maximum-z face, with corner 4
// diagonally opposite corner 0.
void AABB::updateCorners()
{
    const Vector3& lo = m_minimum;
    const Vector3& hi = m_maximum;
    m_corners[0] = Vector3(lo.x, lo.y, lo.z);
    m_corners[1] = Vector3(lo.x, hi.y, lo.z);
    m_corners[2] = Vector3(hi.x, hi.y, lo.z);
    m_corners[3] = Vector3(hi.x, lo.y, lo.z);
    m_corners[4] = Vector3(hi.x, hi.y, hi.z);
    m_corners[5] = Vector3(lo.x, hi.y, hi.z);
    m_corners[6] = Vector3(lo.x, lo.y, hi.z);
    m_corners[7] = Vector3(hi.x, lo.y, hi.z);
}

void AABB::setMinimum(const Vector3& v)
{
    m_isNull = 0;
    m_minimum = v;
    updateCorners();
}

void AABB::setMinimum(float x, float y, float z) { setMinimum(Vector3(x, y, z)); }

void AABB::setMaximum(const Vector3& v)
{
    m_isNull = 0;
    m_maximum = v;
    updateCorners();
}

void AABB::setMaximum(float x, float y, float z) { setMaximum(Vector3(x, y, z)); }

void AABB::setExtents(const Vector3& min, const Vector3& max)
{
    m_isNull = 0;
    m_minimum = min;
    m_maximum = max;
    updateCorners();
}

void AABB::setExtents(float mx, float my, float mz, float Mx, float My, float Mz)
{
    setExtents(Vector3(mx, my, mz), Vector3(Mx, My, Mz));
}

void AABB::merge(const AABB& box)
{
    if (box.isNull())
        return;
    if (isNull()) {
        setExtents(box.m_minimum, box.m_maximum);
        return;
    }
    Vector3 min = m_minimum;
    Vector3 max = m_maximum;
    max.makeCeil(box.m_maximum);
    min.makeFloor(box.m_minimum);
    setExtents(min, max);
}

void AABB::merge(const Vector3& point)
{
    if (isNull()) {
        setExtents(point, point);
        return;
    }
    m_maximum.makeCeil(point);
    m_minimum.makeFloor(point);
    updateCorners();
}

void AABB::transform(const Matrix4& matrix)
{
    if (isNull())
        return;
    Vector3 min, max;
    bool first = true;
    // Mapping only the minimum and maximum would miss rotated extents, so all eight corners are
    // mapped and bounded again; a unit square turned 45 degrees about z grows to about 1.41 wide.
    for (int i = 0; i < 8; ++i) {
        const Vector3 p = matrix * m_corners[i];
        if (first) {
            min = max = p;
            first = false;
        } else {
            min.makeFloor(p);
            max.makeCeil(p);
        }
    }
    setExtents(min, max);
}

bool AABB::intersects(const AABB& b) const
{
    if (isNull() || b.isNull())
        return false;
    // Touching faces still count as overlapping because these tests are strict, so a box ending at
    // x=1 meets one starting at x=1.
    if (m_maximum.x < b.m_minimum.x || m_maximum.y < b.m_minimum.y || m_maximum.z < b.m_minimum.z)
        return false;
    if (m_minimum.x > b.m_maximum.x || m_minimum.y > b.m_maximum.y || m_minimum.z > b.m_maximum.z)
        return false;
    return true;
}

AABB AABB::intersection(const AABB& b) const
{
    // No overlap yields a null box.
    if (!intersects(b))
        return AABB();
    // The smaller maximum and the larger minimum on each axis. Boxes that
    // only touch give the flat overlap on the shared face, not b's extent.
    Vector3 intMin = m_minimum;
    Vector3 intMax = m_maximum;
    intMin.makeCeil(b.m_minimum);
    intMax.makeFloor(b.m_maximum);
    AABB result;
    result.setExtents(intMin, intMax);
    return result;
}

float AABB::volume() const
{
    if (isNull())
        return 0.0f;
    const Vector3 diff = m_maximum - m_minimum;
    return diff.x * diff.y * diff.z;
}

// Scales about the origin, not the centre: a box from 1 to 3 scaled by 2 spans 2 to 6.
void AABB::scale(const Vector3& s) { setExtents(m_minimum * s, m_maximum * s); }

bool AABB::intersects(const Sphere& s) const { return Math::intersects(s, *this); }

bool AABB::intersects(const Plane& p) const { return Math::intersects(p, *this); }

bool AABB::intersects(const Vector3& v) const
{
    return v.x >= m_minimum.x && v.x <= m_maximum.x && v.y >= m_minimum.y && v.y <= m_maximum.y &&
           v.z >= m_minimum.z && v.z <= m_maximum.z;
}

void AABB::fromVertices(const Vector3* points, unsigned int count)
{
    // Bounds start at the largest finite float and its negative so the first point replaces both.
    Vector3 min(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    Vector3 max(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (unsigned int i = 0; i < count; ++i) {
        min.makeFloor(points[i]);
        max.makeCeil(points[i]);
    }
    setExtents(min, max);
}

}  // namespace qel

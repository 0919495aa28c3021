#pragma once
// A plane: the points p with normal . p + d = 0.
#include <morvane/Export.h>
#include <morvane/Vector3.h>

namespace qel {

class MORVANE_API Plane {
public:
    enum Side { SIDE_NONE = 0, SIDE_POSITIVE = 1, SIDE_NEGATIVE = 2 };

    Vector3 normal;
    float d;

    Plane() : normal(0.0f, 0.0f, 0.0f), d(0.0f) {}
    Plane(const Plane& p) = default;
    // d = -constant: the plane normal . p = constant.
    Plane(const Vector3& rkNormal, float fConstant) : normal(rkNormal), d(-fConstant) {}
    Plane(const Vector3& rkNormal, const Vector3& rkPoint) : normal(rkNormal), d(-rkNormal.dotProduct(rkPoint)) {}
    Plane(const Vector3& p0, const Vector3& p1, const Vector3& p2) { redefine(p0, p1, p2); }
    Plane& operator=(const Plane& p) = default;

    // Signed, in units of the normal's length.
    float getDistance(const Vector3& p) const { return normal.dotProduct(p) + d; }
    Side getSide(const Vector3& p) const;
    void redefine(const Vector3& p0, const Vector3& p1, const Vector3& p2);
#ifndef MORVANE_OLDER_BUILD
    // Where the line through p1 and p2 meets the plane; p1 itself when the
    // line runs parallel to the plane.
    Vector3 IntersectLine(const Vector3& p1, const Vector3& p2) const;
#endif

    bool operator==(const Plane& p) const { return p.d == d && p.normal == normal; }
    bool operator!=(const Plane& p) const { return !(*this == p); }
};

}  // namespace qel

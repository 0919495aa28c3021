#pragma once
// A convex volume bounded by planes; `outside` names the side of each plane
// that lies outside the volume.
#include <morvane/Export.h>
#include <morvane/Plane.h>

#include <utility>
#include <vector>

namespace qel {

class AABB;
class Ray;
class Sphere;

class MORVANE_API PlaneBoundedVolume {
public:
    std::vector<Plane> planes;
    Plane::Side outside;

    PlaneBoundedVolume() : outside(Plane::SIDE_NEGATIVE) {}
    explicit PlaneBoundedVolume(Plane::Side theOutside) : outside(theOutside) {}

    bool intersects(const AABB& box) const;
    bool intersects(const Sphere& sphere) const;
    std::pair<bool, float> intersects(const Ray& ray) const;
};

}  // namespace qel

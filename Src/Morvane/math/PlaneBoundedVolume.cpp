/*
 * Tests a volume bounded by planes against boxes, spheres and rays, where the member outside names
 * the side of every plane that lies outside the volume. The box and sphere tests reject a shape
 * only when it lies wholly beyond one single plane. A shape just off a corner of the volume can
 * therefore still report true.
 */
#include <morvane/AABB.h>
#include <morvane/Math.h>
#include <morvane/PlaneBoundedVolume.h>
#include <morvane/Ray.h>
#include <morvane/Sphere.h>

namespace qel {

bool PlaneBoundedVolume::intersects(const AABB& box) const
{
    if (box.isNull())
        return false;
    const Vector3* corners = box.getAllCorners();
    for (const Plane& plane : planes) {
        bool allOutside = true;
        for (int c = 0; c < 8; ++c) {
            if (plane.getSide(corners[c]) != outside) {
                allOutside = false;
                break;
            }
        }
        if (allOutside)
            return false;
    }
    return true;
}

bool PlaneBoundedVolume::intersects(const Sphere& sphere) const
{
    for (const Plane& plane : planes) {
        float d = plane.getDistance(sphere.getCenter());
        // Flipping the sign makes a positive d mean a distance toward the outside for either
        // choice of side.
        if (outside == Plane::SIDE_NEGATIVE)
            d = -d;
        if ((d - sphere.getRadius()) > 0.0f)
            return false;
    }
    return true;
}

std::pair<bool, float> PlaneBoundedVolume::intersects(const Ray& ray) const
{
    // The flag tells the shared ray test whether the planes' normals point out of the volume.
    return Math::intersects(ray, planes, outside == Plane::SIDE_POSITIVE);
}

}  // namespace qel

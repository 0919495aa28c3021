// Planes, boxes, spheres, plane-bounded volumes, rays, rectangles and the
// geometric tests of Math.
#include <morvane/AABB.h>
#include <morvane/Box.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Plane.h>
#include <morvane/PlaneBoundedVolume.h>
#include <morvane/Point.h>
#include <morvane/Ray.h>
#include <morvane/Rect.h>
#include <morvane/Sphere.h>
#include <morvane/Vector4.h>
#include <gtest/gtest.h>

#include <list>

#include "MathTestUtil.h"

using namespace qel;
using mathtest::nearVec;

TEST(PlaneOps, ConstructionAndSides)
{
    const Plane p(Vector3(0, 0, 1), 10.0f);  // the plane z = 10
    // Plane(normal, constant) stores d as minus the constant. The signed distance is then normal·p
    // + d, which is 0 for every point on z = 10.
    EXPECT_EQ(p.d, -10.0f);
    // The distance keeps its sign: 1·12 + (−10) = 2, so the point is on the positive side. The
    // origin gives −10, which is why it lands on the negative side on the next line.
    EXPECT_EQ(p.getDistance(Vector3(0, 0, 12)), 2.0f);
    EXPECT_EQ(p.getSide(Vector3(0, 0, 12)), Plane::SIDE_POSITIVE);
    EXPECT_EQ(p.getSide(Vector3(0, 0, 0)), Plane::SIDE_NEGATIVE);
    // A distance of exactly 0 is SIDE_NONE, so a point on the plane belongs to neither side.
    EXPECT_EQ(p.getSide(Vector3(5, 5, 10)), Plane::SIDE_NONE);
    // The normal-and-point form sets d = −normal·point = −(1·10) = −10, giving the same plane.
    // With this normal, the point's x and y make no difference.
    EXPECT_EQ(Plane(Vector3(0, 0, 1), Vector3(3, 3, 10)), p);
    // These three points run counter-clockwise seen from +z, and they give the normal +Z and d =
    // −10.
    const Plane three(Vector3(0, 0, 10), Vector3(1, 0, 10), Vector3(0, 1, 10));
    EXPECT_TRUE(nearVec(three.normal, Vector3::UNIT_Z));
    EXPECT_FLOAT_EQ(three.d, -10.0f);
    const Plane def;
    EXPECT_EQ(def.normal, Vector3::ZERO);
    EXPECT_EQ(def.d, 0.0f);
}

#ifndef MORVANE_OLDER_BUILD
TEST(PlaneOps, IntersectLine)
{
    const Plane p(Vector3(0, 0, 1), 10.0f);
    EXPECT_TRUE(nearVec(p.IntersectLine(Vector3(1, 2, 0), Vector3(1, 2, 1)), Vector3(1, 2, 10)));
    // From z = 20 towards z = 15 the line falls 5 per unit step, so reaching z = 10 takes two
    // steps. Over those two steps x and y grow from 0 to 4.
    EXPECT_TRUE(nearVec(p.IntersectLine(Vector3(0, 0, 20), Vector3(2, 2, 15)), Vector3(4, 4, 10)));
    // Parallel: the first point comes back rather than an undefined value.
    EXPECT_EQ(p.IntersectLine(Vector3(1, 2, 0), Vector3(5, 2, 0)), Vector3(1, 2, 0));
}
#endif

TEST(AABBOps, NullBoxesAndMerging)
{
    // A default box is null yet still holds extents of ±0.5 and reports volume 0.
    AABB box;
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(box.getMinimum(), Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(box.getMaximum(), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(box.volume(), 0.0f);
    // The first merge into a null box replaces those extents with the point rather than growing
    // them.
    box.merge(Vector3(1, 2, 3));
    EXPECT_FALSE(box.isNull());
    EXPECT_EQ(box.getMinimum(), Vector3(1, 2, 3));
    EXPECT_EQ(box.getMaximum(), Vector3(1, 2, 3));
    // Later merges widen the box one axis at a time: min x drops to −1, max y rises to 5, and z
    // stays at 3.
    box.merge(Vector3(-1, 5, 3));
    EXPECT_EQ(box.getMinimum(), Vector3(-1, 2, 3));
    EXPECT_EQ(box.getMaximum(), Vector3(1, 5, 3));
    // Corner 1 is (min x, max y, min z), matching the corner order checked in
    // CornersFollowEverySetter.
    EXPECT_EQ(box.getAllCorners()[1], Vector3(-1, 5, 3));

    AABB other(0, 0, 0, 4, 4, 4);
    AABB empty;
    // Merging in a null box changes nothing. Merging into a null box copies the other box whole.
    other.merge(empty);
    EXPECT_EQ(other.getMaximum(), Vector3(4, 4, 4));
    empty.merge(other);
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.getMinimum(), Vector3(0, 0, 0));
    other.merge(AABB(-1, 1, 1, 2, 6, 2));
    EXPECT_EQ(other.getMinimum(), Vector3(-1, 0, 0));
    EXPECT_EQ(other.getMaximum(), Vector3(4, 6, 4));

    AABB scaled;
    // Scaling a null box multiplies its ±0.5 extents by 2 and clears the null state, which leaves
    // ±1.
    scaled.scale(Vector3(2, 2, 2));
    EXPECT_FALSE(scaled.isNull());
    EXPECT_EQ(scaled.getMaximum(), Vector3(1, 1, 1));
    AABB copy = scaled;
    // setNull marks the box null but keeps its extents, so the maximum is still (1, 1, 1).
    copy.setNull();
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(copy.getMaximum(), Vector3(1, 1, 1));
}

TEST(AABBOps, CornersFollowEverySetter)
{
    AABB box(1, 2, 3, 4, 5, 6);
    // The corners go round the min-z face starting at the minimum, then round the max-z face
    // starting at the maximum.
    const Vector3 expected[8] = {Vector3(1, 2, 3), Vector3(1, 5, 3), Vector3(4, 5, 3), Vector3(4, 2, 3),
                                 Vector3(4, 5, 6), Vector3(1, 5, 6), Vector3(1, 2, 6), Vector3(4, 2, 6)};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(box.getAllCorners()[i], expected[i]) << i;
    // Every setter refreshes the corners, so getAllCorners never returns stale values.
    box.setMinimum(0, 0, 0);
    EXPECT_EQ(box.getAllCorners()[0], Vector3(0, 0, 0));
    box.setMaximum(Vector3(9, 9, 9));
    EXPECT_EQ(box.getAllCorners()[4], Vector3(9, 9, 9));
    // This is a 2-unit cube centred on the origin. Corner 7 is (max x, min y, max z), and the
    // volume is 2·2·2 = 8.
    box.setExtents(-1, -1, -1, 1, 1, 1);
    EXPECT_EQ(box.getAllCorners()[7], Vector3(1, -1, 1));
    EXPECT_EQ(box.volume(), 8.0f);
    EXPECT_EQ(box.getCenter(), Vector3::ZERO);
}

TEST(AABBOps, TransformBoundsTheTransformedCorners)
{
    AABB box(0, 0, 0, 2, 1, 1);
    Matrix4 rot;
    rot.rotationZ(90);
    // The rotation is applied before the translation. Rotating (x, y) by 90 degrees about z gives
    // (−y, x), so x∈[0,2] and y∈[0,1] become x∈[−1,0] and y∈[0,2]. Moving 10 along x then gives
    // x∈[9,10], and z stays in [0,1].
    box.transform(Matrix4::getTrans(10, 0, 0) * rot);
    EXPECT_TRUE(nearVec(box.getMinimum(), Vector3(9, 0, 0)));
    EXPECT_TRUE(nearVec(box.getMaximum(), Vector3(10, 2, 1)));
    AABB nullBox;
    // Transforming a null box keeps it null and leaves its ±0.5 extents alone.
    nullBox.transform(Matrix4::getTrans(10, 0, 0));
    EXPECT_TRUE(nullBox.isNull());
    EXPECT_EQ(nullBox.getMinimum(), Vector3(-0.5f, -0.5f, -0.5f));
}

TEST(AABBOps, IntersectsAndIntersection)
{
    const AABB unit(0, 0, 0, 1, 1, 1);
    // The box test is inclusive: sharing the face x = 1 counts, but a gap of 0.01 does not, and a
    // null box never intersects.
    EXPECT_TRUE(unit.intersects(AABB(1, 0, 0, 2, 1, 1)));  // touching faces
    EXPECT_FALSE(unit.intersects(AABB(1.01f, 0, 0, 2, 1, 1)));
    EXPECT_FALSE(unit.intersects(AABB()));
    // A point on the boundary counts as inside.
    EXPECT_TRUE(unit.intersects(Vector3(1, 1, 1)));
    EXPECT_FALSE(unit.intersects(Vector3(1, 1, 1.5f)));
    AABB nullUnit = unit;
    nullUnit.setNull();
    EXPECT_TRUE(nullUnit.intersects(Vector3(0.5f, 0.5f, 0.5f)));  // answered from the extents

    // Each axis takes the larger minimum and the smaller maximum: x [0.5,1], y [0,0.5], z
    // [0.25,0.75].
    const AABB overlap = unit.intersection(AABB(0.5f, -1, 0.25f, 3, 0.5f, 0.75f));
    EXPECT_FALSE(overlap.isNull());
    EXPECT_EQ(overlap.getMinimum(), Vector3(0.5f, 0, 0.25f));
    EXPECT_EQ(overlap.getMaximum(), Vector3(1, 0.5f, 0.75f));
    // Disjoint boxes give a null result. A box lying inside another comes back unchanged,
    // whichever box calls.
    EXPECT_TRUE(unit.intersection(AABB(5, 5, 5, 6, 6, 6)).isNull());
    const AABB inside(0.2f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f);
    EXPECT_EQ(unit.intersection(inside).getMinimum(), inside.getMinimum());
    EXPECT_EQ(inside.intersection(unit).getMaximum(), inside.getMaximum());
}

TEST(AABBOps, TouchingBoxesIntersectInTheSharedFace)
{
    const AABB left(0, 0, 0, 1, 1, 1);
    const AABB right(1, 0, 0, 2, 1, 1);
    // Boxes that share only a face give a flat box on that face with zero volume, in either order.
    const AABB a = left.intersection(right);
    EXPECT_EQ(a.getMinimum(), Vector3(1, 0, 0));
    EXPECT_EQ(a.getMaximum(), Vector3(1, 1, 1));
    const AABB b = right.intersection(left);
    EXPECT_EQ(b.getMinimum(), Vector3(1, 0, 0));
    EXPECT_EQ(b.getMaximum(), Vector3(1, 1, 1));
    EXPECT_EQ(a.volume(), 0.0f);
}

TEST(AABBOps, FromVertices)
{
    const Vector3 pts[3] = {Vector3(1, 5, -2), Vector3(-3, 0, 4), Vector3(2, 2, 2)};
    AABB box;
    box.fromVertices(pts, 3);
    EXPECT_EQ(box.getMinimum(), Vector3(-3, 0, -2));
    EXPECT_EQ(box.getMaximum(), Vector3(2, 5, 4));
    // With a count of 0 the box is not null. Its minimum is the largest float and its maximum is
    // that value's negative, an inverted box.
    box.fromVertices(pts, 0);
    EXPECT_FALSE(box.isNull());
    EXPECT_EQ(box.getMinimum().x, 3.4028235e38f);
    EXPECT_EQ(box.getMaximum().x, -3.4028235e38f);
}

TEST(SphereOps, Tests)
{
    const Sphere s(Vector3(0, 0, 10), 1);
    // The plane z = 10 passes through the centre. The plane z = 0 is 10 away, beyond the radius of
    // 1.
    EXPECT_TRUE(s.intersects(Plane(Vector3(0, 0, 1), 10)));
    EXPECT_FALSE(s.intersects(Plane(Vector3(0, 0, 1), 0)));
    // Centres 2 apart with radii 1 + 1 touch and count. Centres 2.5 apart do not.
    EXPECT_TRUE(s.intersects(Sphere(Vector3(0, 0, 12), 1)));  // touching
    EXPECT_FALSE(s.intersects(Sphere(Vector3(0, 0, 12.5f), 1)));
    EXPECT_TRUE(s.intersects(Vector3(0, 1, 10)));
    EXPECT_FALSE(s.intersects(Vector3(0, 1.1f, 10)));
    // The first box ends at z = 9.5, within 0.5 of the centre. The second ends at 8.5, which is
    // 1.5 away.
    EXPECT_TRUE(s.intersects(AABB(-1, -1, 8.5f, 1, 1, 9.5f)));
    EXPECT_FALSE(s.intersects(AABB(-1, -1, 7, 1, 1, 8.5f)));
    EXPECT_FALSE(s.intersects(AABB()));
    // Axis by axis only: a corner just beyond the radius still counts.
    EXPECT_TRUE(Sphere(Vector3(0, 0, 0), 1).intersects(AABB(0.9f, 0.9f, 0.9f, 2, 2, 2)));

    Sphere fit;
    // A default sphere has radius 1 at the origin.
    EXPECT_EQ(fit.getRadius(), 1.0f);
    EXPECT_EQ(fit.getCenter(), Vector3::ZERO);
    // The sphere is centred on the box, with radius equal to half the diagonal. Half the sizes are
    // 1, 2 and 2, and √(1+4+4) = 3.
    fit.fromAABB(AABB(0, 0, 0, 2, 4, 4));
    EXPECT_EQ(fit.getCenter(), Vector3(1, 2, 2));
    EXPECT_EQ(fit.getRadius(), 3.0f);
}

TEST(PlaneBoxTests, StraddlingOnly)
{
    const Plane p(Vector3(0, 0, 1), 0.5f);
    // The answer is true only when the box has corners on both sides. The plane z = 0.5 cuts the
    // unit box, while a box starting at z = 0.6 lies wholly on the positive side.
    EXPECT_TRUE(Math::intersects(p, AABB(0, 0, 0, 1, 1, 1)));
    EXPECT_FALSE(Math::intersects(p, AABB(0, 0, 0.6f, 1, 1, 1)));
    EXPECT_FALSE(Math::intersects(p, AABB()));
    EXPECT_TRUE(AABB(0, 0, 0, 1, 1, 1).intersects(p));
    // All corners on the plane: the same side everywhere.
    EXPECT_FALSE(Math::intersects(p, AABB(0, 0, 0.5f, 1, 1, 0.5f)));
}

TEST(RayOps, BoxPlaneAndSphere)
{
    const Ray ray(Vector3(0, 0, -5), Vector3(0, 0, 1));
    // Starting from z = −5, the ray reaches the box face z = −1 at t = 4 and the plane z = 0 at t
    // = 5.
    EXPECT_EQ(ray.intersects(AABB(-1, -1, -1, 1, 1, 1)), std::make_pair(true, 4.0f));
    EXPECT_EQ(ray.intersects(Plane(Vector3(0, 0, 1), 0.0f)), std::make_pair(true, 5.0f));
    // A plane behind the origin: false, with its negative distance.
    const Ray back(Vector3(0, 0, 5), Vector3(0, 0, 1));
    EXPECT_EQ(back.intersects(Plane(Vector3(0, 0, 1), 0.0f)), std::make_pair(false, -5.0f));
    // A ray parallel to the plane reports false with t = 0.
    EXPECT_EQ(ray.intersects(Plane(Vector3(1, 0, 0), 0.0f)), std::make_pair(false, 0.0f));  // parallel

    // A ray that starts inside the sphere reports t = 0 by default.
    EXPECT_EQ(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)).intersects(Sphere(Vector3(0, 0, 0), 2)),
              std::make_pair(true, 0.0f));
    // The radius-2 sphere is entered at z = −2, which is 3 units from z = −5.
    EXPECT_EQ(ray.intersects(Sphere(Vector3(0, 0, 0), 2)), std::make_pair(true, 3.0f));
    // This sphere's centre is 5 from the ray's line, more than its radius of 2.
    EXPECT_FALSE(ray.intersects(Sphere(Vector3(5, 0, 0), 2)).first);
    // A sphere behind the origin still reports a hit, with negative t.
    const auto behind = back.intersects(Sphere(Vector3(0, 0, 0), 1));
    EXPECT_TRUE(behind.first);
    EXPECT_EQ(behind.second, -4.0f);
    // Starting inside without discarding: the far side.
    EXPECT_EQ(Math::intersects(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), Sphere(Vector3(0, 0, 0), 2), false),
              std::make_pair(true, 2.0f));
}

TEST(RayOps, BoxFaces)
{
    const AABB box(-1, -1, -1, 1, 1, 1);
    const struct {
        Vector3 origin, dir;
        bool hit;
        float t;
    } cases[] = {
        {Vector3(5, 0, 0), Vector3(-1, 0, 0), true, 4},
        {Vector3(0, -3, 0), Vector3(0, 2, 0), true, 1},
        {Vector3(0, 0, 0), Vector3(0, 0, 1), true, 0},   // inside
        {Vector3(1, 0, 0), Vector3(1, 0, 0), false, 0},  // on the face, leaving
        {Vector3(5, 5, 0), Vector3(-1, 0, 0), false, 0},
        {Vector3(5, 1, 0), Vector3(-1, 0, 0), true, 4},  // grazing an edge counts
        {Vector3(-5, -5, 0), Vector3(1, 1, 0), true, 4},
    };
    // Each case checks both the flag and the entry t, and prints the origin to tell failures
    // apart. The direction is not normalised: from y = −3 with a direction of length 2, reaching
    // face y = −1 takes t = 1. The diagonal case reaches x = −1 and y = −1 together at t = 4,
    // which is the box's edge.
    for (const auto& c : cases) {
        const auto r = Ray(c.origin, c.dir).intersects(box);
        EXPECT_EQ(r.first, c.hit) << c.origin.x << "," << c.origin.y;
        EXPECT_FLOAT_EQ(r.second, c.t) << c.origin.x << "," << c.origin.y;
    }
    // A default ray, from the origin along +Z, misses a null box with t = 0.
    EXPECT_EQ(Ray().intersects(AABB()), std::make_pair(false, 0.0f));
}

TEST(RayOps, PlaneListsAndVolumes)
{
    // A unit cube as six planes with outward normals.
    PlaneBoundedVolume cube(Plane::SIDE_POSITIVE);
    // Plane(normal, 1) is the face where normal·p = 1. The six faces therefore bound [−1,1] on
    // each axis, with the positive side outside.
    cube.planes.push_back(Plane(Vector3(1, 0, 0), 1));
    cube.planes.push_back(Plane(Vector3(-1, 0, 0), 1));
    cube.planes.push_back(Plane(Vector3(0, 1, 0), 1));
    cube.planes.push_back(Plane(Vector3(0, -1, 0), 1));
    cube.planes.push_back(Plane(Vector3(0, 0, 1), 1));
    cube.planes.push_back(Plane(Vector3(0, 0, -1), 1));

    // Coming from z = −5 the ray enters at face z = −1, t = 4. A ray from inside gives t = 0.
    EXPECT_EQ(Ray(Vector3(0, 0, -5), Vector3(0, 0, 1)).intersects(cube), std::make_pair(true, 4.0f));
    EXPECT_EQ(cube.intersects(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1))), std::make_pair(true, 0.0f));
    const std::list<Plane> asList(cube.planes.begin(), cube.planes.end());
    EXPECT_EQ(Math::intersects(Ray(Vector3(-5, 0, 0), Vector3(1, 0, 0)), asList, true), std::make_pair(true, 4.0f));
    // Only planes the origin lies outside of are tried: a ray passing above
    // the cube still reports its hit on the one plane it crosses.
    EXPECT_EQ(Math::intersects(Ray(Vector3(-5, 3, 0), Vector3(1, 0, 0)), asList, true),
              std::make_pair(true, 4.0f));

    // The box from 0.5 overlaps the cube, while the box from 2 lies beyond face x = 1. The sphere
    // at x = 1.5 with radius 0.6 reaches in to x = 0.9; the sphere at x = 3 comes no nearer than
    // 2.4.
    EXPECT_TRUE(cube.intersects(AABB(0.5f, 0.5f, 0.5f, 3, 3, 3)));
    EXPECT_FALSE(cube.intersects(AABB(2, 2, 2, 3, 3, 3)));
    EXPECT_FALSE(cube.intersects(AABB()));
    EXPECT_TRUE(cube.intersects(Sphere(Vector3(1.5f, 0, 0), 0.6f)));
    EXPECT_FALSE(cube.intersects(Sphere(Vector3(3, 0, 0), 0.6f)));

    PlaneBoundedVolume inward;  // outside is the negative side
    EXPECT_EQ(inward.outside, Plane::SIDE_NEGATIVE);
    inward.planes.push_back(Plane(Vector3(0, 0, 1), 0));  // keeps z >= 0
    // A sphere at z = −0.5 with radius 1 reaches up to z = 0.5, inside the kept half. At z = −2 it
    // tops out at −1.
    EXPECT_TRUE(inward.intersects(Sphere(Vector3(0, 0, -0.5f), 1)));
    EXPECT_FALSE(inward.intersects(Sphere(Vector3(0, 0, -2), 1)));
}

TEST(RayOps, ClosestPointTreatsTheRayAsASegment)
{
    const Ray r(Vector3(0, 0, 0), Vector3(2, 0, 0));
    // The projection is clamped to the segment from the origin to origin + direction. (1,5,0)
    // projects to x = 1, (−3,1,0) clamps to the origin, and (9,1,0) clamps to (2,0,0).
    EXPECT_EQ(r.closestPoint(Vector3(1, 5, 0)), Vector3(1, 0, 0));
    EXPECT_EQ(r.closestPoint(Vector3(-3, 1, 0)), Vector3(0, 0, 0));
    EXPECT_EQ(r.closestPoint(Vector3(9, 1, 0)), Vector3(2, 0, 0));
    // The distances follow from those points: (1,5,0) is 5 from (1,0,0), and (9,1,0) is 49 + 1 =
    // 50 squared from (2,0,0).
    EXPECT_EQ(r.distance(Vector3(1, 5, 0)), 5.0f);
    EXPECT_EQ(r.distanceSquared(Vector3(9, 1, 0)), 50.0f);
    // getPoint(t) is origin + t·direction with no normalising, so 1.5·2 = 3. operator* gives the
    // same point.
    EXPECT_EQ(r.getPoint(1.5f), Vector3(3, 0, 0));
    EXPECT_EQ(r * 0.5f, Vector3(1, 0, 0));
    // With a zero direction, the closest point is always the origin.
    EXPECT_EQ(Ray(Vector3(1, 1, 1), Vector3::ZERO).closestPoint(Vector3(5, 5, 5)), Vector3(1, 1, 1));
    const Ray def;
    EXPECT_EQ(def.getOrigin(), Vector3::ZERO);
    EXPECT_EQ(def.getDirection(), Vector3::UNIT_Z);
}

TEST(MathGeometry, PointInTri2D)
{
    const struct {
        float px, py;
        bool inside;
    } cases[] = {{0.25f, 0.25f, true}, {0.1f, 0.8f, true}, {1, 1, false}, {-0.1f, 0.5f, false}};
    for (const auto& c : cases) {
        // The triangle is (0,0), (1,0), (0,1). (1,1) lies beyond the edge x + y = 1, and (−0.1,
        // 0.5) lies left of x = 0.
        EXPECT_EQ(Math::pointInTri2D(c.px, c.py, 0, 0, 1, 0, 0, 1), c.inside) << c.px << "," << c.py;
        // Away from the edges the other winding agrees.
        EXPECT_EQ(Math::pointInTri2D(c.px, c.py, 0, 0, 0, 1, 1, 0), c.inside) << c.px << "," << c.py;
    }
    // On an edge a test value of 0 counts as non-negative: inside for this
    // winding, outside for the other.
    EXPECT_TRUE(Math::pointInTri2D(0.5f, 0, 0, 0, 1, 0, 0, 1));
    // A vertex also counts as inside for this winding.
    EXPECT_TRUE(Math::pointInTri2D(0, 0, 0, 0, 1, 0, 0, 1));
    EXPECT_FALSE(Math::pointInTri2D(0.5f, 0, 0, 0, 0, 1, 1, 0));
}

TEST(MathGeometry, RayTriangleIsOneWindingAlongALine)
{
    const Vector3 tri[3] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    const Vector3 reversed[3] = {tri[0], tri[2], tri[1]};
    const Vector3 down(0, 0, -1);
    // Both rays start at z = 5 and point down through (0.2, 0.2), inside the triangle. The test
    // only asserts that one winding is accepted, not which.
    const bool front = Math::rayTriangleIntersection(Vector3(0.2f, 0.2f, 5), down, tri);
    const bool back = Math::rayTriangleIntersection(Vector3(0.2f, 0.2f, 5), down, reversed);
    EXPECT_NE(front, back);  // exactly one winding is accepted
    const Vector3* accepted = front ? tri : reversed;
    EXPECT_TRUE(Math::rayTriangleIntersection(Vector3(0.2f, 0.2f, -5), down, accepted));  // behind counts too
    // (2, 2) lies outside the triangle, so no winding can accept it.
    EXPECT_FALSE(Math::rayTriangleIntersection(Vector3(2, 2, 5), down, accepted));
}

TEST(MathGeometry, NormalsTangentsAndReflection)
{
    const Vector3 a(0, 0, 1), b(1, 0, 1), c(0, 1, 1);
    EXPECT_EQ(Math::calculateBasicFaceNormal(a, b, c), Vector3(0, 0, 1));
    // The fourth component is −normal·a = −1, the plane's d.
    EXPECT_EQ(Math::calculateFaceNormal(a, b, c), Vector4(0, 0, 1, -1));
    // b·2 − a is (2,0,1). The edges (2,0,0) and (0,1,0) cross to (0,0,2), left unnormalised, and w
    // = −2·1 = −2.
    EXPECT_EQ(Math::calculateBasicFaceNormalWithoutNormalize(a, b * 2.0f - a, c), Vector3(0, 0, 2));
    EXPECT_EQ(Math::calculateFaceNormalWithoutNormalize(a, b * 2.0f - a, c), Vector4(0, 0, 2, -2));

    // The UVs match the x and y positions one to one, so the tangent follows +x.
    const Vector3 t = Math::calculateTangentSpaceVector(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0, 0,
                                                        1, 0, 0, 1);
    EXPECT_TRUE(nearVec(t, Vector3(1, 0, 0)));

    const Matrix4 r = Math::buildReflectionMatrix(Plane(Vector3(0, 0, 1), 3));  // d = -3
    EXPECT_EQ(r[0][0], 1.0f);
    // The matrix is I − 2nnᵀ, so the z diagonal is 1 − 2 = −1. The plane term is −2·n_z·d =
    // −2·1·(−3) = 6.
    EXPECT_EQ(r[2][2], -1.0f);
    // The plane term sits in the fourth column, not the translation row.
    EXPECT_EQ(r[2][3], 6.0f);
    // The bottom row stays (0, 0, 0, 1).
    EXPECT_EQ(r[3][2], 0.0f);
    EXPECT_EQ(r[3][3], 1.0f);
}

TEST(SpherePlane, Distance)
{
    // The centre is exactly one radius from the plane, and that counts. At −2.5 the distance is
    // 2.5, beyond the radius of 2.
    EXPECT_TRUE(Math::intersects(Sphere(Vector3(0, 0, 2), 2), Plane(Vector3(0, 0, 1), 0)));
    EXPECT_FALSE(Math::intersects(Sphere(Vector3(0, 0, -2.5f), 2), Plane(Vector3(0, 0, 1), 0)));
}

TEST(RectOps, InclusiveEdges)
{
    // Edges are inclusive, so width = right − left + 1 = 10.
    EXPECT_EQ(Rect(0, 0, 9, 9).width(), 10);
    EXPECT_EQ(Rect(0, 0, 9, 4).height(), 5);
    Rect out(1, 2, 3, 4);
    // Rects sharing only the cell (9,9) intersect in that one cell. When they do not meet, out is
    // left as it was.
    EXPECT_TRUE(Rect(0, 0, 9, 9).intersect(Rect(9, 9, 20, 20), out));
    EXPECT_EQ(out, Rect(9, 9, 9, 9));
    Rect untouched(1, 2, 3, 4);
    EXPECT_FALSE(Rect(0, 0, 9, 9).intersect(Rect(10, 0, 20, 20), untouched));
    EXPECT_EQ(untouched, Rect(1, 2, 3, 4));
    Rect m(5, 8, 1, 2);
    m.moveTo00();
    // The result has right 4 and bottom 6, the sizes of the spans between 1 and 5 and between 2
    // and 8.
    EXPECT_EQ(m, Rect(0, 0, 4, 6));
    // The right edge itself is inside the rect.
    EXPECT_TRUE(Rect(0, 0, 9, 9).ptInRect(Point(9, 0)));
    EXPECT_FALSE(Rect(0, 0, 9, 9).ptInRect(Point(10, 0)));
    EXPECT_NE(Point(1, 2), Point(2, 1));
    // Extreme edges wrap instead of overflowing.
    Rect huge(INT32_MIN, 0, INT32_MAX, 0);
    // The span is 2³², which wraps to 0 in 32-bit arithmetic.
    EXPECT_EQ(huge.width(), 0);
    huge.moveTo00();
    EXPECT_EQ(huge.left, 0);
}

TEST(BoxOps, ExclusiveEnds)
{
    const Box flat(0, 0, 4, 4);
    // The four-argument Box is one slice deep with front 0. Its ends are exclusive, so the width
    // is 4 − 0 = 4.
    EXPECT_EQ(flat.getDepth(), 1u);
    EXPECT_EQ(flat.front, 0u);
    EXPECT_EQ(flat.getWidth(), 4u);
    // The arguments are left, top, front, right, bottom, back. So the depth is 8 − 3 = 5 and the
    // height is 6 − 2 = 4.
    const Box deep(1, 2, 3, 4, 6, 8);
    EXPECT_EQ(deep.left, 1u);
    EXPECT_EQ(deep.front, 3u);
    EXPECT_EQ(deep.right, 4u);
    EXPECT_EQ(deep.getDepth(), 5u);
    EXPECT_EQ(deep.getHeight(), 4u);
    EXPECT_TRUE(Box(0, 0, 0, 10, 10, 10).contains(deep));
    EXPECT_FALSE(deep.contains(Box(0, 0, 0, 10, 10, 10)));
    // Equal bounds count as contained, so a box contains itself.
    EXPECT_TRUE(deep.contains(deep));
}

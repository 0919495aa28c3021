// Camera: matrices, frustum planes, corners, bounding sphere, culling tests,
// picking rays and orientation.
#include "math/MathTestUtil.h"

#include <morvane/Camera.h>
#include <morvane/Math.h>
#include <morvane/Viewport.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using mathtest::nearVec;
using qel::AABB;
using qel::Camera;
using qel::FrustumPlane;
using qel::Math;
using qel::Plane;
using qel::Quaternion;
using qel::Radian;
using qel::Sphere;
using qel::Vector3;
using qel::Viewport;

namespace {

::testing::AssertionResult nearPlane(const Plane& p, const Vector3& n, float d, float tol = 1e-5f) {
    // Passes when the normal matches per nearVec and d is within tol times max(1, |d|): with the
    // default tol the far plane's d of 1000 is allowed 1e-2, while a d near 0 keeps the absolute
    // 1e-5.
    if (nearVec(p.normal, n, tol) && std::fabs(p.d - d) <= tol * std::max(1.0f, std::fabs(d)))
        return ::testing::AssertionSuccess();
    // On failure the actual plane is printed as (nx, ny, nz, d), so the log shows what the camera
    // produced.
    return ::testing::AssertionFailure() << "(" << p.normal.x << ", " << p.normal.y << ", " << p.normal.z << ", "
                                         << p.d << ")";
}

// Marks an out argument as not written: inside the enum's range, never a plane.
const FrustumPlane UNTOUCHED = static_cast<FrustumPlane>(7);

// Rejects both infinities and NaN in any component; used where an infinite far distance must not
// leak into planes or the sphere centre.
bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// viewport is declared before camera, so it is constructed before the camera that keeps its
// address.
class CameraTest : public ::testing::Test {
protected:
    Viewport viewport;
    Camera camera{&viewport};
};

}  // namespace

// The defaults these numbers trace to are near 1, far 1000 and a half vertical angle of pi/8, so
// the near rectangle spans ±t at z = -1.
TEST_F(CameraTest, DefaultFrustum) {
    // A new camera starts dirty, and only update clears the flag.
    EXPECT_TRUE(camera.getNeedUpdate());
    EXPECT_EQ(camera.getAspect(), 1.0f);
    camera.update();
    EXPECT_FALSE(camera.getNeedUpdate());

    const float t = 0.41421357f;  // tan(pi / 8)
    // Near corners run +x+y, -x+y, -x-y, +x-y as seen down -z; corners 4 and 6 show the far
    // rectangle keeps that order at 1000 times the size.
    const Vector3* c = camera.getCorners();
    EXPECT_TRUE(nearVec(c[0], Vector3(t, t, -1)));
    EXPECT_TRUE(nearVec(c[1], Vector3(-t, t, -1)));
    EXPECT_TRUE(nearVec(c[2], Vector3(-t, -t, -1)));
    EXPECT_TRUE(nearVec(c[3], Vector3(t, -t, -1)));
    // The far corners sit near 414 in each axis, so the tolerance is widened to 1e-3.
    EXPECT_TRUE(nearVec(c[4], Vector3(1000 * t, 1000 * t, -1000), 1e-3f));
    EXPECT_TRUE(nearVec(c[6], Vector3(-1000 * t, -1000 * t, -1000), 1e-3f));

    // Sphere through the far corners pulled in to the culling distance.
    const float a = 1000.0f / 999.0f;
    // p1 is far corner 0 scaled by a = 1000/999. The centre sits at half that depth, z = -500a ≈
    // -500.5, and the radius is the distance to p1: sqrt(2 × 414.63² + 500.5²) ≈ 770.93.
    const Vector3 p1(1000 * t * a, 1000 * t * a, -1000 * a);
    const Vector3 centre(0, 0, -500 * a);
    EXPECT_TRUE(nearVec(camera.getBoundingSphere().getCenter(), centre, 1e-3f));
    EXPECT_NEAR(camera.getBoundingSphere().getRadius(), (p1 - centre).length(), 1e-3f);
    EXPECT_NEAR(camera.getBoundingSphere().getRadius(), 770.93f, 0.01f);

    // For t = 0.41421357, s = 1/sqrt(1.1716) ≈ 0.9239, so the left normal is (0.9239, 0, -0.3827).
    const float s = 1.0f / std::sqrt(1.0f + t * t);  // side planes: (1/t, 0, -1) normalised
    // Normals point into the frustum: the near plane gives -z - 1, positive for z < -1, and the
    // far plane gives z + 1000, positive for z > -1000. The four side planes pass through the eye,
    // so their d is 0.
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_NEAR), Vector3(0, 0, -1), -1));
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_FAR), Vector3(0, 0, 1), 1000));
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_LEFT), Vector3(s, 0, -s * t), 0));
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_RIGHT), Vector3(-s, 0, -s * t), 0));
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_TOP), Vector3(0, -s, -s * t), 0));
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_BOTTOM), Vector3(0, s, -s * t), 0));
}

// Plane indices follow the order checked above: 0 near, 1 far, 2 left, 3 right, 4 top, 5 bottom. z
// = -0.5 is culled by the near plane, while z = -999 is still inside the far one.
TEST_F(CameraTest, PointsAreRejectedByTheFirstPlaneThatExcludesThem) {
    camera.update();
    const struct {
        Vector3 point;
        int plane;  // -1: visible
    } cases[] = {
        {Vector3(0, 0, -5), -1},     {Vector3(0, 0, 1), 0},       {Vector3(0, 0, -0.5f), 0},
        {Vector3(0, 0, -2000), 1},   {Vector3(-100, 0, -5), 2},   {Vector3(100, 0, -5), 3},
        {Vector3(0, 100, -5), 4},    {Vector3(0, -100, -5), 5},   {Vector3(0, 0, -999), -1},
    };
    for (const auto& k : cases) {
        // Seeding with UNTOUCHED lets the test prove that a visible result leaves the out argument
        // unwritten.
        FrustumPlane culledBy = UNTOUCHED;
        const bool visible = camera.isVisible(k.point, &culledBy);
        EXPECT_EQ(visible, k.plane < 0) << k.point.x << " " << k.point.y << " " << k.point.z;
        EXPECT_EQ(static_cast<int>(culledBy), k.plane < 0 ? UNTOUCHED : k.plane) << k.point.z;
        // The overload without an out pointer must give the same answer.
        EXPECT_EQ(camera.isVisible(k.point), k.plane < 0);
    }
}

// The boxes list their minimum corner, then their maximum. A box reaching exactly z = -1, on the
// near plane, is still visible.
TEST_F(CameraTest, BoxesAndSpheres) {
    camera.update();
    const struct {
        AABB box;
        bool visible;
        int plane;
        qel::IntersectionType type;
    } cases[] = {
        {AABB(-1, -1, 2, 1, 1, 5), false, 0, qel::OUTSIDE},            // behind the near plane
        {AABB(-1, -1, -0.9f, 1, 1, 5), false, 0, qel::OUTSIDE},        // still wholly in front of it
        {AABB(-1, -1, -10, 1, 1, -5), true, -1, qel::INSIDE},
        {AABB(-1, -1, -10, 1, 1, 5), true, -1, qel::INTERSECT},        // through the near plane
        {AABB(-1, -1, -1200, 1, 1, -900), true, -1, qel::INTERSECT},   // through the far plane
        {AABB(-500, -1, -10, -400, 1, -5), false, 2, qel::OUTSIDE},
        {AABB(-500, -1, -10, 400, 1, -5), true, -1, qel::INTERSECT},   // wider than the frustum
        {AABB(-1, 50, -10, 1, 60, -5), false, 4, qel::OUTSIDE},
    };
    // isVisible is true for both INSIDE and INTERSECT; only intersectAABB tells them apart.
    for (const auto& k : cases) {
        FrustumPlane culledBy = UNTOUCHED;
        EXPECT_EQ(camera.isVisible(k.box, &culledBy), k.visible) << k.box.getMinimum().z;
        EXPECT_EQ(static_cast<int>(culledBy), k.visible ? UNTOUCHED : k.plane) << k.box.getMinimum().z;
        EXPECT_EQ(camera.intersectAABB(k.box), k.type) << k.box.getMinimum().z;
    }
    // A default-constructed box is null. It is never visible and names no plane.
    AABB nullBox;
    FrustumPlane culledBy = UNTOUCHED;
    EXPECT_FALSE(camera.isVisible(nullBox, &culledBy));
    EXPECT_EQ(culledBy, UNTOUCHED);
    EXPECT_EQ(camera.intersectAABB(nullBox), qel::OUTSIDE);

    // A box touching a plane from outside is not wholly outside it.
    const float t = 0.41421357f;
    // Its maximum z is -1, exactly on the near plane, so the box only touches it.
    EXPECT_TRUE(camera.isVisible(AABB(-1, -1, -1, 1, 1, 5)));

    // The centre at z = 0.5 with radius 2 reaches z = -1.5, past the near plane. At z = 5 the
    // sphere reaches only z = 3 and is culled by the near plane.
    EXPECT_TRUE(camera.isVisible(Sphere(Vector3(0, 0, 0.5f), 2.0f)));
    culledBy = UNTOUCHED;
    EXPECT_FALSE(camera.isVisible(Sphere(Vector3(0, 0, 5), 2.0f), &culledBy));
    EXPECT_EQ(culledBy, qel::FRUSTUM_PLANE_NEAR);
    // At depth 100 the left boundary is x = -100t ≈ -41.4. A centre 20 further out with radius 1
    // lies wholly outside the left plane.
    EXPECT_FALSE(camera.isVisible(Sphere(Vector3(-100 * t - 20, 0, -100), 1.0f), &culledBy));
    EXPECT_EQ(culledBy, qel::FRUSTUM_PLANE_LEFT);

    // Only the box's bounding sphere is tested. The second box lies wholly behind the camera,
    // between z = 400 and 500.
    EXPECT_TRUE(camera.isVisibleViaSphere(AABB(-1, -1, -10, 1, 1, -5)));
    EXPECT_FALSE(camera.isVisibleViaSphere(AABB(-1, -1, 400, 1, 1, 500)));
}

TEST_F(CameraTest, InfiniteFarDistanceKeepsEverythingFinite) {
    camera.setFarDistance(Math::inf());
    camera.update();
    const float* proj = camera.getProjectionMatrix().ptr();
    // Every projection entry must stay finite even though the far distance is infinite.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(proj[i])) << i;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(finite(camera.getFrustumPlane(i).normal)) << i;
        EXPECT_TRUE(std::isfinite(camera.getFrustumPlane(i).d)) << i;
    }
    for (int i = 0; i < 8; ++i) {
        const Vector3& c = camera.getCorners()[i];
        // Only NaN is ruled out here; the far corners may be infinite.
        EXPECT_FALSE(std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z)) << i;
    }
    EXPECT_TRUE(nearPlane(camera.getFrustumPlane(qel::FRUSTUM_PLANE_NEAR), Vector3(0, 0, -1), -1));
    // The sphere still comes out finite: centre (0, 0, -500) and radius sqrt(2 × 414.21² + 500²) ≈
    // 770.16, the finite case with a = 1.
    EXPECT_TRUE(nearVec(camera.getBoundingSphere().getCenter(), Vector3(0, 0, -500), 1e-3f));
    EXPECT_NEAR(camera.getBoundingSphere().getRadius(), 770.16f, 0.01f);

    // No far plane culls, so points, spheres and boxes at 1e30 stay visible.
    EXPECT_TRUE(camera.isVisible(Vector3(0, 0, -1e30f)));
    EXPECT_TRUE(camera.isVisible(Sphere(Vector3(0, 0, -1e30f), 1)));
    EXPECT_TRUE(camera.isVisible(AABB(-1, -1, -1e30f, 1, 1, -1e29f)));
    EXPECT_EQ(camera.intersectAABB(AABB(-1, -1, -1e6f, 1, 1, -1e5f)), qel::INSIDE);
    // Left uninitialised because the point tested is culled, which always writes the out argument.
    FrustumPlane culledBy;
    EXPECT_FALSE(camera.isVisible(Vector3(0, 0, 1), &culledBy));
    EXPECT_EQ(culledBy, qel::FRUSTUM_PLANE_NEAR);

    // Turned and moved, the planes stay finite too.
    camera.setPosition(5, 6, 7);
    camera.lookAt(-3, 2, -40);
    camera.update();
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(camera.getFrustumPlane(i).d)) << i;
    EXPECT_TRUE(finite(camera.getBoundingSphere().getCenter()));
    // A point 1e20 along the view direction from the new position must still pass every plane.
    EXPECT_TRUE(camera.isVisible(Vector3(5, 6, 7) + camera.getDirection() * 1e20f));
}

TEST_F(CameraTest, AspectFollowsTheViewport) {
    camera.update();
    // A change to the viewport alone marks the camera dirty, with no camera setter called.
    viewport.setValues(0, 0, 800, 600);
    EXPECT_TRUE(camera.getNeedUpdate());
    camera.update();
    EXPECT_FLOAT_EQ(camera.getAspect(), 800.0f / 600.0f);
    const qel::Matrix4& p = camera.getProjectionMatrix();
    // Here p[0][0] is p[1][1] divided by the aspect 800/600 ≈ 1.333.
    EXPECT_FLOAT_EQ(p[0][0], p[1][1] * 600.0f / 800.0f);
    // The near corner widens by the aspect: 0.41421357 × 4/3 ≈ 0.5523.
    EXPECT_FLOAT_EQ(camera.getCorners()[0].x, 0.41421357f * 800.0f / 600.0f);

    // Nothing recomputes on read: the matrices wait for the next update.
    const qel::Matrix4 before = camera.getProjectionMatrix();
    viewport.setValues(0, 0, 100, 100);
    EXPECT_EQ(camera.getProjectionMatrix(), before);
    camera.update();
    EXPECT_NE(camera.getProjectionMatrix(), before);

    // The unary + turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type.
    for (auto set : {+[](Viewport& v) { v.setLeft(3); }, +[](Viewport& v) { v.setTop(3); },
                     +[](Viewport& v) { v.setWidth(3); }, +[](Viewport& v) { v.setHeight(3); }}) {
        // Updating before each setter makes a true flag the doing of that setter alone.
        camera.update();
        set(viewport);
        EXPECT_TRUE(camera.getNeedUpdate());
    }
}

TEST_F(CameraTest, EverySetterAsksForAnUpdate) {
    const std::function<void(Camera&)> setters[] = {
        [](Camera& c) { c.setPosition(1, 2, 3); },
        [](Camera& c) { c.setOrientation(Quaternion(0, 1, 0, 0)); },
        [](Camera& c) { c.setFOVy(Radian(1.0f)); },
        [](Camera& c) { c.setNearDistance(2); },
        [](Camera& c) { c.setFarDistance(20); },
        [](Camera& c) { c.setDirection(1, 0, 0); },
        [](Camera& c) { c.move(Vector3(1, 0, 0)); },
        [](Camera& c) { c.moveRelative(Vector3(1, 0, 0)); },
        [](Camera& c) { c.yaw(Radian(0.1f)); },
        [](Camera& c) { c.setViewport(nullptr); },
    };
    for (const auto& set : setters) {
        // Each setter gets a fresh, updated camera, so the flag is set only by that call.
        // Detaching the viewport with nullptr counts too.
        Camera c(&viewport);
        c.update();
        set(c);
        EXPECT_TRUE(c.getNeedUpdate());
    }
}

TEST_F(CameraTest, ViewMatrixTakesTheWorldIntoCameraSpace) {
    camera.setPosition(1, 2, 3);
    // The offset to the target is (3, -4, 0), of length 5, so in camera space the target lands at
    // (0, 0, -5), straight down -z.
    camera.lookAt(4, -2, 3);
    camera.update();
    const qel::Matrix4& view = camera.getViewMatrix();
    EXPECT_TRUE(nearVec(view * Vector3(1, 2, 3), Vector3(0, 0, 0)));
    EXPECT_TRUE(nearVec(view * Vector3(4, -2, 3), Vector3(0, 0, -5)));
    // Up and right map to unit y and unit x, which shows the view matrix carries no scale.
    EXPECT_TRUE(nearVec(view * (Vector3(1, 2, 3) + camera.getUp()), Vector3(0, 1, 0)));
    EXPECT_TRUE(nearVec(view * (Vector3(1, 2, 3) + camera.getRight()), Vector3(1, 0, 0)));
    // The near corners lie on the near plane, one unit ahead.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(camera.getFrustumPlane(qel::FRUSTUM_PLANE_NEAR).getDistance(camera.getCorners()[i]), 0.0f, 1e-5f);
    // Far distances are computed near 1000 in float, so the tolerance is 0.05.
    for (int i = 4; i < 8; ++i)
        EXPECT_NEAR(camera.getFrustumPlane(qel::FRUSTUM_PLANE_FAR).getDistance(camera.getCorners()[i]), 0.0f, 0.05f);
}

TEST_F(CameraTest, DirectionAndItsVerticalCases) {
    const Quaternion before = camera.getOrientation();
    // A zero direction is ignored and leaves the orientation exactly as it was.
    camera.setDirection(0, 0, 0);
    EXPECT_EQ(camera.getOrientation(), before);

    // (3, 0, -4) normalises to (0.6, 0, -0.8). The heading is level, so up stays world y, and
    // right is direction × up = (0.8, 0, 0.6).
    camera.setDirection(3, 0, -4);
    EXPECT_TRUE(nearVec(camera.getDirection(), Vector3(0.6f, 0, -0.8f)));
    EXPECT_TRUE(nearVec(camera.getUp(), Vector3(0, 1, 0)));
    EXPECT_TRUE(nearVec(camera.getRight(), Vector3(0.8f, 0, 0.6f)));

    Camera down(&viewport);
    // Turning straight down from the default keeps right at +x, and up becomes (0, 0, -1), the
    // former forward.
    down.setDirection(0, -1, 0);
    EXPECT_TRUE(nearVec(down.getRight(), Vector3(1, 0, 0)));
    EXPECT_TRUE(nearVec(down.getUp(), Vector3(0, 0, -1)));
    EXPECT_TRUE(nearVec(down.getDirection(), Vector3(0, -1, 0)));
    EXPECT_NEAR(down.getOrientation().LengthSq(), 1.0f, 1e-6f);

    // Turned to face +x, looking straight up keeps that heading.
    Camera up(&viewport);
    // After facing +x, right is (0, 0, 1). Looking straight up keeps that right, and up becomes
    // (-1, 0, 0), opposite the former forward.
    up.setDirection(1, 0, 0);
    up.setDirection(0, 5, 0);
    EXPECT_TRUE(nearVec(up.getDirection(), Vector3(0, 1, 0)));
    EXPECT_TRUE(nearVec(up.getRight(), Vector3(0, 0, 1)));
    EXPECT_TRUE(nearVec(up.getUp(), Vector3(-1, 0, 0)));
    EXPECT_NEAR(up.getOrientation().LengthSq(), 1.0f, 1e-6f);

    // A right axis that is itself vertical leaves nothing level: UNIT_X.
    Camera rolled(&viewport);
    // Rolling a quarter turn makes right (0, 1, 0), so turning straight down has no level axis to
    // keep.
    rolled.roll(Radian(Math::HALF_PI));
    EXPECT_TRUE(nearVec(rolled.getRight(), Vector3(0, 1, 0)));
    rolled.setDirection(0, -1, 0);
    EXPECT_TRUE(nearVec(rolled.getRight(), Vector3(1, 0, 0)));
    EXPECT_TRUE(nearVec(rolled.getDirection(), Vector3(0, -1, 0)));

    camera.setPosition(10, 0, 0);
    // lookAt uses the offset from the current position, (0, 0, 20), not the target as a direction.
    camera.lookAt(10, 0, 20);
    EXPECT_TRUE(nearVec(camera.getDirection(), Vector3(0, 0, 1)));
}

TEST_F(CameraTest, TurningAndMoving) {
    // yaw turns the default -z forward to -x and pitch then aims it up. roll turns about the view
    // axis, so the direction stays unchanged.
    camera.yaw(Radian(Math::HALF_PI));
    EXPECT_TRUE(nearVec(camera.getDirection(), Vector3(-1, 0, 0)));
    camera.pitch(Radian(Math::HALF_PI));
    EXPECT_TRUE(nearVec(camera.getDirection(), Vector3(0, 1, 0)));
    camera.roll(Radian(Math::HALF_PI));
    EXPECT_TRUE(nearVec(camera.getDirection(), Vector3(0, 1, 0)));

    // Plain floats are in the client's angle unit.
    Camera degrees(&viewport);
    // With the default unit, a plain 90.0f is read as degrees.
    degrees.yaw(90.0f);
    EXPECT_TRUE(nearVec(degrees.getDirection(), Vector3(-1, 0, 0)));
    // The angle unit is global state. It is restored at the end, or later tests that pass plain
    // floats would read them as radians.
    Math::setAngleUnit(Math::ANGLE_UNIT_RADIAN);
    Camera radians(&viewport);
    radians.pitch(Math::HALF_PI);
    radians.roll(1.0f);
    EXPECT_TRUE(nearVec(radians.getDirection(), Vector3(0, 1, 0)));
    // Rotating about world x by -pi/2 carries (0, 1, 0) to (0, 0, -1).
    radians.rotate(Vector3(1, 0, 0), -Math::HALF_PI);
    EXPECT_TRUE(nearVec(radians.getDirection(), Vector3(0, 0, -1)));
    Math::setAngleUnit(Math::ANGLE_UNIT_DEGREE);

    Camera c(&viewport);
    // After a half turn about y the camera faces +z and its right is -x. moveRelative's (1, 0, -2)
    // in camera axes therefore becomes (-1, 0, 2) in world space, while move adds its vector in
    // world axes.
    c.rotate(Vector3(0, 1, 0), Radian(Math::PI));
    EXPECT_TRUE(nearVec(c.getDirection(), Vector3(0, 0, 1)));
    c.moveRelative(Vector3(1, 0, -2));
    EXPECT_TRUE(nearVec(c.getPosition(), Vector3(-1, 0, 2)));
    c.move(Vector3(1, 1, 1));
    EXPECT_TRUE(nearVec(c.getPosition(), Vector3(0, 1, 3)));
    const float lengthSq = c.getOrientation().LengthSq();
    // The quaternion has length 2, so the squared length grows by exactly 4.
    c.rotate(Quaternion(0, 0, 0, 2));  // no renormalisation
    EXPECT_NEAR(c.getOrientation().LengthSq(), 4 * lengthSq, 1e-5f);
}

TEST_F(CameraTest, PickingRays) {
    viewport.setValues(0, 0, 800, 600);
    camera.setPosition(1, 2, 3);
    camera.lookAt(-4, 0, 7);
    camera.update();
    // The centre of an 800 × 600 viewport gives a ray from the camera position along the view
    // direction.
    const qel::Ray centre = camera.getCameraToViewportRay(400, 300);
    EXPECT_EQ(centre.getOrigin(), Vector3(1, 2, 3));
    EXPECT_TRUE(nearVec(centre.getDirection(), camera.getDirection()));
    // The top-left pixel corner looks through near corner 1.
    Vector3 toCorner = camera.getCorners()[1] - camera.getPosition();
    toCorner.normalize();
    EXPECT_TRUE(nearVec(camera.getCameraToViewportRay(0, 0).getDirection(), toCorner));
    Vector3 toCorner3 = camera.getCorners()[3] - camera.getPosition();
    toCorner3.normalize();
    EXPECT_TRUE(nearVec(camera.getCameraToViewportRay(800, 600).getDirection(), toCorner3));
}

TEST_F(CameraTest, SphereCullingDistanceAndEqualDistances) {
    camera.setSphereCullingDistance(100);
    camera.update();
    const float t = 0.41421357f;
    // a is the culling distance over 999, the far-to-near span. With 100 the sphere shrinks
    // tenfold, to a radius of about 77.1.
    const float a = 100.0f / 999.0f;
    const Vector3 p1(1000 * t * a, 1000 * t * a, -1000 * a);
    EXPECT_TRUE(nearVec(camera.getBoundingSphere().getCenter(), Vector3(0, 0, -500 * a), 1e-3f));
    EXPECT_NEAR(camera.getBoundingSphere().getRadius(), (p1 - Vector3(0, 0, -500 * a)).length(), 1e-3f);

    // Near and far equal: the sphere stays as it was.
    const Sphere kept = camera.getBoundingSphere();
    // With near equal to far the span is zero. update leaves the previous sphere bit for bit, so
    // the comparisons are exact.
    camera.setNearDistance(1000);
    camera.update();
    EXPECT_EQ(camera.getBoundingSphere().getCenter(), kept.getCenter());
    EXPECT_EQ(camera.getBoundingSphere().getRadius(), kept.getRadius());
}

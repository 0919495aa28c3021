// Viewport values and the binding between viewports and cameras: neither
// ever keeps a pointer to the other once one of them is gone.
#include "support/EngineFixture.h"

#include <morvane/Camera.h>
#include <morvane/IMorvane.h>
#include <morvane/Math.h>
#include <morvane/Viewport.h>
#include <gtest/gtest.h>

#include <cmath>

using qel::Camera;
using qel::Color4;
using qel::Viewport;

// A default viewport reports a 1x1 rectangle at the origin, clears every frame, has a white
// background with zero alpha and has no camera. getValues writes through its references, so the -1
// seeds show that each of the four outputs was overwritten.
TEST(Viewport, DefaultsAndValues) {
    Viewport v;
    int l = -1, t = -1, w = -1, h = -1;
    v.getValues(l, t, w, h);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_TRUE(v.getClearEveryFrame());
    EXPECT_EQ(v.getBackgroundColor(), Color4(1, 1, 1, 0));
    EXPECT_EQ(v.getCamera(), nullptr);

    v.setValues(10, 20, 640, 480);
    EXPECT_EQ(v.getLeft(), 10);
    EXPECT_EQ(v.getTop(), 20);
    EXPECT_EQ(v.getWidth(), 640);
    EXPECT_EQ(v.getHeight(), 480);
    v.setClearEveryFrame(false);
    EXPECT_FALSE(v.getClearEveryFrame());
    v.setBackgroundColor(Color4(0.5f, 0, 0, 1));
    EXPECT_EQ(v.getBackgroundColor(), Color4(0.5f, 0, 0, 1));
}

// A 0x0 viewport has no ratio to divide by. The camera falls back to aspect 1, so the projection
// matrix and the ray through pixel (0,0) stay finite instead of becoming NaN or infinite.
TEST(Viewport, EmptyViewportGivesAFiniteCamera) {
    Viewport v;
    v.setValues(0, 0, 0, 0);
    Camera c(&v);
    c.update();
    EXPECT_EQ(c.getAspect(), 1.0f);
    EXPECT_TRUE(std::isfinite(c.getProjectionMatrix()[0][0]));
    const qel::Ray ray = c.getCameraToViewportRay(0, 0);
    EXPECT_TRUE(std::isfinite(ray.getDirection().x));
}

TEST(ViewportBinding, EveryBoundCameraHearsOfAResize) {
    Viewport v;
    Camera a(&v);
    Camera b(&v);
    // With two cameras on one viewport, getCamera reports the one bound last (b). setWidth still
    // marks both cameras as needing an update, and a then recomputes aspect as width 2 / height 1
    // = 2.
    EXPECT_EQ(v.getCamera(), &b);
    a.update();
    b.update();
    v.setWidth(2);
    EXPECT_TRUE(a.getNeedUpdate());
    EXPECT_TRUE(b.getNeedUpdate());
    a.update();
    EXPECT_EQ(a.getAspect(), 2.0f);
}

TEST(ViewportBinding, ReleasingEitherSideLeavesNoPointerBehind) {
    // Viewport first: both of its cameras lose it.
    Viewport* v = new Viewport();
    Camera a(v);
    Camera b(v);
    // The copy is bound to a's viewport, so three cameras now hold v, and releasing v must reach
    // all three.
    Camera copy(a);
    EXPECT_EQ(copy.getViewport(), v);
    a.update();
    v->setValues(0, 0, 4, 2);
    a.update();
    EXPECT_EQ(a.getAspect(), 2.0f);
    // After the viewport goes, each camera, the copy included, holds null, is marked for update
    // and falls back to aspect 1.
    v->release();
    for (Camera* c : {&a, &b, &copy}) {
        EXPECT_EQ(c->getViewport(), nullptr);
        EXPECT_TRUE(c->getNeedUpdate());
        c->update();
        EXPECT_EQ(c->getAspect(), 1.0f);
    }

    // Camera first: the viewport forgets it and goes on with the others.
    Viewport w;
    Camera* first = new Camera(&w);
    Camera* second = new Camera(&w);
    Camera* third = new Camera(&w);
    // Releasing the middle camera leaves the last bound one current. Releasing that one makes the
    // first camera current again, so getCamera follows the most recent binding that is still
    // alive.
    second->release();
    EXPECT_EQ(w.getCamera(), third);
    third->release();
    EXPECT_EQ(w.getCamera(), first);
    first->update();
    w.setHeight(5);
    EXPECT_TRUE(first->getNeedUpdate());
    first->release();
    EXPECT_EQ(w.getCamera(), nullptr);
    w.setHeight(6);  // reaches no camera
}

TEST(ViewportBinding, MovingACameraBetweenViewports) {
    Viewport one;
    Viewport two;
    two.setValues(0, 0, 3, 1);
    Camera c(&one);
    // setViewport unbinds from one before binding to two, and the new aspect comes from two: 3 / 1
    // = 3.
    c.setViewport(&two);
    EXPECT_EQ(one.getCamera(), nullptr);
    EXPECT_EQ(two.getCamera(), &c);
    c.update();
    EXPECT_EQ(c.getAspect(), 3.0f);
    c.setViewport(nullptr);
    EXPECT_EQ(two.getCamera(), nullptr);

    // Assignment rebinds to the source's viewport; a viewport copy has no camera.
    Camera d(&one);
    // The temporary's viewport replaces d's and d becomes two's camera; destroying the temporary
    // afterwards does not clear that binding.
    d = Camera(&two);
    EXPECT_EQ(d.getViewport(), &two);
    EXPECT_EQ(one.getCamera(), nullptr);
    EXPECT_EQ(two.getCamera(), &d);
    Viewport three(two);
    EXPECT_EQ(three.getCamera(), nullptr);
    EXPECT_EQ(three.getWidth(), 3);
    // Assigning viewport values does not move cameras: two stays bound to d.
    three = one;
    EXPECT_EQ(two.getCamera(), &d);
    const Camera& self = d;
    // Self-assignment must not unbind d from its own viewport.
    d = self;
    EXPECT_EQ(two.getCamera(), &d);
    EXPECT_EQ(d.getViewport(), &two);
}

class EngineCameraTest : public testsupport::EngineFixture {};

TEST_F(EngineCameraTest, TheEngineMakesCamerasAndViewports) {
    // createCamera refuses a null viewport and returns null.
    EXPECT_EQ(m_engine->createCamera(nullptr), nullptr);
    Viewport* v = m_engine->createViewport();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getWidth(), 1);
    EXPECT_EQ(v->getBackgroundColor(), Color4(1, 1, 1, 0));
    Camera* c = m_engine->createCamera(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getViewport(), v);
    EXPECT_EQ(v->getCamera(), c);
    EXPECT_EQ(c->getFOVy().valueRadians(), qel::Math::PI / 4);
    EXPECT_EQ(c->getNearDistance(), 1.0f);
    EXPECT_EQ(c->getFarDistance(), 1000.0f);
    EXPECT_EQ(c->getSphereCullingDistance(), 1000.0f);
    EXPECT_EQ(c->getPosition(), qel::Vector3(0, 0, 0));
    EXPECT_EQ(c->getOrientation(), qel::Quaternion::IDENTITY);
    EXPECT_EQ(c->getBoundingSphere().getRadius(), 1.0f);
    // The viewport is released before the camera, so the camera must have already dropped its
    // pointer by the time it is released.
    v->release();
    EXPECT_EQ(c->getViewport(), nullptr);
    c->release();
}

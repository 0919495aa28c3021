#pragma once
// A camera bound to a viewport: position and orientation, the view and
// projection matrices derived from them, the six frustum planes, the eight
// frustum corners and a bounding sphere for coarse culling.
//
//   Camera* cam = engine->createCamera(viewport);
//   cam->setPosition(0, 10, 50);
//   cam->lookAt(0, 0, 0);
//   cam->update();                         // recomputes only when something changed
//   if (cam->isVisible(box)) ...
//
// Every getter of matrices, planes, corners and sphere answers what the last
// update computed; nothing recomputes on read. The camera looks down its
// own -z axis, with +y up and +x to the right.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/AABB.h>
#include <morvane/Matrix4.h>
#include <morvane/Plane.h>
#include <morvane/Quaternion.h>
#include <morvane/Radian.h>
#include <morvane/Ray.h>
#include <morvane/Sphere.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <limits>

namespace qel {

class Viewport;

enum FrustumPlane {
    FRUSTUM_PLANE_NEAR = 0,
    FRUSTUM_PLANE_FAR = 1,
    FRUSTUM_PLANE_LEFT = 2,
    FRUSTUM_PLANE_RIGHT = 3,
    FRUSTUM_PLANE_TOP = 4,
    FRUSTUM_PLANE_BOTTOM = 5,
};

enum IntersectionType {
    OUTSIDE = 0,
    INSIDE = 1,
    INTERSECT = 2,
};

// Kept for the client; the engine never reads it.
enum FillMode {
    FILL_POINT = 1,
    FILL_WIREFRAME = 2,
    FILL_SOLID = 3,
};

class MORVANE_API Camera {
public:
    // Clients may make a camera with new; release() deletes it.
    MORVANE_LIBRARY_HEAP

    // Binds itself to viewport (which may be null).
    explicit Camera(Viewport* viewport);
    // The copy is bound to the same viewport as the original.
    Camera(const Camera& other);
    Camera& operator=(const Camera& other);
    // Leaves its viewport.
    ~Camera();

    void setPosition(float x, float y, float z);
    void setPosition(const Vector3& position);
    const Vector3& getPosition() const { return m_position; }
    // Looks along direction; the zero vector changes nothing. Straight up or
    // down keeps the current right axis as far as it stays level.
    void setDirection(const Vector3& direction);
    void setDirection(float x, float y, float z) { setDirection(Vector3(x, y, z)); }
    void lookAt(const Vector3& target);
    void lookAt(float x, float y, float z) { lookAt(Vector3(x, y, z)); }

    const Matrix4& getViewMatrix() const { return m_viewMatrix; }
    const Matrix4& getProjectionMatrix() const { return m_projectionMatrix; }

    void setFOVy(const Radian& fovy);
    const Radian& getFOVy() const { return m_fovy; }
    void setNearDistance(float nearDistance);
    float getNearDistance() const { return m_nearDistance; }
    // Math::inf() gives a frustum without a far end.
    void setFarDistance(float farDistance);
    float getFarDistance() const { return m_farDistance; }
    // Viewport width / height; 1 without a viewport or with a height of 0.
    float getAspect() const;

    void setFillMode(FillMode mode) { m_fillMode = mode; }
    FillMode getFillMode() const { return m_fillMode; }

    // Leaves the current viewport and binds itself to the new one.
    void setViewport(Viewport* viewport);
    Viewport* getViewport() const { return m_pViewport; }

    void calcViewMatrix();
    void calcProjectionMatrix();
    void calcClipPlanes();
    void calcCorners();
    void calcBoundingSphere();
    // Runs the five calculations above when something has changed.
    void update();

    // Corners 0-3 on the near plane, 4-7 on the far plane.
    const Vector3* getCorners() const { return m_corners; }
    // Planes indexed by FrustumPlane; normals point into the frustum.
    const Plane& getFrustumPlane(std::uint16_t plane) const;
    const Sphere& getBoundingSphere() const { return m_boundingSphere; }

    // Not visible when some plane has the whole box (point, sphere) on its
    // outer side; that plane goes to culledBy when given.
    bool isVisible(const AABB& box, FrustumPlane* culledBy = nullptr) const;
    bool isVisible(const Vector3& point, FrustumPlane* culledBy = nullptr) const;
    bool isVisible(const Sphere& sphere, FrustumPlane* culledBy = nullptr) const;
    void setSphereCullingDistance(float distance);
    float getSphereCullingDistance() const { return m_sphereCullingDistance; }
    // Whether the bounding sphere meets the box.
    bool isVisibleViaSphere(const AABB& box) const;
    IntersectionType intersectAABB(const AABB& box) const;

    // The picking ray through the viewport pixel (x, y), from the position.
    Ray getCameraToViewportRay(float x, float y) const;

    Vector3 getDirection() const;
    Vector3 getUp() const;
    Vector3 getRight() const;
    // Turns about the camera's own z, y and x axes. Plain float angles are
    // in the client's angle unit (Math::setAngleUnit).
    void roll(const Radian& angle);
    void roll(float angle);
    void yaw(const Radian& angle);
    void yaw(float angle);
    void pitch(const Radian& angle);
    void pitch(float angle);
    void rotate(const Vector3& axis, const Radian& angle);
    void rotate(const Vector3& axis, float angle);
    void rotate(const Quaternion& q);
    const Quaternion& getOrientation() const { return m_orientation; }
    void setOrientation(const Quaternion& q);
    void move(const Vector3& offset);
    // Moves along the camera's own axes.
    void moveRelative(const Vector3& offset);

    void setNeedUpdate(bool needUpdate) { m_needUpdate = needUpdate; }
    bool getNeedUpdate() const { return m_needUpdate; }

    // Destroys and frees a camera made by IMorvane::createCamera.
    void release();

private:
    friend class Viewport;
    void bind(Viewport* viewport);
    void unbind();
    bool hasInfiniteFar() const { return m_farDistance == std::numeric_limits<float>::infinity(); }

    Vector3 m_position;
    Quaternion m_orientation;
    Viewport* m_pViewport;
    Radian m_fovy;
    float m_nearDistance;
    float m_farDistance;
    Matrix4 m_projectionMatrix;
    Matrix4 m_viewMatrix;
    FillMode m_fillMode;
    bool m_needUpdate;
    Plane m_frustumPlanes[6];
    Vector3 m_corners[8];
    Sphere m_boundingSphere;
    float m_sphereCullingDistance;
    // The next camera bound to the same viewport.
    Camera* m_pNextCamera;
};

}  // namespace qel

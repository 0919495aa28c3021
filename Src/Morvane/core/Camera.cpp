/*
 * Models a perspective camera: position, orientation, vertical field of view and near and far
 * distances, with the viewport it is bound to supplying the aspect ratio. Every setter only marks
 * m_needUpdate. update() then rebuilds, in order, the view and projection matrices, the six
 * frustum planes, the eight frustum corners and a bounding sphere. The culling tests read the
 * planes as last built, so update() must run after any change for them to see it. bind() and
 * unbind() keep the viewport's link to this camera in step with m_pViewport.
 */
#include <morvane/Camera.h>

#include "core/LibraryHeap.h"

#include <morvane/Math.h>
#include <morvane/Viewport.h>

#include <algorithm>
#include <limits>

namespace qel {

// Cameras are created and deleted through the library's own global operators, and release()
// deletes them the same way.
MORVANE_LIBRARY_HEAP_DEFINE(Camera)

namespace {

// The largest of the distances of the box's eight corners from the plane,
// bit for bit as they would come out one corner at a time: per axis the
// larger product is the one of the corner farthest along the normal, and
// float rounding is monotonic. No branch depends on the box.
inline float farthestDistance(const Plane& p, const Vector3& mn, const Vector3& mx) {
    // Example: normal (1,0,0), d -5, box x from 2 to 8 gives max(2,8) - 5 = 3, so part of the box
    // is in front of the plane.
    return std::max(p.normal.x * mn.x, p.normal.x * mx.x) + std::max(p.normal.y * mn.y, p.normal.y * mx.y) +
           std::max(p.normal.z * mn.z, p.normal.z * mx.z) + p.d;
}

// The smallest of the eight distances.
inline float nearestDistance(const Plane& p, const Vector3& mn, const Vector3& mx) {
    // The same box gives min(2,8) - 5 = -3, so part of it is also behind the plane.
    return std::min(p.normal.x * mn.x, p.normal.x * mx.x) + std::min(p.normal.y * mn.y, p.normal.y * mx.y) +
           std::min(p.normal.z * mn.z, p.normal.z * mx.z) + p.d;
}

// A camera-space direction turned into world space (rotation only).
Vector3 toWorldDirection(const Matrix4& inverseView, const Vector3& v) {
    // Only the upper 3x3 entries are read; entries 3, 7 and 11 to 15 are skipped, so no
    // translation is added.
    const float* m = inverseView.ptr();
    return Vector3(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                   v.x * m[2] + v.y * m[6] + v.z * m[10]);
}

// The point at infinity along dir; axes the direction does not move along
// keep the origin's value, so no infinity meets a zero.
Vector3 towardInfinity(const Vector3& origin, const Vector3& dir) {
    const float inf = std::numeric_limits<float>::infinity();
    Vector3 r;
    // Example: origin (5,2,7), dir (0.3,0,-1) gives (+inf, 2, -inf).
    for (unsigned i = 0; i < 3; ++i) r[i] = dir[i] > 0.0f ? inf : dir[i] < 0.0f ? -inf : origin[i];
    return r;
}

// Default-constructed plane returned by getFrustumPlane for an index past the six planes.
const Plane NO_PLANE;

}  // namespace

Camera::Camera(Viewport* viewport)
    : m_position(0.0f, 0.0f, 0.0f),
      m_orientation(Quaternion::IDENTITY),
      m_pViewport(nullptr),
      m_fovy(Math::PI / 4),
      m_nearDistance(1.0f),
      m_farDistance(1000.0f),
      m_projectionMatrix(Matrix4::IDENTITY),
      m_viewMatrix(Matrix4::IDENTITY),
      m_fillMode(FILL_SOLID),
      m_needUpdate(true),
      m_boundingSphere(),
      m_sphereCullingDistance(1000.0f),
      m_pNextCamera(nullptr) {
    // Binding first lets calcProjectionMatrix and calcCorners read the viewport's aspect. The
    // bounding sphere stays default-built until the first update.
    bind(viewport);
    // Matrices, planes and corners are valid before the first update too;
    // the flag stays set so that update still runs.
    calcViewMatrix();
    calcProjectionMatrix();
    calcClipPlanes();
    calcCorners();
    m_needUpdate = true;
}

// The copy is bound to the same viewport through bind(), and its m_pNextCamera starts as null
// rather than shared.
Camera::Camera(const Camera& other)
    : m_position(other.m_position),
      m_orientation(other.m_orientation),
      m_pViewport(nullptr),
      m_fovy(other.m_fovy),
      m_nearDistance(other.m_nearDistance),
      m_farDistance(other.m_farDistance),
      m_projectionMatrix(other.m_projectionMatrix),
      m_viewMatrix(other.m_viewMatrix),
      m_fillMode(other.m_fillMode),
      m_needUpdate(other.m_needUpdate),
      m_boundingSphere(other.m_boundingSphere),
      m_sphereCullingDistance(other.m_sphereCullingDistance),
      m_pNextCamera(nullptr) {
    for (int i = 0; i < 6; ++i) m_frustumPlanes[i] = other.m_frustumPlanes[i];
    for (int i = 0; i < 8; ++i) m_corners[i] = other.m_corners[i];
    bind(other.m_pViewport);
}

Camera& Camera::operator=(const Camera& other) {
    if (this == &other) return *this;
    // The source's viewport is read before unbind() runs. m_pNextCamera is left as it was, and the
    // dirty flag is copied from the source, which overrides the one unbind() set.
    Viewport* viewport = other.m_pViewport;
    unbind();
    m_position = other.m_position;
    m_orientation = other.m_orientation;
    m_fovy = other.m_fovy;
    m_nearDistance = other.m_nearDistance;
    m_farDistance = other.m_farDistance;
    m_projectionMatrix = other.m_projectionMatrix;
    m_viewMatrix = other.m_viewMatrix;
    m_fillMode = other.m_fillMode;
    m_needUpdate = other.m_needUpdate;
    for (int i = 0; i < 6; ++i) m_frustumPlanes[i] = other.m_frustumPlanes[i];
    for (int i = 0; i < 8; ++i) m_corners[i] = other.m_corners[i];
    m_boundingSphere = other.m_boundingSphere;
    m_sphereCullingDistance = other.m_sphereCullingDistance;
    bind(viewport);
    return *this;
}

Camera::~Camera() { unbind(); }

// The camera must have come from new, and it must not be used after this call.
void Camera::release() { delete this; }

// The previous viewport is not unbound here, so setViewport and operator= call unbind() first. A
// null viewport leaves the camera unbound.
void Camera::bind(Viewport* viewport) {
    m_pViewport = viewport;
    if (viewport) viewport->setCamera(this);
}

void Camera::unbind() {
    // A camera with no viewport returns here without being marked dirty.
    if (!m_pViewport) return;
    m_pViewport->removeCamera(this);
    m_pViewport = nullptr;
    // The aspect no longer comes from that viewport.
    m_needUpdate = true;
}

void Camera::setPosition(float x, float y, float z) { setPosition(Vector3(x, y, z)); }

void Camera::setPosition(const Vector3& position) {
    m_position = position;
    m_needUpdate = true;
}

void Camera::setDirection(const Vector3& direction) {
    if (direction == Vector3::ZERO) return;
    // The camera looks down its local -z, so its z axis points away from the direction. Example:
    // direction (0,0,-5) gives z (0,0,1), x = Y x z = (1,0,0) and y = (0,1,0), which is the
    // identity orientation.
    Vector3 zAxis = -direction;
    zAxis.normalize();
    // A direction too short to normalize leaves the orientation unchanged.
    if (zAxis.isZeroLength()) return;
    Vector3 xAxis = Vector3::UNIT_Y.crossProduct(zAxis);
    if (xAxis.isZeroLength()) {
        // Straight up or down the world's up axis gives no right axis: keep
        // the current one, less its part along the new z axis.
        xAxis = getRight();
        xAxis -= zAxis * xAxis.dotProduct(zAxis);
        // This happens when the current right axis was itself parallel to the new z axis.
        if (xAxis.isZeroLength()) xAxis = Vector3::UNIT_X;
    }
    xAxis.normalize();
    Vector3 yAxis = zAxis.crossProduct(xAxis);
    yAxis.normalize();
    m_orientation.FromAxes(xAxis, yAxis, zAxis);
    m_needUpdate = true;
}

// A target at the camera's own position gives a zero direction and is ignored.
void Camera::lookAt(const Vector3& target) { setDirection(target - m_position); }

void Camera::setFOVy(const Radian& fovy) {
    m_fovy = fovy;
    m_needUpdate = true;
}

void Camera::setNearDistance(float nearDistance) {
    m_nearDistance = nearDistance;
    m_needUpdate = true;
}

void Camera::setFarDistance(float farDistance) {
    m_farDistance = farDistance;
    m_needUpdate = true;
}

float Camera::getAspect() const {
    // Example: a 1280x720 viewport gives 1.777...; no viewport or a height of 0 gives 1.
    if (!m_pViewport || m_pViewport->getHeight() == 0) return 1.0f;
    return static_cast<float>(m_pViewport->getWidth()) / static_cast<float>(m_pViewport->getHeight());
}

void Camera::setViewport(Viewport* viewport) {
    if (viewport != m_pViewport) {
        unbind();
        bind(viewport);
    }
    // The camera is marked dirty even when the viewport is unchanged, so a resized viewport's
    // aspect is picked up by the next update.
    m_needUpdate = true;
}

void Camera::calcViewMatrix() {
    // This inverts the camera's world transform: the transpose undoes the orthonormal rotation,
    // and the translation is -R^T * position. Example: identity orientation at (0,0,10) gives
    // translation (0,0,-10), which moves the camera to the origin.
    const Matrix4 rotation = Matrix4(m_orientation).transpose();
    const Vector3 trans = (-rotation) * m_position;
    m_viewMatrix = rotation;
    m_viewMatrix.setTrans(trans);
}

void Camera::calcProjectionMatrix() {
    m_projectionMatrix = Matrix4::perspectiveProjection(m_fovy, getAspect(), m_nearDistance, m_farDistance);
    if (hasInfiniteFar()) {
        // The limits of far / (near - far) and near * far / (near - far).
        m_projectionMatrix[2][2] = -1.0f;
        m_projectionMatrix[3][2] = -m_nearDistance;
    }
}

void Camera::calcClipPlanes() {
    // Each side plane is a sum or difference of the combined matrix's w entries and its x or y
    // entries. The normals point inward, so the culling tests treat a negative distance as
    // outside.
    const Matrix4 combo = m_projectionMatrix * m_viewMatrix;
    const float* m = combo.ptr();
    auto at = [m](int i, int j) { return m[4 * i + j]; };

    Plane* p = m_frustumPlanes;
    for (int i = 0; i < 4; ++i) {
        const float w = at(i, 3);
        // Components 0 to 2 are written to the normal, and component 3 to d.
        float* left = i < 3 ? &p[FRUSTUM_PLANE_LEFT].normal[i] : &p[FRUSTUM_PLANE_LEFT].d;
        float* right = i < 3 ? &p[FRUSTUM_PLANE_RIGHT].normal[i] : &p[FRUSTUM_PLANE_RIGHT].d;
        float* top = i < 3 ? &p[FRUSTUM_PLANE_TOP].normal[i] : &p[FRUSTUM_PLANE_TOP].d;
        float* bottom = i < 3 ? &p[FRUSTUM_PLANE_BOTTOM].normal[i] : &p[FRUSTUM_PLANE_BOTTOM].d;
        *left = w + at(i, 0);
        *right = w - at(i, 0);
        *top = w - at(i, 1);
        *bottom = w + at(i, 1);
    }

    Plane& nearPlane = p[FRUSTUM_PLANE_NEAR];
    nearPlane.normal = Vector3(at(0, 3) + at(0, 2), at(1, 3) + at(1, 2), at(2, 3) + at(2, 2));
    nearPlane.normal.normalize();
    // d is set from the camera position rather than taken from the matrix. The point pos + n*near
    // then has distance n.pos + near - n.pos - near = 0.
    nearPlane.d = -(nearPlane.normal.dotProduct(m_position) + m_nearDistance);

    Plane& farPlane = p[FRUSTUM_PLANE_FAR];
    if (hasInfiniteFar()) {
        // No far end: the plane faces back towards the camera from as far as
        // a float reaches. Culling skips it.
        farPlane.normal = -nearPlane.normal;
        farPlane.d = std::numeric_limits<float>::max();
    } else {
        farPlane.normal = Vector3(at(0, 3) - at(0, 2), at(1, 3) - at(1, 2), at(2, 3) - at(2, 2));
        farPlane.normal.normalize();
        // The normal points back toward the camera, so the point pos - n*far lies on the plane.
        farPlane.d = -(farPlane.normal.dotProduct(m_position) - m_farDistance);
    }

    // Dividing d by the same length turns the side-plane distances into world units. A zero-length
    // normal leaves d unchanged.
    for (int i = FRUSTUM_PLANE_LEFT; i <= FRUSTUM_PLANE_BOTTOM; ++i) {
        const float length = p[i].normal.normalize();
        if (length > 0.0f) p[i].d /= length;
    }
}

void Camera::calcCorners() {
    // Example: fovy pi/4, near 1 and aspect 2 give t ~ 0.414, nh ~ 0.414 and nw ~ 0.828.
    const float t = Math::Tan(m_fovy.valueRadians() * 0.5f);
    const float aspect = getAspect();
    const float nh = t * m_nearDistance;
    const float nw = aspect * t * m_nearDistance;
    const Matrix4 inverseView = m_viewMatrix.inverse();

    // In camera space the corners run top-right, top-left, bottom-left, bottom-right. Indices 0 to
    // 3 are near and 4 to 7 are far, so corners 4 and 6 are diagonally opposite.
    m_corners[0] = inverseView * Vector3(nw, nh, -m_nearDistance);
    m_corners[1] = inverseView * Vector3(-nw, nh, -m_nearDistance);
    m_corners[2] = inverseView * Vector3(-nw, -nh, -m_nearDistance);
    m_corners[3] = inverseView * Vector3(nw, -nh, -m_nearDistance);

    if (hasInfiniteFar()) {
        const float at = aspect * t;
        const Vector3 dirs[4] = {Vector3(at, t, -1.0f), Vector3(-at, t, -1.0f), Vector3(-at, -t, -1.0f),
                                 Vector3(at, -t, -1.0f)};
        for (int i = 0; i < 4; ++i)
            m_corners[4 + i] = towardInfinity(m_position, toWorldDirection(inverseView, dirs[i]));
        return;
    }
    const float fh = t * m_farDistance;
    const float fw = aspect * t * m_farDistance;
    m_corners[4] = inverseView * Vector3(fw, fh, -m_farDistance);
    m_corners[5] = inverseView * Vector3(-fw, fh, -m_farDistance);
    m_corners[6] = inverseView * Vector3(-fw, -fh, -m_farDistance);
    m_corners[7] = inverseView * Vector3(fw, -fh, -m_farDistance);
}

void Camera::calcBoundingSphere() {
    // When near equals far, the sphere keeps its previous value.
    if (Math::RealEqual(m_nearDistance, m_farDistance)) return;
    Vector3 p1, p2;
    if (hasInfiniteFar()) {
        // The limit as far grows: the far corners' directions, scaled to the
        // culling distance.
        const float t = Math::Tan(m_fovy.valueRadians() * 0.5f);
        const float at = getAspect() * t;
        const Matrix4 inverseView = m_viewMatrix.inverse();
        p1 = m_position + toWorldDirection(inverseView, Vector3(at, t, -1.0f)) * m_sphereCullingDistance;
        p2 = m_position + toWorldDirection(inverseView, Vector3(-at, -t, -1.0f)) * m_sphereCullingDistance;
    } else {
        // Example: near 1, far 1000 and a culling distance of 1000 give a = 1000/999 ~ 1.001,
        // which pushes the corners slightly beyond the far plane.
        const float a = m_sphereCullingDistance / (m_farDistance - m_nearDistance);
        p1 = m_position + (m_corners[4] - m_position) * a;
        p2 = m_position + (m_corners[6] - m_position) * a;
    }
    // The centre lies halfway between the camera and the midpoint of the two opposite corners, and
    // the radius reaches p1.
    const Vector3 center = p1.midPoint(p2).midPoint(m_position);
    m_boundingSphere.setCenter(center);
    m_boundingSphere.setRadius((p1 - center).length());
}

void Camera::update() {
    if (!m_needUpdate) return;
    // The order matters: the planes need both matrices, the corners need the view matrix, and the
    // sphere needs the far corners.
    calcViewMatrix();
    calcProjectionMatrix();
    calcClipPlanes();
    calcCorners();
    calcBoundingSphere();
    m_needUpdate = false;
}

const Plane& Camera::getFrustumPlane(std::uint16_t plane) const {
    return plane < 6 ? m_frustumPlanes[plane] : NO_PLANE;
}

bool Camera::isVisible(const AABB& box, FrustumPlane* culledBy) const {
    // A null box is never visible. A box is culled only when all of it lies behind a single plane,
    // so a box that straddles planes outside the frustum may still pass. *culledBy is written only
    // on rejection.
    if (box.isNull()) return false;
    const Vector3& mn = box.getMinimum();
    const Vector3& mx = box.getMaximum();
    const bool skipFar = hasInfiniteFar();
    for (unsigned i = 0; i < 6; ++i) {
        if (farthestDistance(m_frustumPlanes[i], mn, mx) < 0.0f && !(i == FRUSTUM_PLANE_FAR && skipFar)) {
            if (culledBy) *culledBy = static_cast<FrustumPlane>(i);
            return false;
        }
    }
    return true;
}

bool Camera::isVisible(const Vector3& point, FrustumPlane* culledBy) const {
    const bool skipFar = hasInfiniteFar();
    for (int i = 0; i < 6; ++i) {
        if (i == FRUSTUM_PLANE_FAR && skipFar) continue;
        if (m_frustumPlanes[i].getDistance(point) < 0.0f) {
            if (culledBy) *culledBy = static_cast<FrustumPlane>(i);
            return false;
        }
    }
    return true;
}

bool Camera::isVisible(const Sphere& sphere, FrustumPlane* culledBy) const {
    const bool skipFar = hasInfiniteFar();
    for (int i = 0; i < 6; ++i) {
        if (i == FRUSTUM_PLANE_FAR && skipFar) continue;
        // Example: with radius 2, a centre distance of -1.5 keeps the sphere and -2.5 culls it.
        if (m_frustumPlanes[i].getDistance(sphere.getCenter()) < -sphere.getRadius()) {
            if (culledBy) *culledBy = static_cast<FrustumPlane>(i);
            return false;
        }
    }
    return true;
}

void Camera::setSphereCullingDistance(float distance) {
    m_sphereCullingDistance = distance;
    m_needUpdate = true;
}

// This tests against the sphere from the last update only, which is coarser than the plane tests.
bool Camera::isVisibleViaSphere(const AABB& box) const { return Math::intersects(m_boundingSphere, box); }

IntersectionType Camera::intersectAABB(const AABB& box) const {
    if (box.isNull()) return OUTSIDE;
    const Vector3& mn = box.getMinimum();
    const Vector3& mx = box.getMaximum();
    const bool skipFar = hasInfiniteFar();
    unsigned inside = 0;
    for (unsigned i = 0; i < 6; ++i) {
        const Plane& p = m_frustumPlanes[i];
        if (i == FRUSTUM_PLANE_FAR && skipFar) {
            // Without a far end, that plane holds everything.
            ++inside;
            continue;
        }
        // A box is OUTSIDE as soon as one plane has all of it behind.
        if (farthestDistance(p, mn, mx) < 0.0f) return OUTSIDE;
        inside += nearestDistance(p, mn, mx) > 0.0f ? 1 : 0;
    }
    // INSIDE requires the nearest corner to be strictly in front of all six planes, with the
    // skipped far plane counting as passed. A box touching a plane at exactly 0 gives INTERSECT.
    return inside == 6 ? INSIDE : INTERSECT;
}

Ray Camera::getCameraToViewportRay(float x, float y) const {
    // A missing or empty viewport counts as one pixel, so the ray stays defined.
    float width = 1.0f, height = 1.0f;
    if (m_pViewport) {
        if (m_pViewport->getWidth() != 0) width = static_cast<float>(m_pViewport->getWidth());
        if (m_pViewport->getHeight() != 0) height = static_cast<float>(m_pViewport->getHeight());
    }
    // Example: pixel (640,360) in 1280x720 gives u = v = 0, which is straight ahead. v is flipped
    // because y counts downward. The ray uses m_orientation and m_position directly, so it needs
    // no update().
    const float u = x / width - 0.5f;
    const float v = 0.5f - y / height;
    const float h = 2.0f * m_nearDistance * Math::Tan(m_fovy.valueRadians() * 0.5f);
    const float w = getAspect() * h;
    Vector3 dir = m_orientation * Vector3(u * w, v * h, -m_nearDistance);
    dir.normalize();
    return Ray(m_position, dir);
}

// Forward is local -z, up is +y and right is +x.
Vector3 Camera::getDirection() const { return m_orientation * Vector3::NEGATIVE_UNIT_Z; }

Vector3 Camera::getUp() const { return m_orientation * Vector3::UNIT_Y; }

Vector3 Camera::getRight() const { return m_orientation * Vector3::UNIT_X; }

// Each axis is the camera's own current axis, turned into world space before rotating.
void Camera::roll(const Radian& angle) { rotate(m_orientation * Vector3::UNIT_Z, angle); }

void Camera::yaw(const Radian& angle) { rotate(m_orientation * Vector3::UNIT_Y, angle); }

void Camera::pitch(const Radian& angle) { rotate(m_orientation * Vector3::UNIT_X, angle); }

void Camera::rotate(const Vector3& axis, const Radian& angle) {
    Quaternion q;
    q.FromAngleAxis(angle, axis);
    rotate(q);
}

void Camera::roll(float angle) { rotate(m_orientation * Vector3::UNIT_Z, angle); }

void Camera::yaw(float angle) { rotate(m_orientation * Vector3::UNIT_Y, angle); }

void Camera::pitch(float angle) { rotate(m_orientation * Vector3::UNIT_X, angle); }

void Camera::rotate(const Vector3& axis, float angle) { rotate(Quaternion(angle, axis)); }

void Camera::rotate(const Quaternion& q) {
    // q is applied on top of the current orientation, so its axis is in world coordinates.
    m_orientation = q * m_orientation;
    m_needUpdate = true;
}

void Camera::setOrientation(const Quaternion& q) {
    m_orientation = q;
    m_needUpdate = true;
}

void Camera::move(const Vector3& offset) {
    m_position += offset;
    m_needUpdate = true;
}

void Camera::moveRelative(const Vector3& offset) {
    // The offset is in the camera's axes. Example: (0,0,-1) moves one unit along getDirection().
    m_position += m_orientation * offset;
    m_needUpdate = true;
}

}  // namespace qel

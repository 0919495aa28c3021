#pragma once
// A 4x4 transform of sixteen floats, row-major and used with row vectors: a
// point is (x, y, z, 1) times the matrix, translation in elements 12-14, the
// layout the render system receives unchanged. The product A * B applies B
// first and A second. Default construction leaves the elements unset.
#include <morvane/Export.h>
#include <morvane/Quaternion.h>
#include <morvane/Radian.h>
#include <morvane/Vector3.h>

namespace qel {

class MORVANE_API Matrix4 {
public:
    float m[4][4];

    Matrix4() = default;
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                      float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }
    Matrix4(const Quaternion& rot);

    float* operator[](unsigned row) { return m[row]; }
    const float* operator[](unsigned row) const { return m[row]; }
    float* ptr() { return &m[0][0]; }
    const float* ptr() const { return &m[0][0]; }

    Matrix4 operator+(const Matrix4& b) const;
    Matrix4 operator-(const Matrix4& b) const;
    Matrix4 operator-() const;
    // All sixteen elements, the fourth row and column included.
    Matrix4 operator*(float s) const;
    // (this * b) applied to a point applies b first.
    Matrix4 operator*(const Matrix4& b) const;
    // The first three components of (v, 1) * this, not divided by the fourth.
    Vector3 operator*(const Vector3& v) const;
    bool operator==(const Matrix4& b) const;
    bool operator!=(const Matrix4& b) const { return !(*this == b); }

    void setTrans(const Vector3& v) { m[3][0] = v.x; m[3][1] = v.y; m[3][2] = v.z; }
    void setTrans(float x, float y, float z) { m[3][0] = x; m[3][1] = y; m[3][2] = z; }
    Vector3 getTrans() const { return Vector3(m[3][0], m[3][1], m[3][2]); }
    void makeTrans(const Vector3& v) { makeTrans(v.x, v.y, v.z); }
    void makeTrans(float x, float y, float z);
    static Matrix4 getTrans(const Vector3& v) { return getTrans(v.x, v.y, v.z); }
    static Matrix4 getTrans(float x, float y, float z);
    void setScale(const Vector3& v) { m[0][0] = v.x; m[1][1] = v.y; m[2][2] = v.z; }
    static Matrix4 getScale(const Vector3& v) { return getScale(v.x, v.y, v.z); }
    static Matrix4 getScale(float x, float y, float z);

    // Scale, then rotate, then translate.
    void transform(const Vector3& position, const Vector3& scale, const Quaternion& orientation);
    Matrix4 transpose() const;
    // The rotations take degrees, whatever the client's angle unit.
    void rotationX(float degrees);
    void rotationY(float degrees);
    void rotationZ(float degrees);
    float determinant() const;
    // The inverse; a singular matrix gives the identity.
    Matrix4 inverse() const;
    Quaternion extractQuaternion() const;
    // Translation, rotation and scale of this matrix. A zero scale cannot be
    // divided out: the rotation is then the identity and the result false.
    bool resolve(Vector3& translation, Quaternion& rotation, Vector3& scale) const;

    static Matrix4 perspectiveProjection(const Radian& fovY, float aspect, float zNear, float zFar);
    // The third argument is the top edge, the fourth the bottom edge.
    static Matrix4 orthogonalProjection(float left, float right, float top, float bottom, float zNear,
                                        float zFar);
#ifndef MORVANE_OLDER_BUILD
    static Matrix4 orthogonalProjection(float width, float height, float zNear, float zFar);
#endif
    static Matrix4 lookAt(const Vector3& eye, const Vector3& at, const Vector3& up);

    static const Matrix4 ZERO;
    static const Matrix4 IDENTITY;
};

}  // namespace qel

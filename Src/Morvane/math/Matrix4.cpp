/*
 * Implements Matrix4 largely by passing raw float pointers to qmx. Products, point transforms and
 * composition go through the inline simd helpers, while sums, differences, negation, scaling and
 * equality are plain loops over the 4×4 array. Translation lives in row 3, m[3][0..2], as
 * makeTrans, getTrans and compose write it.
 */
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <qmathx/qmathx.h>

#include "math/Matrix4Simd.h"

namespace qel {

Matrix4::Matrix4(const Quaternion& rot) { qmx::MatrixRotationQuaternion(ptr(), rot.ptr()); }

// The product goes to a fresh matrix, and its operand order is the one simd::multiply defines.
Matrix4 Matrix4::operator*(const Matrix4& b) const
{
    Matrix4 r;
    simd::multiply(r, *this, b);
    return r;
}

Vector3 Matrix4::operator*(const Vector3& v) const { return simd::transformPoint(*this, v); }

Matrix4 Matrix4::operator+(const Matrix4& b) const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] + b.m[i][j];
    return r;
}

Matrix4 Matrix4::operator-(const Matrix4& b) const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] - b.m[i][j];
    return r;
}

Matrix4 Matrix4::operator-() const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = -m[i][j];
    return r;
}

Matrix4 Matrix4::operator*(float s) const
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] * s;
    return r;
}

// Compares float values, not bits, so a matrix holding NaN is unequal to itself and 0 equals -0;
// simd::sameBits answers the bitwise question.
bool Matrix4::operator==(const Matrix4& b) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j])
                return false;
    return true;
}

// Any rotation or scale held before is discarded, leaving a pure translation.
void Matrix4::makeTrans(float x, float y, float z)
{
    *this = IDENTITY;
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

Matrix4 Matrix4::getTrans(float x, float y, float z)
{
    Matrix4 r = IDENTITY;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix4 Matrix4::getScale(float x, float y, float z)
{
    return Matrix4(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
}

// All sixteen elements are overwritten, so nothing of the previous contents survives.
void Matrix4::transform(const Vector3& position, const Vector3& scale, const Quaternion& orientation)
{
    // R(orientation) * S(scale): with row vectors each rotation row is
    // scaled by its axis' factor, so the scale acts before the rotation.
    simd::compose(*this, position, scale, orientation);
}

Matrix4 Matrix4::transpose() const
{
    Matrix4 r;
    qmx::MatrixTranspose(r.ptr(), ptr());
    return r;
}

void Matrix4::rotationX(float degrees) { qmx::MatrixRotationX(ptr(), degrees * 0.0174532924f); }

void Matrix4::rotationY(float degrees) { qmx::MatrixRotationY(ptr(), degrees * 0.0174532924f); }

void Matrix4::rotationZ(float degrees) { qmx::MatrixRotationZ(ptr(), degrees * 0.0174532924f); }

float Matrix4::determinant() const { return qmx::MatrixDeterminant(ptr()); }

Matrix4 Matrix4::inverse() const
{
    // Singular bind matrices arrive from model files: answer the identity
    // rather than leave the result unset.
    Matrix4 r = IDENTITY;
    // The null argument asks qmx for no determinant output.
    qmx::MatrixInverse(r.ptr(), nullptr, ptr());
    return r;
}

Quaternion Matrix4::extractQuaternion() const
{
    Quaternion q;
    qmx::QuaternionRotationMatrix(q.ptr(), ptr());
    return q;
}

// qmx receives scale, rotation and translation in that order. On failure, only rotation is reset
// here, and scale and translation are not touched by this function.
bool Matrix4::resolve(Vector3& translation, Quaternion& rotation, Vector3& scale) const
{
    if (qmx::MatrixDecompose(scale.ptr(), rotation.ptr(), translation.ptr(), ptr()))
        return true;
    rotation = Quaternion::IDENTITY;
    return false;
}

// fovY is passed in radians whatever unit the Radian was built from, and the projection is
// right-handed.
Matrix4 Matrix4::perspectiveProjection(const Radian& fovY, float aspect, float zNear, float zFar)
{
    Matrix4 r;
    qmx::MatrixPerspectiveFovRH(r.ptr(), fovY.valueRadians(), aspect, zNear, zFar);
    return r;
}

// This takes top before bottom but hands qmx bottom before top.
Matrix4 Matrix4::orthogonalProjection(float left, float right, float top, float bottom, float zNear, float zFar)
{
    Matrix4 r;
    qmx::MatrixOrthoOffCenterRH(r.ptr(), left, right, bottom, top, zNear, zFar);
    return r;
}

#ifndef MORVANE_OLDER_BUILD
Matrix4 Matrix4::orthogonalProjection(float width, float height, float zNear, float zFar)
{
    Matrix4 r;
    qmx::MatrixOrthoRH(r.ptr(), width, height, zNear, zFar);
    return r;
}
#endif

Matrix4 Matrix4::lookAt(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    Matrix4 r;
    qmx::MatrixLookAtRH(r.ptr(), eye.ptr(), at.ptr(), up.ptr());
    return r;
}

}  // namespace qel

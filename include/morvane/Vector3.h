#pragma once
// A 3-D vector of three floats (positions, directions, scales, pivots).
// Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <morvane/Radian.h>

#include <cmath>

namespace qel {

class Matrix4;
class Quaternion;

class MORVANE_API Vector3 {
public:
    float x, y, z;

    Vector3() = default;
    constexpr Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    explicit Vector3(const float coords[3]) : x(coords[0]), y(coords[1]), z(coords[2]) {}
    explicit Vector3(const int coords[3])
        : x(static_cast<float>(coords[0])), y(static_cast<float>(coords[1])), z(static_cast<float>(coords[2]))
    {
    }
    explicit Vector3(float* const r) : x(r[0]), y(r[1]), z(r[2]) {}

    float operator[](unsigned i) const { return (&x)[i]; }
    float& operator[](unsigned i) { return (&x)[i]; }
    // The three floats, for the math helper library and the render system.
    float* ptr() { return &x; }
    const float* ptr() const { return &x; }

    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return x != v.x || y != v.y || z != v.z; }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3 operator/(float s) const
    {
        const float inv = 1.0f / s;
        return Vector3(x * inv, y * inv, z * inv);
    }
    Vector3 operator/(const Vector3& v) const { return Vector3(x / v.x, y / v.y, z / v.z); }
    const Vector3& operator+() const { return *this; }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }

    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator*=(const Vector3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
    Vector3& operator/=(float s)
    {
        const float inv = 1.0f / s;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }
    Vector3& operator/=(const Vector3& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }

    // Every component smaller (larger); a mixed pair is neither.
    bool operator<(const Vector3& v) const { return x < v.x && y < v.y && z < v.z; }
    bool operator>(const Vector3& v) const { return x > v.x && y > v.y && z > v.z; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthF() const { return std::sqrt(x * x + y * y + z * z); }
    float squaredLength() const { return x * x + y * y + z * z; }
    float dotProduct(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Normalises in place and returns the length before; a zero vector stays zero.
    float normalize();
    Vector3 crossProduct(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    Vector3 midPoint(const Vector3& v) const
    {
        return Vector3((x + v.x) * 0.5f, (y + v.y) * 0.5f, (z + v.z) * 0.5f);
    }
    void makeFloor(const Vector3& v)
    {
        if (v.x < x) x = v.x;
        if (v.y < y) y = v.y;
        if (v.z < z) z = v.z;
    }
    void makeCeil(const Vector3& v)
    {
        if (v.x > x) x = v.x;
        if (v.y > y) y = v.y;
        if (v.z > z) z = v.z;
    }
    Vector3 Min(const Vector3& v) const
    {
        return Vector3(v.x < x ? v.x : x, v.y < y ? v.y : y, v.z < z ? v.z : z);
    }
    Vector3 Max(const Vector3& v) const
    {
        return Vector3(v.x > x ? v.x : x, v.y > y ? v.y : y, v.z > z ? v.z : z);
    }
    // this x UNIT_X, or this x UNIT_Y when that is (near) zero; not normalised.
    Vector3 perpendicular() const;
    // This vector turned by angle about an axis that is itself turned by a
    // random angle about this vector (up, or perpendicular() when up is zero).
    Vector3 randomDeviant(const Radian& angle, const Vector3& up = Vector3(0.0f, 0.0f, 0.0f)) const;
    // The shortest rotation taking this direction onto dest.
    Quaternion getRotationTo(const Vector3& dest) const;
    bool isZeroLength() const { return (x * x + y * y + z * z) < 1e-12f; }
    // A unit vector of the same direction; a zero vector stays zero.
    Vector3 direction() const;
    Vector3 reflect(const Vector3& normal) const { return *this - normal * (2 * dotProduct(normal)); }
    bool positionEquals(const Vector3& v, float tolerance = 1e-03f) const;
    // Both vectors are taken as unit vectors; nothing normalises them.
    bool directionEquals(const Vector3& v, const Radian& tolerance) const;
#ifndef MORVANE_OLDER_BUILD
    // (x, y, z, 1) * m divided by its fourth component.
    Vector3 transformCoord(const Matrix4& m) const;
#endif

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;
    static const Vector3 NEGATIVE_UNIT_X;
    static const Vector3 NEGATIVE_UNIT_Y;
    static const Vector3 NEGATIVE_UNIT_Z;
    static const Vector3 UNIT_SCALE;
};

inline Vector3 operator*(float s, const Vector3& v) { return Vector3(s * v.x, s * v.y, s * v.z); }

}  // namespace qel

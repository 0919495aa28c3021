/*
 * Holds four floats with componentwise arithmetic, conversions from float, int and Vector3
 * sources, and a four-term dot product. A Vector3 becomes a point with w set to 1, both when
 * constructing and when assigning. The two-argument Vector3 constructor lets the caller choose w
 * instead. Indexing and ptr() treat x, y, z and w as four consecutive floats starting at x.
 */
#pragma once
// A 4-D vector of four floats. Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <morvane/Vector3.h>

namespace qel {

class MORVANE_API Vector4 {
public:
    // Declaration order matters: operator[] and ptr() step from &x, so indices 0 to 3 reach x, y,
    // z and w in turn.
    float x, y, z, w;

    Vector4() = default;
    constexpr Vector4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit Vector4(const float coords[4]) : x(coords[0]), y(coords[1]), z(coords[2]), w(coords[3]) {}
    // Each element is converted with static_cast, so {1, 2, 3, 4} becomes (1.0, 2.0, 3.0, 4.0);
    // exactly four elements are read.
    explicit Vector4(const int coords[4])
        : x(static_cast<float>(coords[0])), y(static_cast<float>(coords[1])),
          z(static_cast<float>(coords[2])), w(static_cast<float>(coords[3]))
    {
    }
    explicit Vector4(float* const r) : x(r[0]), y(r[1]), z(r[2]), w(r[3]) {}
    // A point: w = 1.
    Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}
    Vector4(const Vector3& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}

    // Like the one-argument constructor, assignment from a Vector3 replaces the old w with 1.
    Vector4& operator=(const Vector3& v)
    {
        x = v.x;
        y = v.y;
        z = v.z;
        w = 1.0f;
        return *this;
    }

    float operator[](unsigned i) const { return (&x)[i]; }
    float& operator[](unsigned i) { return (&x)[i]; }
    float* ptr() { return &x; }
    const float* ptr() const { return &x; }

    // Compares each float exactly, with no tolerance.
    bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4& v) const { return !(*this == v); }

    Vector4 operator+(const Vector4& v) const { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vector4 operator-(const Vector4& v) const { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vector4 operator*(float s) const { return Vector4(x * s, y * s, z * s, w * s); }
    // Multiplies component by component; dotProduct gives the scalar product.
    Vector4 operator*(const Vector4& v) const { return Vector4(x * v.x, y * v.y, z * v.z, w * v.w); }
    // Takes one reciprocal and multiplies by it: (2, 4, 6, 8) / 2 uses inv 0.5 and gives (1, 2, 3,
    // 4).
    Vector4 operator/(float s) const
    {
        const float inv = 1.0f / s;
        return Vector4(x * inv, y * inv, z * inv, w * inv);
    }
    Vector4 operator/(const Vector4& v) const { return Vector4(x / v.x, y / v.y, z / v.z, w / v.w); }
    const Vector4& operator+() const { return *this; }
    Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }

    Vector4& operator+=(const Vector4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    Vector4& operator-=(const Vector4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vector4& operator*=(const Vector4& v) { x *= v.x; y *= v.y; z *= v.z; w *= v.w; return *this; }
    Vector4& operator/=(float s)
    {
        const float inv = 1.0f / s;
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
        return *this;
    }
    Vector4& operator/=(const Vector4& v) { x /= v.x; y /= v.y; z /= v.z; w /= v.w; return *this; }

    // Includes the w term, so for two points with w = 1 it adds 1: (1,0,0,1)·(2,0,0,1) is 3.
    float dotProduct(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
};

// Lets the scalar stand on the left, so 2 * v equals v * 2.
inline Vector4 operator*(float s, const Vector4& v) { return Vector4(s * v.x, s * v.y, s * v.z, s * v.w); }

}  // namespace qel

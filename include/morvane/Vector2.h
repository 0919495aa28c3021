/*
 * Component-wise arithmetic, comparisons and small geometric helpers on an (x, y) pair. x and y
 * sit next to each other, which lets operator[] treat them as a two-element array. Each division
 * works out one reciprocal and multiplies both components by it.
 */
#pragma once
// A 2-D vector of two floats. Default construction leaves the fields unset.
#include <morvane/Export.h>
#include <cmath>

namespace qel {

class MORVANE_API Vector2 {
public:
    float x, y;

    Vector2() = default;
    constexpr Vector2(float fx, float fy) : x(fx), y(fy) {}
    // The array constructors read exactly two elements, converting ints to float.
    explicit Vector2(const float coords[2]) : x(coords[0]), y(coords[1]) {}
    explicit Vector2(const int coords[2]) : x(static_cast<float>(coords[0])), y(static_cast<float>(coords[1])) {}
    explicit Vector2(float* const r) : x(r[0]), y(r[1]) {}

    // i must be 0 (x) or 1 (y); nothing checks it.
    float operator[](unsigned i) const { return (&x)[i]; }
    float& operator[](unsigned i) { return (&x)[i]; }

    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2& v) const { return x != v.x || y != v.y; }

    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    Vector2 operator*(const Vector2& v) const { return Vector2(x * v.x, y * v.y); }
    Vector2 operator/(float s) const
    {
        const float inv = 1.0f / s;
        return Vector2(x * inv, y * inv);
    }
    const Vector2& operator+() const { return *this; }
    Vector2 operator-() const { return Vector2(-x, -y); }

    Vector2& operator+=(const Vector2& v) { x += v.x; y += v.y; return *this; }
    Vector2& operator-=(const Vector2& v) { x -= v.x; y -= v.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float s)
    {
        const float inv = 1.0f / s;
        x *= inv;
        y *= inv;
        return *this;
    }

    // Every component smaller (larger); a mixed pair is neither.
    bool operator<(const Vector2& v) const { return x < v.x && y < v.y; }
    bool operator>(const Vector2& v) const { return x > v.x && y > v.y; }

    float length() const { return std::sqrt(x * x + y * y); }
    float squaredLength() const { return x * x + y * y; }
    float dotProduct(const Vector2& v) const { return x * v.x + y * v.y; }
    // Returns the length before normalising; a length of 1e-8 or less leaves the vector.
    float normalize();
    Vector2 midPoint(const Vector2& v) const { return Vector2((x + v.x) * 0.5f, (y + v.y) * 0.5f); }
    void makeFloor(const Vector2& v)
    {
        if (v.x < x) x = v.x;
        if (v.y < y) y = v.y;
    }
    void makeCeil(const Vector2& v)
    {
        if (v.x > x) x = v.x;
        if (v.y > y) y = v.y;
    }
    // A quarter turn counter-clockwise: (1, 0) gives (0, 1) and (0, 1) gives (-1, 0).
    Vector2 perpendicular() const { return Vector2(-y, x); }
    // The perpendicular of v, whatever this vector is (kept as callers expect).
    Vector2 crossProduct(const Vector2& v) const { return Vector2(-v.y, v.x); }
    // This vector turned by UnitRandom() * TWO_PI * angle.
    Vector2 randomDeviant(float angle) const;
    // Works on a copy, so the same short-length rule as normalize applies and this vector is left
    // untouched.
    Vector2 normalisedCopy() const
    {
        Vector2 r(*this);
        r.normalize();
        return r;
    }
    // Compares the squared length to 1e-12, so anything shorter than 1e-6 counts as zero: (5e-7,
    // 0) gives 2.5e-13.
    bool isZeroLength() const { return (x * x + y * y) < 1e-12f; }
    // normal is taken as unit length; for (3, -2) and normal (0, 1), the dot product is -2 and the
    // result is (3, -2) - (0, -4) = (3, 2).
    Vector2 reflect(const Vector2& normal) const { return *this - normal * (2 * dotProduct(normal)); }

    static const Vector2 ZERO;
    static const Vector2 UNIT_X;
    static const Vector2 UNIT_Y;
    static const Vector2 NEGATIVE_UNIT_X;
    static const Vector2 NEGATIVE_UNIT_Y;
    static const Vector2 UNIT_SCALE;
};

// Lets the scalar come first; the result matches v * s.
inline Vector2 operator*(float s, const Vector2& v) { return Vector2(s * v.x, s * v.y); }

}  // namespace qel

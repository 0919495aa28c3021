#pragma once
// An RGB colour of three floats, nominally 0 to 1. Packing to 32-bit words
// wraps each channel to its low 8 bits instead of clamping, as stored data
// expects; the packed alpha byte is 0xFF.
#include <morvane/Export.h>
#include <morvane/Vector3.h>
#include <morvane/Vector4.h>

#include <cstdint>

namespace qel {

class Color4;

class MORVANE_API Color3 {
public:
    float r, g, b;

    constexpr explicit Color3(float red = 1.0f, float green = 1.0f, float blue = 1.0f)
        : r(red), g(green), b(blue)
    {
    }
    explicit Color3(const Vector4& v) : r(v.x), g(v.y), b(v.z) {}
    explicit Color3(const Vector3& v) : r(v.x), g(v.y), b(v.z) {}

    Color3(const Color3&) = default;
    Color3& operator=(const Color3& c) = default;
    Color3& operator=(const Vector4& v) { r = v.x; g = v.y; b = v.z; return *this; }
    Color3& operator=(const Vector3& v) { r = v.x; g = v.y; b = v.z; return *this; }
    Color3& operator=(const Color4& c);

    bool operator==(const Color3& c) const { return r == c.r && g == c.g && b == c.b; }
    bool operator!=(const Color3& c) const { return !(*this == c); }

    Color3 operator+(const Color3& c) const { return Color3(r + c.r, g + c.g, b + c.b); }
    Color3 operator-(const Color3& c) const { return Color3(r - c.r, g - c.g, b - c.b); }
    Color3 operator*(const Color3& c) const { return Color3(r * c.r, g * c.g, b * c.b); }
    Color3 operator*(float s) const { return Color3(r * s, g * s, b * s); }
    Color3 operator/(float s) const
    {
        const float inv = 1.0f / s;
        return Color3(r * inv, g * inv, b * inv);
    }
    // The argument's channels divided by this colour's: the reverse of the
    // vectors' order, kept because stored colour maths relies on it.
    Color3 operator/(const Color3& c) const { return Color3(c.r / r, c.g / g, c.b / b); }

    Color3& operator+=(const Color3& c) { r += c.r; g += c.g; b += c.b; return *this; }
    Color3& operator-=(const Color3& c) { r -= c.r; g -= c.g; b -= c.b; return *this; }
    Color3& operator*=(float s) { r *= s; g *= s; b *= s; return *this; }
    Color3& operator/=(float s)
    {
        const float inv = 1.0f / s;
        r *= inv;
        g *= inv;
        b *= inv;
        return *this;
    }

    uint32_t getAsRGBA() const;
    uint32_t getAsARGB() const;
    uint32_t getAsABGR() const;
    // The alpha byte is ignored.
    void setAsRGBA(uint32_t v);
    void setAsARGB(uint32_t v);
    void setAsABGR(uint32_t v);

    static Color3 Black;
    static Color3 White;
    static Color3 Red;
    static Color3 Green;
    static Color3 Blue;
};

}  // namespace qel

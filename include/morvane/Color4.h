/*
 * Holds a colour as four float channels and does its arithmetic channel by channel, alpha
 * included, with no clamping, so sums and products may leave the 0 to 1 range until they are
 * packed. Building or assigning from a Vector3 or Color3 sets alpha to 1; a Vector4 supplies its
 * own w as alpha.
 */
#pragma once
// An RGBA colour of four floats, nominally 0 to 1. getAsARGB is the packing
// of every vertex colour; packing wraps each channel to its low 8 bits.
#include <morvane/Export.h>
#include <morvane/Color3.h>
#include <morvane/Vector3.h>
#include <morvane/Vector4.h>

#include <cstdint>
#include <string>

namespace qel {

class MORVANE_API Color4 {
public:
    float r, g, b, a;

    // With no arguments this is opaque white (1, 1, 1, 1); explicit, so a lone float never
    // converts silently to a colour.
    constexpr explicit Color4(float red = 1.0f, float green = 1.0f, float blue = 1.0f, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    explicit Color4(const Vector4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
    explicit Color4(const Vector3& v) : r(v.x), g(v.y), b(v.z), a(1.0f) {}

    Color4(const Color4&) = default;
    Color4& operator=(const Color4& c) = default;
    Color4& operator=(const Vector4& v) { r = v.x; g = v.y; b = v.z; a = v.w; return *this; }
    Color4& operator=(const Vector3& v) { r = v.x; g = v.y; b = v.z; a = 1.0f; return *this; }
    Color4& operator=(const Color3& c) { r = c.r; g = c.g; b = c.b; a = 1.0f; return *this; }

    bool operator==(const Color4& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const Color4& c) const { return !(*this == c); }

    Color4 operator+(const Color4& c) const { return Color4(r + c.r, g + c.g, b + c.b, a + c.a); }
    Color4 operator-(const Color4& c) const { return Color4(r - c.r, g - c.g, b - c.b, a - c.a); }
    // Modulates channel by channel: (1, 0.5, 0, 1) times (0.5, 0.5, 0.5, 1) gives (0.5, 0.25, 0,
    // 1).
    Color4 operator*(const Color4& c) const { return Color4(r * c.r, g * c.g, b * c.b, a * c.a); }
    Color4 operator*(float s) const { return Color4(r * s, g * s, b * s, a * s); }
    Color4 operator/(float s) const
    {
        // One reciprocal, then four multiplies: s 2 gives inv 0.5, turning (1, 0.5, 0, 1) into
        // (0.5, 0.25, 0, 0.5), so alpha is scaled too.
        const float inv = 1.0f / s;
        return Color4(r * inv, g * inv, b * inv, a * inv);
    }
    // The argument's channels divided by this colour's (argument / this).
    Color4 operator/(const Color4& c) const { return Color4(c.r / r, c.g / g, c.b / b, c.a / a); }

    Color4& operator+=(const Color4& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    Color4& operator-=(const Color4& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
    Color4& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }
    Color4& operator/=(float s)
    {
        const float inv = 1.0f / s;
        r *= inv;
        g *= inv;
        b *= inv;
        a *= inv;
        return *this;
    }

    uint32_t getAsRGBA() const;
    uint32_t getAsARGB() const;
    uint32_t getAsABGR() const;
    void setAsRGBA(uint32_t v);
    void setAsARGB(uint32_t v);
    void setAsABGR(uint32_t v);

    // "#AARRGGBB", "RRGGBB" (opaque) and the like; an empty text changes nothing.
    void fromStringAsARGB(const std::string& s);

    // These shared colours are not const, so assigning to one changes it for every reader.
    static Color4 Black;
    static Color4 White;
    static Color4 Red;
    static Color4 Green;
    static Color4 Blue;
};

}  // namespace qel

/*
 * Wraps one float that holds radians. Every inline operator reads or writes that float directly,
 * while the Degree overloads, valueDegrees and valueAngleUnits are only declared here. A Radian
 * copies and assigns as a plain value, and comparisons test the raw float with no tolerance.
 */
#pragma once
// An angle in radians. Mixed arithmetic with Degree converts the Degree
// operand to radians (rounded to float) before it combines.
#include <morvane/Export.h>


namespace qel {

class Degree;

class MORVANE_API Radian {
public:
    // Explicit, so a bare float never turns into a Radian on its own where one is expected; the
    // float assignment below still accepts r = 1.5f.
    constexpr explicit Radian(float r = 0.0f) : m_rad(r) {}
    // Not explicit: a Degree passed where a Radian is expected converts without a cast.
    Radian(const Degree& d);
    Radian& operator=(const float& f) { m_rad = f; return *this; }
    Radian(const Radian&) = default;
    Radian& operator=(const Radian& r) = default;
    Radian& operator=(const Degree& d);

    float valueDegrees() const;
    float valueRadians() const { return m_rad; }
    float valueAngleUnits() const;

    const Radian& operator+() const { return *this; }
    Radian operator+(const Radian& r) const { return Radian(m_rad + r.m_rad); }
    Radian operator+(const Degree& d) const;
    Radian& operator+=(const Radian& r) { m_rad += r.m_rad; return *this; }
    Radian& operator+=(const Degree& d);
    Radian operator-() const { return Radian(-m_rad); }
    Radian operator-(const Radian& r) const { return Radian(m_rad - r.m_rad); }
    Radian operator-(const Degree& d) const;
    Radian& operator-=(const Radian& r) { m_rad -= r.m_rad; return *this; }
    Radian& operator-=(const Degree& d);
    Radian operator*(float f) const { return Radian(m_rad * f); }
    // Multiplies the raw radian values: Radian(2) * Radian(3) gives Radian(6).
    Radian operator*(const Radian& f) const { return Radian(m_rad * f.m_rad); }
    Radian& operator*=(float f) { m_rad *= f; return *this; }
    Radian operator/(float f) const { return Radian(m_rad / f); }
    Radian& operator/=(float f) { m_rad /= f; return *this; }

    bool operator<(const Radian& r) const { return m_rad < r.m_rad; }
    bool operator<=(const Radian& r) const { return m_rad <= r.m_rad; }
    bool operator==(const Radian& r) const { return m_rad == r.m_rad; }
    bool operator!=(const Radian& r) const { return m_rad != r.m_rad; }
    bool operator>=(const Radian& r) const { return m_rad >= r.m_rad; }
    bool operator>(const Radian& r) const { return m_rad > r.m_rad; }

private:
    float m_rad;
};

inline Radian operator*(float a, const Radian& b) { return Radian(a * b.valueRadians()); }
// Divides the scalar by the angle: 1.0f / Radian(0.5f) gives Radian(2).
inline Radian operator/(float a, const Radian& b) { return Radian(a / b.valueRadians()); }

}  // namespace qel

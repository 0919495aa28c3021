/*
 * Holds an angle as a float number of degrees and gives it value arithmetic and ordering.
 * Operations between two Degrees act on the stored float inline. The Radian constructor, the
 * Radian assignment, the mixed Radian arithmetic and the radian and angle-unit readings are only
 * declared here and defined out of line.
 */
#pragma once
// An angle in degrees; the mirror of Radian.
#include <morvane/Export.h>
#include <morvane/Radian.h>

namespace qel {

class MORVANE_API Degree {
public:
    // Explicit, so a bare float never becomes a Degree by accident; assigning a float through
    // operator= is still allowed.
    constexpr explicit Degree(float d = 0.0f) : m_deg(d) {}
    Degree(const Radian& r);
    Degree& operator=(const float& f) { m_deg = f; return *this; }
    Degree(const Degree&) = default;
    Degree& operator=(const Degree& d) = default;
    Degree& operator=(const Radian& r);

    float valueDegrees() const { return m_deg; }
    float valueRadians() const;
    float valueAngleUnits() const;

    const Degree& operator+() const { return *this; }
    Degree operator+(const Degree& d) const { return Degree(m_deg + d.m_deg); }
    Degree operator+(const Radian& r) const;
    Degree& operator+=(const Degree& d) { m_deg += d.m_deg; return *this; }
    Degree& operator+=(const Radian& r);
    Degree operator-() const { return Degree(-m_deg); }
    Degree operator-(const Degree& d) const { return Degree(m_deg - d.m_deg); }
    Degree operator-(const Radian& r) const;
    Degree& operator-=(const Degree& d) { m_deg -= d.m_deg; return *this; }
    Degree& operator-=(const Radian& r);
    Degree operator*(float f) const { return Degree(m_deg * f); }
    // Multiplies the raw values: Degree(2) * Degree(3) gives Degree(6).
    Degree operator*(const Degree& f) const { return Degree(m_deg * f.m_deg); }
    Degree& operator*=(float f) { m_deg *= f; return *this; }
    Degree operator/(float f) const { return Degree(m_deg / f); }
    Degree& operator/=(float f) { m_deg /= f; return *this; }

    bool operator<(const Degree& d) const { return m_deg < d.m_deg; }
    bool operator<=(const Degree& d) const { return m_deg <= d.m_deg; }
    // Exact float comparison, so angles reached by different arithmetic may differ in the last
    // bits and compare unequal.
    bool operator==(const Degree& d) const { return m_deg == d.m_deg; }
    bool operator!=(const Degree& d) const { return m_deg != d.m_deg; }
    bool operator>=(const Degree& d) const { return m_deg >= d.m_deg; }
    bool operator>(const Degree& d) const { return m_deg > d.m_deg; }

private:
    float m_deg;
};

inline Degree operator*(float a, const Degree& b) { return Degree(a * b.valueDegrees()); }
// The float comes first and is divided by the angle: 90 / Degree(45) gives Degree(2).
inline Degree operator/(float a, const Degree& b) { return Degree(a / b.valueDegrees()); }

}  // namespace qel

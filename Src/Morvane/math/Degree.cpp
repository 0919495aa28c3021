/*
 * Lets Degree mix with Radian: each constructor, assignment and arithmetic operator converts the
 * Radian to degrees first and works on the stored degree value. Conversions out use Math's fixed
 * factor or its current angle unit.
 */
#include <morvane/Degree.h>
#include <morvane/Math.h>
#include <morvane/Radian.h>

namespace qel {

Degree::Degree(const Radian& r) : m_deg(r.valueDegrees()) {}

Degree& Degree::operator=(const Radian& r)
{
    m_deg = r.valueDegrees();
    return *this;
}

float Degree::valueRadians() const { return m_deg * Math::fDeg2Rad; }

// Follows Math's global angle unit, so with radians set, 180 gives about 3.14159.
float Degree::valueAngleUnits() const { return Math::DegreesToAngleUnits(m_deg); }

Degree Degree::operator+(const Radian& r) const { return Degree(m_deg + r.valueDegrees()); }

Degree& Degree::operator+=(const Radian& r)
{
    m_deg += r.valueDegrees();
    return *this;
}

Degree Degree::operator-(const Radian& r) const { return Degree(m_deg - r.valueDegrees()); }

Degree& Degree::operator-=(const Radian& r)
{
    m_deg -= r.valueDegrees();
    return *this;
}

}  // namespace qel

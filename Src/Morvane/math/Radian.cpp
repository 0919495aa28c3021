#include <morvane/Degree.h>
#include <morvane/Math.h>
#include <morvane/Radian.h>

namespace qel {

// A Degree operand is converted and rounded to float before it combines, so
// mixed sums round the same way as two separate steps would.

Radian::Radian(const Degree& d) : m_rad(d.valueRadians()) {}

Radian& Radian::operator=(const Degree& d)
{
    m_rad = d.valueRadians();
    return *this;
}

float Radian::valueDegrees() const { return m_rad * Math::fRad2Deg; }

float Radian::valueAngleUnits() const { return Math::RadiansToAngleUnits(m_rad); }

Radian Radian::operator+(const Degree& d) const { return Radian(m_rad + d.valueRadians()); }

Radian& Radian::operator+=(const Degree& d)
{
    m_rad += d.valueRadians();
    return *this;
}

Radian Radian::operator-(const Degree& d) const { return Radian(m_rad - d.valueRadians()); }

Radian& Radian::operator-=(const Degree& d)
{
    m_rad -= d.valueRadians();
    return *this;
}

}  // namespace qel

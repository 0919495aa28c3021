/*
 * Converts the stored angle to radians or degrees through Math's angle-unit conversions.
 */
#include <morvane/Angle.h>
#include <morvane/Math.h>

namespace qel {

Angle::operator Radian() const { return Radian(Math::AngleUnitsToRadians(m_angle)); }

Angle::operator Degree() const { return Degree(Math::AngleUnitsToDegrees(m_angle)); }

}  // namespace qel

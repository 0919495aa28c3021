#pragma once
// A plain angle in the client's angle unit (Math::getAngleUnit), converted
// when it becomes a Radian or a Degree.
#include <morvane/Export.h>
#include <morvane/Degree.h>
#include <morvane/Radian.h>

namespace qel {

class MORVANE_API Angle {
public:
    explicit Angle(float angle = 0.0f) : m_angle(angle) {}
    Angle& operator=(float angle) { m_angle = angle; return *this; }
    operator Radian() const;
    operator Degree() const;

private:
    float m_angle;
};

}  // namespace qel

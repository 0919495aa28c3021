#include <morvane/Math.h>
#include <morvane/Vector2.h>

#include <cmath>

namespace qel {

float Vector2::normalize()
{
    const float len = std::sqrt(x * x + y * y);
    // Tiny vectors stay as they are rather than blow up.
    if (len > 1e-08f) {
        const float inv = 1.0f / len;
        x *= inv;
        y *= inv;
    }
    return len;
}

Vector2 Vector2::randomDeviant(float angle) const
{
    const float a = Math::UnitRandom() * Math::TWO_PI * angle;
    const float cosa = Math::Cos(a);
    const float sina = Math::Sin(a);
    return Vector2(cosa * x - sina * y, sina * x + cosa * y);
}

}  // namespace qel

#include <morvane/MmParticle.h>

namespace qel {

static_assert(sizeof(MmParticle) == 80, "MmParticle is 80 bytes");

// Only the colour has a meaning before birth; the rest is zeroed so that a
// working particle never carries indeterminate values into a copy.
MmParticle::MmParticle()
    : m_position(0.0f, 0.0f, 0.0f),
      m_velocity(0.0f, 0.0f, 0.0f),
      m_fallDirection(0.0f, 0.0f, 0.0f),
      m_birthPosition(0.0f, 0.0f, 0.0f),
      m_size(0.0f),
      m_age(0.0f),
      m_life(0.0f),
      m_tile(0),
      m_color(1.0f, 1.0f, 1.0f, 1.0f)
{
}

}  // namespace qel

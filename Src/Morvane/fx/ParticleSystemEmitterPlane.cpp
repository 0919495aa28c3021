/*
 * Places a plane birth: a random point within halfX and halfZ in the emitter's x-z plane, moving
 * along the emitter's up at speed × (1 ± variation) and falling along -y.
 */
#include "fx/ParticleSystemEmitterPlane.h"

namespace qel {

void placePlaneBirth(MmParticle& p, const MmParticleSystem& system, const EmitterBirth& b)
{
    Vector3 offset(0.0f, 0.0f, 0.0f);
    offset.x = Math::RangeRandom(-b.halfX, b.halfX);
    offset.z = Math::RangeRandom(-b.halfZ, b.halfZ);
    p.m_position = emitterPosition(system, offset);
    const Vector3 direction = emitterDirection(system, Vector3(0.0f, 1.0f, 0.0f));
    p.m_fallDirection = Vector3(0.0f, -1.0f, 0.0f);
    p.m_velocity = direction * b.speed * (1.0f + Math::RangeRandom(-b.variation, b.variation));
}

}  // namespace qel

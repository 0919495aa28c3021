/*
 * Places a sphere birth at a random angle on the ellipse with half-axes halfX and halfZ in the
 * emitter's x-z plane. It moves outward through emitterDirection at speed × (1 ± variation) and
 * falls along the bone's -y.
 */
#include "fx/ParticleSystemEmitterSphere.h"

namespace qel {

namespace {
// An offset this short has no outward direction: the particle starts at rest.
const float AT_CENTRE_SQUARED = 0.0001f;
}

void placeSphereBirth(MmParticle& p, const MmParticleSystem& system, const EmitterBirth& b)
{
    const float angle = Math::RangeRandom(0.0f, 2.0f * Math::PI);
    const Vector3 offset(Math::Cos(angle, true) * b.halfX, 0.0f, Math::Sin(angle, true) * b.halfZ);
    p.m_position = emitterPosition(system, offset);
    // The offset is near the centre only when both half-axes are near zero; with both at 0 the
    // particle starts at rest.
    if (offset.squaredLength() <= AT_CENTRE_SQUARED) {
        p.m_velocity = Vector3(0.0f, 0.0f, 0.0f);
    } else {
        Vector3 outward = offset;
        outward.normalize();
        const Vector3 direction = emitterDirection(system, outward);
        p.m_velocity = direction * b.speed * (1.0f + Math::RangeRandom(-b.variation, b.variation));
    }
    p.m_fallDirection = Vector3(0.0f, -1.0f, 0.0f);
    // Without a bone the fall direction stays world -y.
    if (const Bone* bone = system.getBone()) p.m_fallDirection = bone->getFullRotation() * p.m_fallDirection;
}

}  // namespace qel

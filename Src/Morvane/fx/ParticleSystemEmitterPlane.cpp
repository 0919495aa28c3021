#include "fx/ParticleSystemEmitterPlane.h"

#include "fx/EmitterPlacement.h"

namespace qel {

MmParticle& ParticleSystemEmitterPlane::emit(MmParticle& p, int animationIndex, const AnimationTime* time)
{
    const MmParticleEmitterData* d = m_pSystem ? m_pSystem->getEmitterData() : nullptr;
    if (!d || !time) return p;
    p.m_color = Color4(1.0f, 1.0f, 1.0f, 1.0f);
    const EmitterBirth b = emitterBirth(*d, animationIndex, *time);
    Vector3 offset(0.0f, 0.0f, 0.0f);
    offset.x = Math::RangeRandom(-b.halfX, b.halfX);
    offset.z = Math::RangeRandom(-b.halfZ, b.halfZ);
    p.m_position = emitterPosition(*m_pSystem, offset);
    const Vector3 direction = emitterDirection(*m_pSystem, Vector3(0.0f, 1.0f, 0.0f));
    p.m_fallDirection = Vector3(0.0f, -1.0f, 0.0f);
    p.m_velocity = direction * b.speed * (1.0f + Math::RangeRandom(-b.variation, b.variation));
    emitterFinish(p, *d, animationIndex, *time);
    return p;
}

}  // namespace qel

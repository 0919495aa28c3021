#pragma once
// One kind of emitter. Every birth starts white with the record's values of
// the moment and ends with its age, life, birth position and tile; the
// kinds differ only in where the particle starts, which way it goes and
// which way it falls, and that is Place.
#include "fx/EmitterPlacement.h"

#include <morvane/ParticleSystemEmitter.h>

namespace qel {

using EmitterPlace = void (*)(MmParticle& particle, const MmParticleSystem& system, const EmitterBirth& birth);

template <EmitterPlace Place>
class ParticleSystemEmitterKind : public ParticleSystemEmitter {
public:
    explicit ParticleSystemEmitterKind(MmParticleSystem* system) : ParticleSystemEmitter(system) {}

    MmParticle& emit(MmParticle& p, int animationIndex, const AnimationTime* time) override
    {
        const MmParticleEmitterData* d = m_pSystem ? m_pSystem->getEmitterData() : nullptr;
        if (!d || !time) return p;
        p.m_color = Color4(1.0f, 1.0f, 1.0f, 1.0f);
        Place(p, *m_pSystem, emitterBirth(*d, animationIndex, *time));
        emitterFinish(p, *d, animationIndex, *time);
        return p;
    }
};

}  // namespace qel

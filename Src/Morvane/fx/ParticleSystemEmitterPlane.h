#pragma once
// Particles born in a rectangle of the emitter's x-z plane, sent along its up
// axis and falling along -y. Registered as emitter type 1.
#include <morvane/ParticleSystemEmitter.h>

namespace qel {

class ParticleSystemEmitterPlane : public ParticleSystemEmitter {
public:
    explicit ParticleSystemEmitterPlane(MmParticleSystem* system) : ParticleSystemEmitter(system) {}
    MmParticle& emit(MmParticle& particle, int animationIndex, const AnimationTime* time) override;
};

}  // namespace qel

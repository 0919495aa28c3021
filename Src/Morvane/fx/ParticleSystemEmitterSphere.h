#pragma once
// Particles born on an ellipse in the emitter's x-z plane, sent outward from
// its centre and falling along the bone's -y. Registered as emitter type 2.
#include <morvane/ParticleSystemEmitter.h>

namespace qel {

class ParticleSystemEmitterSphere : public ParticleSystemEmitter {
public:
    explicit ParticleSystemEmitterSphere(MmParticleSystem* system) : ParticleSystemEmitter(system) {}
    MmParticle& emit(MmParticle& particle, int animationIndex, const AnimationTime* time) override;
};

}  // namespace qel

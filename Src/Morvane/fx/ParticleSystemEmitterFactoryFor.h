#pragma once
// The factory of one emitter class: a new emitter bound to the system.
#include <morvane/ParticleSystemEmitterFactory.h>

namespace qel {

template <class Emitter>
class ParticleSystemEmitterFactoryFor : public ParticleSystemEmitterFactory {
public:
    ParticleSystemEmitter* createEmitter(MmParticleSystem* system) override { return new Emitter(system); }
};

}  // namespace qel

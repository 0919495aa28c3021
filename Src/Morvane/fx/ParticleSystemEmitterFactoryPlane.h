#pragma once
// Makes plane emitters (type 1).
#include "fx/ParticleSystemEmitterPlane.h"

#include <morvane/ParticleSystemEmitterFactory.h>

namespace qel {

class ParticleSystemEmitterFactoryPlane : public ParticleSystemEmitterFactory {
public:
    ParticleSystemEmitter* createEmitter(MmParticleSystem* system) override
    {
        return new ParticleSystemEmitterPlane(system);
    }
};

}  // namespace qel

#pragma once
// Makes sphere emitters (type 2).
#include "fx/ParticleSystemEmitterSphere.h"

#include <morvane/ParticleSystemEmitterFactory.h>

namespace qel {

class ParticleSystemEmitterFactorySphere : public ParticleSystemEmitterFactory {
public:
    ParticleSystemEmitter* createEmitter(MmParticleSystem* system) override
    {
        return new ParticleSystemEmitterSphere(system);
    }
};

}  // namespace qel

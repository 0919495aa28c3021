#pragma once
// Makes sphere emitters (type 2).
#include "fx/ParticleSystemEmitterFactoryFor.h"
#include "fx/ParticleSystemEmitterSphere.h"

namespace qel {

using ParticleSystemEmitterFactorySphere = ParticleSystemEmitterFactoryFor<ParticleSystemEmitterSphere>;

}  // namespace qel

#pragma once
// Makes plane emitters (type 1).
#include "fx/ParticleSystemEmitterFactoryFor.h"
#include "fx/ParticleSystemEmitterPlane.h"

namespace qel {

using ParticleSystemEmitterFactoryPlane = ParticleSystemEmitterFactoryFor<ParticleSystemEmitterPlane>;

}  // namespace qel

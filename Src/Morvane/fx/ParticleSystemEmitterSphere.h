#pragma once
// Particles born on an ellipse in the emitter's x-z plane, sent outward from
// its centre and falling along the bone's -y. Registered as emitter type 2.
#include "fx/ParticleSystemEmitterKind.h"

namespace qel {

void placeSphereBirth(MmParticle& particle, const MmParticleSystem& system, const EmitterBirth& birth);
using ParticleSystemEmitterSphere = ParticleSystemEmitterKind<placeSphereBirth>;

}  // namespace qel

#pragma once
// Particles born in a rectangle of the emitter's x-z plane, sent along its up
// axis and falling along -y. Registered as emitter type 1.
#include "fx/ParticleSystemEmitterKind.h"

namespace qel {

void placePlaneBirth(MmParticle& particle, const MmParticleSystem& system, const EmitterBirth& birth);
using ParticleSystemEmitterPlane = ParticleSystemEmitterKind<placePlaneBirth>;

}  // namespace qel

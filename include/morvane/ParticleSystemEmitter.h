#pragma once
// The shape of the place where an MmParticleSystem's particles are born. A
// factory (ParticleSystemEmitterFactory) makes one bound to its system; the
// system owns it and gives it back through release.
#include <morvane/Export.h>
#include <morvane/AnimationTime.h>

namespace qel {

class MmParticle;
class MmParticleSystem;

class MORVANE_API ParticleSystemEmitter {
public:
    explicit ParticleSystemEmitter(MmParticleSystem* system) : m_pSystem(system) {}
    // Copies emit for the same system.
    ParticleSystemEmitter(const ParticleSystemEmitter&) = default;
    ParticleSystemEmitter& operator=(const ParticleSystemEmitter&) = default;

    // Deletes the emitter.
    virtual void release() { delete this; }
    // Fills particle for a birth, with the system's record evaluated for
    // animationIndex (-1: all keys) at time, and gives it back.
    virtual MmParticle& emit(MmParticle& particle, int animationIndex, const AnimationTime* time) = 0;

    MmParticleSystem* getSystem() const { return m_pSystem; }

protected:
    virtual ~ParticleSystemEmitter() = default;

    MmParticleSystem* m_pSystem;  // not owned
};

}  // namespace qel

#pragma once
// Makes the emitters of emitter-driven particle systems, chosen by a type
// number. The engine registers type 1 (plane) and type 2 (sphere) at
// start-up; a client may register its own kinds the same way.
//
//   ParticleSystemEmitter* e = ParticleSystemEmitterFactory::newEmitter(type, system);
//   if (e) ... e->release();
//
// The registry is shared and unguarded: change it on the render thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>

#include <map>

namespace qel {

class MmParticleSystem;
class ParticleSystemEmitter;

class MORVANE_API ParticleSystemEmitterFactory {
public:
    virtual ~ParticleSystemEmitterFactory() = default;

    // A new emitter of this factory's kind bound to system.
    virtual ParticleSystemEmitter* createEmitter(MmParticleSystem* system) = 0;

    // The entry of type becomes factory (not owned), replacing an earlier one.
    static void registerEmitterFactory(unsigned type, ParticleSystemEmitterFactory* factory);
    // Removes the entry of type, if any.
    static void unregisterEmitterFactory(unsigned type);
    // Null when no factory is registered for type.
    static ParticleSystemEmitter* newEmitter(unsigned type, MmParticleSystem* system);

    // The registry the client may also change in place: in the older build
    // its nodes come from the library's heap, whichever side adds or erases.
    static LibraryMap<unsigned, ParticleSystemEmitterFactory*> m_Factories;
};

}  // namespace qel

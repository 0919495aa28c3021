/*
 * Keeps a static table from emitter type numbers to factories; newEmitter asks the factory for
 * that type for an emitter bound to the system.
 */
#include <morvane/ParticleSystemEmitterFactory.h>

namespace qel {

LibraryMap<unsigned, ParticleSystemEmitterFactory*> ParticleSystemEmitterFactory::m_Factories;

void ParticleSystemEmitterFactory::registerEmitterFactory(unsigned type, ParticleSystemEmitterFactory* factory)
{
    m_Factories[type] = factory;
}

void ParticleSystemEmitterFactory::unregisterEmitterFactory(unsigned type) { m_Factories.erase(type); }

ParticleSystemEmitter* ParticleSystemEmitterFactory::newEmitter(unsigned type, MmParticleSystem* system)
{
    auto it = m_Factories.find(type);
    // An unknown type or a null factory gives nullptr; registering a type again replaces its
    // factory.
    if (it == m_Factories.end() || !it->second) return nullptr;
    return it->second->createEmitter(system);
}

}  // namespace qel

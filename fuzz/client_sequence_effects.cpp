// The effects family: particle and ribbon systems made from a held model's
// emitter records, updated and deleted by the client.
#include "client_sequence_state.h"

#include <morvane/IModel.h>
#include <morvane/MmParticle.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RibbonSystem.h>

namespace clientseq {

void World::Impl::dropEffect(int slot)
{
    EffectSlot& e = m_effects[slot];
    if (!e.live()) return;
    note("delete effect%d", slot);
    delete e.particle;
    delete e.ribbon;
    e = EffectSlot();
}

void World::Impl::effectStep(const Step& in, Reader&)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case EFFECT_CREATE: {
        const int slot = a % EFFECTS, model = b % MODELS;
        qel::IModel* m = m_models[model].model;
        if (!m || m->getLoadState() != qel::MODEL_STATE_READY) break;
        dropEffect(slot);
        EffectSlot& fx = m_effects[slot];
        const int nodeSlot = (c >> 1) % (NODES + 1) - 1;
        qel::ModelNode* n = nodeSlot >= 0 ? m_nodes[nodeSlot].node : nullptr;
        if (c & 1) {
            if (m->getRibbonEmitterCount() == 0) break;
            fx.ribbon = new qel::RibbonSystem();
            fx.ribbon->setEmitterData(m->getRibbonEmitter(0));
            fx.ribbon->setModelNode(n);
        } else {
            if (m->getParticleEmitterCount() == 0) break;
            fx.particle = new qel::ParticleSystem();
            fx.particle->setEmitterData(m->getParticleEmitter(0));
            fx.particle->setModelNode(n);
        }
        fx.model = model;
        fx.node = n ? nodeSlot : -1;
        note("effect%d = new %s on model%d, node %d", slot, (c & 1) ? "RibbonSystem" : "ParticleSystem", model,
             fx.node);
        break;
    }
    case EFFECT_DELETE:
        dropEffect(a % EFFECTS);
        break;
    case EFFECT_UPDATE: {
        EffectSlot& fx = m_effects[a % EFFECTS];
        if (!fx.live() || !e) break;
        const float ms = pick(FRAME_MS, b);
        note("effect%d update(%g, emit %d)", a % EFFECTS, ms, c & 1);
        if (fx.particle) fx.particle->update(&fx.clock, ms, e->getRenderSystem(), c & 1);
        if (fx.ribbon) fx.ribbon->update(&fx.clock, ms, e->getRenderSystem(), c & 1);
        break;
    }
    case EFFECT_CLIENT: {
        // Effect objects the client makes and deletes, and the particle list
        // it takes from (and adds to) an Mm particle system.
        if (a & 1) {
            note("delete new %s", (c & 1) ? "RibbonSystem" : "ParticleSystem");
            if (c & 1)
                delete new qel::RibbonSystem();
            else
                delete new qel::ParticleSystem();
            break;
        }
        note("new MmParticleSystem, %u particles added, list copied, deleted", static_cast<unsigned>(b % 4));
        auto* mm = new qel::MmParticleSystem();
        mm->getParticles().resize(b % 4);
        // The list's own type (the library's heap in the older build), and a
        // copy on the client's heap.
        auto copy = mm->getParticles();
        std::vector<qel::MmParticle> mine(copy.begin(), copy.end());
        (void)mine;
        delete mm;
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq

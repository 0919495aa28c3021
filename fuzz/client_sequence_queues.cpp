// The queues family: render queues of the client's, nodes and effect
// systems queued, queues drawn, copied and cleared, and renderables of the
// client's own.
#include "client_sequence_state.h"

#include <morvane/ModelInstance.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RibbonSystem.h>

namespace clientseq {

void World::Impl::dropDummy(int slot)
{
    Dummy* d = m_dummies[slot];
    if (!d) return;
    note("forget and delete renderable%d", slot);
    m_dummies[slot] = nullptr;
    qel::IRenderable* const gone[] = {d};
    qel::RenderQueue::forget(gone, 1);
    delete d;
}

void World::Impl::dropNextDummy(int after)
{
    for (int i = 1; i < DUMMIES; ++i)
        if (m_dummies[(after + i) % DUMMIES]) {
            dropDummy((after + i) % DUMMIES);
            return;
        }
}

qel::RenderQueue* World::Impl::queue(std::uint8_t b)
{
    const int q = b % (QUEUES + 1);
    if (q == 0) return engine() ? engine()->getRenderQueue() : nullptr;
    return m_queues[q - 1];
}

void World::Impl::queueStep(const Step& in, Reader&)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case QUEUE_NODE: {
        qel::RenderQueue* q = queue(b);
        if (!q) break;
        if (a & 1) {
            EffectSlot& fx = m_effects[(a >> 1) % EFFECTS];
            note("queue%d add effect%d", b % (QUEUES + 1), (a >> 1) % EFFECTS);
            if (fx.particle && fx.particle->renderable()) q->add(fx.particle, true, 0.3f, c & 2);
            if (fx.ribbon && fx.ribbon->renderable()) q->add(fx.ribbon, true, 0.3f, c & 2);
        } else if (qel::ModelNode* n = node(a >> 1)) {
            note("node%d->updateRenderQueue(queue%d, normal %d)", (a >> 1) % NODES, b % (QUEUES + 1), c & 1);
            n->updateRenderQueue(q, c & 1, 0.3f);
        } else if (qel::ModelInstance* inst = m_instances[(a >> 1) % INSTANCES].inst) {
            note("inst%d->updateRenderQueue(queue%d)", (a >> 1) % INSTANCES, b % (QUEUES + 1));
            inst->updateRenderQueue(q, c & 1, 0.3f);
        }
        break;
    }
    case QUEUE_DRAW: {
        qel::RenderQueue* q = queue(a);
        if (!q || !e) break;
        note("queue%d->render", a % (QUEUES + 1));
        q->render(e->getRenderSystem());
        break;
    }
    case QUEUE_MANAGE: {
        const int slot = a % QUEUES;
        switch (b % 4) {
        case 0:
            note("client queue%d made", slot + 1);
            if (!m_queues[slot]) m_queues[slot] = new qel::RenderQueue();
            break;
        case 1:
            note("client queue%d deleted", slot + 1);
            delete m_queues[slot];
            m_queues[slot] = nullptr;
            break;
        case 2:
            if (qel::RenderQueue* q = queue(c)) {
                note("queue%d cleared", c % (QUEUES + 1));
                q->clear();
            }
            break;
        default:
            if (m_queues[slot] && queue(c) && queue(c) != m_queues[slot]) {
                note("client queue%d = queue%d", slot + 1, c % (QUEUES + 1));
                *m_queues[slot] = *queue(c);
            }
        }
        break;
    }
    case DUMMY: {
        const int slot = a % DUMMIES;
        switch (b % 3) {
        case 0:
            if (m_dummies[slot]) break;
            note("renderable%d made%s", slot, (c & 1) ? ", lets the next one go when drawn" : "");
            m_dummies[slot] = new Dummy();
            m_dummies[slot]->world = this;
            m_dummies[slot]->slot = slot;
            m_dummies[slot]->killsNext = (c & 1) && !(m_avoid & AVOID_FORGET_IN_RENDER);
            m_dummies[slot]->look.queueId = qel::RENDER_QUEUE_SELF;
            break;
        case 1:
            if (qel::RenderQueue* q = queue(c); q && m_dummies[slot]) {
                note("queue%d add renderable%d", c % (QUEUES + 1), slot);
                q->add(m_dummies[slot], true, 1.0f, false);
            }
            break;
        default:
            dropDummy(slot);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq

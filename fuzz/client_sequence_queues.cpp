// The queues family: render queues of the client's, nodes and effect
// systems queued, queues drawn, copied and cleared, and renderables of the
// client's own.
#include "client_sequence_state.h"

#include <morvane/ModelInstance.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RibbonSystem.h>

namespace clientseq {

// Empties the slot first, then hands the renderable to RenderQueue::forget as a one-element array,
// then deletes it, so the forget call still gets a live pointer and the slot no longer names it
// afterwards; an empty slot does nothing.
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
    // Tries the other slots in ring order, starting one past after and never reaching after
    // itself, and drops at most one; if DUMMIES were 4, after 2 would try 3, 0, then 1.
    for (int i = 1; i < DUMMIES; ++i)
        if (m_dummies[(after + i) % DUMMIES]) {
            dropDummy((after + i) % DUMMIES);
            return;
        }
}

qel::RenderQueue* World::Impl::queue(std::uint8_t b)
{
    // The byte picks one of QUEUES+1 queues: 0 is the engine's own queue (null with no engine),
    // and q from 1 to QUEUES is the client's m_queues[q-1], which may be null.
    const int q = b % (QUEUES + 1);
    if (q == 0) return engine() ? engine()->getRenderQueue() : nullptr;
    // The render thread uses a queue again only once the worker is done with it.
    if (m_queues[q - 1] && m_queues[q - 1] == m_handed) joinWorker();
    return m_queues[q - 1];
}

const qel::Appearance& World::Impl::Dummy::getAppearance() const
{
    // Without mimic the renderable shows its own look; with mimic it copies the first particle
    // system's appearance into shown and forces the particle queue id, falling back to look when
    // no particle system exists.
    if (!mimic) return look;
    const qel::ParticleSystem* p = world->firstParticleSystem();
    if (!p) return look;
    shown = p->getAppearance();
    shown.queueId = qel::RENDER_QUEUE_PARTICLE;
    return shown;
}

qel::IModel* World::Impl::Dummy::getModle() const
{
    // Follows getAppearance: a model is given only while mimicking a particle system that exists,
    // otherwise null.
    const qel::ParticleSystem* p = mimic ? world->firstParticleSystem() : nullptr;
    return p ? p->getModle() : nullptr;
}

qel::ParticleSystem* World::Impl::firstParticleSystem() const
{
    // Effect slots are scanned in order, and the first slot holding a particle system wins.
    for (const EffectSlot& fx : m_effects)
        if (fx.particle) return fx.particle;
    return nullptr;
}

void World::Impl::letGoInDraw(int slot, int victim)
{
    // Each case lets at most one thing go. NEXT and LAST drop another renderable, never this
    // slot's; EFFECT and INSTANCE drop the first live one; CLOAK changes part0 on the first node
    // with a model instance; any other value drops the first root node (parent -1).
    switch (victim) {
    case LET_GO_NEXT:
        dropNextDummy(slot);
        break;
    case LET_GO_LAST:
        for (int i = DUMMIES - 1; i >= 0; --i)
            if (i != slot && m_dummies[i]) {
                dropDummy(i);
                break;
            }
        break;
    case LET_GO_EFFECT:
        for (int i = 0; i < EFFECTS; ++i)
            if (m_effects[i].live()) {
                dropEffect(i);
                break;
            }
        break;
    case LET_GO_INSTANCE:
        for (int i = 0; i < INSTANCES; ++i)
            if (m_instances[i].inst) {
                dropInstance(i);
                break;
            }
        break;
    case LET_GO_CLOAK:
        for (const NodeSlot& s : m_nodes)
            if (qel::ModelInstance* inst = s.node ? s.node->getModelInstance() : nullptr) {
                // m_cloakTurn alternates, so even turns set cape.mz and odd turns set an empty
                // file, putting the sub-model on and taking it off across draws.
                const char* file = (m_cloakTurn++ & 1) ? "" : "cape.mz";
                note("renderable%d: setSubModel(\"part0\", \"%s\") in its draw", slot, file);
                inst->setSubModel("part0", file, nullptr, 0);
                break;
            }
        break;
    default:
        for (int i = 0; i < NODES; ++i)
            if (m_nodes[i].node && m_nodes[i].parent == -1) {
                dropNodeSlot(i);
                break;
            }
    }
}

void World::Impl::handOver(qel::RenderQueue* q, int what)
{
    // Only one worker runs at a time: the previous one is stopped and joined, which clears
    // m_handed, before q becomes the handed queue.
    joinWorker();
    m_handed = q;
    m_workerStop = false;
    m_workerRenderable.look.queueId = qel::RENDER_QUEUE_OPAQUE;
    // started lives in this frame and is captured by reference; the wait at the end keeps the
    // frame alive until the thread has set it, and the thread never touches it again.
    std::atomic<bool> started{false};
    m_worker = std::thread([this, q, what, &started] {
        int adds = 0;
        started = true;
        while (!m_workerStop.load()) {
            // Bit 1 reads every entry of every queue id, bit 2 adds the worker's renderable at
            // most 64 times, and bit 4 copy-constructs and copy-assigns the queue; the loop runs
            // until joinWorker sets m_workerStop.
            if (what & 1)
                for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id)
                    for (unsigned i = 0; i < q->getQueueSize(id); ++i) (void)q->getEntry(id, i).renderable;
            // An add to an empty queue would make it the worker's.
            if ((what & 2) && adds < 64 && !q->empty()) {
                q->add(&m_workerRenderable, true, 1.0f, false);
                ++adds;
            }
            if (what & 4) {
                qel::RenderQueue copy(*q);
                qel::RenderQueue assigned;
                assigned = *q;
            }
            std::this_thread::yield();
        }
    });
    // The program's next steps are meant to overlap the worker's reads.
    while (!started.load()) std::this_thread::yield();
}

void World::Impl::joinWorker()
{
    // With no worker there is nothing to do; otherwise it stops and joins the worker, then clears
    // m_handed so queue() and QUEUE_MANAGE stop joining for that queue.
    if (!m_worker.joinable()) return;
    note("worker joined");
    m_workerStop = true;
    m_worker.join();
    m_handed = nullptr;
}

void World::Impl::queueStep(const Step& in, Reader&)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case QUEUE_NODE: {
        qel::RenderQueue* q = queue(b);
        if (!q) break;
        // The low bit of a chooses effect or node and a>>1 picks the slot; when that node slot is
        // empty, the same index picks an instance instead.
        if (a & 1) {
            EffectSlot& fx = m_effects[(a >> 1) % EFFECTS];
            note("queue%d add effect%d", b % (QUEUES + 1), (a >> 1) % EFFECTS);
            // Only systems that report renderable() are added; bit 1 of c is passed as the last
            // argument of add.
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
        // A queue the worker holds is joined before it is made, deleted, cleared or assigned, so
        // the worker never sees it freed or overwritten.
        if (m_queues[slot] && m_queues[slot] == m_handed) joinWorker();
        switch (b % 4) {
        case 0:
            note("client queue%d made", slot + 1);
            // An occupied slot keeps its queue, so making it twice allocates nothing new.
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
            // The assignment runs only from a different, existing queue, so a queue is never
            // assigned to itself.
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
            // With AVOID_FORGET_IN_RENDER set, killsNext stays false whatever c holds.
            m_dummies[slot]->killsNext = (c & 1) && !(m_avoid & AVOID_FORGET_IN_RENDER);
            m_dummies[slot]->look.queueId = qel::RENDER_QUEUE_SELF;
            break;
        case 1:
            if (qel::RenderQueue* q = queue(c); q && m_dummies[slot]) {
                note("queue%d add renderable%d", c % (QUEUES + 1), slot);
                q->add(m_dummies[slot], m_dummies[slot]->notShadow, 1.0f, m_dummies[slot]->forceBlend);
            }
            break;
        default:
            dropDummy(slot);
        }
        break;
    }
    case QUEUE_HANDOVER: {
        const int slot = b % QUEUES;
        // An odd a only joins the worker; otherwise a client queue must exist in the slot.
        if (a & 1) {
            joinWorker();
            break;
        }
        if (!m_queues[slot]) break;
        // what runs from 1 to 7, so at least one action is set; c=10 gives 10%7+1=4, a worker that
        // only copies.
        const int what = c % 7 + 1;
        note("client queue%d handed to a worker that%s%s%s", slot + 1, (what & 1) ? " reads" : "",
             (what & 2) ? " adds" : "", (what & 4) ? " copies" : "");
        handOver(m_queues[slot], what);
        break;
    }
    case RENDERABLE_LETS_GO: {
        const int slot = a % DUMMIES;
        // An occupied slot is left alone, so an existing renderable is never replaced without
        // being forgotten first.
        if (m_dummies[slot]) break;
        static const char* const VICTIMS[] = {"the next renderable", "the last renderable", "an effect system",
                                              "an instance", "a cloak", "a node"};
        Dummy* d = new Dummy();
        d->world = this;
        d->slot = slot;
        // The b byte sets each property: its value modulo the queue count gives the queue id, bit
        // 3 marks a shadow, bit 4 additive blending, and bit 5 mimic, which applies only in the
        // particle queue.
        d->look.queueId = b % qel::RENDER_QUEUE_COUNT;
        d->notShadow = !((b >> 3) & 1);
        d->forceBlend = (b >> 4) & 1;
        d->mimic = d->look.queueId == qel::RENDER_QUEUE_PARTICLE && ((b >> 5) & 1);
        // With the avoid flag set, victim keeps the Dummy's default, which the note below prints
        // as nothing when it is negative.
        if (!(m_avoid & AVOID_FORGET_IN_RENDER)) d->victim = c % LET_GO_COUNT;
        note("renderable%d made for queue %d%s%s%s, lets %s go when drawn", slot, d->look.queueId,
             d->notShadow ? "" : " as a shadow", d->forceBlend ? " additive" : "",
             d->mimic ? " in the first particle system's batch" : "",
             d->victim < 0 ? "nothing" : VICTIMS[d->victim]);
        m_dummies[slot] = d;
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq

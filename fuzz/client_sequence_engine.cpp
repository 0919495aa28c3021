// The engine family: engines made and released, device loss and reset,
// parameter changes, frames, the pump, module refusals and engine-wide
// switches.
#include "client_sequence_state.h"

#include <morvane/IFont.h>
#include <morvane/IFontManager.h>
#include <morvane/IModelManager.h>
#include <morvane/ModelInstance.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonSystem.h>
#include <stolvar/IIoRequestManager.h>

#include <cmath>
#include <string>

namespace clientseq {

// Does nothing while an engine exists. Bit 0 of how picks the kind, bit 1 single-stream geometry
// and bit 2 hardware skinning, so how = 5 gives kind 1, single stream 0, skinning 1.
void World::Impl::makeEngine(std::uint8_t how)
{
    if (engine()) return;
    qel::RenderSystemParams params;
    params.renderSystemType = how & 1;
    params.singleStreamGeometry = (how >> 1) & 1;
    params.hardwareSkinning = (how >> 2) & 1;
    note("createMorvane(kind %d, singleStreamGeometry %d, hardwareSkinning %d)", params.renderSystemType,
         params.singleStreamGeometry, params.hardwareSkinning);
    if (!createMorvane(&params)) die("createMorvane failed");
    m_kind = params.renderSystemType;
    ++m_engineSerial;
    // Recording is switched on only where a control exists for this kind.
    if (refrender::IControl* rr = control(m_kind)) rr->setRecording(true);
}

void World::Impl::releaseEngine()
{
    qel::IMorvane* e = engine();
    if (!e) return;
    note("engine->release()");
    // The engine's own Mpw queue goes with it; what the client queued there
    // is no longer the client's to clear.
    e->release();
}

void World::Impl::frame(float ms, bool fast, const std::uint8_t* between)
{
    qel::IMorvane* e = engine();
    if (!e) return;
    // The clock advances only for finite times between 0 and 1e7 ms, truncated: 16.6 adds 16.
    if (std::isfinite(ms) && ms > 0 && ms < 1e7f) s_now += static_cast<std::uint32_t>(ms);
    // engine() is read again after the pump, after each node update and after react, because the
    // engine can be gone by then.
    stolvar::getIoRequestManager()->pump();
    if (!(e = engine())) return;
    e->updateFbCache(s_now);
    e->updateModels();
    for (int i = 0; i < NODES; ++i) {
        qel::IMorvane* now = engine();
        if (!now) return;
        NodeSlot& s = m_nodes[i];
        // Only nodes without a parent are updated and queued here.
        if (!s.node || s.parent != -1) continue;
        if (fast)
            s.node->update_fast(0, ms, now->getRenderSystem(), WHITE);
        else
            s.node->update(0, ms, now->getRenderSystem(), WHITE);
    }
    if (!(e = engine())) return;
    e->destroyDiscardedInstances();
    qel::RenderQueue* q = e->getRenderQueue();
    // The queue is emptied before refilling, and each root node is queued once with true and once
    // with false.
    q->clear();
    for (const NodeSlot& s : m_nodes)
        if (s.node && s.parent == -1) {
            s.node->updateRenderQueue(q, true, 0.3f);
            s.node->updateRenderQueue(q, false, 0.3f);
        }
    for (EffectSlot& fx : m_effects) {
        if (fx.particle && fx.particle->renderable()) q->add(fx.particle, true, 0.3f, false);
        if (fx.ribbon && fx.ribbon->renderable()) q->add(fx.ribbon, true, 0.3f, false);
    }
    // The client's own renderables are drawn every frame too, so one that
    // lets another go does so in the middle of the frame's draw.
    for (Dummy* d : m_dummies)
        if (d) q->add(d, d->notShadow, 1.0f, d->forceBlend);
    if (between) {
        // The extra steps run after queueing and before render, so they act on a queue that is
        // already full; the queue is fetched again afterwards.
        react(between, "between queueing and drawing");
        if (!(e = engine())) return;
        q = e->getRenderQueue();
    }
    q->render(e->getRenderSystem());
    e->getFontManager()->flushAll(0);
}

void World::Impl::engineStep(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case ENGINE_MAKE:
        makeEngine(a);
        break;
    case ENGINE_RELEASE:
        // Under this flag the rectangles, Mpw slots and the client's queue are cleared before the
        // engine goes.
        if (m_avoid & AVOID_OUTLIVE_2D) {
            for (int i = 0; i < RECTS; ++i) dropRect(i);
            for (int i = 0; i < MPWS; ++i) dropMpw(i);
            if (m_mpwQueue) m_mpwQueue->clear();
        }
        if (m_inObserver && (m_avoid & AVOID_OBSERVER_RELEASE)) break;
        releaseEngine();
        // m_lost is cleared whenever this case runs, even if no engine was released.
        m_lost = false;
        break;
    case DEVICE_LOST:
    case DEVICE_RESET: {
        if (!e) break;
        const bool lost = in.op == DEVICE_LOST;
        // a % 4: 0 is the engine, 1 the model manager, 2 the font manager, 3 font b % FONTS; only
        // 0 and 1 change m_lost.
        const int target = a % 4;
        if (target <= 1) m_lost = lost;
        note("%s: %s", lost ? "onDeviceLost" : "onDeviceReset",
             target == 0 ? "engine" : target == 1 ? "model manager" : target == 2 ? "font manager" : "one font");
        if (target == 0) {
            if (lost)
                e->onDeviceLost();
            else
                e->onDeviceReset();
        } else if (target == 1) {
            if (lost)
                e->getModelManager()->onDeviceLost();
            else
                e->getModelManager()->onDeviceReset();
        } else if (target == 2) {
            if (lost)
                e->getFontManager()->onDeviceLost();
            else
                e->getFontManager()->onDeviceReset();
        } else if (qel::IFont* f = m_fonts[b % FONTS]) {
            if (lost)
                f->onDeviceLost();
            else
                f->onDeviceReset();
        }
        break;
    }
    case SET_PARAMS: {
        if (!e) break;
        // Starts from the current parameters, so only the bits of a change anything: bit 0 stream,
        // bit 1 skinning, bit 2 a width of 1024.
        qel::RenderSystemParams params = *e->getRenderSystemParams();
        if (!(m_avoid & AVOID_STREAM_SWITCH)) params.singleStreamGeometry = a & 1;
        params.hardwareSkinning = (a >> 1) & 1;
        if (a & 4) params.width = 1024;
        note("setRenderSystemParams(singleStreamGeometry %d, hardwareSkinning %d)", params.singleStreamGeometry,
             params.hardwareSkinning);
        e->setRenderSystemParams(params);
        break;
    }
    case FRAME: {
        const float ms = pick(FRAME_MS, a);
        std::uint8_t between[4] = {};
        if (b & 2)
            for (std::uint8_t& x : between) x = r.byte();
        note("frame(%g ms%s%s)", ms, (b & 1) ? ", update_fast" : "",
             (b & 2) ? (std::string(", then ") + OPS[pick(IN_CALLBACK, between[0])].name + " before drawing").c_str() : "");
        frame(ms, b & 1, (b & 2) ? between : nullptr);
        break;
    }
    case PUMP:
        note("pump()");
        // When threaded, the manager waits up to 50 or 0 ms, then pumps.
        if (m_threaded) stolvar::getIoRequestManager()->waitIdle(a & 1 ? 50 : 0);
        stolvar::getIoRequestManager()->pump();
        break;
    case FAULT: {
        refrender::IControl* rr = e ? control(m_kind) : nullptr;
        if (!rr || (m_avoid & AVOID_REFUSAL)) break;
        note("module refuses %s call %d", pick(FAILING, a), 1 + b % 4);
        // Makes the refusal fall on call 1 to 4 of the chosen kind.
        rr->failNth(pick(FAILING, a), 1 + b % 4);
        break;
    }
    case SWITCHES: {
        // a % 5: 0 and 1 are engine switches, 2 and 3 act on instance b if there is one, 4
        // destroys every discarded instance.
        switch (a % 5) {
        case 0:
            note("setRenderFX(%d)", b & 1);
            if (e) e->setRenderFX(b & 1);
            break;
        case 1:
            note("setRealTimeAnimation(%d)", b & 1);
            if (e) e->getModelManager()->setRealTimeAnimation(b & 1);
            break;
        case 2:
            if (qel::ModelInstance* inst = instanceOf(b)) {
                note("showAllSubModels(%d)", c & 1);
                inst->showAllSubModels(c & 1);
            }
            break;
        case 3:
            if (qel::ModelInstance* inst = instanceOf(b)) {
                note("resetFX");
                inst->resetFX();
            }
            break;
        default:
            note("destroyAllDiscardedInstances");
            if (e) e->destroyAllDiscardedInstances();
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq

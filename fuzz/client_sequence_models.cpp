// The models family: models held through the model manager, loaded (once
// or twice), observed and let go.
#include "client_sequence_state.h"

#include <morvane/IModel.h>
#include <morvane/IModelManager.h>
#include <stolvar/MemoryStream.h>

namespace clientseq {

// Carries out the model steps of a fuzzing sequence. modelStep decodes bytes a, b and c into a
// slot, a model file and a way to load. It hands most steps to holdModel, which first releases
// whatever the slot held, then finds or creates the model through the engine's model manager, may
// feed it info bytes, and requests or performs loads. dropModel takes a slot apart in a fixed
// order: first the effects using it, then its observer, then the model itself. Without an engine,
// holds are skipped and drops leave the slot as it is.
void World::Impl::dropModel(int slot)
{
    ModelSlot& s = m_models[slot];
    if (!s.model) return;
    qel::IMorvane* e = engine();
    if (!e) return;  // given back through the next engine's manager
    // Effect systems running one of its emitter records go first.
    for (int i = 0; i < EFFECTS; ++i)
        if (m_effects[i].model == slot) dropEffect(i);
    qel::IModel* model = s.model;
    // The slot is emptied before the observer is removed and the model is released, so it never
    // points at a released model.
    s.model = nullptr;
    if (s.observer) model->removeObserver(s.observer);
    s.observer = nullptr;
    note("releaseModel(model%d)", slot);
    e->getModelManager()->releaseModel(model);
}

void World::Impl::holdModel(int slot, const ModelFile& file, std::uint8_t c)
{
    dropModel(slot);
    // dropModel leaves the slot filled when there is no engine, so the old model stays and nothing
    // new is held.
    if (m_models[slot].model) return;
    qel::IModelManager* manager = engine()->getModelManager();
    qel::IModel* m = manager->findModel(file.name);
    if (!m) m = manager->createModel(file.name);
    note("model%d = %s(\"%s\"), then %s", slot, "find or createModel", file.name.c_str(),
         (c % 4) == 0 ? "nothing" : (c % 4) == 1 ? "requestLoad" : (c % 4) == 2 ? "loadModel" : "loadModel twice");
    if (!m) return;
    m_models[slot].model = m;
    m_models[slot].serial = ++m_serial;
    // Info is loaded only with bit 2 of c set, info bytes present and the model still new; e.g. c
    // = 6 loads the info, then calls loadModel once.
    if ((c & 4) && !file.info.empty() && m->getLoadState() == qel::MODEL_STATE_NEW) {
        stolvar::MemoryStream info(file.info.data(), static_cast<stolvar::u32>(file.info.size()));
        m->loadInfo(&info);
    }
    switch (c % 4) {
    case 1: m->requestLoad(1, 0, 0); break;
    case 2: manager->loadModel(m, 1, 0, 0); break;
    case 3:
        manager->loadModel(m, 1, 0, 0);
        manager->loadModel(m, 1, 0, 0);
        break;
    default: break;
    }
}

void World::Impl::modelStep(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    qel::IMorvane* e = engine();
    switch (in.op) {
    case MODEL_HOLD:
        if (e) holdModel(a % MODELS, modelFile(b), c);
        break;
    case MODEL_REPEATED: {
        // Files whose chunks come twice: held as a model, or made a node.
        if (!e || m_data.repeated.empty()) break;
        const ModelFile& file = m_data.repeated[b % m_data.repeated.size()];
        // Bit 7 of c turns the file into a node instead of a held model.
        if (c & 0x80)
            makeNode(a % NODES, file, c);
        else
            holdModel(a % MODELS, file, c);
        break;
    }
    case MODEL_LET_GO:
        dropModel(a % MODELS);
        break;
    case MODEL_OBSERVE: {
        ModelSlot& s = m_models[a % MODELS];
        // Each slot takes one observer; while one is held this step does nothing.
        if (!s.model || s.observer) break;
        s.observer = reaction('m', s.serial, r);
        note("model%d addObserver(runs %s)", a % MODELS, OPS[pick(IN_CALLBACK, s.observer->step[0])].name);
#ifndef MORVANE_OLDER_BUILD
        s.model->addObserver(s.observer, "client");
#else
        s.model->addObserver(s.observer);
#endif
        break;
    }
    default:
        break;
    }
}

}  // namespace clientseq

// The records family: the public fields of records the library made,
// written in place by the client with plain string and vector operations
// (clip names, emitter texture paths, the keys and key ranges of bone and
// emitter tracks, an emitter-driven system's tiles), then the model (or the
// record) let go.
#include "client_sequence_state.h"

#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/IModel.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>

namespace clientseq {

namespace {

// Texts a client writes over a field: longer than any short string, short,
// empty.
const char* const TEXTS[] = {"a clip name the client chose that is longer than fifteen bytes", "anim0", "",
                             "textures\\effects\\a long path to the client's own spark.tga", "x"};

// One key after the last (or at 0), a run of default keys, or none; then a
// key range over the keys there are, or none.
template <class T>
void writeTrack(qel::KeyFrames<T>& track, std::uint8_t how, const T& value)
{
    switch (how % 6) {
    case 0: {
        qel::KeyFrame<T> key;
        key.time = track.keys.size() ? track.keys[track.keys.size() - 1].time + 100 : 0;
        key.value = value;
        track.keys.push_back(key);
        break;
    }
    case 1: track.keys.resize(track.keys.size() + 1 + how / 6 % 8); break;
    case 2: track.keys.clear(); break;
    case 3: {
        qel::KeyRange range;
        range.firstKey = 0;
        range.lastKey = static_cast<std::int32_t>(track.keys.size()) - 1;
        track.ranges.push_back(range);
        break;
    }
    case 4: track.ranges.resize(track.ranges.size() + 2); break;
    default: track.ranges.clear(); break;
    }
}

}  // namespace

void World::Impl::recordStep(const Step& in, Reader& r)
{
    const std::uint8_t a = in.a, b = in.b, c = in.c;
    const std::uint8_t how = r.byte();
    if (b % 8 == 7) {
        // A record the client makes (the library's constructor fills it),
        // writes, hands to a system of its own and deletes.
        note("new MmParticleEmitterData, path %d, %u tiles, run by a new MmParticleSystem", c % 5, how % 5u);
        auto* data = new qel::MmParticleEmitterData();
        data->texturePath = pick(TEXTS, c);
        qel::MmParticleEmitterData::TileRect tile = {};
        tile.uv[1][1] = tile.uv[2][0] = tile.uv[3][0] = tile.uv[3][1] = 1;
        for (unsigned i = 0; i < how % 5u; ++i) data->tileRects.push_back(tile);
        if (how & 0x80) data->tileRects.clear();
        data->tileCounts[0] = static_cast<std::int16_t>(1 + how % 3);
        data->emitterType = static_cast<std::int16_t>(1 + (how >> 3) % 2);
        data->emissionRate.staticValue = 50;
        data->lifespan.staticValue = 1;
        auto* system = new qel::MmParticleSystem();
        system->setEmitterData(data);
        if (engine()) {
            qel::AnimationTime clock{0, 1000, 100, 0};
            system->update(&clock, 100, -1, true);
        }
        delete system;
        data->texturePath = pick(TEXTS, how);
        delete data;
        return;
    }
    ModelSlot& slot = m_models[a % MODELS];
    qel::IModel* m = slot.model;
    if (!m || m->getLoadState() != qel::MODEL_STATE_READY || (m_avoid & AVOID_RECORD_WRITES)) return;
    switch (b % 8) {
    case 0: {
        const std::uint32_t n = m->getAnimationCount();
        if (!n) break;
        qel::Animation* anim = m->getAnimation(c % n);
        if (!anim) break;
        note("model%d animation %u renamed \"%s\"", a % MODELS, c % n, pick(TEXTS, how));
        anim->name = pick(TEXTS, how);
        break;
    }
    case 1:
    case 2: {
        const bool ribbon = b % 8 == 2;
        const std::uint32_t n = ribbon ? m->getRibbonEmitterCount() : m->getParticleEmitterCount();
        if (!n) break;
        note("model%d %s emitter %u texturePath = \"%s\"", a % MODELS, ribbon ? "ribbon" : "particle", c % n,
             pick(TEXTS, how));
        if (ribbon)
            m->getRibbonEmitter(c % n)->texturePath = pick(TEXTS, how);
        else
            m->getParticleEmitter(c % n)->texturePath = pick(TEXTS, how);
        break;
    }
    case 3:
    case 4: {
        const std::uint32_t n = m->getBoneCount();
        if (!n) break;
        qel::BoneData* bone = m->getBoneData(c % n);
        if (!bone) break;
        note("model%d bone %u %s track written (%d)", a % MODELS, c % n,
             (c >> 5) % 3 == 0 ? "translation" : (c >> 5) % 3 == 1 ? "rotation" : "scaling", how % 6);
        switch ((c >> 5) % 3) {
        case 0: writeTrack(bone->translation, how, qel::Vector3(1, 2, 3)); break;
        case 1: writeTrack(bone->rotation, how, qel::Quaternion(0, 0, 0, 1)); break;
        default: writeTrack(bone->scaling, how, qel::Vector3(1, 1, 1)); break;
        }
        break;
    }
    case 5: {
        const std::uint32_t n = m->getParticleEmitterCount();
        if (!n) break;
        qel::ParticleEmitterData* e = m->getParticleEmitter(c % n);
        note("model%d particle emitter %u track %d written (%d)", a % MODELS, c % n, (c >> 5) % 3, how % 6);
        switch ((c >> 5) % 3) {
        case 0: writeTrack(e->speed, how, 2.0f); break;
        case 1: writeTrack(e->visibility, how, 1.0f); break;
        default: writeTrack(e->emissionRate, how, 30.0f); break;
        }
        break;
    }
    case 6: {
        const std::uint32_t n = m->getRibbonEmitterCount();
        if (!n) break;
        qel::RibbonEmitterData* e = m->getRibbonEmitter(c % n);
        note("model%d ribbon emitter %u track %d written (%d)", a % MODELS, c % n, (c >> 5) % 3, how % 6);
        switch ((c >> 5) % 3) {
        case 0: writeTrack(e->heightAbove, how, 0.5f); break;
        case 1: writeTrack(e->color, how, qel::Color3(1, 0, 0)); break;
        default: writeTrack(e->textureSlot, how, std::int32_t(0)); break;
        }
        break;
    }
    default:
        break;
    }
    if (c & 0x10) dropModel(a % MODELS);
}

}  // namespace clientseq

// The client program (ClientHeap: a heap of its own) writing in place into
// the public fields of records a loaded model owns: its animations' names,
// its bones' and parts' tracks, its emitters' tracks and texture paths. The
// client's code grows, shrinks, empties and reassigns them; then the model
// goes and the library frees what they hold. In the older build these
// fields live on the library's heap whichever side's code runs, so no block
// crosses the library boundary in either direction.
#include "ClientHeapEngine.h"

#include "support/MzWriter.h"

#include <morvane/Animation.h>
#include <morvane/AnimationTime.h>
#include <morvane/BoneData.h>
#include <morvane/Color4.h>
#include <morvane/IModel.h>
#include <morvane/IMorvane.h>
#include <morvane/ISubModel.h>
#include <morvane/KeyFrames.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/SubModelTracks.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>
#include <stolvar/Perf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using clientheap::ClientHeap;
using testsupport::MzWriter;

// Every text is longer than a small-string buffer, so that each write of it
// allocates.
const char* const kModel = "a model whose records the client writes in place.mz";
const std::string kLonger = "a value the client writes in place, longer than a small string holds";

// Skinned, two parts, four bones with keys, three clips, a particle emitter
// and a ribbon emitter, every name long.
std::string modelBytes() {
    MzWriter::Model m = MzWriter::makeModel(48, 32, 4, 3, 3, 2);
    for (std::size_t i = 0; i < m.animations.size(); ++i)
        m.animations[i].name = "the clip the file names number " + std::to_string(i);
    MzWriter::addEmitters(m, "the spark the model file names for its particles.tga",
                          "the trail the model file names for its ribbon.tga");
    return MzWriter::write(m);
}

// What a client does to a track in place: reads it, grows it past the
// library's block, cuts it, empties it and fills it again, and gives it key
// ranges; its keys stay in time order and it is keyed when done.
template <class T>
void rewriteTrack(qel::KeyFrames<T>& track) {
    std::uint32_t last = 0;
    for (const auto& key : track.keys) last = key.time > last ? key.time : last;
    const T value = track.keys.empty() ? track.staticValue : track.keys[track.keys.size() - 1].value;
    const std::vector<qel::KeyFrame<T>> kept(track.keys.begin(), track.keys.end());
    for (int i = 0; i < 24; ++i) track.keys.push_back({last += 10, value});
    track.keys.resize(track.keys.size() - 4);
    track.keys.shrink_to_fit();
    EXPECT_EQ(track.keys.size(), kept.size() + 20);
    track.keys.clear();
    track.keys.shrink_to_fit();
    track.keys.assign(kept.begin(), kept.end());
    track.keys.push_back({last += 10, value});
    const qel::KeyRange whole{0, static_cast<std::int32_t>(track.keys.size()) - 1};
    track.ranges.push_back(whole);
    track.ranges.resize(5, whole);
    track.isStatic = 0;
}

// What a client does to a text field in place; the text ends longer than
// the one the library gave it.
template <class Text>
void rewriteText(Text& text) {
    const std::string was = text;
    const std::string& asRead = text;
    EXPECT_EQ(asRead, was);
    EXPECT_EQ(std::string(text.c_str()), was);
    EXPECT_EQ(text + ".fb", was + ".fb");
    EXPECT_EQ('[' + text + ']', "[" + was + "]");
    EXPECT_TRUE(was == text && !(was != text));
    text = std::string(kLonger);
    EXPECT_TRUE(text == kLonger);
    EXPECT_FALSE(text != kLonger);
    text += ", and longer still";
    text = "a literal the client writes in place, longer than a small string holds";
    EXPECT_TRUE(text == "a literal the client writes in place, longer than a small string holds");
    text.clear();
    text.shrink_to_fit();
    text = was + ", renamed by the client";
    EXPECT_EQ(text.size(), was.size() + 23);
}

class RecordFields : public ClientHeapEngine {
protected:
    void SetUp() override {
        makeRoot();
        const std::string bytes = modelBytes();
        std::ofstream(m_root + "/" + kModel, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        startEngine();
    }

    // A node of the model, loaded, its clip playing.
    qel::ModelNode* loadedNode() {
        qel::ModelNode* node = qel::ModelNodeCreater::create(kModel, nullptr, 0, 0);
        for (int i = 0; i < 4; ++i) stolvar::getIoRequestManager()->pump();
        return node;
    }

    // Frames that evaluate every track and read every texture path.
    void frames(qel::ModelNode* node) {
        for (int i = 0; i < 3; ++i) {
            node->update(0, 40, m_rs, qel::Color4::White);
            node->render(m_rs, true);
        }
    }
};

// Fields of the records a loaded model owns, each written in place by the
// client, drawn with, and freed by the library when the node lets the model go.
TEST_F(RecordFields, TheClientWritesInPlaceThenTheModelGoes) {
    struct Case {
        const char* what;
        std::function<void(qel::IModel*)> write;
    };
    const Case cases[] = {
        {"every animation's name",
         [](qel::IModel* model) {
             ASSERT_EQ(model->getAnimationCount(), 3u);
             for (std::uint32_t i = 0; i < model->getAnimationCount(); ++i) {
                 qel::Animation* clip = model->getAnimation(i);
                 EXPECT_TRUE(clip->name == "the clip the file names number " + std::to_string(i));
                 EXPECT_TRUE(clip->getName() == clip->name);
                 rewriteText(clip->name);
             }
         }},
        {"every bone's translation, rotation and scaling keys and ranges",
         [](qel::IModel* model) {
             ASSERT_EQ(model->getBoneCount(), 4u);
             for (std::uint32_t i = 0; i < model->getBoneCount(); ++i) {
                 qel::BoneData* bone = model->getBoneData(i);
                 EXPECT_EQ(bone->translation.keys.size(), 3u);
                 rewriteTrack(bone->translation);
                 rewriteTrack(bone->rotation);
                 rewriteTrack(bone->scaling);
             }
         }},
        {"every part's six material tracks",
         [](qel::IModel* model) {
             ASSERT_EQ(model->getNumSubModels(), 2u);
             for (std::uint32_t i = 0; i < model->getNumSubModels(); ++i) {
                 qel::SubModelTracks* tracks = model->getSubModel(static_cast<std::int32_t>(i))->getAnimation();
                 rewriteTrack(tracks->alpha);
                 rewriteTrack(tracks->color);
                 rewriteTrack(tracks->scrollSpeedU);
                 rewriteTrack(tracks->scrollSpeedV);
                 rewriteTrack(tracks->rotationSpeed);
                 rewriteTrack(tracks->tileMode);
             }
         }},
        {"the particle emitter's ten tracks and texture path",
         [](qel::IModel* model) {
             ASSERT_EQ(model->getParticleEmitterCount(), 1u);
             qel::ParticleEmitterData* p = model->getParticleEmitter(0);
             EXPECT_NE(std::string(p->texturePath).find("the spark the model file names"), std::string::npos);
             for (qel::KeyFrames<float>* track : {&p->speed, &p->speedVariation, &p->latitude, &p->gravity,
                                                  &p->attraction, &p->visibility, &p->emissionRate, &p->boxX,
                                                  &p->boxZ, &p->boxY})
                 rewriteTrack(*track);
             rewriteText(p->texturePath);
         }},
        {"the ribbon emitter's six tracks and texture path",
         [](qel::IModel* model) {
             ASSERT_EQ(model->getRibbonEmitterCount(), 1u);
             qel::RibbonEmitterData* r = model->getRibbonEmitter(0);
             for (qel::KeyFrames<float>* track : {&r->heightAbove, &r->heightBelow, &r->alpha, &r->visibility})
                 rewriteTrack(*track);
             rewriteTrack(r->color);
             rewriteTrack(r->textureSlot);
             rewriteText(r->texturePath);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = crossings();
        qel::ModelNode* node = loadedNode();
        ASSERT_NE(node, nullptr);
        qel::IModel* model = node->getModelInstance()->getModel();
        ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
        frames(node);
        c.write(model);
        frames(node);
        // The last reference to the model: it goes, and its records with it.
        node->release();
        EXPECT_EQ(crossings(), before) << "a block crossed the library boundary";
    }
}

// An emitter-driven record the library's constructor made, written in place
// by the client, read by the library's system, then freed by the client.
TEST_F(RecordFields, AnEmitterDrivenRecordTheClientWritesInPlace) {
    auto* d = new qel::MmParticleEmitterData();
    d->emitterType = 1;
    d->lifespan.staticValue = 10.0f;
    d->emissionRate.staticValue = 1000.0f;
    d->xExtent.staticValue = d->zExtent.staticValue = 1.0f;
    for (qel::KeyFrames<float>* track : {&d->speed, &d->speedVariation, &d->gravity, &d->lifespan,
                                         &d->emissionRate, &d->zExtent, &d->xExtent})
        rewriteTrack(*track);
    rewriteText(d->texturePath);
    qel::MmParticleEmitterData::TileRect tile{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    for (int i = 0; i < 12; ++i) d->tileRects.push_back(tile);
    d->tileRects.resize(6);
    d->tileRects.shrink_to_fit();
    d->tileRects.clear();
    d->tileRects.assign(4, tile);
    d->tileCounts[0] = d->tileCounts[1] = 2;
    qel::MmParticleEmitterData copy = *d;
    EXPECT_EQ(copy.tileRects.size(), 4u);
    auto* system = new qel::MmParticleSystem();
    system->setEmitterData(d);
    qel::AnimationTime time;
    time.end = 1000;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        time.current = i * 100;
        system->update(&time, 100, -1, true);
    }
    EXPECT_FALSE(system->getParticles().empty());
    delete system;
    delete d;
}

}  // namespace

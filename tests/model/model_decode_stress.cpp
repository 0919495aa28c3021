// The real MZ decode on the loader thread while the render thread does what
// clients, instances, the engine and the cache do meanwhile: reads the model
// (as a second instance's onPreLoaded would, or a client selecting clips,
// switching textures and culling), asks for clips and their Fb files, loses
// and restores the device, trims the cache and pumps; models with and without
// an information file, Fb mode included. And the engine released while models
// decode. Meant to run under ThreadSanitizer.
#include "model/ModelTestSupport.h"
#include "model/MzTestSupport.h"
#include "support/FbWriter.h"

#include <morvane/ISubModel.h>
#include <morvane/IModelManager.h>
#include <stolvar/Trace.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FbWriter;
using testsupport::InfoWriter;
using testsupport::MzWriter;

// Bone keys of the stress model in its file, and in its Fb file.
const std::size_t FILE_KEYS = 6;
const std::size_t FB_KEYS = 4;

struct Variant {
    std::string name;
    std::string file;
    bool informed;  // an information file is handed over
    std::string info;
    bool fbMode;
};

class ModelDecodeStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        stolvar::setPerfOption(0xFFFFFFFFu);
        stolvar::setTraceSink([](const stolvar::TraceLine&) {});
        stolvar::getIoRequestManager()->setSynchronous(false);
        stolvar::getCacheManager()->clear();

        MzWriter::Model m = MzWriter::makeModel(600, 400, 12, 6, 3, 2);
        m.bones[3].hasParticle = true;
        m.bones[3].particle.texture = "p.tga";
        m.bones[4].hasRibbon = true;
        m.bones[4].ribbon.texture = "r.tga";
        MzWriter::Model fb = m;
        fb.animations.clear();  // Fb mode, set by the model file
        const std::string bytes = MzWriter::write(m);
        const std::string fbBytes = MzWriter::write(fb);

        // Every shape of information pass: complete, and each list left empty
        // for the decode to fill.
        InfoWriter::Options all, noSubModels, noBones, onlyMaterials;
        noSubModels.writeSubModels = false;
        noBones.writeBones = false;
        noBones.writeAnimations = false;
        onlyMaterials.writeSubModels = onlyMaterials.writeBones = onlyMaterials.writeAnimations = false;
        const InfoWriter::Options shapes[] = {all, noSubModels, noBones, onlyMaterials};
        // Each Fb-mode model's clip anim0 in an Fb file.
        FbWriter::File clip;
        clip.end = 999;
        clip.bones.resize(12);
        for (std::uint32_t k = 0; k < FB_KEYS; ++k) clip.bones[0].translation.push_back({k * 100, {{1, 0, 0}}});
        const std::string clipBytes = FbWriter::write(clip);
        // Four shapes, and none at all (the fifth).
        for (int i = 0; i < 5; ++i) {
            const bool informed = i < 4;
            const std::string name = "stress" + std::to_string(i) + ".mz";
            m_variants.push_back(
                {name, m_files.write(name, bytes), informed, informed ? InfoWriter::write(m, shapes[i]) : "", false});
            const std::string fbName = "stressfb" + std::to_string(i);
            m_files.write(fbName + "_anim0.fb", clipBytes);
            m_files.write(fbName + ".mzi", FbWriter::listFile({fbName + "_anim0.fb"}));
            m_variants.push_back({fbName + ".mz", m_files.write(fbName + ".mz", fbBytes), informed,
                                  informed ? InfoWriter::write(fb, shapes[i]) : "", true});
        }
    }
    void TearDown() override
    {
        stolvar::getIoRequestManager()->waitIdle(10000);
        stolvar::getIoRequestManager()->pump();
        stolvar::getCacheManager()->clear();
        stolvar::getCacheManager()->setBudget(stolvar::ICacheManager::DEFAULT_BUDGET);
        stolvar::resetTrace();
    }

    modeltest::TempFiles m_files;
    std::vector<Variant> m_variants;
};

// What an instance reads from a model that is not ready yet.
std::size_t readLikeAnInstance(qel::IModel* model)
{
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < model->getNumSubModels(); ++i)
        if (qel::ISubModel* sub = model->getSubModel(static_cast<std::int32_t>(i))) seen += sub->getVertexEnd();
    const std::uint32_t bones = model->getBoneCount();
    for (std::uint32_t b = 0; b < bones; ++b)
        if (qel::BoneData* bone = model->getBoneData(b)) seen += static_cast<std::size_t>(bone->parentId + 1);
    if (model->getAnimationCount() > 0)
        if (qel::Animation* first = model->getAnimation(0u)) {
            seen += first->name.size();
            model->requestAnimation(first->name);  // reads the Fb-mode flag
        }
    seen += model->isSkinned() ? 1 : 0;
    return seen;
}

// What a client may call on a model at any time: by name, the way an
// instance's setCurrentAnimation and sub-model look-ups do, a texture switch
// and a culling test.
std::size_t touchLikeAClient(qel::IModel* model)
{
    std::size_t seen = readLikeAnInstance(model);
    if (qel::ISubModel* part = model->getSubModel("PART1")) seen += part->getIndexCount();
#ifndef MORVANE_OLDER_BUILD
    model->setIsBigTexture(seen % 2 == 0);
#endif
    if (qel::Animation* clip = model->getAnimation(std::string("anim0"))) seen += clip->timeEnd;
    model->requestAnimation("anim0");
    seen += model->getNumVertices();
    seen += model->getAABB().getMaximum().x > 0.0f ? 1 : 0;
    seen += model->getBoundingSphere().getRadius() > 0.0f ? 1 : 0;
    return seen;
}

// Every variant, Fb mode or not, informed or not, completes with the
// model's parts, bones and emitter.
void expectWholeModel(qel::IModel* model)
{
    EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(model->getNumSubModels(), 2u);
    EXPECT_EQ(model->getBoneCount(), 12u);
    EXPECT_EQ(model->getParticleEmitterCount(), 1u);
}

// Creates, informs and requests every variant.
std::vector<qel::IModel*> requestAll(qel::IModelManager* manager, const std::vector<Variant>& variants)
{
    std::vector<qel::IModel*> models;
    for (const Variant& v : variants) {
        qel::IModel* model = manager->createModel(v.name);
        EXPECT_NE(model, nullptr);
        if (!model) continue;
        if (v.informed) {
            stolvar::MemoryStream info(static_cast<const void*>(v.info.data()), static_cast<stolvar::u32>(v.info.size()));
            EXPECT_TRUE(model->loadInfo(&info));
        }
        EXPECT_TRUE(model->requestLoad(1, 0, 0));
        models.push_back(model);
    }
    return models;
}

TEST_F(ModelDecodeStress, RenderThreadWorksWhileModelsDecode)
{
    mztest::ScopedEngine engine(true);
    ASSERT_NE(engine.get(), nullptr);
    qel::IModelManager* manager = engine.get()->getModelManager();
    std::minstd_rand rng(77);
    std::size_t seen = 0;
    unsigned now = 0;

    for (int round = 0; round < 40; ++round) {
        const std::vector<qel::IModel*> models = requestAll(manager, m_variants);
        ASSERT_EQ(models.size(), m_variants.size());
        bool allDone = false;
        for (int step = 0; !allDone && step < 20000; ++step) {
            switch (rng() % 5) {
            case 0:
                engine.get()->onDeviceLost();
                engine.get()->onDeviceReset();
                break;
            case 1:
                stolvar::getCacheManager()->setBudget(rng() % 2 ? 1 : stolvar::ICacheManager::DEFAULT_BUDGET);
                stolvar::getCacheManager()->trim();
                break;
            case 2:
                engine.get()->updateFbCache(now += 20);
                stolvar::getIoRequestManager()->pump();
                break;
            default:
                for (qel::IModel* model : models) {
                    // A second instance finding the model in the cache.
                    qel::IModel* found = manager->findModel(model->getFileName());
                    seen += touchLikeAClient(found);
                    manager->releaseModel(found);
                }
                break;
            }
            allDone = true;
            for (qel::IModel* model : models) allDone = allDone && model->getLoadState() >= qel::MODEL_STATE_READY;
        }
        // Fb files asked for meanwhile arrive and merge.
        for (int i = 0; i < 5; ++i) {
            engine.get()->updateFbCache(now += 20);
            stolvar::getIoRequestManager()->waitIdle(5000);
            stolvar::getIoRequestManager()->pump();
        }
        for (std::size_t i = 0; i < models.size(); ++i) {
            qel::IModel* model = models[i];
            const Variant& v = m_variants[i];
            SCOPED_TRACE(v.name);
            expectWholeModel(model);
            EXPECT_EQ(model->getNumVertices(), 600u);
            // An Fb file merges once: without an information file at the
            // completion, with one when asked for.
            const std::size_t keys = model->getBoneData(0)->translation.keys.size();
            if (!v.fbMode) {
                EXPECT_EQ(keys, FILE_KEYS);
            } else if (!v.informed) {
                EXPECT_EQ(keys, FILE_KEYS + FB_KEYS);
            } else {
                EXPECT_TRUE(keys == FILE_KEYS || keys == FILE_KEYS + FB_KEYS) << keys;
            }
            if (v.fbMode) {
                EXPECT_LE(model->getAnimationCount(), 1u);
            }
            seen += touchLikeAClient(model);
            manager->releaseModel(model);
        }
    }
    EXPECT_GT(seen, 0u);
}

// A client that asks for a model again, to retry or reload, while the first
// request is on its way or once it has completed: the model is read once,
// and the second ask never starts a decode while the render thread
// publishes or draws the first.
TEST_F(ModelDecodeStress, SecondLoadWhileTheFirstIsOnItsWay)
{
    mztest::ScopedEngine engine(true);
    ASSERT_NE(engine.get(), nullptr);
    qel::IModelManager* manager = engine.get()->getModelManager();
    std::minstd_rand rng(11);
    std::size_t seen = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<qel::IModel*> models;
        for (const Variant& v : m_variants) {
            qel::IModel* model = manager->createModel(v.name);
            ASSERT_NE(model, nullptr);
            // As a client does it: loadModel, twice, with no requestLoad.
            EXPECT_TRUE(manager->loadModel(model, 1, 0, 0));
            EXPECT_TRUE(manager->loadModel(model, 1, 0, 0));
            models.push_back(model);
        }
        bool allDone = false;
        for (int step = 0; !allDone && step < 20000; ++step) {
            stolvar::getIoRequestManager()->pump();
            qel::IModel* model = models[rng() % models.size()];
            // Once more at any point of the road, ready included.
            if (rng() % 4 == 0) {
                EXPECT_TRUE(manager->loadModel(model, 1, 0, 0));
            }
            if (model->getLoadState() == qel::MODEL_STATE_READY) seen += touchLikeAClient(model);
            allDone = true;
            for (qel::IModel* m : models) allDone = allDone && m->getLoadState() >= qel::MODEL_STATE_READY;
            if (rng() % 8 == 0) std::this_thread::yield();
        }
        stolvar::getIoRequestManager()->waitIdle(5000);
        stolvar::getIoRequestManager()->pump();
        for (std::size_t i = 0; i < models.size(); ++i) {
            qel::IModel* model = models[i];
            SCOPED_TRACE(model->getFileName());
            expectWholeModel(model);
            // Without an information file an Fb-mode model merges its file
            // at the completion.
            EXPECT_EQ(model->getBoneData(0)->translation.keys.size(),
                      m_variants[i].fbMode ? FILE_KEYS + FB_KEYS : FILE_KEYS);
            manager->releaseModel(model);
        }
    }
    EXPECT_GT(seen, 0u);
}

// A client that quits, or switches render modules, while models load: the
// engine goes with decodes under way on the loader thread. The next engine
// loads the same files afresh while the old references come back.
TEST_F(ModelDecodeStress, EngineReleasedWhileModelsDecode)
{
    std::minstd_rand rng(5);
    std::vector<qel::IModel*> previous;
    for (int round = 0; round <= 30; ++round) {
        qel::RenderSystemParams params;
        params.hardwareSkinning = round % 2;
        qel::IMorvane* engine = createMorvane(&params);
        ASSERT_NE(engine, nullptr);
        qel::IModelManager* manager = engine->getModelManager();
        // Nothing of the engine before is found by name.
        for (const Variant& v : m_variants) EXPECT_EQ(manager->findModel(v.name), nullptr);
        // The last round only gives back what the one before left.
        const std::vector<qel::IModel*> models =
            round < 30 ? requestAll(manager, m_variants) : std::vector<qel::IModel*>();
        // Some decodes done, some running, some waiting.
        const int steps = static_cast<int>(rng() % 4);
        for (int i = 0; i < steps; ++i) {
            std::this_thread::yield();
            stolvar::getIoRequestManager()->pump();
            for (qel::IModel* model : models) touchLikeAClient(model);
        }
        // The old engine's models, given back under this one, touch none of
        // its own.
        for (qel::IModel* old : previous) EXPECT_TRUE(manager->releaseModel(old));
        previous = models;
        for (qel::IModel* model : models) EXPECT_EQ(manager->findModel(model->getFileName()), model);
        for (qel::IModel* model : models) manager->releaseModel(model);
        engine->release();
    }
    stolvar::getIoRequestManager()->waitIdle(10000);
    stolvar::getIoRequestManager()->pump();
}

}  // namespace

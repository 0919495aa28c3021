// The real MZ decode on the loader thread while the render thread does what
// instances, the engine and the cache do meanwhile: reads the records an
// information pass built (as a second instance's onPreLoaded would), asks for
// clips, loses and restores the device, trims the cache and pumps. Meant to
// run under ThreadSanitizer.
#include "model/ModelTestSupport.h"
#include "model/MzTestSupport.h"

#include <morvane/ISubModel.h>
#include <morvane/IModelManager.h>
#include <stolvar/Trace.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::InfoWriter;
using testsupport::MzWriter;

struct Variant {
    std::string name;
    std::string file;
    std::string info;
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
        for (int i = 0; i < 4; ++i) {
            const std::string name = "stress" + std::to_string(i) + ".mz";
            m_variants.push_back({name, m_files.write(name, bytes), InfoWriter::write(m, shapes[i])});
            const std::string fbName = "stressfb" + std::to_string(i) + ".mz";
            m_variants.push_back({fbName, m_files.write(fbName, fbBytes), InfoWriter::write(fb, shapes[i])});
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

TEST_F(ModelDecodeStress, RenderThreadWorksWhileModelsDecode)
{
    mztest::ScopedEngine engine(true);
    ASSERT_NE(engine.get(), nullptr);
    qel::IModelManager* manager = engine.get()->getModelManager();
    std::minstd_rand rng(77);
    std::size_t seen = 0;

    for (int round = 0; round < 40; ++round) {
        std::vector<qel::IModel*> models;
        for (const Variant& v : m_variants) {
            qel::IModel* model = manager->createModel(v.name);
            ASSERT_NE(model, nullptr);
            stolvar::MemoryStream info(static_cast<const void*>(v.info.data()),
                                       static_cast<stolvar::u32>(v.info.size()));
            ASSERT_TRUE(model->loadInfo(&info));
            ASSERT_TRUE(model->requestLoad(1, 0, 0));
            models.push_back(model);
        }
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
                stolvar::getIoRequestManager()->pump();
                break;
            default:
                for (qel::IModel* model : models) {
                    // A second instance finding the model in the cache.
                    qel::IModel* found = manager->findModel(model->getFileName());
                    seen += readLikeAnInstance(found);
                    manager->releaseModel(found);
                }
                break;
            }
            allDone = true;
            for (qel::IModel* model : models) allDone = allDone && model->getLoadState() >= qel::MODEL_STATE_READY;
        }
        for (qel::IModel* model : models) {
            EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY) << model->getFileName();
            EXPECT_EQ(model->getNumSubModels(), 2u) << model->getFileName();
            EXPECT_EQ(model->getBoneCount(), 12u) << model->getFileName();
            EXPECT_EQ(model->getParticleEmitterCount(), 1u) << model->getFileName();
            seen += readLikeAnInstance(model);
            manager->releaseModel(model);
        }
    }
    EXPECT_GT(seen, 0u);
}

}  // namespace

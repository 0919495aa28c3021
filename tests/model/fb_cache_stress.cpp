// The one race of the Fb caches: every cache operation runs on the render
// thread, a model's decode on the loader thread. A model held in its decode
// (before it, or after it with the state at 4) while its Fb file arrives gets
// nothing until it is ready, then exactly one merge. Meant to run under
// ThreadSanitizer.
#include "model/FbTestSupport.h"
#include "model/ModelTestSupport.h"

#include "model/AsynFbCacheManager.h"
#include "model/ModelManager.h"

namespace {

using namespace fbtest;
using modeltest::Gate;
using modeltest::pumpUntil;

// hero.mz's real decode, held at a gate on the loader thread.
class GatedModel : public FbModel {
public:
    GatedModel(qel::ModelManager* manager, Gate* gate, bool holdBefore)
        : FbModel("Data\\Model\\hero.mz", manager), m_gate(gate), m_holdBefore(holdBefore)
    {
    }
    bool decode(stolvar::Stream* stream) override
    {
        if (m_holdBefore) m_gate->arriveAndWait();
        const bool ok = ModelCodecMz::decode(stream);
        if (!m_holdBefore) m_gate->arriveAndWait();
        return ok;
    }

private:
    Gate* m_gate;
    bool m_holdBefore;
};

TEST(FbCacheStress, ModelInDecodeGetsItsFileOnlyWhenReady)
{
    DataRoot root;
    MzWriter::Model hero = heroModel();
    hero.bones[0].translation = {{2000, {{0, 0, 0}}}};
    root.write("Data/Model/hero.mz", MzWriter::write(hero));
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    stolvar::setPerfOption(0xFFFFFFFFu);
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    io->setSynchronous(false);

    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        stolvar::getCacheManager()->clear();
        auto* manager = new qel::ModelManager();
        auto* cache = new qel::AsynFbCacheManager();
        Gate gate;
        auto* model = new GatedModel(manager, &gate, round % 2 == 0);
        ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
        ASSERT_TRUE(model->infoBytes(heroInfo({{"run", 0, 1000}})));

        // The Fb file is read first; then the model's file, whose decode the
        // gate holds.
        std::uint32_t now = 0;
        ASSERT_TRUE(model->requestAnimation("run"));
        cache->update(now += 20);
        ASSERT_TRUE(io->waitIdle(5000));
        ASSERT_TRUE(model->requestLoad(1, 0, 0));
        ASSERT_TRUE(gate.waitArrived());

        // The file arrives while the decode is held: nothing is merged. The
        // render thread goes on asking and pumping meanwhile.
        ASSERT_TRUE(pumpUntil([&] { return cache->getStats()[qel::AsynFbCacheManager::STAT_FILES_COMPLETED] == 1; }));
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_TRUE(model->requestAnimation("run"));
            cache->update(now += 20);
            io->pump();
            EXPECT_FALSE(model->getAnimation("run")->loaded);
            EXPECT_NE(model->getLoadState(), qel::MODEL_STATE_READY);
        }

        gate.open();
        ASSERT_TRUE(pumpUntil([&] { return model->getLoadState() == qel::MODEL_STATE_READY; }));
        EXPECT_TRUE(model->getAnimation("run")->loaded);
        // The model file's key and the Fb file's two, each once; the material
        // keys survived the completion's material assignment.
        EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500, 2000}));
        EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), (std::vector<std::uint32_t>{0, 500}));
        model->requestAnimation("run");
        cache->request("Data\\Model\\hero.mz", "run");
        EXPECT_EQ(model->bones()[0]->translation.keys.size(), 3u);
        EXPECT_EQ(cache->getStats()[qel::AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);

        stolvar::getCacheManager()->clear();
        delete cache;
        manager->release();
    }
    ASSERT_TRUE(io->waitIdle(5000));
    io->pump();
}

}  // namespace

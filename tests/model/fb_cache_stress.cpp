// The one race of the Fb caches: every cache operation runs on the render
// thread, a model's decode on the loader thread. A model in its decode while
// its Fb file arrives gets nothing until it is ready, then exactly one merge.
// Rounds hold the decode at a gate before it starts, after it ends (state 4),
// or let a long decode run free while the render thread pumps, so that a
// merge during the decode would touch its tracks unordered. Meant to run
// under ThreadSanitizer.
#include "model/FbTestSupport.h"
#include "model/ModelTestSupport.h"

#include "model/AsynFbCacheManager.h"
#include "model/ModelManager.h"

namespace {

using namespace fbtest;
using modeltest::Gate;
using modeltest::pumpUntil;

enum Hold { HOLD_BEFORE, HOLD_AFTER, RUN_FREE };

// The model's real decode on the loader thread, held at a gate or not.
class GatedModel : public FbModel {
public:
    GatedModel(const std::string& name, qel::ModelManager* manager, Gate* gate, Hold hold)
        : FbModel(name, manager), m_gate(gate), m_hold(hold)
    {
    }
    bool decode(stolvar::Stream* stream) override
    {
        started.store(true);
        if (m_hold == HOLD_BEFORE) m_gate->arriveAndWait();
        const bool ok = ModelCodecMz::decode(stream);
        if (m_hold == HOLD_AFTER) m_gate->arriveAndWait();
        return ok;
    }

    std::atomic<bool> started{false};

private:
    Gate* m_gate;
    Hold m_hold;
};

TEST(FbCacheStress, ModelInDecodeGetsItsFileOnlyWhenReady)
{
    DataRoot root;
    MzWriter::Model hero = heroModel();
    hero.bones[0].translation = {{2000, {{0, 0, 0}}}};
    root.write("Data/Model/hero.mz", MzWriter::write(hero));
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    // The same model with a long decode: many keys on its second bone.
    for (std::uint32_t k = 0; k < 40000; ++k) hero.bones[1].translation.push_back({3000 + k, {{0, 0, 0}}});
    root.write("Data/Model/slow.mz", MzWriter::write(hero));
    root.write("Data/Model/slow_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    stolvar::setPerfOption(0xFFFFFFFFu);
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    io->setSynchronous(false);

    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        stolvar::getCacheManager()->clear();
        auto* manager = new qel::ModelManager();
        auto* cache = new qel::AsynFbCacheManager();
        Gate gate;
        const Hold hold = static_cast<Hold>(round % 3);
        const std::string name = hold == RUN_FREE ? "Data\\Model\\slow.mz" : "Data\\Model\\hero.mz";
        if (hold == RUN_FREE) gate.open();
        auto* model = new GatedModel(name, manager, &gate, hold);
        ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
        ASSERT_TRUE(model->infoBytes(heroInfo({{"run", 0, 1000}})));

        // The Fb file is read first; then the model's file, whose decode the
        // gate holds.
        std::uint32_t now = 0;
        ASSERT_TRUE(model->requestAnimation("run"));
        cache->update(now += 20);
        ASSERT_TRUE(io->waitIdle(5000));
        ASSERT_TRUE(model->requestLoad(1, 0, 0));
        if (hold != RUN_FREE) {
            ASSERT_TRUE(gate.waitArrived());
        } else {
            // The file is delivered while the long decode writes the tracks.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!model->started.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            ASSERT_TRUE(model->started.load());
        }

        // The file arrives while the decode is held: nothing is merged. The
        // render thread goes on asking and pumping meanwhile.
        ASSERT_TRUE(pumpUntil([&] { return cache->getStats()[qel::AsynFbCacheManager::STAT_FILES_COMPLETED] == 1; }));
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_TRUE(model->requestAnimation("run"));
            cache->update(now += 20);
            io->pump();
            if (hold != RUN_FREE) {
                EXPECT_FALSE(model->getAnimation("run")->loaded);
                EXPECT_NE(model->getLoadState(), qel::MODEL_STATE_READY);
            }
        }

        gate.open();
        ASSERT_TRUE(pumpUntil([&] { return model->getLoadState() == qel::MODEL_STATE_READY; }));
        EXPECT_TRUE(model->getAnimation("run")->loaded);
        // The model file's key and the Fb file's two, each once; the material
        // keys survived the completion's material assignment.
        EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500, 2000}));
        EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), (std::vector<std::uint32_t>{0, 500}));
        model->requestAnimation("run");
        cache->request(name, "run");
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

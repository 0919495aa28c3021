// Model requests, decodes on the loader thread, completions and destruction
// interleaved at random; meant to run under ThreadSanitizer.
#include "model/ModelTestSupport.h"

#include <random>
#include <string>
#include <vector>

namespace {

using modeltest::DecodeControl;
using modeltest::TempFiles;
using modeltest::TestModel;

// Interleaves model requests, destructions, pumps, pending-count reads and short sleeps in a
// seeded random order while decodes run on the loader thread. It then checks that all I/O has
// drained and that every model still held ended in state 5 or 6. SetUp makes the I/O request
// manager asynchronous and empties the cache. It also writes six small files, adds one name from
// files.missing, and installs a decode hook that pauses for a random while. TearDown waits for
// idle, pumps once and clears the cache, so no model outlives the test.
struct StressFixture : ::testing::Test {
    void SetUp() override
    {
        stolvar::setPerfOption(0xFFFFFFFFu);
        stolvar::getIoRequestManager()->setSynchronous(false);
        stolvar::getCacheManager()->clear();
        // Writes stress0.mz to stress5.mz holding 64 to 69 bytes of 'x'; the seventh name comes
        // from files.missing.
        for (int i = 0; i < 6; ++i) names.push_back(files.write("stress" + std::to_string(i) + ".mz", std::string(64 + i, 'x')));
        names.push_back(files.missing("absent.mz"));
        control.duringDecode = [] {
            // Vary how long a decode takes, so destruction meets it in every phase.
            thread_local std::minstd_rand rng(12345);
            // pause is 0 to 3, so a decode sleeps 0, 150, 300 or 450 microseconds; the generator
            // is thread_local, so every thread that decodes draws from its own copy.
            const unsigned pause = rng() % 4;
            if (pause) std::this_thread::sleep_for(std::chrono::microseconds(pause * 150));
        };
    }
    void TearDown() override
    {
        // The pump runs after waitIdle so completions of decodes that just finished are handled
        // before the cache is emptied.
        stolvar::getIoRequestManager()->waitIdle(10000);
        stolvar::getIoRequestManager()->pump();
        stolvar::getCacheManager()->clear();
    }

    TempFiles files;
    std::vector<std::string> names;
    DecodeControl control;
};

TEST_F(StressFixture, RequestsDecodesAndDestructionInterleave)
{
    qel::ModelManager* manager = new qel::ModelManager();
    // A fixed seed makes the sequence of steps the same on every run.
    std::minstd_rand rng(2024);
    std::vector<TestModel*> live;

    for (int step = 0; step < 3000; ++step) {
        // Cases 0 and 1 both request, so about a third of the 3000 steps request a model and about
        // a sixth destroy one.
        switch (rng() % 6) {
        case 0:
        case 1: {
            const std::string& name = names[rng() % names.size()];
            // A name the manager already knows is not requested a second time.
            if (manager->findModel(name)) {
                manager->releaseModel(manager->findModel(name));  // give back the look-up's reference
                break;
            }
            TestModel* model = new TestModel(name, manager, &control);
            // When the cache refuses the model, release() drops it and it never enters live.
            if (!stolvar::getCacheManager()->addCache(model)) {
                model->release();
                break;
            }
            model->requestLoad(1, 0, 0);
            live.push_back(model);
            break;
        }
        case 2:
            if (!live.empty()) {
                // Destroy in whatever state the model happens to be.
                const std::size_t i = rng() % live.size();
                manager->releaseModel(live[i]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case 3:
            stolvar::getIoRequestManager()->pump();
            break;
        // Case 4 reads the pending count only so that it is touched while the loader thread works.
        case 4:
            (void)manager->getPendingCount();
            break;
        case 5:
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
            break;
        }
    }
    ASSERT_TRUE(stolvar::getIoRequestManager()->waitIdle(10000));
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(manager->getPendingCount(), 0u);
    for (TestModel* model : live) {
        const int state = model->getLoadState();
        // Every model still held must have ended in state 5 or 6, the states a completed and a
        // refused load leave in model_test.cpp.
        EXPECT_TRUE(state == 5 || state == 6) << state;
    }
    // Destruction can meet a decode before it completes, so fewer decodes may finish ready than
    // ran, never more.
    EXPECT_LE(control.finishedReady.load(), control.decodes.load());
    stolvar::getCacheManager()->clear();
    manager->release();
}

TEST_F(StressFixture, ManagerGoesWhileDecodesRun)
{
    // Each round makes a new manager with seven models, one per name, and lets them race its
    // destruction.
    for (int round = 0; round < 30; ++round) {
        qel::ModelManager* manager = new qel::ModelManager();
        for (std::size_t i = 0; i < names.size(); ++i) {
            TestModel* model = new TestModel(names[i], manager, &control);
            ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
            model->requestLoad(1, 0, 0);
        }
        if (round % 2) stolvar::getIoRequestManager()->pump();
        // Sleeps 0, 200, 400, 600 or 800 microseconds, so the release lands at different points of
        // the decodes.
        std::this_thread::sleep_for(std::chrono::microseconds((round % 5) * 200));
        // Half the rounds let the manager go first, half the cache.
        if (round % 3 == 0) {
            // round % 3 is 0 in 10 of the 30 rounds (0, 3, ..., 27); these release the manager
            // while its models are still in the cache.
            manager->release();
            stolvar::getCacheManager()->clear();
        } else {
            stolvar::getCacheManager()->clear();
            manager->release();
        }
        stolvar::getIoRequestManager()->pump();
    }
    ASSERT_TRUE(stolvar::getIoRequestManager()->waitIdle(10000));
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

}  // namespace

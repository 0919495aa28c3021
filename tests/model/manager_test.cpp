// The model manager: extensions, creation, the request road through the cache
// and the I/O request manager, its lock, and the lifetimes around it.
#include "model/ModelTestSupport.h"
#include "support/EngineFixture.h"
#include "support/TraceCapture.h"

#include <stolvar/Profile.h>
#include <stolvar/Trace.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using modeltest::Gate;
using modeltest::ManagerFixture;
using modeltest::RecordingObserver;
using modeltest::TestModel;

class ModelManagerTest : public ManagerFixture {};

// Another kind of cache entry, to be found under a model's kind of name.
class OtherEntry : public stolvar::ICache {
public:
    explicit OtherEntry(const std::string& id) : m_id(id) {}
    const std::string& getId() override { return m_id; }
    stolvar::u32 getSize() override { return 0; }
    void onDiscard() override { delete this; }
    void* getUserData() override { return this; }
    void onRecycled() override {}
    stolvar::CacheType getType() override { return stolvar::CACHE_TYPE_MPW; }

private:
    virtual ~OtherEntry() = default;
    std::string m_id;
};

// Tries the manager's lock from another thread: a call that takes it runs
// there, and the test asks whether it got through in time. The thread is
// joined when the probe goes, so drop the probe only once the lock is free.
class LockProbe {
public:
    explicit LockProbe(qel::ModelManager* manager)
        : m_thread([this, manager] {
              manager->getPendingCount();
              std::lock_guard<std::mutex> lock(m_mutex);
              m_done = true;
              m_changed.notify_all();
          })
    {
    }
    ~LockProbe() { m_thread.join(); }
    bool gotThroughWithin(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

TEST_F(ModelManagerTest, EnumeratesItsExtensions)
{
    EXPECT_STREQ(m_manager->getFirstExtension(), "mz");
    EXPECT_STREQ(m_manager->getNextExtension(), "mdx");
    EXPECT_STREQ(m_manager->getNextExtension(), "mm");
    EXPECT_EQ(m_manager->getNextExtension(), nullptr);
    EXPECT_EQ(m_manager->getNextExtension(), nullptr);
    EXPECT_STREQ(m_manager->getFirstExtension(), "mz");
}

TEST_F(ModelManagerTest, RealTimeAnimationSwitch)
{
    EXPECT_FALSE(m_manager->isRealTimeAnimation());
    m_manager->setRealTimeAnimation(true);
    EXPECT_TRUE(m_manager->isRealTimeAnimation());
    m_manager->setRealTimeAnimation(false);
    EXPECT_FALSE(m_manager->isRealTimeAnimation());
}

TEST_F(ModelManagerTest, CreatesOnlyMzModels)
{
    struct Case {
        const char* name;
        bool created;
    } const cases[] = {
        {"a/b/hero.MZ", true}, {"c\\d\\Hero.mZ", true}, {"plain.mz", true}, {"x.mdx", false},
        {"x.mm", false},       {"noext", false},        {"dir.mz/file", false}, {"x.mz.bak", false},
        {"", false},
    };
    for (const Case& c : cases) {
        testsupport::TraceCapture trace;
        qel::IModel* model = m_manager->createModel(c.name);
        EXPECT_EQ(model != nullptr, c.created) << c.name;
        if (model) {
            EXPECT_EQ(model->getFileName(), c.name);  // not normalised
            EXPECT_EQ(model->getLoadState(), 0);
            EXPECT_EQ(m_manager->findModel(c.name), model);
            EXPECT_TRUE(trace.lines().empty());
        } else {
            const std::vector<stolvar::TraceLine> lines = trace.lines();
            ASSERT_EQ(lines.size(), 1u) << c.name;
#ifndef MORVANE_OLDER_BUILD
            EXPECT_EQ(lines[0].text, std::string("[Eng]ERROR: Unable to load Model file '") + c.name +
                                         "' - not support extension\n");
#else
            EXPECT_EQ(lines[0].text, std::string("ERROR: Unable to load Model file '") + c.name +
                                         "' - not support extension\n");
#endif
            EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\ModelManager");
            EXPECT_EQ(lines[0].level, 8);
        }
    }
    EXPECT_EQ(m_manager->getModelCount(), 3u);
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 3u);
}

TEST_F(ModelManagerTest, CreatingSwitchedOffIsSilent)
{
    testsupport::TraceCapture trace;
    stolvar::setPerfOption(0xFFFFFFFFu & ~0x40u);
    EXPECT_EQ(m_manager->createModel("hero.mz"), nullptr);
    EXPECT_EQ(m_manager->createModel("hero.mdx"), nullptr);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(m_manager->getModelCount(), 0u);
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(ModelManagerTest, CreateAndLoadAreProfiled)
{
    stolvar::getProfile()->clearSamples();
    qel::IModel* model = m_manager->createModel("profiled.mz");
    stolvar::getIoRequestManager()->setSynchronous(true);
    m_manager->loadModel(model, 1, 0, 0);
    const std::vector<std::string> names = stolvar::getProfile()->getSampleNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "createModel");
    EXPECT_EQ(names[1], "loadModel");
}
#endif

TEST_F(ModelManagerTest, ASecondModelOfTheSameNameIsRefused)
{
    qel::IModel* first = m_manager->createModel("same.mz");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_manager->createModel("same.mz"), nullptr);
    EXPECT_EQ(m_manager->getModelCount(), 1u);
    EXPECT_EQ(m_manager->findModel("same.mz"), first);
}

TEST_F(ModelManagerTest, FindsOnlyModels)
{
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(new OtherEntry("anim.mz")));
    EXPECT_EQ(m_manager->findModel("anim.mz"), nullptr);
    EXPECT_EQ(m_manager->findModel("missing.mz"), nullptr);
    qel::IModel* model = m_manager->createModel("Case.mz");
    EXPECT_EQ(m_manager->findModel("Case.mz"), model);
    EXPECT_EQ(m_manager->findModel("case.mz"), nullptr);  // the key is the name as given
}

TEST_F(ModelManagerTest, NullModelsAndSwitchedOffLoading)
{
    EXPECT_FALSE(m_manager->loadModel(nullptr, 1, 0, 0));
    EXPECT_FALSE(m_manager->releaseModel(nullptr));

    TestModel* model = addTestModel(m_files.write("off.mz"));
    stolvar::setPerfOption(0xFFFFFFFFu & ~0x100u);
    EXPECT_FALSE(m_manager->loadModel(model, 1, 0, 0));
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

TEST_F(ModelManagerTest, PendingEntryIsInsertedBeforeTheRequest)
{
    // The I/O manager refuses an empty name: the entry made before the
    // request stays until the model goes.
    TestModel* model = addTestModel("");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(m_manager->loadModel(model, 1, 0, 0));
    EXPECT_EQ(m_manager->getPendingCount(), 1u);
    EXPECT_TRUE(m_manager->releaseModel(model));
    EXPECT_EQ(m_manager->getPendingCount(), 0u);

    // With a real loader thread the decode can run before request() returns;
    // it must find its entry every time.
    for (int i = 0; i < 20; ++i) {
        TestModel* quick = addTestModel(m_files.write("quick" + std::to_string(i) + ".mz", "x"));
        ASSERT_TRUE(quick->requestLoad(1, 0, 0));
    }
    ASSERT_TRUE(modeltest::pumpUntil([&] { return m_control.finishedReady.load() == 20; }));
    EXPECT_EQ(m_control.decodes.load(), 20);
}

// A model has one load on its way at most: a second loadModel joins it, a
// ready model is not read again, a refused request is no load on its way and
// a failed model may be asked again.
TEST_F(ModelManagerTest, ASecondLoadOfAModelJoinsTheOneOnItsWay)
{
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    io->setSynchronous(true);
    TestModel* model = addTestModel(m_files.write("twice.mz"));
    RecordingObserver observer;
    modeltest::observe(model, &observer, "Inst1");
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    EXPECT_TRUE(m_manager->loadModel(model, 1, 0, 0));
    EXPECT_TRUE(m_manager->loadModel(model, 1, 0, 0));
    EXPECT_EQ(io->getPendingCount(), 1);
    EXPECT_EQ(m_manager->getPendingCount(), 1u);
    while (io->pump() > 0) {
    }
    EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(m_control.decodes.load(), 1);
    EXPECT_EQ(m_control.finishes.load(), 1);
    EXPECT_EQ(observer.loaded, 1);

    EXPECT_TRUE(m_manager->loadModel(model, 1, 0, 0));
    EXPECT_EQ(io->getPendingCount(), 0);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);

    // The I/O manager refuses an empty name, every time.
    TestModel* refused = addTestModel("");
    EXPECT_FALSE(m_manager->loadModel(refused, 1, 0, 0));
    EXPECT_FALSE(m_manager->loadModel(refused, 1, 0, 0));
    EXPECT_EQ(m_manager->getPendingCount(), 1u);

    m_control.succeed = false;
    TestModel* failed = addTestModel(m_files.write("again.mz"));
    ASSERT_TRUE(failed->requestLoad(1, 0, 0));
    io->pump();
    ASSERT_EQ(failed->getLoadState(), qel::MODEL_STATE_FAILED);
    m_control.succeed = true;
    EXPECT_TRUE(m_manager->loadModel(failed, 1, 0, 0));
    io->pump();
    EXPECT_EQ(failed->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(m_control.decodes.load(), 3);
}

TEST_F(ModelManagerTest, ModelReachesReadyThroughTheLoaderThread)
{
    const std::string file = m_files.write("road.mz");
    std::thread::id decodeThread;
    m_control.duringDecode = [&] { decodeThread = std::this_thread::get_id(); };
    TestModel* model = addTestModel(file);
    RecordingObserver observer;
    modeltest::observe(model, &observer, "Inst1");
    ASSERT_TRUE(model->requestLoad(1, 2, 3));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() == 5; }));
    EXPECT_NE(decodeThread, std::this_thread::get_id());
    EXPECT_EQ(observer.loaded, 1);
    EXPECT_TRUE(observer.lastOk);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
}

TEST_F(ModelManagerTest, FailuresStopInStateSixWithoutTellingObservers)
{
    RecordingObserver observer;
    // The decode fails.
    m_control.succeed = false;
    TestModel* bad = addTestModel(m_files.write("bad.mz"));
    // The file cannot be read at all.
    TestModel* missing = addTestModel(m_files.missing("missing.mz"));
    modeltest::observe(bad, &observer, "Inst1");
    modeltest::observe(missing, &observer, "Inst1");
    ASSERT_TRUE(bad->requestLoad(1, 0, 0));
    ASSERT_TRUE(missing->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return m_control.finishes.load() == 2; }));
    EXPECT_EQ(bad->getLoadState(), 6);
    EXPECT_EQ(missing->getLoadState(), 6);
    EXPECT_EQ(m_control.decodes.load(), 1);
    EXPECT_EQ(observer.loaded, 0);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
}

TEST_F(ModelManagerTest, LockIsFreeWhileAModelDecodes)
{
    Gate gate;
    m_control.duringDecode = [&] { gate.arriveAndWait(); };
    TestModel* model = addTestModel(m_files.write("slow.mz"));
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(gate.waitArrived());
    {
        LockProbe probe(m_manager);
#ifndef MORVANE_OLDER_BUILD
        EXPECT_TRUE(probe.gotThroughWithin(2000));
        // A second request goes out while the first decodes.
        TestModel* other = addTestModel(m_files.write("other.mz"));
        EXPECT_TRUE(m_manager->loadModel(other, 1, 0, 0));
#else
        // The older build decodes under the lock.
        EXPECT_FALSE(probe.gotThroughWithin(200));
#endif
        gate.open();
    }
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() == 5; }));
}

TEST_F(ModelManagerTest, LockIsFreeWhileAModelFinishes)
{
    std::unique_ptr<LockProbe> probe;
    bool freeDuringFinish = false;
    m_control.duringFinish = [&] {
        probe.reset(new LockProbe(m_manager));
        freeDuringFinish = probe->gotThroughWithin(300);
    };
    TestModel* model = addTestModel(m_files.write("finishing.mz"));
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() == 5; }));
    ASSERT_TRUE(probe);
    m_control.duringFinish = nullptr;
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(freeDuringFinish);
#else
    EXPECT_FALSE(freeDuringFinish);
#endif
}

TEST_F(ModelManagerTest, DestroyDuringDecodeWaitsForTheDecode)
{
    Gate gate;
    m_control.duringDecode = [&] { gate.arriveAndWait(); };
    TestModel* model = addTestModel(m_files.write("doomed.mz"));
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(gate.waitArrived());
    EXPECT_EQ(model->getLoadState(), 3);

    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opened = true;
        gate.open();
    });
    // The render thread destroys the model while the loader decodes it.
    EXPECT_TRUE(m_manager->releaseModel(model));
    EXPECT_TRUE(opened.load());  // destruction waited for the decode
    opener.join();
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);

    // The completion of the destroyed model's request is dropped.
    ASSERT_TRUE(modeltest::pumpUntil([] { return stolvar::getIoRequestManager()->getPendingCount() == 0; }));
    EXPECT_EQ(m_control.decodes.load(), 1);
    EXPECT_EQ(m_control.finishes.load(), 0);
}

TEST_F(ModelManagerTest, StaleCompletionIsNotTakenForAModelAtTheSameAddress)
{
    // A freed model's address is usually handed straight to the next one;
    // every round must behave, reuse or not.
    for (int round = 0; round < 8; ++round) {
        m_control.duringDecode = nullptr;
        const int finishedBefore = m_control.finishes.load();
        TestModel* first = addTestModel(m_files.write("first" + std::to_string(round) + ".mz"));
        ASSERT_TRUE(first->requestLoad(1, 0, 0));
        ASSERT_TRUE(stolvar::getIoRequestManager()->waitIdle(5000));
        EXPECT_EQ(first->getLoadState(), 4);  // decoded, completion not yet delivered
        void* const firstAddress = first;
        EXPECT_TRUE(m_manager->releaseModel(first));
        // The destroyed model's queued completion went with it.
        EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);

        TestModel* second;
#ifndef MORVANE_OLDER_BUILD
        // The second model is held in its decode while callbacks that name
        // the first model's address arrive: none may reach the second.
        Gate gate;
        m_control.duringDecode = [&] { gate.arriveAndWait(); };
        second = addTestModel(m_files.write("second" + std::to_string(round) + ".mz"));
        ASSERT_TRUE(second->requestLoad(1, 0, 0));
        ASSERT_TRUE(gate.waitArrived());
        m_manager->onRequest(nullptr, firstAddress);
        EXPECT_EQ(second->getLoadState(), 3);
        gate.open();
#else
        // The older build decodes under the lock: the same with the second
        // model already decoded.
        second = addTestModel(m_files.write("second" + std::to_string(round) + ".mz"));
        ASSERT_TRUE(second->requestLoad(1, 0, 0));
        ASSERT_TRUE(stolvar::getIoRequestManager()->waitIdle(5000));
        m_manager->onRequest(nullptr, firstAddress);
        EXPECT_EQ(second->getLoadState(), 4);
#endif
        m_manager->onDecode(nullptr, firstAddress);
        EXPECT_EQ(m_control.finishes.load(), finishedBefore);
        ASSERT_TRUE(modeltest::pumpUntil([&] { return second->getLoadState() == 5; }));
        EXPECT_EQ(m_control.finishes.load(), finishedBefore + 1);
        EXPECT_EQ(m_control.decodes.load(), 2 * (round + 1));
        EXPECT_TRUE(m_manager->releaseModel(second));
    }
    m_control.duringDecode = nullptr;
}

TEST_F(ModelManagerTest, ManagerReleasedBeforeTheCacheLeavesSafeModels)
{
    stolvar::getIoRequestManager()->setSynchronous(true);
    TestModel* requested = addTestModel(m_files.write("left1.mz"));
    TestModel* idle = addTestModel("left2.mz");
    ASSERT_TRUE(requested->requestLoad(1, 0, 0));
    m_manager->release();
    m_manager = nullptr;
    // The outstanding request went with the manager.
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    EXPECT_EQ(requested->getModelManager(), nullptr);
    EXPECT_EQ(idle->getModelManager(), nullptr);
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(m_control.decodes.load(), 0);
    // A model of a manager that has gone cannot load, and is no longer found
    // by name.
    EXPECT_FALSE(idle->requestLoad(1, 0, 0));
    EXPECT_EQ(idle->getLoadState(), 6);
    EXPECT_EQ(stolvar::getCacheManager()->findCache("left1.mz"), nullptr);
    EXPECT_EQ(stolvar::getCacheManager()->findCache("left2.mz"), nullptr);
    // The test's references go back through a later manager, which neither
    // takes nor touches them.
    m_manager = new qel::ModelManager();
    EXPECT_TRUE(m_manager->releaseModel(requested));
    EXPECT_TRUE(m_manager->releaseModel(idle));
    EXPECT_EQ(m_manager->getModelCount(), 0u);
}

// A load under way when its manager goes never completes: the model fails
// rather than waiting in state 2 (or 3, 4) for good, and a later request,
// under a new manager, neither hangs nor reaches the old one.
TEST_F(ModelManagerTest, ManagerReleasedWithLoadsUnderWayFailsThem)
{
    // Decoded on the loader thread, completion not yet delivered (nothing
    // pumps).
    TestModel* decoded = addTestModel(m_files.write("flight2.mz"));
    ASSERT_TRUE(decoded->requestLoad(1, 0, 0));
    ASSERT_TRUE(stolvar::getIoRequestManager()->waitIdle(5000));
    ASSERT_EQ(decoded->getLoadState(), 4);
    // Requested, not yet read: the loader takes no more work.
    stolvar::getIoRequestManager()->setSynchronous(true);
    TestModel* requested = addTestModel(m_files.write("flight1.mz"));
    ASSERT_TRUE(requested->requestLoad(1, 0, 0));
    ASSERT_EQ(requested->getLoadState(), 2);
    RecordingObserver observer;
    modeltest::observe(decoded, &observer, "Inst1");

    m_manager->release();
    m_manager = nullptr;
    EXPECT_EQ(requested->getLoadState(), 6);
    EXPECT_EQ(decoded->getLoadState(), 6);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);

    m_manager = new qel::ModelManager();
    EXPECT_TRUE(requested->requestLoad(1, 0, 0)) << "a failed model stays failed";
    EXPECT_EQ(requested->getLoadState(), 6);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(observer.loaded, 0);
    decoded->removeObserver(&observer);
    EXPECT_TRUE(m_manager->releaseModel(decoded));
    EXPECT_TRUE(m_manager->releaseModel(requested));
}

// An observer may give back the last reference to the model while it is
// being told: the model stays whole until everyone has been told, then goes.
TEST_F(ModelManagerTest, ObserversMayGiveBackTheLastReferenceWhileTold)
{
    std::vector<std::string> log;
    RecordingObserver releasing(&log, "releasing"), after(&log, "after");
    TestModel* model = addTestModel(m_files.write("last.mz"));
    releasing.whenLoaded = [&] { m_manager->releaseModel(model); };
    modeltest::observe(model, &releasing, "Inst1");
    modeltest::observe(model, &after, "Inst2");
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return m_control.finishes.load() == 1; }));
    EXPECT_EQ(log, (std::vector<std::string>{"releasing.loaded", "after.loaded"}));
    EXPECT_EQ(m_control.finishedReady.load(), 1);
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    EXPECT_EQ(m_manager->findModel("last.mz"), nullptr);

    // The same during device loss: the model's own step ends before it goes.
    struct : qel::IModelObserver {
        std::function<void()> lost;
        void onLoaded(bool) override {}
        void onDeviceLost() override { lost(); }
    } dropper;
    TestModel* lost = addTestModel("lost.mz");
    dropper.lost = [&] { m_manager->releaseModel(lost); };
    modeltest::observe(lost, &dropper, "Inst1");
    modeltest::observe(lost, &after, "Inst2");
    log.clear();
    m_manager->onDeviceLost();
    EXPECT_EQ(log, std::vector<std::string>{"after.lost"});
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
}

TEST_F(ModelManagerTest, DeviceLossReachesEveryLiveModelInOrder)
{
    std::vector<std::string> log;
    RecordingObserver first(&log, "first"), second(&log, "second");
    TestModel* a = addTestModel("a.mz");
    TestModel* b = addTestModel("b.mz");
    modeltest::observe(a, &first, "Inst1");
    modeltest::observe(b, &second, "Inst1");
    m_manager->onDeviceLost();
    EXPECT_EQ(log, (std::vector<std::string>{"first.lost", "second.lost"}));
    m_manager->onDeviceReset();
    m_manager->update();

    // An observer that lets a later model go while told of the loss.
    log.clear();
    RecordingObserver releasing(&log, "releasing");
    struct : qel::IModelObserver {
        std::function<void()> lost;
        void onLoaded(bool) override {}
        void onDeviceLost() override { lost(); }
    } dropper;
    dropper.lost = [&] { m_manager->releaseModel(b); };
    modeltest::observe(a, &dropper, "Inst2");
    m_manager->onDeviceLost();
    EXPECT_EQ(log, (std::vector<std::string>{"first.lost"}));
    EXPECT_EQ(m_manager->getModelCount(), 1u);
}

}  // namespace

namespace {

class EngineModelManagerTest : public testsupport::EngineFixture {};

TEST_F(EngineModelManagerTest, EngineOwnsTheManagerFromStartUpToShutDown)
{
    qel::IModelManager* manager = m_engine->getModelManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, static_cast<qel::IModelManager*>(qel::ModelManager::getInstance()));
    stolvar::setPerfOption(0xFFFFFFFFu);
    qel::IModel* model = manager->createModel("engine.mz");
    ASSERT_NE(model, nullptr);
    m_engine->onDeviceLost();
    m_engine->onDeviceReset();
    // The engine goes while the client still holds the model: the model goes
    // out of the cache with its engine.
    m_engine->release();
    m_engine = nullptr;
    EXPECT_EQ(qel::ModelManager::getInstance(), nullptr);
    EXPECT_EQ(stolvar::getCacheManager()->findCache("engine.mz"), nullptr);
    // Given back under the next engine, the reference touches nothing of it.
    qel::RenderSystemParams params;
    m_engine = createMorvane(&params);
    ASSERT_NE(m_engine, nullptr);
    qel::IModel* fresh = m_engine->getModelManager()->createModel("engine.mz");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(m_engine->getModelManager()->releaseModel(model));
    EXPECT_EQ(m_engine->getModelManager()->findModel("engine.mz"), fresh);
    EXPECT_TRUE(m_engine->getModelManager()->releaseModel(fresh));
    EXPECT_TRUE(m_engine->getModelManager()->releaseModel(fresh));
    EXPECT_EQ(m_engine->getModelManager()->findModel("engine.mz"), nullptr);
}

}  // namespace

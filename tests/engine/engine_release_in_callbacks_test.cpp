// A model observer may release the engine while it is told of a device loss
// or reset, a load completion or a cache trim (and even make a new engine and give the
// model back through it): the road that told it touches nothing of the old
// engine, its manager or the model afterwards, and the orphaned model tells
// nobody anything more.
#include "model/ModelTestSupport.h"
#include "model/MzTestSupport.h"

#include <morvane/IModelManager.h>
#include <refrender/Client.h>

#include <functional>
#include <string>
#include <utility>

namespace {

using testsupport::MzWriter;

// Runs its action once, when told of what it waits for.
class ActingObserver : public qel::IModelObserver {
public:
    bool onCompletion = false;
    std::function<void()> action;
    void onLoaded(bool) override
    {
        if (onCompletion) act();
    }
    void onDeviceLost() override
    {
        if (!onCompletion) act();
    }

private:
    void act()
    {
        std::function<void()> once = std::move(action);
        action = nullptr;
        if (once) once();
    }
};

class CountingObserver : public qel::IModelObserver {
public:
    int told = 0;
    void onLoaded(bool) override { ++told; }
    void onDeviceLost() override { ++told; }
};

struct Case {
    const char* what;
    bool releaseOnCompletion;  // else on a device loss
    bool giveBackThroughANewEngine;
    // What tells the observers, on a running engine; the model is ready
    // before unless the completion is what tells them.
    std::function<void(qel::IMorvane*)> tell;
    // What comes before, with no observer yet (may be empty).
    std::function<void(qel::IMorvane*)> before;
};

#ifndef MORVANE_OLDER_BUILD
// A reset after the client switched to one stream remakes the buffers and
// tells the observers to let go of the old ones.
void switchStreamsAndLoseTheDevice(qel::IMorvane* engine)
{
    qel::RenderSystemParams params = *engine->getRenderSystemParams();
    params.singleStreamGeometry = 1;
    engine->setRenderSystemParams(params);
    engine->onDeviceLost();
}
#endif

class EngineReleaseInCallbacks : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        stolvar::setPerfOption(0xFFFFFFFFu);
        stolvar::getIoRequestManager()->setSynchronous(true);
        stolvar::getCacheManager()->clear();
        m_file = m_files.write("released.mz", MzWriter::write(mztest::smallModel()));
    }
    void TearDown() override
    {
        stolvar::getCacheManager()->setBudget(stolvar::ICacheManager::DEFAULT_BUDGET);
        stolvar::getIoRequestManager()->setSynchronous(false);
        if (getMorvane()) getMorvane()->release();
        stolvar::getCacheManager()->clear();
    }

    modeltest::TempFiles m_files;
    std::string m_file;
};

const Case kCases[] = {
    {"DeviceLoss", false, false, [](qel::IMorvane* engine) { engine->onDeviceLost(); }, nullptr},
    {"DeviceLossThenANewEngineTakesTheModelBack", false, true,
     [](qel::IMorvane* engine) { engine->onDeviceLost(); }, nullptr},
#ifndef MORVANE_OLDER_BUILD
    // The current build's reset tells observers when it remakes the buffers
    // for another stream mode.
    {"DeviceResetAfterAStreamSwitch", false, false, [](qel::IMorvane* engine) { engine->onDeviceReset(); },
     switchStreamsAndLoseTheDevice},
#endif
    {"CacheTrim", false, false,
     [](qel::IMorvane*) {
         stolvar::getCacheManager()->setBudget(1);
         stolvar::getCacheManager()->trim();
     },
     nullptr},
    {"LoadCompletion", true, false, [](qel::IMorvane*) { stolvar::getIoRequestManager()->pump(); }, nullptr},
    {"LoadCompletionThenANewEngineTakesTheModelBack", true, true,
     [](qel::IMorvane*) { stolvar::getIoRequestManager()->pump(); }, nullptr},
};

TEST_P(EngineReleaseInCallbacks, NothingOfTheReleasedEngineIsTouchedAfterwards)
{
    const Case& c = GetParam();
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    refrender::IControl* rr = refrender::control();
    ASSERT_NE(rr, nullptr);
    rr->clearMisuses();
    qel::IModel* model = engine->getModelManager()->createModel(m_file);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    if (!c.releaseOnCompletion) {
        stolvar::getIoRequestManager()->pump();
        ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    }
    if (c.before) c.before(engine);

    bool held = true;
    ActingObserver releasing;
    releasing.onCompletion = c.releaseOnCompletion;
    releasing.action = [&] {
        getMorvane()->release();
        if (!c.giveBackThroughANewEngine) return;
        qel::IMorvane* next = createMorvane(&params);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next->getModelManager()->releaseModel(model));
        held = false;
    };
    CountingObserver after;
    modeltest::observe(model, &releasing, "Inst1");
    modeltest::observe(model, &after, "Inst1");

    c.tell(engine);
    EXPECT_EQ(releasing.action, nullptr) << "the observer was told";
    EXPECT_EQ(after.told, 0) << "an orphan tells nobody anything more";
    EXPECT_EQ(getMorvane() != nullptr, c.giveBackThroughANewEngine);
    if (held) {
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
        qel::IMorvane* next = getMorvane() ? getMorvane() : createMorvane(&params);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next->getModelManager()->releaseModel(model));
    }
    EXPECT_TRUE(rr->misuses().empty());
}

INSTANTIATE_TEST_SUITE_P(Roads, EngineReleaseInCallbacks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace

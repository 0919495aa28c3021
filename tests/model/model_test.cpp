// The model object: accessors, observers, animation requests and the load
// state machine.
#include "model/ModelTestSupport.h"
#include "support/TraceCapture.h"

#include <morvane/Animation.h>
#include <stolvar/Trace.h>

#include <memory>

namespace {

using modeltest::DecodeControl;
using modeltest::ManagerFixture;
using modeltest::RecordingObserver;
using modeltest::TestModel;

// A model with parts, bones and clips, as a reader would leave it.
class FilledModel : public TestModel {
public:
    // Tests the model through qel::IModel and the test model: what a new model answers, indexed
    // and named look-ups, and animation requests in and out of Fb mode. It also covers observer
    // registration and notification, and the load states that requestLoad, finishLoad and
    // releaseModel move through. FilledModel puts parts, clips, a bone and emitters straight into
    // the model's containers, so accessors can be tested without decoding a file. The load tests
    // see state 0 before a request, 2 after it, 5 once a load completes and 6 after a refused one.
    // finishLoad returns true for MODEL_STATE_DECODED and false for every other state tried.
    FilledModel(const std::string& name, qel::ModelManager* manager, DecodeControl* control)
        : TestModel(name, manager, control)
    {
        // "body" appears twice so the named look-up must return the first in file order.
        for (const char* partName : {"body", "Head", "body"}) {
            qel::SubModel part;
            part.setName(partName);
            m_subModels.push_back(part);
        }
        for (const char* clipName : {"Stand", "Walk"}) {
            qel::Animation* clip = new qel::Animation;
            clip->name = clipName;
            m_animations.push_back(clip);
            // Each clip is reachable by index through m_animations and by exact name through
            // m_animationMap.
            m_animationMap[clip->name] = clip;
        }
        m_bones.push_back(new qel::BoneData);
        m_particleEmitters.push_back(new qel::ParticleEmitterData);
        // One bone and one emitter of each kind, so index 0 answers and index 1 returns nullptr.
        m_ribbonEmitters.push_back(new qel::RibbonEmitterData);
    }
    // Stores the flag as 1 or 0 so requestAnimation can be tested both ways.
    void setFbMode(bool on) { m_bFbMode = on ? 1 : 0; }
};

class ModelTest : public ManagerFixture {};

TEST_F(ModelTest, NewModelAnswersAsAnEmptyMzModel)
{
    TestModel* model = addTestModel("a/b/Hero.mz");
    ASSERT_NE(model, nullptr);
    qel::IModel* m = model;
    EXPECT_EQ(m->getLoadState(), 0);
    EXPECT_EQ(m->getId(), "a/b/Hero.mz");
    EXPECT_EQ(m->getFileName(), "a/b/Hero.mz");
    EXPECT_EQ(m->getModelType(), 2);
    EXPECT_EQ(m->getType(), stolvar::CACHE_TYPE_MODEL);
    // The user data of a new model points at the model itself.
    EXPECT_EQ(m->getUserData(), static_cast<void*>(m));
    EXPECT_EQ(m->getMmParticleEmitterCount(), 0u);
    EXPECT_EQ(m->getMmParticleEmitter(0), nullptr);
    EXPECT_EQ(m->getNumFaces(), 0u);
    EXPECT_EQ(m->getIndexBuffer(), nullptr);
    EXPECT_EQ(m->getNumVertices(), 0u);
    EXPECT_FALSE(m->isInfoLoaded());
    EXPECT_FALSE(m->isSkinned());
    EXPECT_FALSE(m->hasVertexColor());
    // With no vertices the sphere keeps radius 1 around the origin, as the decode tests also find
    // after an empty file.
    EXPECT_EQ(m->getBoundingSphere().getRadius(), 1.0f);
    EXPECT_EQ(m->getBoundingSphere().getCenter(), qel::Vector3(0, 0, 0));
    EXPECT_EQ(m->getAnimation(0u), nullptr);
    EXPECT_EQ(m->getBoneData(0), nullptr);
    EXPECT_EQ(m->getSubModel(0), nullptr);
    EXPECT_EQ(m->getSubModel("body"), nullptr);
    // addTestModel registers the model with the manager, which now counts one.
    EXPECT_EQ(m_manager->getModelCount(), 1u);
}

TEST_F(ModelTest, IndexedAndNamedAccessors)
{
    FilledModel* model = new FilledModel("filled.mz", m_manager, &m_control);
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
    qel::IModel* m = model;
    EXPECT_EQ(m->getNumSubModels(), 3u);
    // Indices below 0 or at the count (3) give nullptr.
    EXPECT_EQ(m->getSubModel(-1), nullptr);
    EXPECT_EQ(m->getSubModel(3), nullptr);
    EXPECT_NE(m->getSubModel(2), nullptr);
    // Case-insensitive, first in file order.
    EXPECT_EQ(m->getSubModel("BODY"), m->getSubModel(0));
    EXPECT_EQ(m->getSubModel("head"), m->getSubModel(1));
    EXPECT_EQ(m->getSubModel("bod"), nullptr);
    // The cast picks the const char* overload; a null name gives nullptr.
    EXPECT_EQ(m->getSubModel(static_cast<const char*>(nullptr)), nullptr);

    EXPECT_EQ(m->getAnimationCount(), 2u);
    EXPECT_EQ(m->getAnimation(1u)->name, "Walk");
    EXPECT_EQ(m->getAnimation(2u), nullptr);
    EXPECT_EQ(m->getAnimation(std::string("Walk")), m->getAnimation(1u));
    EXPECT_EQ(m->getAnimation(std::string("walk")), nullptr);  // names match exactly
    EXPECT_EQ(m->getBoneCount(), 1u);
    EXPECT_NE(m->getBoneData(0), nullptr);
    EXPECT_EQ(m->getBoneData(1), nullptr);
    EXPECT_NE(m->getParticleEmitter(0), nullptr);
    EXPECT_EQ(m->getParticleEmitter(1), nullptr);
    EXPECT_NE(m->getRibbonEmitter(0), nullptr);
    EXPECT_EQ(m->getRibbonEmitter(1), nullptr);
}

TEST_F(ModelTest, RequestAnimationMarksClipsLoadedOutsideFbMode)
{
    FilledModel* model = new FilledModel("clips.mz", m_manager, &m_control);
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
    EXPECT_TRUE(model->requestAnimation("Walk"));
    // Outside Fb mode the request marks only the named clip loaded; an unknown name still returns
    // true.
    EXPECT_EQ(model->getAnimation(std::string("Walk"))->loaded, 1);
    EXPECT_EQ(model->getAnimation(std::string("Stand"))->loaded, 0);
    EXPECT_TRUE(model->requestAnimation("Missing"));

    // In Fb mode the keys come from a file later: the flag stays clear.
    model->setFbMode(true);
    EXPECT_TRUE(model->requestAnimation("Stand"));
    EXPECT_EQ(model->getAnimation(std::string("Stand"))->loaded, 0);
    EXPECT_TRUE(model->requestAnimation("Missing"));
}

TEST_F(ModelTest, DuplicateObserverIsRefusedWithOneErrorLine)
{
    testsupport::TraceCapture trace;
    TestModel* model = addTestModel("observed.mz");
    RecordingObserver observer;
    modeltest::observe(model, &observer, "Inst1");
    modeltest::observe(model, &observer, "Inst2");
    const std::vector<stolvar::TraceLine> lines = trace.lines();
    // The two observe calls write exactly one line between them.
    ASSERT_EQ(lines.size(), 1u);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(lines[0].text, "[Eng]ERROR: Mz对象多次添加同一个观察者对象\n");
#else
    EXPECT_EQ(lines[0].text, "ERROR: Mz对象多次添加同一个观察者对象\n");
#endif
    // Level 8 and the source-file tag belong to the expected line; the text itself depends on
    // MORVANE_OLDER_BUILD.
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\ModelCodecMz");

    // One entry: it is told once, and one removal empties the list.
    model->setLoadState(qel::MODEL_STATE_DECODED);
    // finishLoad acts on a decoded model, so the state is set first; the observer is told once
    // although it was added twice.
    EXPECT_TRUE(model->finishLoad(nullptr));
    EXPECT_EQ(observer.loaded, 1);
    EXPECT_TRUE(observer.lastOk);
    model->removeObserver(&observer);
    // The second removal finds nothing to remove and must do no harm.
    model->removeObserver(&observer);
}

TEST_F(ModelTest, ObserversAreToldInOrderAndMayLeaveMeanwhile)
{
    TestModel* model = addTestModel("order.mz");
    std::vector<std::string> log;
    RecordingObserver a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
    for (RecordingObserver* o : {&a, &b, &c, &d}) modeltest::observe(model, o, "Inst1");
    // a removes itself, b removes c before c's turn.
    a.whenLoaded = [&] { model->removeObserver(&a); };
    // b's handler removes c before c's turn, so the loop skips c; a removing itself does not make
    // the loop skip b.
    b.whenLoaded = [&] { model->removeObserver(&c); };
    model->setLoadState(qel::MODEL_STATE_DECODED);
    EXPECT_TRUE(model->finishLoad(nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"a.loaded", "b.loaded", "d.loaded"}));

    log.clear();
    m_manager->onDeviceLost();
    // Only b and d remain to be told of the lost device.
    EXPECT_EQ(log, (std::vector<std::string>{"b.lost", "d.lost"}));
    m_manager->onDeviceReset();
}

TEST_F(ModelTest, FinishLoadActsOnlyOnADecodedModel)
{
    TestModel* model = addTestModel("finish.mz");
    RecordingObserver observer;
    modeltest::observe(model, &observer, "Inst1");
    // For states 0, 2, 3, 5 and 6 finishLoad returns false and leaves the state untouched.
    for (int state : {0, 2, 3, 5, 6}) {
        model->setLoadState(state);
        EXPECT_FALSE(model->finishLoad(nullptr)) << state;
        EXPECT_EQ(model->getLoadState(), state);
    }
    EXPECT_EQ(observer.loaded, 0);
}

TEST_F(ModelTest, RequestLoadIssuesOneRequest)
{
    const std::string file = m_files.write("twice.mz");
    modeltest::Gate gate;
    // The gate holds the decode on the loader thread, so the second request arrives while the
    // first is still in flight.
    m_control.duringDecode = [&] { gate.arriveAndWait(); };
    TestModel* model = addTestModel(file);
    EXPECT_TRUE(model->requestLoad(1, 0, 0));
    EXPECT_GE(model->getLoadState(), 2);
    // A second request while loading returns true but queues nothing: the pending count stays 1.
    EXPECT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(gate.waitArrived());
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 1);
    gate.open();
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() == 5; }));
    EXPECT_EQ(m_control.decodes.load(), 1);
    EXPECT_EQ(m_control.finishes.load(), 1);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
    // A loaded model (state 5) answers true and issues no request.
    EXPECT_TRUE(model->requestLoad(1, 0, 0));
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

TEST_F(ModelTest, RefusedLoadFailsTheModelForGood)
{
    // With bit 0x100 cleared the request is refused at once: false, state 6, nothing queued.
    stolvar::setPerfOption(0xFFFFFFFFu & ~0x100u);
    TestModel* model = addTestModel(m_files.write("refused.mz"));
    EXPECT_FALSE(model->requestLoad(1, 0, 0));
    EXPECT_EQ(model->getLoadState(), 6);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    // Failed stays failed: a later request does nothing.
    stolvar::setPerfOption(0xFFFFFFFFu);
    // Setting all bits again does not revive the model: true, still state 6, no request.
    EXPECT_TRUE(model->requestLoad(1, 0, 0));
    EXPECT_EQ(model->getLoadState(), 6);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

TEST_F(ModelTest, DiscardWhileRequestedCancelsTheRequest)
{
    stolvar::getIoRequestManager()->setSynchronous(true);  // nothing is read until the pump
    TestModel* model = addTestModel(m_files.write("cancel.mz"));
    EXPECT_TRUE(model->requestLoad(1, 0, 0));
    EXPECT_EQ(model->getLoadState(), 2);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 1);
    // Releasing in state 2 takes the queued request out, so the pump afterwards decodes and
    // finishes nothing.
    EXPECT_TRUE(m_manager->releaseModel(model));
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    EXPECT_EQ(m_manager->getPendingCount(), 0u);
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(m_control.decodes.load(), 0);
    EXPECT_EQ(m_control.finishes.load(), 0);
}

TEST_F(ModelTest, DiscardOfAReadyModelOnlyDestroysIt)
{
    TestModel* model = addTestModel(m_files.write("ready.mz"));
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() == 5; }));
    EXPECT_TRUE(m_manager->releaseModel(model));
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    // Both the manager and the cache have lost the model.
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
}

TEST_F(ModelTest, WithoutAManagerAModelCannotLoad)
{
    DecodeControl control;
    // A model with a null manager: requestLoad returns false and leaves state 6.
    TestModel* loose = new TestModel("loose.mz", nullptr, &control);
    EXPECT_EQ(m_manager->getModelCount(), 0u);
    // The manager refuses a model it did not create.
    EXPECT_FALSE(loose->requestLoad(1, 0, 0));
    EXPECT_EQ(loose->getLoadState(), 6);
    loose->release();

    m_manager->release();
    // The pointer is cleared so the fixture holds no released manager.
    m_manager = nullptr;
    TestModel* orphan = new TestModel("orphan.mz", nullptr, &control);
    EXPECT_FALSE(orphan->requestLoad(1, 0, 0));
    EXPECT_EQ(orphan->getLoadState(), 6);
    orphan->release();
}

}  // namespace

// Model instances: creation and loading, the animation clock, queueing for
// drawing, device loss, queries and discarding.
#include "instance/InstanceTestSupport.h"

#include <morvane/Bone.h>
#include <morvane/IModelManager.h>
#include <morvane/RenderQueue.h>
#include <morvane/Skeleton.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Profile.h>

#include "model/ModelCodecMz.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using insttest::EndLog;
using insttest::FakeModel;
using insttest::InstanceTest;
using insttest::material;

// Reads the size of one of the queue's lists.
unsigned queued(const qel::RenderQueue& q, unsigned id) { return q.getQueueSize(id); }

// ---- creation and loading ----

TEST_F(InstanceTest, CachedReadyModelIsLoadedBeforeCreateReturns)
{
    // The fake model is already ready, so the instance made next loads completely inside create.
    FakeModel& m = readyModel();
    const int facesBefore = engine->getCounters()[qel::COUNTER_FACES];
    qel::ModelInstance* inst = instance();

#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(m.observes(inst, "Inst2"));
#else
    EXPECT_TRUE(m.observes(inst, ""));
#endif
    // No load request is made here: the request belongs to whoever first created the model.
    EXPECT_TRUE(m.requests.empty()) << "whoever created the model requested it";
    EXPECT_TRUE(inst->isPreLoaded());
    ASSERT_EQ(inst->getSubModelInstances().size(), 1u);
    EXPECT_TRUE(inst->getSubModelInstances()[0]->isInitialised());
    EXPECT_EQ(inst->getCurrentAnimation(), "Stand");
    // Each instance of this fake adds one face to the engine counter.
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], facesBefore + 1);

    // One update poses the skeleton once and skins in software. The instance and its part then
    // both report the model's skinned buffer.
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    EXPECT_EQ(m.poses, 1);
    EXPECT_EQ(m.softwareSkins, 1);
    EXPECT_EQ(m.hardwareSkins, 0);
    EXPECT_EQ(inst->getVertexBuffer(), m.skinnedBuffer);
    EXPECT_EQ(inst->getSubModelInstances()[0]->getAppearance().vertexBuffer, m.skinnedBuffer);
}

TEST_F(InstanceTest, HardwareSkinningTakesTheModelsHardwareBuffer)
{
    // start(true) sets the fixture up again so that skinning runs through the model's hardware
    // path, as the counts below show.
    start(true);
    FakeModel& m = readyModel();
    qel::ModelInstance* inst = instance();
    // Even a zero-millisecond update skins once.
    inst->update(0, 0, rs, qel::Color4(1, 1, 1, 1));
    EXPECT_EQ(m.hardwareSkins, 1);
    EXPECT_EQ(m.softwareSkins, 0);
}

TEST_F(InstanceTest, CachedModelWithInformationIsPreLoadedAndLoadedOnCompletion)
{
    keepTexture("body.tga");
    FakeModel& m = fake();
    m.addPart("body", material("body.tga"));
    m.addPart("head", material("body.tga"));
    m.addBone("root", 0);
    m.addAnimation("Walk", 100, 900);
    // Information loaded while the model is still only requested: the instance can build its parts
    // and clock but not initialise the parts.
    m.infoLoaded = true;
    m.state = qel::MODEL_STATE_REQUESTED;

    qel::ModelInstance* inst = instance();
    EXPECT_TRUE(inst->isPreLoaded());
    EXPECT_EQ(inst->getSubModelInstances().size(), 2u);
    EXPECT_FALSE(inst->getSubModelInstances()[0]->isInitialised());
    // The clock starts at the first clip's start (100), not at zero.
    EXPECT_EQ(inst->getAnimationTime()->start, 100u);
    EXPECT_EQ(inst->getAnimationTime()->current, 100u);
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    // The update is a no-op for posing until the model reports ready.
    EXPECT_EQ(m.poses, 0) << "nothing is posed before the model is ready";

    m.makeBuffers(rs);
    // becomeReady notifies the observing instance, which initialises every part it built earlier.
    m.becomeReady();
    EXPECT_TRUE(inst->getSubModelInstances()[0]->isInitialised());
    EXPECT_TRUE(inst->getSubModelInstances()[1]->isInitialised());
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    EXPECT_EQ(m.poses, 1);
}

// An information file with empty lists that the model file filled: the
// instance builds what the information pass could not.
TEST_F(InstanceTest, LoadRebuildsPartsAndBonesTheInformationPassLeftOut)
{
    keepTexture("body.tga");
    FakeModel& m = fake();
    m.infoLoaded = true;
    m.state = qel::MODEL_STATE_REQUESTED;
    qel::ModelInstance* inst = instance();
    EXPECT_TRUE(inst->isPreLoaded());
    // The information pass produced empty lists, so the instance is pre-loaded with no parts and
    // no bones.
    EXPECT_EQ(inst->getSubModelInstances().size(), 0u);
    EXPECT_EQ(inst->getBoneCount(), 0u);

    EXPECT_EQ(inst->getFirstSubModel(), nullptr);
    m.addPart("body", material("body.tga"));
    m.addPart("cape", material("body.tga"));
    m.addBone("root", 7);
    m.addBone("arm", 8, 7);
    m.addAnimation("Walk", 0, 500);
    m.makeBuffers(rs);
    // When the model becomes ready the instance builds the parts and bones now in the model, as
    // the checks below show.
    m.becomeReady();

    ASSERT_EQ(inst->getSubModelInstances().size(), 2u);
    EXPECT_TRUE(inst->getSubModelInstances()[1]->isInitialised());
    EXPECT_EQ(inst->getBoneCount(), 2u);
    // "arm" names object id 7 as its parent, which is "root", so the parent is the first bone.
    EXPECT_EQ(inst->getBone(1)->getParent(), inst->getBone(0));
    EXPECT_EQ(inst->getCurrentAnimation(), "Walk");
    // The walk begun before the parts existed goes on over the new ones.
    EXPECT_EQ(inst->getNextSubModel(), inst->getSubModelInstances()[0]);
    EXPECT_EQ(inst->getNextSubModel(), inst->getSubModelInstances()[1]);
    EXPECT_EQ(inst->getNextSubModel(), nullptr);
}

TEST_F(InstanceTest, NewModelIsCreatedObservedAndRequestedOnce)
{
    // Synchronous requests let a single pump finish the read of the missing file.
    stolvar::getIoRequestManager()->setSynchronous(true);
    auto* inst = new qel::ModelInstance();
    instances.push_back(inst);
    ASSERT_TRUE(inst->create(nullptr, "/nowhere/missing.mz", nullptr, 7, 9));
    qel::IModel* model = inst->getModel();
    ASSERT_NE(model, nullptr);
    // A new model is only requested by create; it is not loaded yet.
    EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_REQUESTED);
    EXPECT_FALSE(inst->isPreLoaded()) << "no information file";
    EXPECT_EQ(engine->getModelManager()->findModel("/nowhere/missing.mz"), model);
    engine->getModelManager()->releaseModel(model);

    // The file cannot be read: the model fails and its instance stays inert.
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_FAILED);
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    // A failed model leaves the instance without a skinned buffer after update.
    EXPECT_EQ(inst->getVertexBuffer(), nullptr);
    stolvar::getIoRequestManager()->setSynchronous(false);

    // A model the manager has to create: the instance hands it the
    // information stream, builds its parts at once when that pass succeeds,
    // observes it and requests its load once with the caller's arguments.
    keepTexture("body.tga");
    // unborn registers a fake that the creator hands out when the manager has to make "fresh.mz".
    FakeModel& fresh = unborn("fresh.mz");
    fresh.addPart("body", material("body.tga"));
    fresh.addBone("root", 0);
    // infoAnswer makes the model's information pass succeed, so parts are built during create.
    fresh.infoAnswer = true;
    stolvar::MemoryStream info;
    auto* made = new qel::ModelInstance();
    instances.push_back(made);
    ASSERT_TRUE(made->create(nullptr, "fresh.mz", &info, 7, 9));
    EXPECT_EQ(creator->created, std::vector<std::string>{"fresh.mz"});
    EXPECT_EQ(made->getModel(), &fresh);
    // The stream passed to create reaches the model's information pass unchanged.
    EXPECT_EQ(fresh.infoStreams, std::vector<stolvar::Stream*>{&info});
    EXPECT_TRUE(made->isPreLoaded());
    EXPECT_EQ(made->getSubModelInstances().size(), 1u);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(fresh.observes(made, "Inst1"));
#else
    EXPECT_TRUE(fresh.observes(made, ""));
#endif
    EXPECT_EQ(fresh.observers.size(), 1u);
    ASSERT_EQ(fresh.requests.size(), 1u);
    // The single load request carries flag 1 and the caller's 7 and 9.
    EXPECT_EQ(fresh.requests[0].flag, 1);
    EXPECT_EQ(fresh.requests[0].a, 7);
    EXPECT_EQ(fresh.requests[0].b, 9);
}

TEST_F(InstanceTest, ModelThatCannotBeCreatedFailsCreate)
{
    qel::ModelInstance inst;
    // The manager cannot make a model for this file name, so create fails and the instance keeps
    // its empty state.
    EXPECT_FALSE(inst.create(nullptr, "hero.mdx", nullptr, 0, 0));
    EXPECT_EQ(inst.getModel(), nullptr);
    EXPECT_EQ(inst.getFileName(), "");
    EXPECT_EQ(inst.getNumFaces(), 0u);
    EXPECT_EQ(inst.getNumVertices(), 0u);
    EXPECT_EQ(inst.getNumSubModels(), 0u);
    EXPECT_EQ(inst.getAnimationCount(), 0u);
    EXPECT_EQ(inst.getAnimation(0), nullptr);
    EXPECT_EQ(inst.getMemorySize(), 0x100000u);
}

TEST_F(InstanceTest, BoneQueriesBeforeTheSkeletonExistReportPreLoadFailure)
{
    // TraceCapture collects the trace lines written while it is alive.
    testsupport::TraceCapture trace;
    qel::ModelInstance inst;
    EXPECT_EQ(inst.getBoneCount(), 0u);
    EXPECT_EQ(inst.getBone(0), nullptr);
    EXPECT_EQ(inst.getBone("root"), nullptr);
    const std::vector<stolvar::TraceLine> lines = trace.lines();
    // Each of the three queries writes one line of its own.
    ASSERT_EQ(lines.size(), 3u);
    for (const stolvar::TraceLine& line : lines) {
        // Every line carries the same failure text, level 8 and the source path checked below.
        EXPECT_NE(line.text.find(" 模型预加载失败！"), std::string::npos) << line.text;
        EXPECT_EQ(line.file, "..\\Src\\Morvane\\ModelInstance");
        EXPECT_EQ(line.level, 8);
    }
}

TEST_F(InstanceTest, BonesAreWiredToTheirParentsByObjectId)
{
    keepTexture("body.tga");
    FakeModel& m = fake();
    m.addPart("body", material("body.tga"));
    // Hand's parent id 20 belongs to a bone later in the list, so parents are wired only once
    // every bone exists.
    m.addBone("Hand", 30, 20);  // parent comes later in the list
    m.addBone("Arm", 20, 10);
    m.addBone("Root", 10);
    // Id 99 matches no bone, so "Lost" is left as a root.
    m.addBone("Lost", 40, 99);  // no such parent
    m.state = qel::MODEL_STATE_READY;
    qel::ModelInstance* inst = instance();

    ASSERT_EQ(inst->getBoneCount(), 4u);
    EXPECT_EQ(inst->getBone(0)->getParent(), inst->getBone(1));
    EXPECT_EQ(inst->getBone(1)->getParent(), inst->getBone(2));
    EXPECT_EQ(inst->getBone(2)->getParent(), nullptr);
    EXPECT_EQ(inst->getBone(3)->getParent(), nullptr);
    // Bone names are looked up without regard to case.
    EXPECT_EQ(inst->getBone("hAND"), inst->getBone(0));
    // Indices past the end and -1 both return null.
    EXPECT_EQ(inst->getBone(4), nullptr);
    EXPECT_EQ(inst->getBone(-1), nullptr);
    // A bone's index is its position in the model's list.
    EXPECT_EQ(inst->getBone(3)->getBoneIndex(), 3u);
}

TEST_F(InstanceTest, QueriesAndSwitches)
{
    FakeModel& m = readyModel();
    m.addPart("Cape", material("body.tga"));
    qel::ModelInstance* inst = instance();
    EXPECT_EQ(inst->getFileName(), "hero.mz");
    // Part names are looked up without regard to case.
    EXPECT_EQ(inst->getSubModel("CAPE"), inst->getSubModelInstances()[1]);
    EXPECT_EQ(inst->getSubModel("none"), nullptr);
    EXPECT_EQ(inst->getIndexBuffer(), m.indexBuffer);
    EXPECT_EQ(inst->getVertexBufferTexcoord(), m.texcoordBuffer);
    EXPECT_EQ(inst->getVer(), 29u);
    EXPECT_EQ(inst->getMemorySize(), 0x100000u);
    // Hiding all parts reaches every sub-model instance.
    inst->showAllSubModels(false);
    EXPECT_FALSE(inst->getSubModelInstances()[0]->isVisible());
    EXPECT_FALSE(inst->getSubModelInstances()[1]->isVisible());
#ifndef MORVANE_OLDER_BUILD
    inst->setIsBigTexture(true);
    // The switch is set on the model and on the material layers of the instance's parts.
    EXPECT_TRUE(m.bigTexture);
    EXPECT_TRUE(inst->getSubModelInstances()[0]->getMaterial()->getLayer(0)->getIsBigTexture());
#endif
}

// ---- the animation clock ----

struct ClockCase {
    // Label printed with failures and turned into the test's name.
    const char* name;
    std::uint32_t start, end, current;
    bool loop;
    float speed;
    // Milliseconds handed to advanceTime one call at a time.
    std::vector<float> steps;
    // Expected clock values after the last step.
    std::uint32_t wantCurrent, wantPrevious;
};

class ClockTest : public InstanceTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, AdvancesWrapsAndEnds)
{
    const ClockCase& c = GetParam();
    FakeModel& m = readyModel();
    m.addAnimation("Clip", c.start, c.end);
    qel::ModelInstance* inst = instance();
    // Restarting puts the clock at the clip's start; the case then sets current directly.
    ASSERT_TRUE(inst->setCurrentAnimation("Clip", c.loop, true));
    inst->getAnimationTime()->current = c.current;
    inst->setAnimationSpeed(c.speed);
    // The laps a long (or wrapped negative) step covers are taken off at
    // once: no row may take long, whatever the size of the step.
    const auto began = std::chrono::steady_clock::now();
    for (float ms : c.steps) inst->advanceTime(ms);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1)) << c.name;
    EXPECT_EQ(inst->getAnimationTime()->current, c.wantCurrent) << c.name;
    // previous is the value current had before the last step.
    EXPECT_EQ(inst->getAnimationTime()->previous, c.wantPrevious) << c.name;
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// Worked rows: 0 + 600 = 600, then 1200 wraps to 200. At speed -1 the step of -300 from 200, taken
// as an unsigned 32-bit value, lies 4294967196 past the start, and modulo the 1000 ms length that
// is 196. From 1400 in 500..1500, 1650 is 1150 past 500, modulo 1000 is 150, giving 650. A speed
// of 1e30 times 1000 saturates to 4294967295, modulo 1000 is 295. A non-looping 900 + 300 stops at
// 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTest,
    ::testing::Values(ClockCase{"loop 600 + 600", 0, 1000, 0, true, 1.0f, {600, 600}, 200, 600},
                      ClockCase{"fraction truncated", 0, 1000, 0, true, 1.0f, {10.9f}, 10, 0},
                      ClockCase{"negative speed wraps once", 0, 1000, 200, true, -1.0f, {300}, 196, 200},
                      ClockCase{"window not at zero", 500, 1500, 1400, true, 1.0f, {250}, 650, 1400},
                      ClockCase{"many laps in one step", 0, 1000, 0, true, 1.0f, {1e9f}, 0, 0},
                      ClockCase{"wrapped step in a one ms window", 0, 1, 0, true, -1.0f, {1, 1, 1, 1}, 0, 0},
                      ClockCase{"empty loop stays at start", 300, 300, 300, true, 1.0f, {50, 50}, 300, 300},
                      ClockCase{"inverted loop stays at start", 800, 200, 800, true, 1.0f, {50}, 800, 800},
                      ClockCase{"NaN step", 0, 1000, 100, true, 1.0f, {NaN}, 100, 100},
                      ClockCase{"infinite step", 0, 1000, 100, true, 1.0f, {INF}, 100, 100},
                      ClockCase{"huge step saturates", 0, 1000, 0, true, 1e30f, {1000}, 295, 0},
                      ClockCase{"non-looping ends at end", 0, 1000, 900, false, 1.0f, {300}, 1000, 900},
                      ClockCase{"inverted non-looping ends at once", 800, 200, 800, false, 1.0f, {1}, 200, 800}),
    [](const ::testing::TestParamInfo<ClockCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. The cast to unsigned char keeps isalnum defined for bytes above 127.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(InstanceTest, NonLoopingClipReportsItsEndOnce)
{
    readyModel();
    // readyModel put the fake at the back of the fixture's models, so this is the model just made.
    FakeModel& m = *models.back();
    m.addAnimation("Die", 0, 1000);
    m.addAnimation("Fall", 2000, 2500);
    qel::ModelInstance* inst = instance();
    EndLog log;
    inst->setCallback(&log);
    ASSERT_TRUE(inst->setCurrentAnimation("Die", false, true));
    // 600 ms into the 1000 ms clip: no end yet.
    inst->advanceTime(600);
    EXPECT_TRUE(log.ends.empty());
    // The second 600 ms passes the end: the clock stops at 1000 and the end is reported once.
    inst->advanceTime(600);
    EXPECT_EQ(log.ends, std::vector<std::string>{"Die"});
    EXPECT_FALSE(inst->isPlaying());
    EXPECT_EQ(inst->getAnimationTime()->current, 1000u);
    // Advancing a stopped clip reports nothing more.
    inst->advanceTime(600);
    EXPECT_EQ(log.ends.size(), 1u);

    // Another non-looping clip starts at its start but stays stopped: the next
    // advance puts it at its end and reports that end.
    ASSERT_TRUE(inst->setCurrentAnimation("Fall", false, false));
    EXPECT_EQ(inst->getAnimationTime()->current, 2000u);
    EXPECT_FALSE(inst->isPlaying());
    // Advancing the stopped clip sends it to its end, and that end is reported.
    inst->advanceTime(10);
    EXPECT_EQ(inst->getAnimationTime()->current, 2500u);
    EXPECT_EQ(log.ends, (std::vector<std::string>{"Die", "Fall"}));

    // setAnimationTime moves it again, clamped to the window.
    inst->setAnimationTime(100);
    EXPECT_EQ(inst->getAnimationTime()->current, 2000u);
    EXPECT_TRUE(inst->isPlaying());
    // 9000 is past the end and is clamped to 2500.
    inst->setAnimationTime(9000);
    EXPECT_EQ(inst->getAnimationTime()->current, 2500u);
}

TEST_F(InstanceTest, SelectingAnimations)
{
    FakeModel& m = readyModel();
    m.addAnimation("Run", 1000, 2000, false);
    qel::ModelInstance* inst = instance();
    // An empty name is refused before the loop flag is taken, so looping stays as it was.
    EXPECT_FALSE(inst->setCurrentAnimation("", false, true));
    EXPECT_TRUE(inst->isLooping());
    // An unknown name takes the loop flag and then fails, leaving the current clip as it was.
    EXPECT_FALSE(inst->setCurrentAnimation("Nope", false, true));
    EXPECT_FALSE(inst->isLooping()) << "the loop flag is taken before the name is looked up";
    EXPECT_EQ(inst->getCurrentAnimation(), "Stand");

    // The same name while playing: only the loop flag, unless restarting.
    inst->advanceTime(300);
    // Choosing the clip already playing without a restart changes only the loop flag and keeps the
    // clock at 300.
    ASSERT_TRUE(inst->setCurrentAnimation("Stand", true, false));
    EXPECT_EQ(inst->getAnimationTime()->current, 300u);
    ASSERT_TRUE(inst->setCurrentAnimation("Stand", true, true));
    EXPECT_EQ(inst->getAnimationTime()->current, 0u);

    // A clip whose keys have not arrived is asked for, and holds the update.
    ASSERT_TRUE(inst->setCurrentAnimation("Run", true, true));
    EXPECT_EQ(m.requestedAnimations, std::vector<std::string>{"Run"});
    EXPECT_EQ(inst->_getCurrentAnimation(), m.animations[1]);
    // Posing waits for the keys.
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    EXPECT_EQ(m.poses, 0);
    inst->advanceTime(100);
    EXPECT_EQ(inst->getAnimationTime()->current, 1100u) << "the clock moves all the same";
    // Once the keys are loaded the next update poses at the clock the clip reached meanwhile,
    // 1100.
    m.animations[1]->setLoaded(true);
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    EXPECT_EQ(m.poses, 1);
    EXPECT_EQ(m.posedAt.current, 1100u);
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(InstanceTest, UpdateTimesTheEffectLoops)
{
    readyModel();
    qel::ModelInstance* inst = instance();
    // Clearing the samples first means only this update's timings are listed.
    stolvar::getProfile()->clearSamples();
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    const std::vector<std::string> names = stolvar::getProfile()->getSampleNames();
    const auto particles = std::find(names.begin(), names.end(), "pParticleSystem->update");
    const auto ribbons = std::find(names.begin(), names.end(), "pRibbonSystem->update");
    EXPECT_NE(particles, names.end());
    EXPECT_NE(ribbons, names.end());
    // Particles are updated before ribbons.
    EXPECT_LT(particles, ribbons);
    EXPECT_EQ(inst->getMaxParticleNum(), 0u);
}
#endif

// ---- queueing ----

TEST_F(InstanceTest, NothingIsQueuedUntilEveryTexturedPartHasItsTexture)
{
    rr->clearCalls();
    FakeModel& m = fake();
    m.addPart("body", material("body.tga"));
    m.addPart("cape", material("cape.tga"));
    m.makeBuffers(rs);
    m.state = qel::MODEL_STATE_READY;
    keepTexture("body.tga");
    // Synchronous requests let one pump answer the cape's texture request.
    stolvar::getIoRequestManager()->setSynchronous(true);
    qel::ModelInstance* inst = instance();
    inst->update(0, 0, rs, qel::Color4(1, 1, 1, 1));
    qel::RenderQueue queue;
    // Only body.tga is held, so the cape part has no texture yet and the whole instance queues
    // nothing.
    inst->updateRenderQueue(&queue, true, 0.3f);
    EXPECT_TRUE(queue.empty()) << "the cape's texture has not come back";
    EXPECT_FALSE(inst->isTexturesReady());

    // The cape's file is missing: its request comes back empty, which counts.
    stolvar::getIoRequestManager()->pump();
    stolvar::getIoRequestManager()->setSynchronous(false);
    inst->updateRenderQueue(&queue, true, 0.3f);
    EXPECT_TRUE(inst->isTexturesReady());
    EXPECT_EQ(queued(queue, qel::RENDER_QUEUE_OPAQUE), 2u);
}

// A sub-model whose material index equals the material count has no layers:
// it neither crashes nor holds back the others, and is never drawn.
TEST_F(InstanceTest, PartWithoutLayersIsNeverQueuedAndDoesNotHoldTheGate)
{
    keepTexture("body.tga");
    FakeModel& m = fake();
    m.addPart("body", material("body.tga"));
    // A material with no layers stands for a sub-model whose material index equals the material
    // count.
    m.addPart("nothing", qel::Material());
    m.makeBuffers(rs);
    m.state = qel::MODEL_STATE_READY;
    qel::ModelInstance* inst = instance();
    qel::SubModelInstance* empty = inst->getSubModelInstances()[1];
    // A part with no layers does not report a loaded texture, yet it does not hold the other part
    // back.
    EXPECT_FALSE(empty->textureLoaded());
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    qel::RenderQueue queue;
    inst->updateRenderQueue(&queue, true, 0.3f);
    inst->updateRenderQueue(&queue, false, 0.3f);
    ASSERT_EQ(queued(queue, qel::RENDER_QUEUE_OPAQUE), 1u);
    EXPECT_EQ(queue.getEntry(qel::RENDER_QUEUE_OPAQUE, 0).renderable, inst->getSubModelInstances()[0]);
    ASSERT_EQ(queued(queue, qel::RENDER_QUEUE_SHADOW), 1u);
    EXPECT_EQ(queue.getEntry(qel::RENDER_QUEUE_SHADOW, 0).renderable, inst->getSubModelInstances()[0]);
    EXPECT_EQ(empty->getAppearance().vertexBuffer, nullptr);
    // The empty part is given neither a buffer nor a queue.
    EXPECT_EQ(empty->getAppearance().queueId, 0);
    // Drawing the queue with the layerless part in the instance must not fail.
    queue.render(rs);
}

TEST_F(InstanceTest, ShadowPassLeavesOutNoShadowPartsAndHiddenParts)
{
    keepTexture("body.tga");
    FakeModel& m = fake();
    qel::Material noShadow = material("body.tga");
    noShadow.getLayer(0)->setNoShadow(true);
    // The second argument to material changes the layer so that hair goes to the alpha-test queue
    // in the normal pass.
    qel::Material forced = material("body.tga", 1);
    forced.getLayer(0)->setForceBlend(true);
    m.addPart("body", material("body.tga"));
    m.addPart("glow", noShadow);
    m.addPart("hair", forced);
    m.addPart("hidden", material("body.tga"));
    m.makeBuffers(rs);
    m.state = qel::MODEL_STATE_READY;
    qel::ModelInstance* inst = instance();
    // A hidden part is left out of both passes.
    inst->getSubModelInstances()[3]->setVisible(false);
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));

    qel::RenderQueue shadow;
    inst->updateRenderQueue(&shadow, false, 0.4f);
    // The shadow pass drops the no-shadow glow and the hidden part, leaving body and hair.
    EXPECT_EQ(queued(shadow, qel::RENDER_QUEUE_SHADOW), 2u) << "body and hair";
    // The alpha given to the shadow pass is stored on each queued part.
    EXPECT_FLOAT_EQ(inst->getSubModelInstances()[0]->getShadowAlpha(), 0.4f);

    qel::RenderQueue normal;
    inst->updateRenderQueue(&normal, true, 0.4f);
    // Body and glow are opaque; hair goes once to alpha test, and its forced blend adds a second
    // entry to the additive queue.
    EXPECT_EQ(queued(normal, qel::RENDER_QUEUE_OPAQUE), 2u);
    EXPECT_EQ(queued(normal, qel::RENDER_QUEUE_ALPHA_TEST), 1u);
    EXPECT_EQ(queued(normal, qel::RENDER_QUEUE_ADDITIVE), 1u) << "the forced blend entry";
    EXPECT_TRUE(normal.getEntry(qel::RENDER_QUEUE_ADDITIVE, 0).forceBlend);
}

TEST_F(InstanceTest, DeviceLossForgetsSkinnedBuffersUntilTheNextUpdate)
{
    FakeModel& m = readyModel();
    qel::ModelInstance* inst = instance();
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    ASSERT_NE(inst->getVertexBuffer(), nullptr);
    // On device loss the instance drops its skinned buffers and the skeleton's link to the model's
    // skeleton.
    m.loseDevice();
    EXPECT_EQ(inst->getVertexBuffer(), nullptr);
    qel::SubModelInstance* part = inst->getSubModelInstances()[0];
    EXPECT_EQ(part->getVertexBuffer(), nullptr);
    EXPECT_EQ(part->getAppearance().vertexBuffer, nullptr);
    EXPECT_EQ(inst->getBone(0)->getSkeleton()->getModelSkeleton(), nullptr);
    qel::RenderQueue queue;
    // Nothing is queued until an update skins again.
    inst->updateRenderQueue(&queue, true, 0.3f);
    EXPECT_TRUE(queue.empty());
    inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    inst->updateRenderQueue(&queue, true, 0.3f);
    EXPECT_FALSE(queue.empty());
}

// ---- discarding ----

#ifndef MORVANE_OLDER_BUILD
TEST_F(InstanceTest, DiscardLetsTheModelGoAndDefersTheDeletion)
{
    FakeModel& m = readyModel();
    qel::ModelInstance* inst = instance();
    const int faces = engine->getCounters()[qel::COUNTER_FACES];
    // Discarding takes the instance's faces off the counter and stops it observing the model.
    discard(inst);
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], faces - 1);
    EXPECT_TRUE(m.observers.empty());
    EXPECT_EQ(inst->getModel(), nullptr);
    // The deletion waits in the engine until destroyDiscardedInstances runs.
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 1u);
    engine->destroyDiscardedInstances();
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 0u);
}

TEST_F(InstanceTest, DiscardOfAModelWithoutIndexBufferSubtractsNoFaces)
{
    FakeModel& m = readyModel();
    qel::ModelInstance* inst = instance();
    const int faces = engine->getCounters()[qel::COUNTER_FACES];
    // With no index buffer the discard has no faces to subtract.
    m.indexBuffer->release();
    m.indexBuffer = nullptr;
    discard(inst);
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], faces);
}

TEST_F(InstanceTest, DiscardWithoutTheEngineWritesOneErrorLine)
{
    // No texture: nothing could give a texture back once the engine is gone.
    FakeModel& m = fake();
    m.addPart("body", material(""));
    m.state = qel::MODEL_STATE_READY;
    qel::ModelInstance* inst = instance();
    // The fixture's list is emptied so only this test deletes the instance.
    instances.clear();
    engine->release();
    engine = nullptr;
    testsupport::TraceCapture trace;
    // Discarding with the engine gone writes one level-8 line and leaves the instance in place.
    inst->discard();
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].level, 8);
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelInstance");
    delete inst;  // still whole: its owner may delete it
}
#else
TEST_F(InstanceTest, OlderBuildDeletesInstancesDirectly)
{
    FakeModel& m = readyModel();
    qel::ModelInstance* inst = instance();
    const int faces = engine->getCounters()[qel::COUNTER_FACES];
    const int parts = engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES];
    // Here discard defers nothing and keeps the model; the counters and observers change only when
    // the instance is deleted.
    inst->discard();
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 0u);
    EXPECT_EQ(inst->getModel(), &m);
    instances.clear();
    delete inst;
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], faces - 1);
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES], parts - 1);
    EXPECT_TRUE(m.observers.empty());
}
#endif

}  // namespace

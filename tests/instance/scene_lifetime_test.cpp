// Lifetimes in the scene: animation-end callbacks that delete or release
// what is being walked, nodes released while the frame's queue still holds
// their parts, children whose bone goes away, and objects that outlive the
// engine they were made under.
#include "instance/NodeTestSupport.h"
#include "instance/WalkerModel.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"
#include "support/TraceCapture.h"

#include <morvane/Bone.h>
#include <morvane/Cloke.h>
#include <morvane/IAnimationCallback.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueue.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/RibbonSystem.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using insttest::FakeModel;

const qel::Color4 WHITE(1, 1, 1, 1);

// Runs a client action from inside the end report.
class EndAction : public qel::IAnimationCallback {
public:
    explicit EndAction(std::function<void()> action) : m_action(std::move(action)) {}
    void onAnimationEnd(const std::string& name) override
    {
        names.push_back(name);
        if (m_action) m_action();
    }
    std::vector<std::string> names;

private:
    std::function<void()> m_action;
};

class SceneLifetime : public nodetest::NodeTest {
protected:
    int nodeCount() const { return engine->getCounters()[qel::COUNTER_MODEL_NODES]; }

    // A ready model whose clip "Die" (0 to 100 ms) does not loop.
    FakeModel& dyingModel(const std::string& name)
    {
        FakeModel& m = readyModel(name);
        m.addAnimation("Die", 0, 100);
        return m;
    }
    static void playOnce(qel::ModelNode* node, qel::IAnimationCallback* callback)
    {
        ASSERT_TRUE(node->getModelInstance()->setCurrentAnimation("Die", false, true));
        node->getModelInstance()->setCallback(callback);
    }

    // A ready cloak model of one textured part, "cape.mz".
    FakeModel& readyCape()
    {
        keepTexture("cape.tga");
        FakeModel& cape = fake("cape.mz");
        cape.addPart("cape", insttest::material("cape.tga"));
        cape.makeBuffers(rs);
        cape.state = qel::MODEL_STATE_READY;
        return cape;
    }

    // A ready model with a particle and a ribbon emitter on its bone.
    FakeModel& effectModel(const std::string& name)
    {
        keepTexture("spark.tga");
        keepTexture("trail.tga");
        FakeModel& m = readyModel(name);
        particle = std::make_unique<qel::ParticleEmitterData>();
        particle->texturePath = "spark.tga";
        particle->lifespan = 10.0f;
        particle->head = 1;
        particle->emissionRate.staticValue = 60.0f;
        particle->boneId = 0;
        ribbon = std::make_unique<qel::RibbonEmitterData>();
        ribbon->texturePath = "trail.tga";
        ribbon->edgesPerSecond = 100.0f;
        ribbon->lifespan = 10.0f;
        ribbon->boneId = 0;
        m.particleEmitters.push_back(particle.get());
        m.ribbonEmitters.push_back(ribbon.get());
        return m;
    }

    unsigned queued(const qel::RenderQueue& queue) const
    {
        unsigned n = 0;
        for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id) n += queue.getQueueSize(id);
        return n;
    }

    std::unique_ptr<qel::ParticleEmitterData> particle;
    std::unique_ptr<qel::RibbonEmitterData> ribbon;
};

// ---- callbacks that delete or release ----

// The report comes after every write of the advance: the callback sees the
// finished clock, and may delete the instance outright (an older-build owner
// does just that).
TEST_F(SceneLifetime, EndCallbackSeesTheFinishedClockAndMayDeleteTheInstance)
{
    dyingModel("hero.mz");
    qel::ModelInstance* inst = instance();
    instances.clear();  // the callback deletes it
    ASSERT_TRUE(inst->setCurrentAnimation("Die", false, true));
    std::uint32_t seenCurrent = 0;
    bool seenPlaying = true;
    EndAction deleter([&] {
        seenCurrent = inst->getAnimationTime()->current;
        seenPlaying = inst->isPlaying();
        delete inst;
    });
    inst->setCallback(&deleter);
    inst->advanceTime(250.0f);
    ASSERT_EQ(deleter.names, std::vector<std::string>{"Die"});
    EXPECT_EQ(seenCurrent, 100u);
    EXPECT_FALSE(seenPlaying);
}

// A callback run by a node's update walk may release any node of the tree,
// the walking ones included; the walk ends first, then the release happens.
struct WalkCase {
    const char* name;
    const char* released;  // "root", "middle", "leaf" or "sibling"
    int nodesLeft;
    bool fast;  // the walk only moves the clocks (update_fast)
};

class WalkRelease : public SceneLifetime, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkRelease, ReleaseFromAnEndCallbackWaitsForTheWalk)
{
    const WalkCase& c = GetParam();
    readyModel("root.mz");
    dyingModel("leaf.mz");
    qel::ModelNode* root = node("root.mz");
    qel::ModelNode* middle = child("root.mz");
    qel::ModelNode* leaf = child("leaf.mz");
    qel::ModelNode* sibling = child("leaf.mz");
    ASSERT_TRUE(root->addChild(middle, "root", true, 0, true));
    ASSERT_TRUE(middle->addChild(leaf, "root", true, 0, true));
    ASSERT_TRUE(middle->addChild(sibling, "root", true, 0, true));
    ASSERT_EQ(nodeCount(), 4);

    const std::string which = c.released;
    qel::ModelNode* target = which == "root" ? root : which == "middle" ? middle : which == "leaf" ? leaf : sibling;
    if (target == root) forget(root);
    EndAction releaser([target] { target->release(); });
    playOnce(leaf, &releaser);
    // The sibling's clip ends in the same walk, after the leaf's; once it or
    // its tree is released it reports nothing more.
    EndAction siblingReport(nullptr);
    playOnce(sibling, &siblingReport);
    if (c.fast)
        root->update_fast(0.0f, 250.0f, rs, WHITE);
    else
        root->update(0.0f, 250.0f, rs, WHITE);
    EXPECT_EQ(releaser.names, std::vector<std::string>{"Die"}) << c.name;
    EXPECT_EQ(siblingReport.names.size(), which == "leaf" ? 1u : 0u) << c.name;
    EXPECT_EQ(nodeCount(), c.nodesLeft) << c.name;
    if (target != root) root->update(0.0f, 33.0f, rs, WHITE);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkRelease,
                         ::testing::Values(WalkCase{"the root", "root", 0, false},
                                           WalkCase{"the parent", "middle", 1, false},
                                           WalkCase{"the reporting node", "leaf", 3, false},
                                           WalkCase{"a sibling walked after it", "sibling", 3, false},
                                           WalkCase{"the root, in a clocks-only walk", "root", 0, true},
                                           WalkCase{"the parent, in a clocks-only walk", "middle", 1, true}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.released) + (info.param.fast ? "_fast" : "");
                         });

// ---- released nodes that are still queued ----

// A client fills the frame's queue, releases a node and then draws: nothing
// of the released node is left in the queue, its parts nor its effects.
TEST_F(SceneLifetime, ReleasedNodeLeavesTheQueueItWasAddedTo)
{
    effectModel("hero.mz");
    qel::ModelNode* hero = node("hero.mz");
    for (int i = 0; i < 3; ++i) hero->update(0.0f, 33.0f, rs, WHITE);
    qel::RenderQueue* queue = engine->getRenderQueue();
    queue->clear();
    hero->updateRenderQueue(queue, true, 0.3f);
    hero->updateRenderQueue(queue, false, 0.3f);
    ASSERT_EQ(queue->getQueueSize(qel::RENDER_QUEUE_OPAQUE), 1u);
    ASSERT_EQ(queue->getQueueSize(qel::RENDER_QUEUE_SHADOW), 1u);
    ASSERT_EQ(queue->getQueueSize(qel::RENDER_QUEUE_PARTICLE), 1u);
    ASSERT_EQ(queue->getQueueSize(qel::RENDER_QUEUE_RIBBON), 1u);
    qel::RenderQueue copy(*queue);  // a copy holds the same renderables

#ifndef MORVANE_OLDER_BUILD
    qel::ModelInstance* inst = hero->getModelInstance();
#endif
    forget(hero);
    hero->release();
    EXPECT_EQ(queued(*queue), 0u);
    EXPECT_EQ(queued(copy), 0u);
#ifndef MORVANE_OLDER_BUILD
    // The discarded instance waits for deletion, no longer tied to the node.
    EXPECT_EQ(inst->getModelNode(), nullptr);
#endif
    rr->clearCalls();
    queue->render(rs);
    copy.render(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);
}

// The same for a cloak taken off and a node replacing its instance.
TEST_F(SceneLifetime, PartsThatGoLeaveTheQueue)
{
    readyModel("hero.mz");
    readyCape();
    qel::ModelNode* hero = node("hero.mz");
    ASSERT_TRUE(hero->getModelInstance()->setSubModel("body", "cape.mz", nullptr, 0));
    hero->update(0.0f, 33.0f, rs, WHITE);
    qel::RenderQueue queue;
    hero->updateRenderQueue(&queue, true, 0.3f);
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE), 1u) << "the cape in place of the body";

    ASSERT_TRUE(hero->getModelInstance()->setSubModel("body", nullptr, nullptr, 0));
    EXPECT_EQ(queued(queue), 0u);

    hero->update(0.0f, 33.0f, rs, WHITE);
    queue.clear();
    hero->updateRenderQueue(&queue, true, 0.3f);
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE), 1u) << "the body again";
    ASSERT_TRUE(hero->create("hero.mz", nullptr, 0, 0));
    EXPECT_EQ(queued(queue), 0u);
    queue.render(rs);
}

// ---- bones ----

// The model file brings more bones than the information file named: the
// skeleton is rebuilt, and a child hung from a bone finds it again there.
TEST_F(SceneLifetime, ChildFollowsItsBoneIntoARebuiltSkeleton)
{
    keepTexture("body.tga");
    FakeModel& m = fake("hero.mz");
    m.addPart("body", insttest::material("body.tga"));
    m.addBone("root", 0);
    m.addAnimation("Stand", 0, 1000);
    m.infoLoaded = true;
    readyModel("sword.mz");
    qel::ModelNode* hero = node("hero.mz");
    qel::ModelNode* sword = child("sword.mz");
    ASSERT_TRUE(hero->addChild(sword, "root", true, 0, true));

    m.addBone("hand", 1, 0);
    m.makeBuffers(rs);
    m.becomeReady();
    ASSERT_EQ(hero->getModelInstance()->getBoneCount(), 2u);
    EXPECT_EQ(sword->getBoneAttachedTo(), hero->getModelInstance()->getBone("root"));
    hero->update(0.0f, 33.0f, rs, WHITE);
}

// A child the parent does not own stays behind when the parent goes, with
// neither parent nor bone.
TEST_F(SceneLifetime, ChildNotOwnedKeepsNoBoneOfAReleasedParent)
{
    readyModel("hero.mz");
    qel::ModelNode* hero = node("hero.mz");
    qel::ModelNode* sword = node("hero.mz");
    ASSERT_TRUE(hero->addChild(sword, "root", false, 0, true));
    ASSERT_NE(sword->getBoneAttachedTo(), nullptr);
    forget(hero);
    hero->release();
    engine->destroyAllDiscardedInstances();
    EXPECT_EQ(sword->getParent(), nullptr);
    EXPECT_EQ(sword->getBoneAttachedTo(), nullptr);
    sword->update(0.0f, 33.0f, rs, WHITE);
    EXPECT_EQ(sword->getFullTransform(), qel::Matrix4::IDENTITY);
}

// ---- objects that outlive their engine ----

// A skinned two-bone model of one textured part, with a particle emitter and
// a ribbon on its bones.
testsupport::MzWriter::Model effectWalker(const std::string& skin, const std::string& spark, bool effects)
{
    testsupport::MzWriter::Model m = insttest::walkerModel(skin);
    if (effects) {
        testsupport::MzWriter::Bone& root = m.bones[0];
        testsupport::MzWriter::Bone& arm = m.bones[1];
        arm.hasParticle = true;
        arm.particle.texture = spark;
        arm.particle.lifespan = 10;
        arm.particle.emissionRate = 60;
        arm.particle.head = 1;
        root.hasRibbon = true;
        root.ribbon.texture = spark;
        root.ribbon.edgesPerSecond = 100;
        root.ribbon.lifespan = 10;
    }
    return m;
}

// Engine A makes nodes, a cloak and instances with effects and draws them;
// A is released; under engine B the old objects are drawn, updated and
// deleted, and the same model is loaded afresh. Nothing of A reaches B: no
// misuse of B's render system, and B's counters stay as B made them.
TEST_F(SceneLifetime, ObjectsOutlivingTheirEngineTouchNothingOfTheNext)
{
    stolvar::getIoRequestManager()->setSynchronous(false);
    modeltest::TempFiles files;
    const std::string skin = files.write("skin.tga", "texture bytes");
    const std::string spark = files.write("spark.tga", "texture bytes");
    const std::string heroPath = files.write("hero.mz", testsupport::MzWriter::write(effectWalker(skin, spark, true)));
    const std::string capePath = files.write("cape.mz", testsupport::MzWriter::write(effectWalker(skin, spark, false)));

    qel::ModelNode* hero = qel::ModelNodeCreater::create(heroPath, nullptr, 0, 0);
    ASSERT_NE(hero, nullptr);
    auto* loose = new qel::ModelInstance();
    ASSERT_TRUE(loose->create(nullptr, heroPath, nullptr, 0, 0));
    qel::IModel* model = loose->getModel();
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() >= qel::MODEL_STATE_READY; }));
    ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    qel::ModelNode* sword = hero->createChild("arm", heroPath.c_str(), qel::Vector3::ZERO, qel::Quaternion::IDENTITY);
    ASSERT_NE(sword, nullptr);
    ASSERT_TRUE(hero->getModelInstance()->setSubModel("body", capePath.c_str(), nullptr, 0));
    qel::Cloke* cape = hero->getModelInstance()->getCloke("body");
    ASSERT_TRUE(modeltest::pumpUntil([&] { return cape->getModel()->getLoadState() >= qel::MODEL_STATE_READY; }));

    qel::RenderQueue* queueA = engine->getRenderQueue();
    qel::RenderQueue own;  // a client's queue, filled under A and kept
    ASSERT_TRUE(modeltest::pumpUntil([&] {
        hero->update(0.0f, 33.0f, rs, WHITE);
        loose->update(0.0f, 33.0f, rs, WHITE);
        loose->advanceTime(33.0f);
        queueA->clear();
        own.clear();
        hero->updateRenderQueue(queueA, true, 0.3f);
        loose->updateRenderQueue(&own, true, 0.3f);
        return queueA->getQueueSize(qel::RENDER_QUEUE_PARTICLE) == 2 &&
               queueA->getQueueSize(qel::RENDER_QUEUE_OPAQUE) == 2 && own.getQueueSize(qel::RENDER_QUEUE_RIBBON) == 1;
    }));
    queueA->render(rs);
    hero->render(rs, true);
    EXPECT_TRUE(rr->misuses().empty());

    engine->release();
    qel::RenderSystemParams params;
    engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    rs = engine->getRenderSystem();
    const std::vector<int> fresh(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT);

    // Drawn, updated and hit-tested under B: nothing of them is left to draw.
    rr->clearCalls();
    own.render(rs);
    for (int i = 0; i < 2; ++i) {
        hero->update(0.0f, 33.0f, rs, WHITE);
        hero->render(rs, true);
        loose->update(0.0f, 33.0f, rs, WHITE);
        loose->advanceTime(33.0f);
    }
    qel::RenderQueue queueB;
    hero->updateRenderQueue(&queueB, true, 0.3f);
    loose->updateRenderQueue(&queueB, true, 0.3f);
    EXPECT_TRUE(queueB.empty());
    EXPECT_FALSE(hero->hittest(qel::Vector3(0, 0, -10), qel::Vector3(0, 0, 1), 1.0f));
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 0u);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 0u);
    EXPECT_EQ(sword->getBoneAttachedTo(), nullptr);

    // Deleted under B.
    hero->release();
#ifndef MORVANE_OLDER_BUILD
    loose->discard();
#else
    delete loose;
#endif
    engine->destroyAllDiscardedInstances();
    EXPECT_EQ(std::vector<int>(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT), fresh);

    // The same file, loaded afresh under B, draws with B's buffers.
    qel::ModelNode* again = node(heroPath);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(modeltest::pumpUntil([&] {
        return again->getModelInstance()->getModel()->getLoadState() >= qel::MODEL_STATE_READY;
    }));
    ASSERT_EQ(again->getModelInstance()->getModel()->getLoadState(), qel::MODEL_STATE_READY);
    rr->clearCalls();
    ASSERT_TRUE(modeltest::pumpUntil([&] {
        again->update(0.0f, 33.0f, rs, WHITE);
        again->render(rs, true);
        return refrender::count(rr->calls(), "drawIndexedRange") > 0;
    }));
    EXPECT_TRUE(rr->misuses().empty());
}

// A cloak the client made and keeps, worn by no instance's map, gives back
// its model and textures when its engine goes; deleted under the next
// engine it touches nothing there.
TEST_F(SceneLifetime, LooseCloakLetsItsEngineGo)
{
    readyModel("hero.mz");
    FakeModel& capeModel = readyCape();
    qel::ModelInstance* wearer = instance();
    auto* cape = new qel::Cloke();
    ASSERT_TRUE(cape->create(wearer, "cape.mz", nullptr, 0));
    ASSERT_EQ(cape->getSubModelList().size(), 1u);
    ASSERT_TRUE(cape->textureLoaded());
    // The textures go with the engine's texture manager.
    for (qel::ITexture* t : textures) t->release();
    textures.clear();

    engine->release();
    EXPECT_EQ(cape->getModel(), nullptr);
    EXPECT_TRUE(cape->getSubModelList().empty());
    EXPECT_FALSE(capeModel.observes(cape, "Cloke2"));
    qel::RenderSystemParams params;
    engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    rs = engine->getRenderSystem();
    const std::vector<int> fresh(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT);
    cape->update(nullptr, wearer->getAnimationTime(), WHITE);
    delete cape;
    EXPECT_EQ(std::vector<int>(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT), fresh);
    EXPECT_TRUE(rr->misuses().empty());
}

// The client releases the engine first and its nodes afterwards, with no
// engine running: the emptied instance is deleted quietly (nothing is left
// that a discarder could wait for), and nothing leaks.
TEST_F(SceneLifetime, NodeReleasedAfterItsEngineWithNoEngineRunning)
{
    readyModel("hero.mz");
    qel::ModelNode* hero = node("hero.mz");
    forget(hero);
    for (qel::ITexture* t : textures) t->release();
    textures.clear();
    engine->release();
    engine = nullptr;
    testsupport::TraceCapture trace;
    hero->release();
    EXPECT_EQ(trace.lines().size(), 0u);
}

// A cloak made under one engine and worn under the next is counted by the
// engine that made it only: the next engine's counters stay as it made them.
TEST_F(SceneLifetime, CloakMadeUnderOneEngineCreatedUnderTheNext)
{
    readyModel("hero.mz");
    auto* cape = new qel::Cloke();
    for (qel::ITexture* t : textures) t->release();
    textures.clear();
    engine->release();
    qel::RenderSystemParams params;
    engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    rs = engine->getRenderSystem();
    const std::vector<int> fresh(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT);
    cape->create(nullptr, "cape.mz", nullptr, 0);
    delete cape;
    EXPECT_EQ(std::vector<int>(engine->getCounters(), engine->getCounters() + qel::COUNTER_COUNT), fresh);
}

// ---- the child count ----

// numChildren answers in 16 bits: a child past what it can count is refused
// with an ERROR line, and every accepted child stays accounted for.
TEST_F(SceneLifetime, NodeRefusesAChildPastWhatItsCountHolds)
{
    readyModel("hero.mz");
    qel::ModelNode* hero = node("hero.mz");
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(hero->addChild(new qel::ModelNode(), "root", true, 0, true));
    EXPECT_EQ(hero->numChildren(), 65535u);

    auto* extra = new qel::ModelNode();
    testsupport::TraceCapture trace;
    EXPECT_FALSE(hero->addChild(extra, "root", true, 0, true));
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].level, 8);
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelNode");
    EXPECT_EQ(extra->getParent(), nullptr);
    EXPECT_EQ(hero->numChildren(), 65535u);
    // Moving one of its own children to its end is no new child.
    qel::ModelNode* first = hero->getChild(0);
    EXPECT_TRUE(hero->addChild(first, "root", true, 0, true));
    EXPECT_EQ(hero->numChildren(), 65535u);

    hero->destroyAllChildren();
    EXPECT_EQ(hero->numChildren(), 0u);
    extra->release();
    EXPECT_EQ(nodeCount(), 1);
}

// A tree of more than 4 GiB in instances answers the largest size.
TEST_F(SceneLifetime, MemorySizeOfALargeTreeSaturates)
{
    readyModel("hero.mz");
    qel::ModelNode* hero = node("hero.mz");
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(hero->addChild(child("hero.mz"), "root", true, 0, true));
    EXPECT_EQ(hero->getMemorySize(), 0xFFFFFFFFu);
}

// ---- copies ----

// A copied part is counted as a live part (older build, counter 3) for as
// long as it lives, and only by the engine it was made under.
TEST_F(SceneLifetime, CopiedPartIsCountedWhileItLives)
{
    readyModel("hero.mz");
    qel::ModelInstance* inst = instance();
    const int parts = engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES];
#ifdef MORVANE_OLDER_BUILD
    EXPECT_EQ(parts, 1);
    const int perPart = 1;
#else
    EXPECT_EQ(parts, 0) << "the current build counts no parts";
    const int perPart = 0;
#endif
    {
        qel::SubModelInstance copy(*inst->getSubModelInstances()[0]);
        EXPECT_EQ(copy.getName(), "body");
        EXPECT_EQ(engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES], parts + perPart);
    }
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES], parts);
}

// ---- frame times ----

// A frame time that is negative, not a number or past any count advances no
// clock: the frames after it run exactly as if it had been 0. Through a
// node's update and straight on the instance, looping and not.
struct FrameTimeCase {
    const char* name;
    float bad;
};

class FrameTime : public SceneLifetime, public ::testing::WithParamInterface<FrameTimeCase> {};

TEST_P(FrameTime, BadFrameAdvancesNothing)
{
    const float bad = GetParam().bad;
    FakeModel& m = readyModel("hero.mz");
    m.addAnimation("Die", 0, 300);
    qel::ModelNode* hurt = node("hero.mz");
    qel::ModelNode* sound = node("hero.mz");
    qel::ModelInstance* hurtAlone = instance("hero.mz");
    qel::ModelInstance* soundAlone = instance("hero.mz");
    for (bool loop : {true, false}) {
        for (qel::ModelInstance* inst :
             {hurt->getModelInstance(), sound->getModelInstance(), hurtAlone, soundAlone}) {
            ASSERT_TRUE(inst->setCurrentAnimation(loop ? "Stand" : "Die", loop, true));
        }
        const float frames[] = {120.0f, bad, 120.0f, 120.0f, 120.0f};
        const float zeroed[] = {120.0f, 0.0f, 120.0f, 120.0f, 120.0f};
        for (int f = 0; f < 5; ++f) {
            hurt->update(0.0f, frames[f], rs, WHITE);
            sound->update(0.0f, zeroed[f], rs, WHITE);
            hurtAlone->advanceTime(frames[f]);
            soundAlone->advanceTime(zeroed[f]);
            const qel::AnimationTime& a = *hurt->getModelInstance()->getAnimationTime();
            const qel::AnimationTime& b = *sound->getModelInstance()->getAnimationTime();
            EXPECT_EQ(a.current, b.current) << GetParam().name << " loop " << loop << " frame " << f;
            EXPECT_EQ(a.previous, b.previous) << GetParam().name << " loop " << loop << " frame " << f;
            EXPECT_EQ(hurtAlone->getAnimationTime()->current, soundAlone->getAnimationTime()->current)
                << GetParam().name << " loop " << loop << " frame " << f;
            EXPECT_EQ(hurtAlone->isPlaying(), soundAlone->isPlaying());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameTime,
                         ::testing::Values(FrameTimeCase{"minus_zero", -0.0f}, FrameTimeCase{"minus_one", -1.0f},
                                           FrameTimeCase{"minus_1e30", -1e30f},
                                           FrameTimeCase{"minus_infinity", -std::numeric_limits<float>::infinity()},
                                           FrameTimeCase{"not_a_number", std::numeric_limits<float>::quiet_NaN()},
                                           FrameTimeCase{"infinity", std::numeric_limits<float>::infinity()},
                                           FrameTimeCase{"plus_1e30", 1e30f}),
                         [](const ::testing::TestParamInfo<FrameTimeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

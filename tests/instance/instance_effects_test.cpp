// An instance makes one particle system per particle emitter record and one
// ribbon system per ribbon emitter record, updates them with its clock and
// emit switch, counts its particles, queues the drawable ones and resets them.
#include "instance/InstanceTestSupport.h"

#include <morvane/FX.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RenderQueue.h>
#include <morvane/RibbonEmitterData.h>

#include <memory>

namespace {

class InstanceEffects : public insttest::InstanceTest {
protected:
    // Builds a ready model with one particle and one ribbon emitter record, each bound to the
    // given bone id, and keeps both textures so the systems can find them. The model holds only
    // raw pointers to the records, so the fixture owns them for the life of the test.
    insttest::FakeModel& effectModel(std::int32_t particleBone = 0, std::int32_t ribbonBone = 0)
    {
        keepTexture("spark.tga");
        keepTexture("trail.tga");
        insttest::FakeModel& m = readyModel();
        particle = std::make_unique<qel::ParticleEmitterData>();
        particle->texturePath = "spark.tga";
        particle->lifespan = 10.0f;
        particle->head = 1;
        particle->emissionRate.staticValue = 60.0f;
        particle->boneId = particleBone;
        ribbon = std::make_unique<qel::RibbonEmitterData>();
        ribbon->texturePath = "trail.tga";
        ribbon->edgesPerSecond = 100.0f;
        ribbon->lifespan = 10.0f;
        ribbon->boneId = ribbonBone;
        m.particleEmitters.push_back(particle.get());
        m.ribbonEmitters.push_back(ribbon.get());
        return m;
    }
    // One 33-unit step: update first, so the systems see the elapsed time and emit, then advance
    // the clock, which is where a clip's end is noticed.
    void frame(qel::ModelInstance* inst)
    {
        inst->update(0.0f, 33.0f, rs, qel::Color4(1, 1, 1, 1));
        inst->advanceTime(33.0f);
    }

    // Owned here because the fake model's emitter lists hold only their raw pointers.
    std::unique_ptr<qel::ParticleEmitterData> particle;
    std::unique_ptr<qel::RibbonEmitterData> ribbon;
};

}  // namespace

TEST_F(InstanceEffects, SystemsAreUpdatedQueuedAndReset)
{
    effectModel();
    qel::ModelInstance* inst = instance();
    EXPECT_TRUE(inst->checkEffectSystems());
    for (int i = 0; i < 3; ++i) frame(inst);
    // Three frames of emission leave a high-water mark of 5 particles.
    EXPECT_EQ(inst->getMaxParticleNum(), 5u);
    // checkEffectSystems is true while no effect is alive and false once anything has been
    // emitted.
    EXPECT_FALSE(inst->checkEffectSystems());

    qel::RenderQueue queue;
    // With the flag false, as in a shadow pass, no particle system is queued.
    inst->updateRenderQueue(&queue, false, 0.3f);
    EXPECT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_PARTICLE), 0u) << "not in the shadow pass";
    queue.clear();
    inst->updateRenderQueue(&queue, true, 0.3f);
    EXPECT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_PARTICLE), 1u);
    EXPECT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_RIBBON), 1u);
    rr->clearCalls();
    queue.render(rs);
    // One indexed-range draw is the model's own part and one is the particle batch.
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 2u) << "the part and the particle batch";
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u) << "the ribbon";

    inst->resetFX();
    EXPECT_TRUE(inst->checkEffectSystems());
    // resetFX kills the live effects but leaves the maximum particle count where it was.
    EXPECT_EQ(inst->getMaxParticleNum(), 5u) << "the maximum seen stays";
}

// A bone id past the skeleton leaves the system idle; nothing is made.
TEST_F(InstanceEffects, BoneIdPastTheSkeletonGivesAnIdleSystem)
{
    // Bone 7 lies past the fake skeleton and -1 lies below it, so neither system emits: the count
    // stays 0 and the check stays true.
    effectModel(7, -1);
    qel::ModelInstance* inst = instance();
    for (int i = 0; i < 3; ++i) frame(inst);
    EXPECT_EQ(inst->getMaxParticleNum(), 0u);
    EXPECT_TRUE(inst->checkEffectSystems());
}

// A stopped clip stops the emitters; its end is reported once, in the first
// advance after the last particle and ribbon point have died.
TEST_F(InstanceEffects, StoppedInstanceDoesNotEmit)
{
    insttest::FakeModel& m = effectModel();
    // The clip ends at 40, so the second 33-unit frame would reach 66 but stops the clip with its
    // time held at 40.
    m.animations[0]->setTimeEnd(40);
    particle->lifespan = 0.05f;
    // The longer ribbon life keeps an effect alive for some frames after the particles have gone.
    ribbon->lifespan = 0.15f;  // outlives the particles
    qel::ModelInstance* inst = instance();
    insttest::EndLog log;
    inst->setCallback(&log);
    inst->setCurrentAnimation("Stand", false, true);
    frame(inst);
    frame(inst);
    EXPECT_FALSE(inst->isPlaying());
    EXPECT_EQ(inst->getAnimationTime()->current, 40u);
    EXPECT_FALSE(inst->checkEffectSystems());
    EXPECT_TRUE(log.ends.empty()) << "the effects are still alive at the end";
    const std::uint32_t seen = inst->getMaxParticleNum();
    EXPECT_GT(seen, 0u);

    int framesAlive = 0;
    bool died = false;
    // Each frame is checked between update and advanceTime, so framesAlive counts the frames still
    // drawing after the clip stopped.
    for (int i = 0; i < 12; ++i) {
        inst->update(0.0f, 33.0f, rs, qel::Color4(1, 1, 1, 1));
        if (!inst->checkEffectSystems())
            ++framesAlive;
        else
            died = true;
        inst->advanceTime(33.0f);
        // The end is logged once, in the advance of the frame where the systems are first seen
        // dead, and no second entry follows in later frames.
        EXPECT_EQ(log.ends.size(), died ? 1u : 0u) << "frame " << i;
    }
    EXPECT_TRUE(died);
    EXPECT_GE(framesAlive, 2) << "the ribbon outlived the clip by some frames";
    EXPECT_EQ(log.ends, std::vector<std::string>{"Stand"});
    EXPECT_EQ(inst->getMaxParticleNum(), seen);
}

// One emitter-driven system per such record: updated with the clock and the
// emit switch, counted among the live effects, queued in queue 7 after the
// other systems, coloured and reset with them.
TEST_F(InstanceEffects, EmitterDrivenSystems)
{
    // A ready model carrying a single emitter-driven record and no other emitters.
    insttest::FakeModel& m = readyModel();
    keepTexture("spark.tga");
    qel::MmParticleEmitterData record;
    record.texturePath = "spark.tga";
    record.emitterType = 1;
    record.lifespan.staticValue = 10.0f;
    record.emissionRate.staticValue = 100.0f;
    record.boneId = 0;
    m.mmParticleEmitters.push_back(&record);
    qel::ModelInstance* inst = instance();
    EXPECT_TRUE(inst->checkEffectSystems());
    frame(inst);
    EXPECT_FALSE(inst->checkEffectSystems());

    qel::RenderQueue queue;
    inst->updateRenderQueue(&queue, false, 0.3f);
    EXPECT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_SELF), 0u) << "not in the shadow pass";
    queue.clear();
    inst->updateRenderQueue(&queue, true, 0.3f);
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_SELF), 1u);
    // The only entry in queue 7 must be the emitter-driven system; it has to keep the record it
    // came from, a bone and the instance's node.
    auto* system = static_cast<qel::MmParticleSystem*>(queue.getEntry(qel::RENDER_QUEUE_SELF, 0).renderable);
    EXPECT_EQ(system->numParticles(), 3u);
    EXPECT_EQ(system->getEmitterData(), &record);
    EXPECT_NE(system->getBone(), nullptr);
    EXPECT_EQ(system->getModelNode(), inst->getModelNode());

#ifndef MORVANE_OLDER_BUILD
    inst->updateByColor(rs, qel::Color4(0.5f, 0.5f, 0.5f, 1.0f));
#else
    inst->updateColor(rs, qel::Color4(0.5f, 0.5f, 0.5f, 1.0f));
#endif
    EXPECT_EQ(system->getColor(), qel::Color4(0.5f, 0.5f, 0.5f, 1.0f));
    rr->clearCalls();
    queue.render(rs);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexed"), 1u);

    inst->resetFX();
    // resetFX empties the system itself, not just the instance's live check.
    EXPECT_EQ(system->numParticles(), 0u);
    EXPECT_TRUE(inst->checkEffectSystems());
}

#pragma once
// Effect-system tests: an engine on the reference render module with the
// shared effect buffers, a skeleton of rest-pose bones to sit emitters on
// (or one bone posed under a moved node), textures the texture manager
// keeps, and a scripted random generator.
#include "core/RenderFixture.h"
#include "model/ModelSkeleton.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/FX.h>
#include <morvane/ITextureManager.h>
#include <morvane/Math.h>
#include <morvane/ModelNode.h>
#include <morvane/Skeleton.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#define EXPECT_VEC3_NEAR(a, b, tol)                  \
    do {                                             \
        const qel::Vector3 a_ = (a), b_ = (b);       \
        EXPECT_NEAR(a_.x, b_.x, tol) << "x";         \
        EXPECT_NEAR(a_.y, b_.y, tol) << "y";         \
        EXPECT_NEAR(a_.z, b_.z, tol) << "z";         \
    } while (0)

namespace fxtest {

// Every draw returns the next scripted value, then `fallback` once the
// script has run out; draws are counted.
struct ScriptedRandom {
    std::vector<int> values;
    std::size_t next = 0;
    int fallback = 16384;
    int draws = 0;

    static int draw(void* context)
    {
        auto* self = static_cast<ScriptedRandom*>(context);
        ++self->draws;
        if (self->next < self->values.size()) return self->values[self->next++];
        return self->fallback;
    }
    void install() { qel::Math::setRandomSource(&ScriptedRandom::draw, this); }
};

class EffectFixture : public rqtest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        random.install();
        bones = skeleton.createBones(2);
        for (std::uint32_t b = 0; b < 2; ++b) {
            records.push_back(std::make_unique<qel::BoneData>());
            bones[b].setBoneData(records.back().get());
            bones[b].setSkeleton(&skeleton);
            bones[b].setBoneIndex(b);
        }
        clock.start = 0;
        clock.end = 100000;
        clock.current = 0;
    }
    void TearDown() override
    {
        if (posedNode) posedNode->release();
        posedNode = nullptr;
        qel::Math::setRandomSource(nullptr);
        for (qel::ITexture* t : kept) t->release();
        kept.clear();
        RenderFixture::TearDown();
    }

    // A texture the texture manager keeps under name: found at once.
    qel::ITexture* keepTexture(const std::string& name)
    {
        qel::ITextureManager* tm = rs->getTextureManager();
        qel::ITexture* t = tm->createTextureFromMemory("bytes", 5, 2, 2, 0, 0, 0, 0, 1, name.c_str());
        tm->addTexture(t);
        kept.push_back(t);
        return t;
    }

    // Bone 0 posed away from its rest: translated by (1, 2, 3) and turned 90
    // degrees about z, so that (x, y, z) goes to (-y + 1, x + 2, z + 3); its
    // pivot (0, 1, 0) lands on (0, 2, 3). Its bind matrix moves by (5, 0, 0),
    // and is no part of the pose: the effects put it in themselves. The
    // bone's world rotation turns (0, 1, 0) into (-1, 0, 0).
    void poseBone()
    {
        qel::BoneData& d = *records[0];
        d.translation.isStatic = 1;
        d.translation.staticValue = qel::Vector3(1.0f, 2.0f, 3.0f);
        d.rotation.isStatic = 1;
        d.rotation.staticValue = qel::Quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f);
        d.pivot = qel::Vector3(0.0f, 1.0f, 0.0f);
        d.initialMatrix = qel::Matrix4::getTrans(5.0f, 0.0f, 0.0f);
        pose = std::make_unique<qel::ModelSkeleton>();
        const std::vector<qel::BoneData*> all = {records[0].get(), records[1].get()};
        pose->update(rs, all, clock, false);
        skeleton.setModelSkeleton(pose.get());
    }
    // A node moved to (10, 0, 0), turned 90 degrees about y and scaled by 2:
    // (x, y, z) goes to (2z + 10, 2y, -2x).
    qel::ModelNode* moveNode()
    {
        posedNode = new qel::ModelNode();
        posedNode->setPosition(10.0f, 0.0f, 0.0f);
        posedNode->yaw(qel::Radian(qel::Math::HALF_PI));
        posedNode->setScale(2.0f, 2.0f, 2.0f);
        return posedNode;
    }

    // A client's shutdown order or a switch of render module: the engine the
    // systems were made under goes, another starts. Textures kept for the
    // first go back before it does.
    void switchEngine()
    {
        releaseEngine();
        startEngine();
    }
    void releaseEngine()
    {
        for (qel::ITexture* t : kept) t->release();
        kept.clear();
        m_engine->release();
        m_engine = nullptr;
    }
    void startEngine()
    {
        qel::RenderSystemParams params;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr);
        rs = m_engine->getRenderSystem();
        rr = refrender::control();
        rr->clearMisuses();
        rr->clearCalls();
    }
    std::vector<int> counters() const
    {
        const int* c = m_engine->getCounters();
        return std::vector<int>(c, c + qel::COUNTER_COUNT);
    }
    // What the running engine's texture manager and render system were
    // handed by old objects: every call that takes or gives back a texture.
    std::vector<std::string> textureCalls() const
    {
        return refrender::select(rr->calls(), {"setTexture", "releaseTexture", "findTexture", "lock", "drawIndexed"});
    }

    // The frame times a client can hand over by mistake, each with the frame
    // time it must act as: nothing at all, or the 33 ms clamp.
    struct BadFrame {
        const char* what;
        float ms;
        bool acts33;
    };
    // Frames of other lengths around one bad frame: step(ms, standIn) gets
    // the same time twice, except that in the bad one's place it gets the
    // bad time and the frame time it must act as.
    template <class Step>
    static void aroundBadFrame(const BadFrame& bad, Step step)
    {
        const float frames[] = {33.0f, 20.0f, -2.0f, 33.0f, 33.0f, 17.0f, 33.0f};
        for (float ms : frames) {
            if (ms >= 0.0f)
                step(ms, ms);
            else
                step(bad.ms, bad.acts33 ? 33.0f : 0.0f);
        }
    }
    static std::vector<BadFrame> badFrames()
    {
        const float inf = std::numeric_limits<float>::infinity();
        return {{"-0", -0.0f, false},   {"-1", -1.0f, false},         {"-1e30", -1e30f, false},
                {"-inf", -inf, false},  {"NaN", std::nanf(""), false}, {"+inf", inf, true},
                {"1e30", 1e30f, true}};
    }

    ScriptedRandom random;
    std::unique_ptr<qel::ModelSkeleton> pose;
    qel::ModelNode* posedNode = nullptr;
    qel::Skeleton skeleton;
    qel::Bone* bones = nullptr;
    std::vector<std::unique_ptr<qel::BoneData>> records;
    std::vector<qel::ITexture*> kept;
    qel::AnimationTime clock;
};

}  // namespace fxtest

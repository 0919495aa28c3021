#pragma once
// Effect-system tests: an engine on the reference render module with the
// shared effect buffers, a skeleton of rest-pose bones to sit emitters on,
// textures the texture manager keeps, and a scripted random generator.
#include "core/RenderFixture.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/FX.h>
#include <morvane/ITextureManager.h>
#include <morvane/Math.h>
#include <morvane/Skeleton.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

    ScriptedRandom random;
    qel::Skeleton skeleton;
    qel::Bone* bones = nullptr;
    std::vector<std::unique_ptr<qel::BoneData>> records;
    std::vector<qel::ITexture*> kept;
    qel::AnimationTime clock;
};

}  // namespace fxtest

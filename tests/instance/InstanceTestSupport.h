#pragma once
// Helpers for the instance tests: a model that the test fills in code and
// puts into the foundation library's cache, where the model manager finds
// it; an engine on the reference render module; a scriptable clock.
#include <gtest/gtest.h>
#include <morvane/AABB.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/IAnimationCallback.h>
#include <morvane/IBufferManager.h>
#include <morvane/IEffectManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModel.h>
#include <morvane/IModelObserver.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/Math.h>
#include <morvane/ModelInstance.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <morvane/Sphere.h>
#include <morvane/SubModelInstance.h>
#include <refrender/Client.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#include <stolvar/Trace.h>

#include "model/ModelManager.h"
#include "model/ModelSkeleton.h"
#include "model/SubModel.h"
#include "support/TraceCapture.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace insttest {

// A clock the test moves by hand; optionally one step per reading.
struct TestClock {
    static std::uint32_t& now()
    {
        static std::uint32_t value = 1000;
        return value;
    }
    static std::uint32_t& stepPerRead()
    {
        static std::uint32_t value = 0;
        return value;
    }
    static std::uint32_t& reads()
    {
        static std::uint32_t value = 0;
        return value;
    }
    static stolvar::u32 read()
    {
        ++reads();
        const std::uint32_t t = now();
        now() += stepPerRead();
        return t;
    }
    static void install(std::uint32_t start = 1000)
    {
        now() = start;
        stepPerRead() = 0;
        reads() = 0;
        stolvar::setTickSource(&TestClock::read);
    }
    static void uninstall() { stolvar::setTickSource(nullptr); }
};

// Records the ends of animations an instance reports.
class EndLog : public qel::IAnimationCallback {
public:
    void onAnimationEnd(const std::string& name) override { ends.push_back(name); }
    std::vector<std::string> ends;
};

// A material of one layer (or none, for an empty texture name list).
inline qel::Material material(const std::string& texture, int blendMode = 0)
{
    qel::Material m;
    m.setName("mat");
    qel::MaterialLayer layer;
    layer.setTextureName(texture);
    layer.setBlendMode(blendMode);
    m.addLayer(layer);
    return m;
}

// A model that the test fills in code. It lives in the cache (the manager's
// findModel finds it) but belongs to the test: a discard only counts.
class FakeModel final : public qel::IModel {
public:
    explicit FakeModel(std::string name) : sphere(qel::Vector3(0, 0, 0), 1.0f), m_name(std::move(name)) {}
    ~FakeModel()
    {
        for (qel::BoneData* b : bones) delete b;
        for (qel::Animation* a : animations) delete a;
        if (indexBuffer) indexBuffer->release();
        if (texcoordBuffer) texcoordBuffer->release();
        if (skinnedBuffer) skinnedBuffer->release();
        if (blendBuffer) blendBuffer->release();
    }

    // ICache
    const std::string& getId() override { return m_name; }
    stolvar::u32 getSize() override { return 0; }
    void onDiscard() override { ++discards; }
    void* getUserData() override { return static_cast<qel::IModel*>(this); }
    void onRecycled() override {}
    stolvar::CacheType getType() override { return stolvar::CACHE_TYPE_MODEL; }

    // IModel
    std::int32_t getLoadState() override { return state; }
    void release() override { onDiscard(); }
    const std::string& getFileName() override { return m_name; }
    std::int32_t getModelType() override { return modelType; }
    bool loadInfo(stolvar::Stream* stream) override
    {
        infoStreams.push_back(stream);
        if (infoAnswer) infoLoaded = true;
        return infoAnswer;
    }
    bool requestLoad(std::uint8_t flag, std::int32_t a, std::int32_t b) override
    {
        requests.push_back({flag, a, b});
        return true;
    }
    const qel::AABB& getAABB() override { return aabb; }
    const qel::Sphere& getBoundingSphere() override { return sphere; }
    std::uint32_t getAnimationCount() override { return static_cast<std::uint32_t>(animations.size()); }
    qel::Animation* getAnimation(std::uint32_t index) override
    {
        return index < animations.size() ? animations[index] : nullptr;
    }
    qel::Animation* getAnimation(const std::string& name) override
    {
        for (qel::Animation* a : animations)
            if (a->name == name) return a;
        return nullptr;
    }
    std::uint32_t getBoneCount() override { return static_cast<std::uint32_t>(bones.size()); }
    qel::BoneData* getBoneData(std::uint32_t index) override { return index < bones.size() ? bones[index] : nullptr; }
    std::uint32_t getNumSubModels() override { return static_cast<std::uint32_t>(parts.size()); }
    qel::ISubModel* getSubModel(std::int32_t index) override
    {
        return index >= 0 && static_cast<std::size_t>(index) < parts.size() ? &parts[static_cast<std::size_t>(index)]
                                                                              : nullptr;
    }
    qel::ISubModel* getSubModel(const char*) override { return nullptr; }
    qel::IIndexBuffer* getIndexBuffer() override { return indexBuffer; }
    qel::IVertexBuffer* getVertexBufferTexcoord() override { return texcoordBuffer; }
    std::uint32_t getNumFaces() override { return indexBuffer ? indexBuffer->getIndexCount() / 3 : 0; }
    std::uint32_t getNumVertices() override { return 3; }
    std::uint32_t getVer() override { return 29; }
    bool updateSkeleton(qel::Skeleton* skeleton, qel::IRenderSystem* rs, const qel::AnimationTime* time) override
    {
        ++poses;
        posedAt = *time;
        if (posing) {
            if (!pose) pose = std::make_unique<qel::ModelSkeleton>();
            pose->update(rs, bones, *time, false);
            skeleton->setModelSkeleton(pose.get());
        }
        return true;
    }
    std::uint32_t getParticleEmitterCount() override { return static_cast<std::uint32_t>(particleEmitters.size()); }
    qel::ParticleEmitterData* getParticleEmitter(std::uint32_t i) override
    {
        return i < particleEmitters.size() ? particleEmitters[i] : nullptr;
    }
    std::uint32_t getRibbonEmitterCount() override { return static_cast<std::uint32_t>(ribbonEmitters.size()); }
    qel::RibbonEmitterData* getRibbonEmitter(std::uint32_t i) override
    {
        return i < ribbonEmitters.size() ? ribbonEmitters[i] : nullptr;
    }
    std::uint32_t getMmParticleEmitterCount() override { return static_cast<std::uint32_t>(mmParticleEmitters.size()); }
    qel::MmParticleEmitterData* getMmParticleEmitter(std::uint32_t i) override
    {
        return i < mmParticleEmitters.size() ? mmParticleEmitters[i] : nullptr;
    }
    bool hasVertexColor() override { return vertexColor; }
#ifndef MORVANE_OLDER_BUILD
    void addObserver(qel::IModelObserver* observer, const char* tag) override
    {
        observers.push_back({observer, tag ? tag : ""});
    }
#else
    void addObserver(qel::IModelObserver* observer) override { observers.push_back({observer, ""}); }
#endif
    void removeObserver(qel::IModelObserver* observer) override
    {
        observers.erase(std::remove_if(observers.begin(), observers.end(),
                                       [observer](const auto& e) { return e.first == observer; }),
                        observers.end());
    }
    bool requestAnimation(const std::string& name) override
    {
        requestedAnimations.push_back(name);
        return true;
    }
    bool isInfoLoaded() override { return infoLoaded; }
    bool isSkinned() override { return skinned; }
    qel::IEffect* getSkinningEffect() override { return effect; }
    qel::IVertexBuffer* skinSoftware(qel::Skeleton*, const qel::AnimationTime*) override
    {
        ++softwareSkins;
        return skinnedBuffer;
    }
    qel::IVertexBuffer* skinHardware(qel::Skeleton*, const qel::AnimationTime*) override
    {
        ++hardwareSkins;
        return skinnedBuffer;
    }
    bool isHardwareSkinned() override { return hardwareSkins > 0; }
    qel::IVertexBuffer* getBlendVertexBuffer() override { return blendBuffer; }
    qel::IVertexBuffer* createVertexBuffer() override { return nullptr; }
    std::uint32_t getBonePaletteSize(std::int32_t) override { return 0; }
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on) override { bigTexture = on; }
#endif

    // Building the model.
    qel::SubModel& addPart(const std::string& name, const qel::Material& m, std::uint16_t indexStart = 0,
                           std::uint16_t indexCount = 3, std::uint16_t vertexStart = 0, std::uint16_t vertexEnd = 2)
    {
        parts.emplace_back();
        qel::SubModel& part = parts.back();
        part.setName(name);
        part.setMaterial(m);
        part.setIndexRange(indexStart, indexCount);
        part.setVertexRange(vertexStart, vertexEnd);
        return part;
    }
    qel::BoneData* addBone(const char* name, std::int32_t objectId, std::int32_t parentId = -1)
    {
        auto* b = new qel::BoneData;
        std::strncpy(b->name, name, sizeof b->name - 1);
        b->objectId = objectId;
        b->parentId = parentId;
        bones.push_back(b);
        return b;
    }
    qel::Animation* addAnimation(const char* name, std::uint32_t start, std::uint32_t end, bool loaded = true)
    {
        animations.push_back(new qel::Animation(start, end, false, name, loaded));
        return animations.back();
    }
    // Device buffers through the render system, as a finished load has them.
    void makeBuffers(qel::IRenderSystem* rs, unsigned indices = 3)
    {
        qel::IBufferManager* bm = rs->getBufferManager();
        indexBuffer = bm->createIndexBuffer(0, indices, 1, 0);
        texcoordBuffer = bm->createVertexBuffer(8, 3, 1, 0);
        skinnedBuffer = bm->createVertexBuffer(12, 3, 1, 0);
    }
    // Completion: ready, then every observer told, in order.
    void becomeReady()
    {
        state = qel::MODEL_STATE_READY;
        const auto told = observers;
        for (const auto& e : told) e.first->onLoaded(true);
    }
    void loseDevice()
    {
        const auto told = observers;
        for (const auto& e : told) e.first->onDeviceLost();
    }
    bool observes(const qel::IModelObserver* o, const std::string& tag) const
    {
        return std::any_of(observers.begin(), observers.end(),
                           [&](const auto& e) { return e.first == o && e.second == tag; });
    }

    struct Request {
        std::uint8_t flag;
        std::int32_t a, b;
    };

    std::int32_t state = qel::MODEL_STATE_NEW;
    std::int32_t modelType = 2;  // MZ
    bool infoLoaded = false;
    bool infoAnswer = false;  // what loadInfo answers (and whether it fills the names)
    bool vertexColor = false;
    bool skinned = true;
    bool bigTexture = false;
    std::deque<qel::SubModel> parts;  // stable addresses
    std::vector<qel::BoneData*> bones;
    std::vector<qel::Animation*> animations;
    // Emitter records, owned by the test.
    std::vector<qel::ParticleEmitterData*> particleEmitters;
    std::vector<qel::RibbonEmitterData*> ribbonEmitters;
    std::vector<qel::MmParticleEmitterData*> mmParticleEmitters;
    std::vector<std::pair<qel::IModelObserver*, std::string>> observers;
    std::vector<Request> requests;
    std::vector<stolvar::Stream*> infoStreams;
    std::vector<std::string> requestedAnimations;
    qel::IIndexBuffer* indexBuffer = nullptr;
    qel::IVertexBuffer* texcoordBuffer = nullptr;
    qel::IVertexBuffer* skinnedBuffer = nullptr;
    qel::IVertexBuffer* blendBuffer = nullptr;
    qel::IEffect* effect = nullptr;
    // Set: updateSkeleton really poses the bones (one pose for every instance).
    bool posing = false;
    std::unique_ptr<qel::ModelSkeleton> pose;
    int poses = 0;
    int softwareSkins = 0;
    int hardwareSkins = 0;
    int discards = 0;
    qel::AnimationTime posedAt;
    qel::AABB aabb;
    qel::Sphere sphere;

private:
    std::string m_name;
};

// While it lives, the model manager that instances and cloaks reach: a model
// it is asked to create is one of the fakes the test prepared, put into the
// cache then, so that what a creator does with a new model (observer tag,
// load request) can be seen; finding and releasing work as in the engine's
// own manager. Made after the engine and dropped after the engine's release,
// since the engine's manager cannot be reached again once this one took its
// place.
class CreatingManager final : public qel::ModelManager {
public:
    qel::IModel* createModel(const std::string& fileName) override
    {
        created.push_back(fileName);
        for (FakeModel* m : prepared) {
            if (m->getFileName() != fileName) continue;
            stolvar::getCacheManager()->addCache(m);
            return m;
        }
        return nullptr;
    }
    std::vector<FakeModel*> prepared;
    std::vector<std::string> created;
};

// An engine on the reference render module, fake models in the cache, and
// the instances a test made.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override
    {
        stop();
        TestClock::uninstall();
        qel::Math::setRandomSource(nullptr);
    }

    void start(bool hardwareSkinning = false, bool singleStream = false)
    {
        stop();
        qel::RenderSystemParams params;
        params.hardwareSkinning = hardwareSkinning ? 1 : 0;
        params.singleStreamGeometry = singleStream ? 1 : 0;
        engine = createMorvane(&params);
        ASSERT_NE(engine, nullptr);
        rs = engine->getRenderSystem();
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        // Failure rules and answers a test set do not reach the next one.
        rr->reset();
    }

    void stop()
    {
        for (qel::ModelInstance* i : instances) delete i;
        instances.clear();
        if (engine) engine->destroyAllDiscardedInstances();
        stolvar::getCacheManager()->clear();
        for (qel::ITexture* t : textures) t->release();
        textures.clear();
        models.clear();
        if (getMorvane()) getMorvane()->release();
        engine = nullptr;
        creator.reset();
        if (rr) {
            EXPECT_EQ(rr->misuses(), std::vector<std::string>());
        }
    }

    // A fake model in the cache under name.
    FakeModel& fake(const std::string& name = "hero.mz")
    {
        models.push_back(std::make_unique<FakeModel>(name));
        stolvar::getCacheManager()->addCache(models.back().get());
        return *models.back();
    }

    // A fake model that is not in the cache yet: the model manager creates it
    // when asked for name.
    FakeModel& unborn(const std::string& name)
    {
        if (!creator) creator = std::make_unique<CreatingManager>();
        models.push_back(std::make_unique<FakeModel>(name));
        creator->prepared.push_back(models.back().get());
        return *models.back();
    }

    // A texture the texture manager keeps under name, so layers find it at once.
    qel::ITexture* keepTexture(const std::string& name)
    {
        qel::ITextureManager* tm = rs->getTextureManager();
        qel::ITexture* t = tm->createTextureFromMemory("bytes", 5, 2, 2, 0, 0, 0, 0, 1, name.c_str());
        tm->addTexture(t);
        textures.push_back(t);
        return t;
    }

    // A ready fake model of one textured part, one bone and one animation.
    FakeModel& readyModel(const std::string& name = "hero.mz", int blendMode = 0)
    {
        keepTexture("body.tga");
        FakeModel& m = fake(name);
        m.addPart("body", material("body.tga", blendMode));
        m.addBone("root", 0);
        m.addAnimation("Stand", 0, 1000);
        m.makeBuffers(rs);
        m.state = qel::MODEL_STATE_READY;
        return m;
    }

    // A new instance of the model under name; owned by the test until discarded.
    qel::ModelInstance* instance(const std::string& name = "hero.mz")
    {
        auto* inst = new qel::ModelInstance();
        EXPECT_TRUE(inst->create(nullptr, name, nullptr, 0, 0));
        instances.push_back(inst);
        return inst;
    }
    // Hands the instance to the discarder; the test no longer deletes it.
    void discard(qel::ModelInstance* inst)
    {
        instances.erase(std::remove(instances.begin(), instances.end(), inst), instances.end());
        inst->discard();
    }

    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;
    refrender::IControl* rr = nullptr;
    std::vector<std::unique_ptr<FakeModel>> models;
    std::vector<qel::ITexture*> textures;
    std::vector<qel::ModelInstance*> instances;
    std::unique_ptr<CreatingManager> creator;
};

}  // namespace insttest

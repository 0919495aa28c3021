#pragma once
// Helpers for the model buffer, posing and texture resource tests: a model
// whose decoded content a test fills in code, an engine on the reference
// render module with chosen creation parameters, small builders for bones
// and vertices, and an instance's skeleton over a model's bones.
#include <gtest/gtest.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/IModelObserver.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <refrender/Client.h>
#include <stolvar/Handle.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#include <stolvar/Trace.h>

#include "model/ModelCodecMz.h"
#include "model/ModelCodecMzBuffers.h"
#include "model/ModelManager.h"
#include "model/ModelSkeleton.h"
#include "model/ModelTestSupport.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filledmodel {

inline qel::ModelVertex vertex(float x, float y, float z, std::vector<float> weights = {},
                               std::vector<std::uint8_t> bones = {}, float u = 0.0f, float v = 0.0f,
                               std::uint32_t color = 0)
{
    qel::ModelVertex out;
    std::memset(&out, 0, sizeof out);
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    for (std::size_t k = 0; k < weights.size() && k < 4; ++k) out.weights[k] = weights[k];
    for (std::size_t k = 0; k < bones.size() && k < 4; ++k) out.bones[k] = bones[k];
    out.uv[0] = u;
    out.uv[1] = v;
    out.color = color;
    return out;
}

// A bone record: a root unless parent is given; static translation, rotation
// and scale unless the test adds keys.
inline qel::BoneData* bone(std::int32_t parent = -1, qel::Vector3 translation = qel::Vector3(0, 0, 0),
                           qel::Vector3 scale = qel::Vector3(1, 1, 1),
                           qel::Quaternion rotation = qel::Quaternion(0, 0, 0, 1))
{
    auto* b = new qel::BoneData;
    b->parentId = parent;
    b->translation.staticValue = translation;
    b->scaling.staticValue = scale;
    b->rotation.staticValue = rotation;
    return b;
}

inline void addKey(qel::KeyFrames<qel::Vector3>& track, std::uint32_t time, const qel::Vector3& value)
{
    track.isStatic = 0;
    track.interpolation = qel::KEY_INTERPOLATION_LINEAR;
    qel::KeyFrame<qel::Vector3> key;
    key.time = time;
    key.value = value;
    track.keys.push_back(key);
}

// An instance's skeleton over the model's bones.
inline std::unique_ptr<qel::Skeleton> skeletonFor(qel::IModel* model)
{
    auto s = std::make_unique<qel::Skeleton>();
    qel::Bone* bones = s->createBones(model->getBoneCount());
    for (std::uint32_t i = 0; i < model->getBoneCount(); ++i) {
        bones[i].setBoneData(model->getBoneData(i));
        bones[i].setSkeleton(s.get());
        bones[i].setBoneIndex(i);
    }
    return s;
}

// A model filled the way a decode leaves it; the test owns the records it adds.
class LoadModel : public qel::ModelCodecMz {
public:
    LoadModel(const std::string& name, qel::ModelManager* manager) : ModelCodecMz(name, manager) {}

    void setVersion(std::uint32_t v) { m_version = v; }
    void setSkinned(bool on) { m_bSkinned = on ? 1 : 0; }
    void setVertexColor(bool on) { m_bVertexColor = on ? 1 : 0; }
    void setFbMode(bool on) { m_bFbMode = on ? 1 : 0; }
    void addBone(qel::BoneData* b) { m_bones.push_back(b); }
    std::vector<qel::BoneData*>& bones() { return m_bones; }
    void setVertices(const std::vector<qel::ModelVertex>& vertices)
    {
        m_numVertices = static_cast<std::uint32_t>(vertices.size());
        m_vertices.reset(new qel::ModelVertex[vertices.size()]);
        std::memcpy(m_vertices.get(), vertices.data(), vertices.size() * sizeof(qel::ModelVertex));
    }
    void setFaces(const std::vector<std::uint8_t>& bytes)
    {
        m_faceDataSize = static_cast<std::uint32_t>(bytes.size());
        m_faceData.reset(new std::uint8_t[bytes.size()]);
        std::memcpy(m_faceData.get(), bytes.data(), bytes.size());
    }
    void addSubModel(std::uint16_t firstVertex, std::uint16_t lastVertex)
    {
        qel::SubModel part;
        part.setVertexRange(firstVertex, lastVertex);
        m_subModels.push_back(part);
    }
    void markDecoded() { setLoadState(qel::MODEL_STATE_DECODED); }
    void observe(qel::IModelObserver* observer, const char* tag) { modeltest::observe(this, observer, tag); }
    void setState(std::int32_t s) { setLoadState(s); }

    stolvar::Handle frameHandle(int frame) const { return m_pPrecomputedSkeletons[frame]; }
    qel::IVertexBuffer* skinnedBuffer(int frame) const { return m_pSkinnedVBs[frame]; }
    std::uint32_t cachedFrameCount() const { return m_numCachedFrames; }
    std::int32_t slotFrame(int slot) const { return m_cachedFrames[slot]; }
    std::uint32_t useCount(int frame) const { return m_frameUseCounts[frame]; }
    qel::IVertexBuffer* positionBuffer() const { return m_pVBPosition; }
    qel::IVertexBuffer* fallbackBuffer() const { return m_pFallbackVB; }
    qel::IVertexBuffer* realTimeBuffer() const { return m_pRealTimeVB; }
    qel::ModelSkeleton* realTimeSkeleton() const { return m_pRealTimeSkeleton; }
};

// Records what a model tells it, in order, into a shared log.
class LogObserver : public qel::IModelObserver {
public:
    LogObserver(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void onLoaded(bool ok) override
    {
        m_log->push_back(m_name + (ok ? ".loaded" : ".failed"));
        if (whenLoaded) whenLoaded();
    }
    void onDeviceLost() override { m_log->push_back(m_name + ".lost"); }
    std::function<void()> whenLoaded;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// An engine on the reference render module; start() picks the creation
// parameters the buffers depend on.
class LoadEngine : public ::testing::Test {
protected:
    void TearDown() override
    {
        stopEngine();
        stolvar::setPerfOption(0xFFFFFFFFu);
    }

    void start(std::int32_t resourceMode = 1, bool singleStream = false, bool hardwareSkinning = false)
    {
        stopEngine();
        qel::RenderSystemParams params;
        params.resourceMode = resourceMode;
        params.singleStreamGeometry = singleStream ? 1 : 0;
        params.hardwareSkinning = hardwareSkinning ? 1 : 0;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr);
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rr->clearCalls();
        rr->clearMisuses();
        rr->clearFailures();
        stolvar::getCacheManager()->clear();
        stolvar::resetTrace();
        stolvar::setTraceLevel(0xFF);
    }

    // The test's models go first: their buffers belong to the render system.
    void stopEngine()
    {
        for (LoadModel* m : m_models) m->release();
        m_models.clear();
        stolvar::getCacheManager()->clear();
        if (getMorvane()) getMorvane()->release();
        m_engine = nullptr;
        if (rr) {
            EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();
        }
    }

    qel::ModelManager* manager() { return qel::ModelManager::getInstance(); }

    // A model of the test's, released at the end of the test.
    LoadModel* newModel(const std::string& name = "hero.mz")
    {
        auto* m = new LoadModel(name, manager());
        m_models.push_back(m);
        return m;
    }

    // The stream mode the next device reset makes the buffers for.
    void setStreamMode(bool singleStream)
    {
        qel::RenderSystemParams params = *m_engine->getRenderSystemParams();
        params.singleStreamGeometry = singleStream ? 1 : 0;
        m_engine->setRenderSystemParams(params);
    }

    const refrender::ObjectInfo* info(const void* object) { return rr->info(object); }

    // A buffer's memory as the module holds it, for comparisons.
    std::vector<std::uint8_t> heldBytes(const void* buffer)
    {
        const refrender::ObjectInfo* i = rr->info(buffer);
        return i ? std::vector<std::uint8_t>(i->bytes.begin(), i->bytes.end()) : std::vector<std::uint8_t>();
    }

    std::vector<float> floats(const void* buffer)
    {
        const refrender::ObjectInfo* i = rr->info(buffer);
        std::vector<float> out(i ? i->bytes.size() / 4 : 0);
        if (!out.empty()) std::memcpy(out.data(), i->bytes.data(), out.size() * 4);
        return out;
    }

    qel::IMorvane* m_engine = nullptr;
    refrender::IControl* rr = nullptr;
    std::vector<LoadModel*> m_models;
};

}  // namespace filledmodel

#pragma once
// Helpers for the MZ reader tests: a model whose stored arrays the test can
// see, decode and information passes over writer-made bytes, an engine made
// with chosen creation parameters, and the exact text of an ERROR line.
#include <gtest/gtest.h>
#include <morvane/IMorvane.h>
#include <morvane/Material.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>

#include "model/ModelCodecMz.h"
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <memory>
#include <string>

namespace mztest {

// A model no manager watches, with its stored arrays open to the test.
class MzTestModel : public qel::ModelCodecMz {
public:
    explicit MzTestModel(const std::string& name = "Data\\Model\\hero.mz") : ModelCodecMz(name, nullptr) {}

    using ModelCodecMz::setLoadState;
    const qel::ModelVertex* vertices() const { return m_vertices.get(); }
    const std::uint8_t* faceData() const { return m_faceData.get(); }
    std::uint32_t faceDataSize() const { return m_faceDataSize; }
    std::vector<qel::Material>& materials() { return m_materials; }
    std::vector<qel::SubModel>& subModels() { return m_subModels; }
    qel::SubModel& subModel(std::size_t i) { return m_subModels.at(i); }
    bool fbMode() const { return m_bFbMode != 0; }
    bool hasStaging() const { return m_decodeStaging != nullptr; }

    // The decode alone, as the loader thread runs it: what it found waits
    // in its own record.
    bool decodeOnly(const std::string& bytes)
    {
        // What a request takes on the render thread.
        takeDecodeParams();
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        return decode(&stream);
    }
    // The decode, then the publishing the completion starts with.
    bool decodeBytes(const std::string& bytes)
    {
        const bool ok = decodeOnly(bytes);
        if (ok) applyDecodeStaging();
        return ok;
    }
    bool infoBytes(const std::string& bytes)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        return loadInfo(&stream);
    }
};

struct ModelRelease {
    void operator()(MzTestModel* model) const
    {
        if (model) model->release();
    }
};
using ModelPtr = std::unique_ptr<MzTestModel, ModelRelease>;

inline ModelPtr newModel(const std::string& name = "Data\\Model\\hero.mz")
{
    return ModelPtr(new MzTestModel(name));
}

// The line an ERROR trace site writes for text.
inline std::string errorLine(const std::string& text)
{
#ifndef MORVANE_OLDER_BUILD
    return "[Eng]ERROR: " + text + "\n";
#else
    return "ERROR: " + text + "\n";
#endif
}

// An engine over the reference render module, made with chosen parameters;
// released with the object.
class ScopedEngine {
public:
    explicit ScopedEngine(bool hardwareSkinning = false, bool skipAlphaProbe = false)
    {
        qel::RenderSystemParams params;
        params.hardwareSkinning = hardwareSkinning ? 1 : 0;
#ifndef MORVANE_OLDER_BUILD
        params.skipAlphaTextureProbe = skipAlphaProbe ? 1 : 0;
#else
        (void)skipAlphaProbe;
#endif
        m_engine = createMorvane(&params);
    }
    ~ScopedEngine()
    {
        if (getMorvane()) getMorvane()->release();
    }
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
    qel::IMorvane* get() const { return m_engine; }

private:
    qel::IMorvane* m_engine = nullptr;
};

// A small, consistent model: three vertices, one triangle, one sub-model
// with one material, two bones, one animation.
inline testsupport::MzWriter::Model smallModel(std::uint32_t version = 29)
{
    using W = testsupport::MzWriter;
    W::Model m;
    m.version = version;
    m.vertices.resize(3);
    m.vertices[1].position = {{1, 0, 0}};
    m.vertices[2].position = {{0, 1, 0}};
    for (W::Vertex& v : m.vertices) {
        v.weights = {{1, 0, 0, 0}};
        v.bones = {{1, 0, 0, 0}};
    }
    m.indices = {0, 1, 2};
    W::SubModel sub;
    sub.vertexCount = 3;
    sub.indexCount = 3;
    sub.skinned = 1;
    sub.name = "body";
    m.subModels.push_back(sub);
    W::Material mat;
    mat.name = "skin";
    mat.layers.push_back({"skin.tga", 2});
    m.materials.push_back(mat);
    m.animations.push_back({"stand", 0, 1000});
    W::Bone root;
    root.objectId = 0;
    root.name = "root";
    W::Bone child;
    child.objectId = 1;
    child.name = "arm";
    child.parentId = 0;
    m.bones = {root, child};
    return m;
}

}  // namespace mztest

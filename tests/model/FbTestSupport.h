#pragma once
// Helpers for the Fb tests: a data root of the test's own with files written
// into it, a model whose tracks and records the test can see, and the writer
// descriptions of the model "Data\Model\hero.mz" and its Fb files.
#include <gtest/gtest.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>

#include "model/ModelCodecMz.h"
#include "support/FbWriter.h"
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fbtest {

using testsupport::FbWriter;
using testsupport::InfoWriter;
using testsupport::MzWriter;

// A fresh folder as the file system's data root while the object lives.
class DataRoot {
public:
    DataRoot()
    {
        char pattern[] = "/tmp/morvane-fb-XXXXXX";
        const char* dir = mkdtemp(pattern);
        m_dir = dir ? dir : "/tmp";
        stolvar::getFileSystem()->setDataRoot(m_dir);
    }
    ~DataRoot()
    {
        stolvar::getFileSystem()->setDataRoot(".");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    // name uses "/" between folders, relative to the root.
    void write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(m_dir) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void mkdir(const std::string& name) { std::filesystem::create_directories(std::filesystem::path(m_dir) / name); }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
};

// A model whose records the test reads; it may be watched by a manager.
class FbModel : public qel::ModelCodecMz {
public:
    explicit FbModel(const std::string& name = "Data\\Model\\hero.mz", qel::ModelManager* manager = nullptr)
        : ModelCodecMz(name, manager)
    {
    }

    using ModelCodecMz::setLoadState;
    std::vector<qel::BoneData*>& bones() { return m_bones; }
    std::vector<qel::SubModel>& subModels() { return m_subModels; }
    std::vector<qel::Animation*>& animations() { return m_animations; }
    std::uint32_t memorySize() const { return m_memorySize.load(); }

    // The decode, then the publishing the completion starts with.
    bool decodeBytes(const std::string& bytes)
    {
        takeDecodeParams();
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        const bool ok = decode(&stream);
        if (ok) applyDecodeStaging();
        return ok;
    }
    bool infoBytes(const std::string& bytes)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        return loadInfo(&stream);
    }
    void mergeBytes(const std::string& bytes, const std::string& animation)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        mergeFbStream(&stream, animation);
    }
    void loadBytes(const std::string& bytes, const std::string& animation)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        loadFeiBian(&stream, animation, nullptr);
    }
};

// hero.mz: two bones, one material "skin" shared by two sub-models, no
// material keys, and an MANM chunk with the count 0 (Fb mode).
inline MzWriter::Model heroModel()
{
    MzWriter::Model m = MzWriter::makeModel(6, 2, 2, 0, 0, 1);
    m.materials[0].name = "skin";
    m.materials[0].alphaKeys.clear();
    MzWriter::SubModel first = m.subModels[0];
    first.vertexCount = 3;
    first.indexCount = 3;
    first.name = "body";
    MzWriter::SubModel second = first;
    second.firstVertex = 3;
    second.firstIndex = 3;
    second.name = "cape";
    m.subModels = {first, second};
    m.indices = {0, 1, 2, 3, 4, 5};
    m.animations.clear();
    return m;
}

// The information file of hero.mz in Fb mode, listing the given animations.
inline std::string heroInfo(const std::vector<MzWriter::Animation>& animations)
{
    MzWriter::Model m = heroModel();
    m.animations = animations;
    InfoWriter::Options options;
    options.fbMode = 1;
    return InfoWriter::write(m, options);
}

// An Fb file spanning [0, end]: bone 0 has translation keys at times,
// material "skin" alpha keys at times.
inline FbWriter::File fbFile(std::uint32_t end, const std::vector<std::uint32_t>& times, float value = 1.0f)
{
    FbWriter::File f;
    f.end = end;
    f.bones.resize(2);
    FbWriter::MaterialTracks skin;
    skin.material = "skin";
    for (std::uint32_t t : times) {
        f.bones[0].translation.push_back({t, {{value, 0, 0}}});
        skin.alpha.push_back({t, value});
    }
    f.materials.push_back(skin);
    return f;
}

template <class T>
std::vector<std::uint32_t> keyTimes(const qel::KeyFrames<T>& track)
{
    std::vector<std::uint32_t> times;
    for (const auto& key : track.keys) times.push_back(key.time);
    return times;
}

// The line an ERROR or WARNING trace site writes for text.
inline std::string errorLine(const std::string& text)
{
#ifndef MORVANE_OLDER_BUILD
    return "[Eng]ERROR: " + text + "\n";
#else
    return "ERROR: " + text + "\n";
#endif
}
inline std::string warningLine(const std::string& text)
{
#ifndef MORVANE_OLDER_BUILD
    return "[Eng]WARNING: " + text + "\n";
#else
    return "WARNING: " + text + "\n";
#endif
}

}  // namespace fbtest

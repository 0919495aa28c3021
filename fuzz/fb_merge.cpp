// Merges arbitrary Fb files into loaded models, on both roads:
//  - completion: a model without an information pass completes and merges
//    the files of its folder, named by a list file or found by browsing;
//  - asynchronous: an informed, ready model merges each file as an animation
//    it knows, and one it does not.
// Input: a flag byte (bit 0: write the list file), then up to four parts
// separated by "|FB|": the list file "hero.mzi" and the Fb files hero_a.fb,
// hero_b.fb and hero_c.fb. Every track is evaluated afterwards.
#include "model/ModelCodecMz.h"
#include "support/FbWriter.h"
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <morvane/AnimationTime.h>
#include <morvane/BoneData.h>
#include <morvane/ISubModel.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testsupport::InfoWriter;
using testsupport::MzWriter;

namespace {

class FuzzModel : public qel::ModelCodecMz {
public:
    FuzzModel() : ModelCodecMz("Data\\hero.mz", nullptr) {}
    bool decodeBytes(const std::string& bytes)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        return decode(&stream);
    }
    bool infoBytes(const std::string& bytes)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        return loadInfo(&stream);
    }
};

std::string g_dir;
std::string g_model;
std::string g_info;

MzWriter::Model heroModel()
{
    MzWriter::Model m = MzWriter::makeModel(12, 4, 3, 0, 0, 2);
    for (MzWriter::Material& material : m.materials) material.alphaKeys.clear();
    m.materials[0].name = "skin";
    m.animations.clear();  // MANM count 0: Fb mode
    return m;
}

void save(const std::string& name, const std::string& bytes)
{
    const std::string path = g_dir + "/Data/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

template <class T>
void touch(const qel::KeyFrames<T>& track, T& sink)
{
    for (std::uint32_t t : {0u, 33u, 500u, 1066u, 5000u, 70000u}) {
        qel::AnimationTime time;
        time.start = 0;
        time.end = 0xFFFFFFFFu;
        time.current = t;
        time.previous = 0;
        sink = track.evaluate(time);
    }
}

void touchModel(qel::ModelCodecMz& model)
{
    qel::Vector3 v;
    qel::Quaternion q;
    float f = 0;
    for (std::uint32_t i = 0; i < model.getBoneCount(); ++i) {
        qel::BoneData* bone = model.getBoneData(i);
        touch(bone->translation, v);
        touch(bone->rotation, q);
        touch(bone->scaling, v);
    }
    for (std::uint32_t i = 0; i < model.getNumSubModels(); ++i)
        touch(model.getSubModel(static_cast<int>(i))->getAnimation()->alpha, f);
    for (std::uint32_t i = 0; i < model.getAnimationCount(); ++i) (void)model.getAnimation(i)->getName().size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    char pattern[] = "/tmp/fuzz-fb-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    g_dir = dir;
    std::system(("mkdir -p '" + g_dir + "/Data'").c_str());
    stolvar::getFileSystem()->setDataRoot(g_dir);
    g_model = MzWriter::write(heroModel());
    MzWriter::Model informed = heroModel();
    informed.animations = {{"a", 0, 1000}, {"b", 1066, 1566}, {"c", 1600, 2000}};
    InfoWriter::Options options;
    options.fbMode = 1;
    g_info = InfoWriter::write(informed, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool withList = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < 4) {
        const std::size_t bar = input.find("|FB|", start);
        parts.push_back(input.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 4;
    }
    parts.resize(4);

    const char* const files[] = {"hero_a.fb", "hero_b.fb", "hero_c.fb"};
    std::remove((g_dir + "/Data/hero.mzi").c_str());
    if (withList) save("hero.mzi", parts[0]);
    for (int i = 0; i < 3; ++i) save(files[i], parts[static_cast<std::size_t>(i) + 1]);

    // Completion road.
    FuzzModel* model = new FuzzModel;
    if (model->decodeBytes(g_model) && model->finishLoad(nullptr)) touchModel(*model);
    model->release();

    // Asynchronous road.
    FuzzModel* informed = new FuzzModel;
    if (informed->infoBytes(g_info) && informed->decodeBytes(g_model) && informed->finishLoad(nullptr)) {
        const char* const names[] = {"a", "b", "swim"};
        for (int i = 0; i < 3; ++i) {
            const std::string& bytes = parts[static_cast<std::size_t>(i) + 1];
            stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
            informed->mergeFbStream(&stream, names[i]);
        }
        touchModel(*informed);
    }
    informed->release();
    return 0;
}

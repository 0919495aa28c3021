// Merges arbitrary Fb files into loaded models, on both roads:
//  - completion: a model without an information pass completes and merges
//    the files of its folder, named by a list file or found by browsing;
//  - asynchronous: an informed, ready model asks the asynchronous Fb cache
//    for animations it knows and one it does not; the cache reads the files
//    through the I/O request manager and merges each on its completion, and
//    once more when asked again.
// Input: a flag byte (bit 0: write the list file; bit 1: end hero_a.fb with
// a chunk of an unknown tag and 256 KiB, which the readers skip, so that its
// whole-file reads take the file stream's road for large reads), then up to
// four parts separated by "|FB|": the list file "hero.mzi" and the Fb files
// hero_a.fb, hero_b.fb and hero_c.fb (also read as hero_swim.fb). Every
// track is evaluated afterwards.
//
// The files live in a folder of the process's own, removed at exit.
#include "model/AsynFbCacheManager.h"
#include "model/ModelCodecMz.h"
#include "model/ModelManager.h"
#include "support/FbWriter.h"
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <morvane/AnimationTime.h>
#include <morvane/BoneData.h>
#include <morvane/ISubModel.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::InfoWriter;
using testsupport::MzWriter;

namespace {

class FuzzModel : public qel::ModelCodecMz {
public:
    explicit FuzzModel(qel::ModelManager* manager = nullptr) : ModelCodecMz("Data\\hero.mz", manager) {}
    // The decode, published as the completion does first.
    bool decodeBytes(const std::string& bytes)
    {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        if (!decode(&stream)) return false;
        applyDecodeStaging();
        return true;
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
qel::ModelManager* g_manager = nullptr;

void removeFolder()
{
    std::error_code ignored;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ignored);
}

MzWriter::Model heroModel()
{
    MzWriter::Model m = MzWriter::makeModel(12, 4, 3, 0, 0, 2);
    for (MzWriter::Material& material : m.materials) material.alphaKeys.clear();
    m.materials[0].name = "skin";
    m.animations.clear();  // MANM count 0: Fb mode
    return m;
}

// Kept small in the corpus, grown here.
std::string largeChunk()
{
    const std::uint32_t size = 256u << 10;
    std::string chunk = "DAPX";
    for (int shift = 0; shift < 32; shift += 8) chunk.push_back(static_cast<char>(size >> shift));
    return chunk + std::string(size, '\0');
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
    stolvar::setPerfOption(0xFFFFFFFFu);
    const std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-fb-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* dir = mkdtemp(name.data());
    if (!dir) std::abort();
    g_dir = dir;
    // Every process (each forked worker too) removes its own folder.
    std::atexit(removeFolder);
    std::error_code failed;
    std::filesystem::create_directories(g_dir + "/Data", failed);
    if (failed) std::abort();
    stolvar::getFileSystem()->setDataRoot(g_dir);
    // The asynchronous road finds models through a model manager and the
    // model cache; the I/O request manager reads files only when pumped.
    g_manager = new qel::ModelManager();
    stolvar::getIoRequestManager()->setSynchronous(true);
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
    static const std::string kLarge = largeChunk(), kNone;
    const std::string& tail = (data[0] & 2) ? kLarge : kNone;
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
    save(files[0], parts[1] + tail);
    for (int i = 1; i < 3; ++i) save(files[i], parts[static_cast<std::size_t>(i) + 1]);
    save("hero_swim.fb", parts[3]);

    // Completion road.
    FuzzModel* model = new FuzzModel;
    if (model->decodeBytes(g_model) && model->finishLoad(nullptr)) touchModel(*model);
    model->release();

    // Asynchronous road: a cache of this run's own, so every file is read
    // afresh.
    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    FuzzModel* informed = new FuzzModel(g_manager);
    if (cache->addCache(informed)) {
        if (informed->infoBytes(g_info) && informed->decodeBytes(g_model) && informed->finishLoad(nullptr)) {
            qel::AsynFbCacheManager fbCache;
            const char* const names[] = {"a", "b", "swim"};
            for (const char* name : names) informed->requestAnimation(name);
            std::uint32_t now = 0;
            for (int pump = 0; pump < 4; ++pump) {
                fbCache.update(now += qel::AsynFbCacheManager::PUMP_INTERVAL_MS);
                stolvar::getIoRequestManager()->pump();
            }
            // Asked again once loaded: merged at once, or not at all.
            for (const char* name : names) fbCache.request(informed->getFileName(), name, informed->getModelSerial());
            touchModel(*informed);
        }
        g_manager->releaseModel(informed);
    } else {
        informed->release();
    }
    return 0;
}

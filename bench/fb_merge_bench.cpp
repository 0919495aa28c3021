// Merging one Fb file (120 bones x 3 tracks x 60 keys, one material track)
// into a ready model that already holds 19 of its 20 animations, as the
// asynchronous Fb cache does when the missing one arrives: microseconds per
// file, and the ratio to a plain memcpy of the file's bytes timed in the same
// process (our time / memcpy's; lower is better). The new keys land in the
// middle of every track, so each bone track takes one block insert.
// Reported: ours_ns and reference_ns per file, ratio = ours / reference.
#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include "model/ModelCodecMz.h"
#include "support/FbWriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBones = 120;
constexpr std::uint32_t kKeys = 60;
constexpr std::uint32_t kAnimations = 20;
constexpr std::uint32_t kMissing = 10;  // the animation the file brings
constexpr std::uint32_t kSpan = 1000;
constexpr std::uint32_t kStride = 1100;

// An informed model in Fb mode, ready, whose bones hold the keys of every
// animation but the missing one.
class BenchModel : public qel::ModelCodecMz {
public:
    BenchModel() : ModelCodecMz("Data\\Model\\bench.mz", nullptr)
    {
        m_bInfoLoaded = 1;
        m_bFbMode = 1;
        for (std::uint32_t a = 0; a < kAnimations; ++a) {
            auto* animation = new qel::Animation(a * kStride, a * kStride + kSpan, false,
                                                 ("anim" + std::to_string(a)).c_str(), a != kMissing);
            m_animations.push_back(animation);
            m_animationMap[animation->name] = animation;
        }
        for (std::uint32_t b = 0; b < kBones; ++b) {
            auto* bone = new qel::BoneData;
            for (std::uint32_t a = 0; a < kAnimations; ++a) {
                if (a == kMissing) continue;
                for (std::uint32_t k = 0; k < kKeys; ++k) {
                    const std::uint32_t t = a * kStride + k * (kSpan / (kKeys - 1));
                    bone->translation.keys.push_back({t, qel::Vector3(0, 1, 0)});
                    bone->rotation.keys.push_back({t, qel::Quaternion(0, 0, 0, 1)});
                    bone->scaling.keys.push_back({t, qel::Vector3(1, 1, 1)});
                }
            }
            bone->translation.isStatic = bone->rotation.isStatic = bone->scaling.isStatic = 0;
            m_bones.push_back(bone);
        }
        setLoadState(qel::MODEL_STATE_READY);
    }

    // Takes the merged keys out again, so every run merges into the same
    // model.
    void undo()
    {
        const std::uint32_t start = kMissing * kStride;
        for (qel::BoneData* bone : m_bones) {
            eraseFrom(bone->translation, start);
            eraseFrom(bone->rotation, start);
            eraseFrom(bone->scaling, start);
        }
        m_animations[kMissing]->loaded = 0;
    }

private:
    template <class T>
    static void eraseFrom(qel::KeyFrames<T>& track, std::uint32_t start)
    {
        auto first = std::find_if(track.keys.begin(), track.keys.end(),
                                  [start](const qel::KeyFrame<T>& k) { return k.time >= start; });
        track.keys.erase(first, first + std::min<std::ptrdiff_t>(kKeys, track.keys.end() - first));
    }
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Best memcpy time of the file's bytes.
double memcpySeconds(const std::string& bytes)
{
    std::vector<char> target(bytes.size());
    double best = 1e9;
    for (int run = 0; run < 50; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

void BM_FbMerge(benchmark::State& state)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    testsupport::FbWriter::File file = testsupport::FbWriter::makeFile(kBones, kKeys, kSpan - 10);
    const std::string bytes = testsupport::FbWriter::write(file);
    const double reference = memcpySeconds(bytes);

    BenchModel* model = new BenchModel;
    double merging = 0.0;
    for (auto _ : state) {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        model->mergeFbStream(&stream, "anim10");
        const double s = seconds(std::chrono::steady_clock::now() - start);
        merging += s;
        state.SetIterationTime(s);
        if (model->getBoneData(0)->translation.keys.size() != kAnimations * kKeys)
            state.SkipWithError("the file did not merge");
        model->undo();
    }
    const double perFile = state.iterations() ? merging / static_cast<double>(state.iterations()) : 0.0;
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
    benchreport::report(state, perFile * 1e9, reference * 1e9, "memcpy of the file's bytes");
    model->release();
}

}  // namespace

BENCHMARK(BM_FbMerge)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

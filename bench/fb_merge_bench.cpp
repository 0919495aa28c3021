// Merging one Fb file (120 bones x 3 tracks x 60 keys, one material track)
// into a ready model that already holds 19 of its 20 animations, as the
// asynchronous Fb cache does when the missing one arrives: microseconds per
// file. The new keys land in the middle of every track, so each bone track
// takes one block insert, and every key after it moves.
//
// The reference does the same work in the plainest way: it walks the file's
// chunks, reads every bone's three key lists (times placed on the model's
// time line) and block-inserts each into plain key vectors of the same shape
// where its first time belongs. A memcpy of the file's bytes is kept beside
// it (memcpy_ns, ratio_to_memcpy) for scale only: the keys after each
// insert, which every merge must move, come to about nine times the file.
// The three run in turn in every iteration and each keeps its median.
// Reported: ours_ns and reference_ns per file, ratio = ours / reference.
#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include "core/ByteOrder.h"
#include "model/ModelCodecMz.h"
#include "model/MzReader.h"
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

// The plain model: per bone, three key vectors shaped like the bench model's.
struct PlainKey3 {
    std::uint32_t time;
    float v[3];
};
struct PlainKey4 {
    std::uint32_t time;
    float v[4];
};
struct PlainBone {
    std::vector<PlainKey3> translation;
    std::vector<PlainKey4> rotation;
    std::vector<PlainKey3> scaling;
};

class PlainMerge {
public:
    PlainMerge() : m_bones(kBones)
    {
        for (PlainBone& bone : m_bones)
            for (std::uint32_t a = 0; a < kAnimations; ++a) {
                if (a == kMissing) continue;
                for (std::uint32_t k = 0; k < kKeys; ++k) {
                    const std::uint32_t t = a * kStride + k * (kSpan / (kKeys - 1));
                    bone.translation.push_back({t, {0, 1, 0}});
                    bone.rotation.push_back({t, {0, 0, 0, 1}});
                    bone.scaling.push_back({t, {1, 1, 1}});
                }
            }
    }

    // The file's bytes, whole and well formed.
    void merge(const std::uint8_t* p, std::size_t size)
    {
        const std::uint8_t* end = p + size;
        while (end - p >= 8) {
            const std::uint32_t tag = qel::loadLE32(p);
            const std::uint32_t length = qel::loadLE32(p + 4);
            p += 8;
            if (tag == 0x4d424f4e) bones(p);
            p += length;
        }
    }

    void undo()
    {
        const std::uint32_t start = kMissing * kStride;
        for (PlainBone& bone : m_bones) {
            eraseFrom(bone.translation, start);
            eraseFrom(bone.rotation, start);
            eraseFrom(bone.scaling, start);
        }
    }

    std::size_t keysOfFirstBone() const { return m_bones[0].translation.size(); }

private:
    void bones(const std::uint8_t* p)
    {
        const std::uint32_t offset = kMissing * kStride;
        const std::uint32_t count = qel::loadLE32(p);
        p += 4;
        for (std::uint32_t b = 0; b < count; ++b) {
            p += 8;
            p = keys(p, offset, m_translation);
            p = keys(p, offset, m_rotation);
            p = keys(p, offset, m_scaling);
            p += 2;
            insert(m_bones[b].translation, m_translation);
            insert(m_bones[b].rotation, m_rotation);
            insert(m_bones[b].scaling, m_scaling);
        }
    }

    template <class K>
    static const std::uint8_t* keys(const std::uint8_t* p, std::uint32_t offset, std::vector<K>& out)
    {
        const std::uint32_t count = qel::loadLE32(p);
        p += 4;
        out.resize(count);
        for (K& key : out) {
            key.time = qel::MzReader::keyTime(offset, qel::loadLE32(p));
            std::memcpy(key.v, p + 4, sizeof key.v);
            p += 4 + sizeof key.v;
        }
        return p;
    }

    template <class K>
    static void insert(std::vector<K>& track, const std::vector<K>& added)
    {
        if (added.empty()) return;
        auto at = std::upper_bound(track.begin(), track.end(), added.front().time,
                                   [](std::uint32_t t, const K& key) { return t < key.time; });
        track.insert(at, added.begin(), added.end());
    }

    template <class K>
    static void eraseFrom(std::vector<K>& track, std::uint32_t start)
    {
        auto first =
            std::find_if(track.begin(), track.end(), [start](const K& k) { return k.time >= start; });
        track.erase(first, first + std::min<std::ptrdiff_t>(kKeys, track.end() - first));
    }

    std::vector<PlainBone> m_bones;
    std::vector<PlainKey3> m_translation;
    std::vector<PlainKey4> m_rotation;
    std::vector<PlainKey3> m_scaling;
};

void BM_FbMerge(benchmark::State& state)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    testsupport::FbWriter::File file = testsupport::FbWriter::makeFile(kBones, kKeys, kSpan - 10);
    const std::string bytes = testsupport::FbWriter::write(file);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

    BenchModel* model = new BenchModel;
    PlainMerge plain;
    std::vector<char> target(bytes.size());
    std::vector<double> ours, reference, copies;
    for (auto _ : state) {
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        auto start = std::chrono::steady_clock::now();
        model->mergeFbStream(&stream, "anim10");
        const double s = seconds(std::chrono::steady_clock::now() - start);
        ours.push_back(s);
        state.SetIterationTime(s);
        if (model->getBoneData(0)->translation.keys.size() != kAnimations * kKeys)
            state.SkipWithError("the file did not merge");
        model->undo();

        start = std::chrono::steady_clock::now();
        plain.merge(data, bytes.size());
        reference.push_back(seconds(std::chrono::steady_clock::now() - start));
        if (plain.keysOfFirstBone() != kAnimations * kKeys) state.SkipWithError("the plain merge went wrong");
        plain.undo();

        start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        copies.push_back(seconds(std::chrono::steady_clock::now() - start));
    }
    const double oursNs = benchreport::median(ours) * 1e9;
    const double memcpyNs = benchreport::median(copies) * 1e9;
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
    benchreport::report(state, oursNs, benchreport::median(reference) * 1e9,
                        "a plain parse and block insert of the same keys");
    state.counters["memcpy_ns"] = memcpyNs;
    state.counters["ratio_to_memcpy"] = memcpyNs > 0.0 ? oursNs / memcpyNs : 0.0;
    model->release();
}

}  // namespace

BENCHMARK(BM_FbMerge)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

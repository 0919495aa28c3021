// Posing a 120-bone skeleton in real-time mode (nanoseconds per bone), and
// software skinning of 50,000 four-weight vertices (vertices per second and
// the ratio to a plain loop doing the same four matrix-by-point products over
// the same arrays; 1.0 = as fast as the plain loop).
#include <benchmark/benchmark.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/IMorvane.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <stolvar/ICacheManager.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif
#include <stolvar/Trace.h>

#include "model/ModelCodecMz.h"
#include "model/ModelManager.h"
#include "model/ModelSkeleton.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kBones = 120;
constexpr std::uint32_t kVertices = 50000;

// Bones with linear translation, rotation and scale keys, each the child of
// the bone before it.
std::vector<qel::BoneData*> makeBones(std::uint32_t count, std::uint32_t keys)
{
    std::vector<qel::BoneData*> bones;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* b = new qel::BoneData;
        b->parentId = i == 0 ? -1 : static_cast<std::int32_t>(i - 1);
        b->initialMatrix = qel::Matrix4::getTrans(0.0f, static_cast<float>(i), 0.0f);
        for (auto* t : {&b->translation, &b->scaling}) {
            t->isStatic = 0;
            t->interpolation = qel::KEY_INTERPOLATION_LINEAR;
        }
        b->rotation.isStatic = 0;
        b->rotation.interpolation = qel::KEY_INTERPOLATION_LINEAR;
        for (std::uint32_t k = 0; k < keys; ++k) {
            const float f = static_cast<float>(k);
            b->translation.keys.push_back({k * 100, qel::Vector3(0.0f, 1.0f + 0.01f * f, 0.0f)});
            b->scaling.keys.push_back({k * 100, qel::Vector3(1.0f, 1.0f, 1.0f + 0.001f * f)});
            qel::Quaternion q(0.0f, 0.0f, std::sin(0.01f * f), std::cos(0.01f * f));
            b->rotation.keys.push_back({k * 100, q});
        }
        bones.push_back(b);
    }
    return bones;
}

// A model filled as a decode leaves it, no manager watching.
class BenchModel : public qel::ModelCodecMz {
public:
    BenchModel() : ModelCodecMz("bench.mz", nullptr)
    {
        m_version = 20;
        m_bSkinned = 1;
        m_bones = makeBones(kBones, 30);
        std::mt19937 rng(11);
        m_numVertices = kVertices;
        m_vertices.reset(new qel::ModelVertex[kVertices]);
        for (std::uint32_t i = 0; i < kVertices; ++i) {
            qel::ModelVertex& v = m_vertices[i];
            std::memset(&v, 0, sizeof v);
            for (float& p : v.position) p = static_cast<float>(rng() % 1000) * 0.01f;
            for (int k = 0; k < 4; ++k) {
                v.weights[k] = 0.25f;
                v.bones[k] = static_cast<std::uint8_t>(rng() % kBones);
            }
        }
        setLoadState(qel::MODEL_STATE_DECODED);
    }
    const qel::ModelVertex* vertices() const { return m_vertices.get(); }
};

struct Setup {
    Setup()
    {
        stolvar::setTraceLevel(0);
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return;
        qel::ModelManager::getInstance()->setRealTimeAnimation(true);
        model = new BenchModel();
        model->finishLoad(nullptr);
        qel::Bone* bones = skeleton.createBones(kBones);
        for (std::uint32_t i = 0; i < kBones; ++i) {
            bones[i].setBoneData(model->getBoneData(i));
            bones[i].setSkeleton(&skeleton);
            bones[i].setBoneIndex(i);
        }
        const qel::AnimationTime t{0, 3000, 1234, 0};
        model->updateSkeleton(&skeleton, nullptr, &t);
        for (std::uint32_t i = 0; i < kBones; ++i)
            matrices.push_back(skeleton.getBone(static_cast<std::uint16_t>(i))->getFullTransform());
    }
    qel::IMorvane* engine = nullptr;
    BenchModel* model = nullptr;
    qel::Skeleton skeleton;
    std::vector<qel::Matrix4> matrices;
};

Setup& setup()
{
    static Setup s;
    return s;
}

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_PoseRealTime120Bones(benchmark::State& state)
{
    if (!setup().engine) {
        state.SkipWithError("no render module");
        return;
    }
    std::vector<qel::BoneData*> bones = makeBones(kBones, 30);
    qel::ModelSkeleton pose;
    qel::AnimationTime t{0, 3000, 0, 0};
    std::uint32_t time = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        t.current = time;
        time = (time + 17) % 2900;
        pose.update(nullptr, bones, t, true);
        benchmark::DoNotOptimize(pose.getStates());
    }
    state.counters["ns_per_bone"] = nanosecondsSince(start) / (static_cast<double>(state.iterations()) * kBones);
    for (qel::BoneData* b : bones) delete b;
}

// The same four weighted products per vertex over the same arrays, with no
// engine around them.
void plainSkin(const qel::ModelVertex* v, const qel::Matrix4* m, float* o)
{
    for (std::uint32_t i = 0; i < kVertices; ++i, o += 3) {
        const qel::ModelVertex& src = v[i];
        float x = 0, y = 0, z = 0;
        for (int k = 0; k < 4; ++k) {
            const float w = src.weights[k];
            const float(*b)[4] = m[src.bones[k]].m;
            x += (src.position[0] * b[0][0] + src.position[1] * b[1][0] + src.position[2] * b[2][0] + b[3][0]) * w;
            y += (src.position[0] * b[0][1] + src.position[1] * b[1][1] + src.position[2] * b[2][1] + b[3][1]) * w;
            z += (src.position[0] * b[0][2] + src.position[1] * b[1][2] + src.position[2] * b[2][2] + b[3][2]) * w;
        }
        o[0] = x;
        o[1] = y;
        o[2] = z;
    }
    benchmark::DoNotOptimize(o);
    benchmark::ClobberMemory();
}

void BM_SkinPlainLoop(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.engine) {
        state.SkipWithError("no render module");
        return;
    }
    std::vector<float> out(kVertices * 3);
    for (auto _ : state) plainSkin(s.model->vertices(), s.matrices.data(), out.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
}

// The engine's blend (real-time mode: blended on every call), and the plain
// loop timed over as many runs in the same process for the ratio.
void BM_SkinSoftware50kVertices(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.engine) {
        state.SkipWithError("no render module");
        return;
    }
    const qel::AnimationTime t{0, 3000, 1234, 0};
    std::uint64_t n = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.model->skinSoftware(&s.skeleton, &t));
#ifndef MORVANE_OLDER_BUILD
        // The stand-in profiler keeps every sample name; keep it small.
        if ((++n & 1023) == 0) stolvar::getProfile()->clearSamples();
#endif
    }
    const double engineNs = nanosecondsSince(start) / static_cast<double>(state.iterations());

    std::vector<float> out(kVertices * 3);
    const Clock::time_point plainStart = Clock::now();
    for (std::int64_t i = 0; i < state.iterations(); ++i) plainSkin(s.model->vertices(), s.matrices.data(), out.data());
    const double plainNs = nanosecondsSince(plainStart) / static_cast<double>(state.iterations());

    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
    state.counters["ratio_to_plain"] = engineNs / plainNs;
    (void)n;
}

}  // namespace

BENCHMARK(BM_PoseRealTime120Bones);
BENCHMARK(BM_SkinPlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinSoftware50kVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

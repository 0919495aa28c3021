// Posing a 120-bone skeleton in real-time mode, against a plain loop doing
// the same math (the same track searches and blends, the same products and
// decomposition, the inverse bind matrices computed once beforehand); and
// software skinning of 50,000 four-weight vertices, against a plain loop
// doing the same four matrix-by-point products over the same arrays.
// ours_ns and reference_ns are per bone and per vertex; ratio = ours /
// reference (lower is better). Both sides are timed in alternating rounds
// on the thread's CPU clock, so a busy machine slows both alike.
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "PlainBlend.h"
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

#include <qmathx/qmathx.h>

#include <algorithm>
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

// ---- posing written plainly ----

// The track's value inside a window that holds every key: before the first
// key the static value, from the last key on the last value, else the keys
// around the time blended (a key's own time gives its value).
template <class T>
T plainEvaluate(const qel::KeyFrames<T>& track, std::uint32_t t)
{
    const auto& keys = track.keys;
    if (keys.empty() || t < keys.front().time) return track.staticValue;
    if (t >= keys.back().time) return keys.back().value;
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](std::uint32_t time, const qel::KeyFrame<T>& k) { return time < k.time; });
    const qel::KeyFrame<T>& b = *it;
    const qel::KeyFrame<T>& a = *(it - 1);
    if (t == a.time) return a.value;
    const float s = static_cast<float>(static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time));
    return plainBlend(s, a.value, b.value);
}

struct PlainState {
    qel::Vector3 transformedPivot;
    qel::Matrix4 fullTransform;
    qel::Quaternion fullRotation;
};

// The engine's posing of a skeleton whose parents come before their children,
// with the bind inverses given.
void plainPose(const std::vector<qel::BoneData*>& bones, const std::vector<qel::Matrix4>& inverses,
               std::vector<qel::Matrix4>& world, std::vector<PlainState>& out, std::uint32_t t)
{
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const qel::BoneData& d = *bones[i];
        const qel::Vector3 tr = plainEvaluate(d.translation, t);
        const qel::Quaternion r = plainEvaluate(d.rotation, t);
        const qel::Vector3 sc = plainEvaluate(d.scaling, t);
        float rot[16];
        qmx::MatrixRotationQuaternion(rot, r.ptr());
        const float scale[16] = {sc.x, 0, 0, 0, 0, sc.y, 0, 0, 0, 0, sc.z, 0, 0, 0, 0, 1};
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tr.x, tr.y, tr.z, 1};
        qmx::MatrixMultiply(m, rot, m);
        qmx::MatrixMultiply(m, scale, m);
        PlainState& s = out[i];
        // The world rotation is taken from the skinning matrix below.
        if (d.parentId >= 0)
            qmx::MatrixMultiply(world[i].ptr(), m, world[static_cast<std::size_t>(d.parentId)].ptr());
        else
            std::memcpy(world[i].ptr(), m, sizeof m);
        s.transformedPivot = world[i].getTrans();
        qmx::MatrixMultiply(s.fullTransform.ptr(), inverses[i].ptr(), world[i].ptr());
        float translation[3];
        float scaleOut[3];
        if (!qmx::MatrixDecompose(scaleOut, s.fullRotation.ptr(), translation, s.fullTransform.ptr()))
            s.fullRotation = qel::Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void BM_PoseRealTime120Bones(benchmark::State& state)
{
    if (!setup().engine) {
        state.SkipWithError("no render module");
        return;
    }
    std::vector<qel::BoneData*> bones = makeBones(kBones, 30);
    qel::ModelSkeleton pose;
    std::vector<qel::Matrix4> inverses;
    for (qel::BoneData* b : bones) inverses.push_back(b->initialMatrix.inverse());
    std::vector<qel::Matrix4> world(kBones);
    std::vector<PlainState> plain(kBones);

    // The plain loop must give the engine's bits, or the ratio compares
    // different work.
    for (std::uint32_t time = 0; time < 2900; time += 17) {
        pose.update(nullptr, bones, qel::AnimationTime{0, 3000, time, 0}, true);
        plainPose(bones, inverses, world, plain, time);
        for (std::uint32_t i = 0; i < kBones; ++i) {
            const qel::BoneState& e = pose.getStates()[i];
            if (std::memcmp(&e.fullTransform, &plain[i].fullTransform, sizeof(qel::Matrix4)) != 0 ||
                std::memcmp(&e.fullRotation, &plain[i].fullRotation, sizeof(qel::Quaternion)) != 0 ||
                std::memcmp(&e.transformedPivot, &plain[i].transformedPivot, sizeof(qel::Vector3)) != 0) {
                state.SkipWithError("plain posing differs from the engine");
                return;
            }
        }
    }

    qel::AnimationTime t{0, 3000, 0, 0};
    std::uint32_t time = 0;
    for (auto _ : state) {
        t.current = time;
        time = (time + 17) % 2900;
        pose.update(nullptr, bones, t, true);
        benchmark::DoNotOptimize(pose.getStates());
    }

    std::uint32_t oursTime = 0;
    std::uint32_t plainTime = 0;
    const benchreport::Medians perRun = benchreport::alternateOnThreadClock(
        15, 200,
        [&] {
            t.current = oursTime;
            oursTime = (oursTime + 17) % 2900;
            pose.update(nullptr, bones, t, true);
            benchmark::DoNotOptimize(pose.getStates());
        },
        [&] {
            plainPose(bones, inverses, world, plain, plainTime);
            plainTime = (plainTime + 17) % 2900;
            benchmark::DoNotOptimize(plain.data());
        });
    benchreport::report(state, perRun.ours / kBones, perRun.reference / kBones, "plain loop");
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
    auto ours = [&] {
        benchmark::DoNotOptimize(s.model->skinSoftware(&s.skeleton, &t));
#ifndef MORVANE_OLDER_BUILD
        // The stand-in profiler keeps every sample name; keep it small.
        if ((++n & 1023) == 0) stolvar::getProfile()->clearSamples();
#endif
    };
    for (auto _ : state) ours();

    std::vector<float> out(kVertices * 3);
    const benchreport::Medians perRun = benchreport::alternateOnThreadClock(
        15, 10, ours, [&] { plainSkin(s.model->vertices(), s.matrices.data(), out.data()); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kVertices);
    benchreport::report(state, perRun.ours / kVertices, perRun.reference / kVertices, "plain loop");
}

}  // namespace

BENCHMARK(BM_PoseRealTime120Bones);
BENCHMARK(BM_SkinSoftware50kVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

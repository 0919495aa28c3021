// 200 instances of one 5,000-vertex, 60-bone model (four parts), loaded
// through the model manager, each on its own phase of a one-second walk:
// every frame each instance is updated (posed and software-skinned from the
// model's per-frame caches, parts animated), advanced and queued.
//
// Reported per instance: ours_ns (update + advance + queue), reference_ns (a
// reference frame that only copies each instance's skinned positions once
// with memcpy), ratio = ours / reference, skinning_share (the part of our
// time spent in posing and skinning calls), engine_allocations_per_frame
// (must stay 0).
#include "SceneBench.h"

#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/Bone.h>
#include <morvane/Color4.h>
#include <morvane/IModel.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ModelInstance.h>
#include <morvane/RenderQueue.h>
#include <morvane/Skeleton.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int INSTANCES = 200;
constexpr std::uint32_t VERTICES = 5000;
constexpr std::uint32_t BONES = 60;
constexpr float FRAME_MS = 33.0f;

struct Scene {
    bool open() {
        if (!files.open("instance")) return false;
        rs = files.rs;
        const std::string path = files.write(
            "crowd.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(VERTICES, 8000, BONES, 31, 1, 4)));

        for (int i = 0; i < INSTANCES; ++i) {
            auto* inst = new qel::ModelInstance();
            if (!inst->create(nullptr, path, nullptr, 0, 0)) return false;
            instances.push_back(inst);
        }
        // The model file, then the (missing) textures, come back through the pump.
        if (!benchreport::ModelFiles::pumpUntil([&] { return queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE) > 0; },
                                                [&] { frame(); }))
            return false;
        for (int i = 0; i < INSTANCES; ++i) instances[i]->setAnimationTime(static_cast<std::uint32_t>(i * 37 % 1000));
        skinned.resize(VERTICES * 3);
        return true;
    }

    void close() {
        for (qel::ModelInstance* inst : instances) inst->discard();
        instances.clear();
        files.close();
    }

    void frame() {
        queue.clear();
        for (qel::ModelInstance* inst : instances) {
            inst->update(0.0f, FRAME_MS, rs, qel::Color4::White);
            inst->advanceTime(FRAME_MS);
            inst->updateRenderQueue(&queue, true, 0.3f);
        }
    }

    // Only the posing and skinning calls of a frame, at each instance's clock.
    void skinningOnly() {
        for (qel::ModelInstance* inst : instances) {
            qel::Skeleton* skeleton = inst->getBone(0)->getSkeleton();
            qel::IModel* model = inst->getModel();
            model->updateSkeleton(skeleton, rs, inst->getAnimationTime());
            benchmark::DoNotOptimize(model->skinSoftware(skeleton, inst->getAnimationTime()));
            inst->advanceTime(FRAME_MS);
        }
    }

    // What a client would pay to copy every instance's skinned positions once.
    void reference() {
        for (int i = 0; i < INSTANCES; ++i) {
            std::memcpy(skinned.data(), source.data() + (i % 4) * 3, (VERTICES - 4) * 3 * sizeof(float));
            benchmark::DoNotOptimize(skinned.data());
            benchmark::ClobberMemory();
        }
    }

    benchreport::ModelFiles files;
    qel::IRenderSystem* rs = nullptr;
    std::vector<qel::ModelInstance*> instances;
    qel::RenderQueue queue;
    std::vector<float> skinned, source = std::vector<float>(VERTICES * 3, 1.0f);
};

Scene* g_scene = nullptr;

void BM_InstancesUpdateAndQueue(benchmark::State& state) {
    Scene& s = *g_scene;
    // A whole walk cycle first, so that every frame of it is posed and skinned
    // in the model's caches.
    for (int f = 0; f < 40; ++f) s.frame();
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 50);
    const double skinning = benchreport::secondsPerRun([&] { s.skinningOnly(); }, 50);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;

    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * INSTANCES);
    benchreport::report(state, frameSeconds * 1e9 / INSTANCES, reference * 1e9 / INSTANCES,
                        "memcpy of the skinned positions");
    state.counters["skinning_share"] = skinning / frameSeconds;
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_InstancesUpdateAndQueue)->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the model could not be loaded through the reference render module",
        "Per instance of a 5,000-vertex, 60-bone model (200 at once): ours_ns is update +\n"
        "advanceTime + updateRenderQueue, reference_ns copying its skinned positions once (memcpy),\n"
        "ratio = ours / reference; skinning_share the part of ours in posing and skinning calls;\n"
        "engine_allocations_per_frame must stay 0.\n");
}

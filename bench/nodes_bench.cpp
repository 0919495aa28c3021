// 200 scene nodes of a 1,000-vertex, 20-bone model, each with two children
// (a 200-vertex, 2-bone model) hung from two of its bones, all on their own
// phase of a one-second clip: every frame each root node is updated (its
// instance posed and skinned from the model's caches, placed, its children
// updated and placed from the posed bones, the clocks advanced).
//
// Reported per node: ours_ns (a frame over the 600 nodes), reference_ns (a
// plain loop that only chains three 4x4 matrix products per node, what
// placing a child on a bone needs at the least), ratio = ours / reference,
// engine_allocations_per_frame (must stay 0).
#include "SceneBench.h"

#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/Color4.h>
#include <morvane/IModel.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>

#include <string>
#include <vector>

namespace {

constexpr int ROOTS = 200;
constexpr int NODES = ROOTS * 3;
constexpr float FRAME_MS = 33.0f;

struct Scene {
    bool open() {
        if (!files.open("nodes")) return false;
        rs = files.rs;
        const std::string bodyPath = files.write(
            "body.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(1000, 1600, 20, 31, 1, 1)));
        const std::string swordPath = files.write(
            "sword.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(200, 300, 2, 31, 1, 1)));

        // The models first: bones are known once they are ready.
        qel::ModelNode* probeBody = qel::ModelNodeCreater::create(bodyPath, nullptr, 0, 0);
        qel::ModelNode* probeSword = qel::ModelNodeCreater::create(swordPath, nullptr, 0, 0);
        if (!probeBody || !probeSword) return false;
        if (!benchreport::ModelFiles::pumpUntil([&] { return ready(probeBody) && ready(probeSword); }, [] {}))
            return false;
        for (int i = 0; i < ROOTS; ++i) {
            qel::ModelNode* root = qel::ModelNodeCreater::create(bodyPath, nullptr, 0, 0);
            if (!root) return false;
            roots.push_back(root);
            if (!root->createChild("bone7", swordPath.c_str(), qel::Vector3(0, 1, 0), qel::Quaternion::IDENTITY) ||
                !root->createChild("bone15", swordPath.c_str(), qel::Vector3(0, 0, 1), qel::Quaternion::IDENTITY))
                return false;
            root->setPosition(float(i % 20), 0.0f, float(i / 20));
            root->getModelInstance()->setAnimationTime(static_cast<std::uint32_t>(i * 37 % 1000));
        }
        probeBody->release();
        probeSword->release();
        return true;
    }

    static bool ready(qel::ModelNode* node) {
        qel::IModel* model = node->getModelInstance()->getModel();
        return model && model->getLoadState() == qel::MODEL_STATE_READY;
    }

    void close() {
        for (qel::ModelNode* root : roots) root->release();
        roots.clear();
        files.close();
    }

    void frame() {
        for (qel::ModelNode* root : roots) root->update(0.0f, FRAME_MS, rs, qel::Color4::White);
    }

    // Three naive 4x4 products per node: parent x bone x local.
    void reference() {
        for (int n = 0; n < NODES; ++n) {
            float t[16], r[16];
            multiply(t, matrices[n % 4], matrices[(n + 1) % 4]);
            multiply(r, t, matrices[(n + 2) % 4]);
            multiply(out, r, matrices[(n + 3) % 4]);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
    }
    static void multiply(float* o, const float* a, const float* b) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
                o[i * 4 + j] = s;
            }
    }

    benchreport::ModelFiles files;
    qel::IRenderSystem* rs = nullptr;
    std::vector<qel::ModelNode*> roots;
    float matrices[4][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
                             {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 5, 0, 0, 1}};
    float out[16];
};

Scene* g_scene = nullptr;

void BM_NodesUpdate(benchmark::State& state) {
    Scene& s = *g_scene;
    // A whole clip first, so every frame of it is in the models' caches.
    for (int f = 0; f < 40; ++f) s.frame();
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 2000);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;

    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * NODES);
    benchreport::report(state, frameSeconds * 1e9 / NODES, reference * 1e9 / NODES,
                        "plain loop of three 4x4 products per node");
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_NodesUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the models could not be loaded through the reference render module",
        "200 nodes with two bone-attached children each (600 nodes), per node: ours_ns is a frame\n"
        "of ModelNode::update over the roots divided by 600, reference_ns three naive 4x4 products,\n"
        "ratio = ours / reference; engine_allocations_per_frame must stay 0.\n");
}

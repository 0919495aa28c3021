// A ray that misses every triangle of a 5,000-triangle instance (a 3,000-
// vertex, 20-bone model loaded through the model manager, posed and skinned
// once), tested through its scene node.
//
// Reported per triangle: ours_ns (one ModelNode::hittest over 5,000
// triangles), reference_ns (a plain loop doing the same per-triangle work on
// arrays: three indexed loads checked against the vertex count, three
// matrix-vector products, the centre scaling, the checks that the corners
// are finite and the triangle has an area, and the three edge tests),
// ratio = ours / reference, and
// engine_allocations_per_test (must stay 0).
#include "SceneBench.h"

#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/Color4.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModel.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t TRIANGLES = 5000;

// Far beside the model, parallel to z: it meets no triangle.
const qel::Vector3 ORIGIN(1.0e4f, 1.0e4f, -100.0f);
const qel::Vector3 DIRECTION(0.0f, 0.0f, 1.0f);

struct Scene {
    bool open() {
        if (!files.open("hittest")) return false;
        rs = files.rs;
        const std::string path = files.write(
            "rock.mz", testsupport::MzWriter::write(testsupport::MzWriter::makeModel(3000, TRIANGLES, 20, 31, 1, 4)));
        node = qel::ModelNodeCreater::create(path, nullptr, 0, 0);
        if (!node) return false;
        qel::ModelInstance* inst = node->getModelInstance();
        if (!benchreport::ModelFiles::pumpUntil([&] { return inst->getVertexBuffer() != nullptr; },
                                                [&] { node->update(0.0f, 0.0f, rs, qel::Color4::White); }))
            return false;
        if (inst->getIndexBuffer()->getIndexCount() != TRIANGLES * 3) return false;
        node->setPosition(1, 2, 3);

        // The same positions and indices in plain arrays for the reference.
        qel::IVertexBuffer* vb = inst->getVertexBuffer();
        qel::IIndexBuffer* ib = inst->getIndexBuffer();
        positions.resize(vb->getVertexCount() * 3);
        const auto* v = static_cast<const unsigned char*>(vb->lock(0, 0, 0));
        for (unsigned i = 0; i < vb->getVertexCount(); ++i)
            std::memcpy(&positions[i * 3], v + i * vb->getVertexSize(), 12);
        vb->unlock();
        indices.resize(ib->getIndexCount());
        std::memcpy(indices.data(), ib->lock(0, 0, 0), indices.size() * 2);
        ib->unlock();
        world = node->getFullTransform();
        return true;
    }

    void close() {
        node->release();
        files.close();
    }

    static bool finite(const qel::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    bool reference() {
        const std::size_t vertexCount = positions.size() / 3;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            qel::Vector3 c[3];
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = indices[t + std::size_t(k)];
                if (i >= vertexCount) return false;
                const float* p = &positions[i * 3u];
                c[k] = world * qel::Vector3(p[0], p[1], p[2]);
            }
            const qel::Vector3 centre = (c[0] + c[1] + c[2]) / 3.0f;
            for (qel::Vector3& corner : c) corner = centre + (corner - centre) * 1.0f;
            // A hostile file may hold corners that are not finite or
            // triangles without area: neither may count as a hit.
            if (!finite(c[0]) || !finite(c[1]) || !finite(c[2])) continue;
            if ((c[1] - c[0]).crossProduct(c[2] - c[0]).squaredLength() == 0.0f) continue;
            if (qel::Math::rayTriangleIntersection(ORIGIN, DIRECTION, c)) return true;
        }
        return false;
    }

    benchreport::ModelFiles files;
    qel::IRenderSystem* rs = nullptr;
    qel::ModelNode* node = nullptr;
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
    qel::Matrix4 world;
};

Scene* g_scene = nullptr;

void BM_HittestMiss(benchmark::State& state) {
    Scene& s = *g_scene;
    if (s.node->hittest(ORIGIN, DIRECTION, 1.0f) || s.reference()) {
        state.SkipWithError("the ray hit something");
        return;
    }
    double reference = 0.0;
    {
        const int runs = 200;
        const double start = benchreport::cpuSeconds();
        for (int n = 0; n < runs; ++n) benchmark::DoNotOptimize(s.reference());
        reference = (benchreport::cpuSeconds() - start) / runs;
    }
    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        benchmark::DoNotOptimize(s.node->hittest(ORIGIN, DIRECTION, 1.0f));
    });
    const double testSeconds = loop.seconds;

    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * TRIANGLES);
    benchreport::report(state, testSeconds * 1e9 / TRIANGLES, reference * 1e9 / TRIANGLES,
                        "plain loop doing the same per-triangle work");
    state.counters["engine_allocations_per_test"] = loop.allocations;
}
BENCHMARK(BM_HittestMiss)->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the model could not be loaded through the reference render module",
        "A ray missing a 5,000-triangle instance, per triangle: ours_ns for ModelNode::hittest,\n"
        "reference_ns for the same work in a plain loop on arrays, ratio = ours / reference;\n"
        "engine_allocations_per_test must stay 0.\n");
}

// 100 particle systems of 500 live particles each, on a bone under a scaled,
// turned scene node, quads facing the camera: every frame each system is
// updated, then every system writes its head quads into the particle ring
// (begin batch, renderGeometry, end batch) against the reference render
// module with its call record off.
//
// Measured per particle: the update (ParticleSystem::update: ageing, motion,
// colour and size, both quads) and the quads (renderGeometry: copying the
// finished corners, colour and texture coordinates into the ring), each with
// its ratio to a reference in the same process: for the update, a plain loop
// doing the same arithmetic on a bare array with the view axes given; for the
// quads, a memcpy of the same vertex bytes. Both cases run whole frames; each
// reports its own part as ours_ns, its reference as reference_ns and ratio =
// ours / reference. engine_allocations_per_frame must stay 0.
#include "SceneBench.h"

#include "support/EngineAllocations.h"

#include <benchmark/benchmark.h>
#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/FX.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/ModelNode.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderSystemParams.h>
#include <morvane/Skeleton.h>
#include <refrender/Client.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

const int SYSTEMS = 100;
const unsigned PARTICLES = 500;
const float FRAME_MS = 16.0f;

// The reference: the same arithmetic per particle on a bare array.
struct Bare {
    float pos[3], vel[3], life, total, size0, size1, color[4];
    float head[4][3];
};

struct Scene {
    bool open() {
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return false;
        rs = engine->getRenderSystem();
        if (refrender::IControl* rr = refrender::control()) rr->setRecording(false);
        qel::ITextureManager* tm = rs->getTextureManager();
        texture = tm->createTextureFromMemory("bytes", 5, 2, 2, 0, 0, 0, 0, 1, "spark.tga");
        tm->addTexture(texture);

        bones = skeleton.createBones(1);
        bones[0].setBoneData(&boneData);
        bones[0].setSkeleton(&skeleton);
        node = new qel::ModelNode();
        node->setScale(2.0f, 2.0f, 2.0f);
        node->yaw(30.0f);
        node->setPosition(10.0f, 0.0f, 5.0f);

        data.texturePath = "spark.tga";
        data.head = 1;
        data.lifespan = 1.0e6f;
        data.maxParticles = PARTICLES;
        data.middleTime = 0.5f;
        data.gravity.staticValue = -1.0f;
        data.speed.staticValue = 2.0f;
        data.latitude.staticValue = 30.0f;
        data.boxX.staticValue = data.boxY.staticValue = data.boxZ.staticValue = 1.0f;
        data.emissionRate.staticValue = PARTICLES / 0.033f;
        for (float& a : data.segmentAlphas) a = 1.0f;
        qel::ParticleSystem::m_b25d = false;
        for (int i = 0; i < SYSTEMS; ++i) {
            systems.push_back(std::make_unique<qel::ParticleSystem>());
            qel::ParticleSystem& s = *systems.back();
            s.setEmitterData(&data);
            s.setBone(&bones[0]);
            s.setModelNode(node);
            s.update(&clock, 33.0f, rs, true);
        }
        // Full: from now on the same particles live on.
        data.emissionRate.staticValue = 0.0f;
        for (auto& s : systems)
            if (s->numParticles() != PARTICLES || !s->renderable()) return false;

        bare.resize(SYSTEMS * PARTICLES);
        for (Bare& b : bare) b = Bare{{1, 2, 3}, {0, 1, 0}, 1e6f, 1e6f, 1, 2, {1, 1, 1, 1}, {}};
        vertices.resize(SYSTEMS * PARTICLES * 4);
        ring.resize(FX_RING_VERTICES);
        return true;
    }
    void close() {
        systems.clear();
        if (node) node->release();
        node = nullptr;
        if (texture) texture->release();
        if (getMorvane()) getMorvane()->release();
    }

    void update() {
        for (auto& s : systems) s->update(&clock, FRAME_MS, rs, true);
    }
    void quads() {
        qel::FX::beginBatch();
        for (auto& s : systems) s->renderGeometry(rs);
        qel::FX::endBatch(rs);
    }

    void referenceUpdate() {
        const float dt = FRAME_MS * 0.001f;
        const float right[3] = {0.7f, 0.0f, 0.7f}, up[3] = {0.0f, 1.0f, 0.0f};
        for (Bare& b : bare) {
            b.life -= dt;
            b.vel[1] += -1.0f * dt;
            for (int k = 0; k < 3; ++k) b.pos[k] += b.vel[k] * dt;
            const float f = 1.0f - b.life / b.total;
            const float u = f / 0.5f;
            const float size = (b.size0 + (b.size1 - b.size0) * u) * 2.0f;
            for (int c = 0; c < 4; ++c) b.color[c] = b.color[c] * (1.0f - u) + u;
            for (int k = 0; k < 3; ++k) {
                const float a = right[k] + up[k], d = right[k] - up[k];
                b.head[0][k] = b.pos[k] - a * size;
                b.head[1][k] = b.pos[k] + d * size;
                b.head[2][k] = b.pos[k] + a * size;
                b.head[3][k] = b.pos[k] - d * size;
            }
        }
        benchmark::DoNotOptimize(bare.data());
        benchmark::ClobberMemory();
    }
    void referenceQuads() {
        // The same vertex bytes, a ring segment at a time.
        const std::size_t segment = ring.size();
        for (std::size_t v = 0; v < vertices.size(); v += segment) {
            const std::size_t n = std::min(segment, vertices.size() - v);
            std::memcpy(ring.data(), vertices.data() + v, n * sizeof(qel::PosColorTex0));
            benchmark::DoNotOptimize(ring.data());
            benchmark::ClobberMemory();
        }
    }

    static const std::size_t FX_RING_VERTICES = qel::FX::FX_PS_NUM * 4;
    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;
    qel::ITexture* texture = nullptr;
    qel::Skeleton skeleton;
    qel::Bone* bones = nullptr;
    qel::BoneData boneData;
    qel::ModelNode* node = nullptr;
    qel::ParticleEmitterData data;
    qel::AnimationTime clock;
    std::vector<std::unique_ptr<qel::ParticleSystem>> systems;
    std::vector<Bare> bare;
    std::vector<qel::PosColorTex0> vertices, ring;
};

Scene* g_scene = nullptr;

enum class Part { Update, Quads };

void particlesFrame(benchmark::State& state, Part part) {
    Scene& s = *g_scene;
    for (int f = 0; f < 5; ++f) {
        s.update();
        s.quads();
    }
    const double refUpdate = benchreport::secondsPerRun([&] { s.referenceUpdate(); }, 20);
    const double refQuads = benchreport::secondsPerRun([&] { s.referenceQuads(); }, 20);

    const unsigned long long newsBefore = testsupport::engineAllocations().load();
    unsigned long long frames = 0;
    double update = 0.0, quads = 0.0;
    for (auto _ : state) {
        const double t0 = benchreport::cpuSeconds();
        s.update();
        const double t1 = benchreport::cpuSeconds();
        s.quads();
        const double t2 = benchreport::cpuSeconds();
        update += t1 - t0;
        quads += t2 - t1;
        ++frames;
    }
    const double n = double(SYSTEMS) * PARTICLES;
    update /= double(frames);
    quads /= double(frames);
    state.SetItemsProcessed(static_cast<int64_t>(frames) * SYSTEMS * PARTICLES);
    if (part == Part::Update)
        benchreport::report(state, update * 1e9 / n, refUpdate * 1e9 / n, "plain loop doing the same arithmetic");
    else
        benchreport::report(state, quads * 1e9 / n, refQuads * 1e9 / n, "memcpy of the same vertex bytes");
    state.counters["engine_allocations_per_frame"] =
        double(testsupport::engineAllocations().load() - newsBefore) / double(frames);
}

void BM_ParticlesUpdate(benchmark::State& state) { particlesFrame(state, Part::Update); }
void BM_ParticlesQuads(benchmark::State& state) { particlesFrame(state, Part::Quads); }
BENCHMARK(BM_ParticlesUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticlesQuads)->Unit(benchmark::kMicrosecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the particle systems could not be filled through the reference render module",
        "Per particle (100 systems x 500, camera-facing heads, node and bone): BM_ParticlesUpdate's\n"
        "ours_ns is ParticleSystem::update against a plain loop doing the same arithmetic;\n"
        "BM_ParticlesQuads' is renderGeometry into the ring against a memcpy of the same vertex bytes;\n"
        "ratio = ours / reference; engine_allocations_per_frame must stay 0.\n");
}

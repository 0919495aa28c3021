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
// doing the same arithmetic on a bare array (each particle's own camera-facing
// frame included); for the quads, a memcpy of the same vertex bytes into a
// ring of the same size, segment by segment. Both cases run whole frames, a
// reference frame (plain update, then plain quads) after each of ours, so the
// quads of both start from the caches their update left; each reports its own
// part as ours_ns, its reference as reference_ns and ratio = ours / reference.
// engine_allocations_per_frame must stay 0.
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


#include <cmath>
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

// The reference: the same arithmetic per particle on a bare array: ageing,
// the pull toward the pivot and gravity, the spin, the tile timer and its
// texture coordinates, the colour and size over the life, the node's scale,
// the camera-facing frame of the particle, its head quad and the tint.
struct Bare {
    float pos[3], vel[3], life, total, timer, sizes[3], spin, spinStep, gravity, attraction;
    int column, row;
    float color[4], uv[4][2];
    float head[4][3];
};

inline void plainNormalise(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    const float inverse = 1.0f / length;
    for (int k = 0; k < 3; ++k) v[k] *= inverse;
}

inline void plainCross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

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
        for (Bare& b : bare) {
            b = Bare();
            b.pos[0] = 1.0f, b.pos[1] = 2.0f, b.pos[2] = 3.0f;
            b.vel[1] = 1.0f;
            b.life = b.total = 1e6f;
            b.sizes[0] = b.sizes[1] = b.sizes[2] = 1.0f;
            b.gravity = -1.0f;
        }
        const qel::Matrix4 inverse = rs->getCameraViewMatrix().inverse();
        eye = inverse * qel::Vector3(0.0f, 0.0f, 0.0f);
        cameraUp = inverse * qel::Vector3(0.0f, 1.0f, 0.0f) - eye;
        cameraUp.normalize();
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
        const float pivot[3] = {0.0f, 0.0f, 0.0f}, scale = 2.0f, tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float middle = data.middleTime, interval = data.tileInterval;
        const float du = 1.0f / float(data.tileColumns), dv = 1.0f / float(data.tileRows);
        const float eyeAt[3] = {eye.x, eye.y, eye.z}, upRef[3] = {cameraUp.x, cameraUp.y, cameraUp.z};
        float c[3][4];
        for (int s = 0; s < 3; ++s) {
            c[s][0] = data.segmentColors[s].r, c[s][1] = data.segmentColors[s].g;
            c[s][2] = data.segmentColors[s].b, c[s][3] = data.segmentAlphas[s];
        }
        for (Bare& b : bare) {
            b.timer += FRAME_MS;
            b.life -= dt;
            if (b.life <= 0.0f) continue;
            for (int k = 0; k < 3; ++k) b.vel[k] += (b.pos[k] - pivot[k]) * dt * b.attraction;
            b.vel[1] += b.gravity * dt;
            for (int k = 0; k < 3; ++k) b.pos[k] += b.vel[k] * dt;
            b.spin += b.spinStep;
            if (b.timer >= interval) {
                if (++b.column >= data.tileColumns) {
                    b.column = 0;
                    if (++b.row >= data.tileRows) b.row = 0;
                }
                b.timer = 0.0f;
            }
            const float f = 1.0f - b.life / b.total;
            const int s = middle > f ? 0 : 1;
            const float u = s == 0 ? f / middle : (f - middle) / (1.0f - middle);
            const float size = (b.sizes[s] + (b.sizes[s + 1] - b.sizes[s]) * u) * scale;
            for (int k = 0; k < 4; ++k) b.color[k] = (c[s][k] * (1.0f - u) + c[s + 1][k] * u) * tint[k];
            const float u0 = float(b.column) * du, u1 = float(b.column + 1) * du;
            const float v0 = float(b.row) * dv, v1 = float(b.row + 1) * dv;
            b.uv[0][0] = u0, b.uv[0][1] = v0, b.uv[1][0] = u0, b.uv[1][1] = v1;
            b.uv[2][0] = u1, b.uv[2][1] = v1, b.uv[3][0] = u1, b.uv[3][1] = v0;
            float forward[3], right[3], up[3];
            for (int k = 0; k < 3; ++k) forward[k] = eyeAt[k] - b.pos[k];
            plainNormalise(forward);
            plainCross(upRef, forward, right);
            plainNormalise(right);
            plainCross(forward, right, up);
            plainNormalise(up);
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
        // The same vertex bytes into a ring of the same size, a segment at a
        // time, going round as the engine's does.
        const std::size_t segment = qel::FX::FX_PS_NUM * 4;
        std::size_t at = 0;
        for (std::size_t v = 0; v < vertices.size(); v += segment) {
            const std::size_t n = std::min(segment, vertices.size() - v);
            std::memcpy(ring.data() + at, vertices.data() + v, n * sizeof(qel::PosColorTex0));
            at = at + segment < ring.size() ? at + segment : 0;
            benchmark::DoNotOptimize(ring.data());
            benchmark::ClobberMemory();
        }
    }

    static const std::size_t FX_RING_VERTICES = qel::FX::FX_PS_NUM * 4 * qel::FX::FX_PS_SEG_NUM;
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
    qel::Vector3 eye, cameraUp;
    std::vector<qel::PosColorTex0> vertices, ring;
};

Scene* g_scene = nullptr;

enum class Part { Update, Quads };

void particlesFrame(benchmark::State& state, Part part) {
    Scene& s = *g_scene;
    for (int f = 0; f < 5; ++f) {
        s.update();
        s.quads();
        s.referenceUpdate();
        s.referenceQuads();
    }

    unsigned long long frames = 0, newsInFrames = 0;
    double update = 0.0, quads = 0.0, refUpdate = 0.0, refQuads = 0.0;
    for (auto _ : state) {
        const unsigned long long newsBefore = testsupport::engineAllocations().load();
        const double t0 = benchreport::cpuSeconds();
        s.update();
        const double t1 = benchreport::cpuSeconds();
        s.quads();
        const double t2 = benchreport::cpuSeconds();
        newsInFrames += testsupport::engineAllocations().load() - newsBefore;
        s.referenceUpdate();
        const double t3 = benchreport::cpuSeconds();
        s.referenceQuads();
        const double t4 = benchreport::cpuSeconds();
        update += t1 - t0;
        quads += t2 - t1;
        refUpdate += t3 - t2;
        refQuads += t4 - t3;
        ++frames;
    }
    const double n = double(SYSTEMS) * PARTICLES;
    update /= double(frames);
    quads /= double(frames);
    refUpdate /= double(frames);
    refQuads /= double(frames);
    state.SetItemsProcessed(static_cast<int64_t>(frames) * SYSTEMS * PARTICLES);
    if (part == Part::Update)
        benchreport::report(state, update * 1e9 / n, refUpdate * 1e9 / n, "plain loop doing the same arithmetic");
    else
        benchreport::report(state, quads * 1e9 / n, refQuads * 1e9 / n, "memcpy of the same vertex bytes");
    state.counters["engine_allocations_per_frame"] =
        double(newsInFrames) / double(frames);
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

// One emitter-driven particle system of 1,024 live particles (the most one
// system holds) under a scaled scene node, with drag, gravity, three-key size
// and colour and camera-facing billboards: every frame it is updated
// (MmParticleSystem::update) and drawn with its own state (render) into the
// shared buffer FX::m_pVB, against the reference render module with its call
// record off. Lives of 1 s at staggered ages and a rate of 1,024 per second
// keep the system full in a steady state: about 16 particles die and are
// born per frame.
//
// Reported per particle per frame: ours_ns (update + render), reference_ns (a
// plain loop doing the same integration, blends, colour packing and corner
// writing on a bare array, keeping it oldest first as ours does: the dead are
// taken out and come back reborn at the end), ratio = ours_ns / reference_ns;
// engine_allocations_per_frame must stay 0.
#include "SceneBench.h"

#include <benchmark/benchmark.h>
#include <morvane/AnimationTime.h>
#include <morvane/FX.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>
#include <morvane/ModelNode.h>
#include <morvane/PosColorTex0.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>


#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const unsigned PARTICLES = qel::MmParticleSystem::MAX_PARTICLES;
const float FRAME_MS = 16.0f;

// The reference's particle: the same fields as MmParticle.
struct Bare {
    float pos[3], vel[3], fall[3], birth[3], size, age, life;
    int tile;
    float colour[4];
};

std::uint32_t packARGB(const float* c)
{
    std::uint32_t out = 0;
    const int order[4] = {3, 0, 1, 2};
    for (int k : order) {
        float v = c[k] < 0.0f ? 0.0f : c[k] > 1.0f ? 1.0f : c[k];
        out = (out << 8) | static_cast<std::uint32_t>(v * 255.0f);
    }
    return out;
}

struct Scene {
    bool open()
    {
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return false;
        rs = engine->getRenderSystem();
        if (refrender::IControl* rr = refrender::control()) {
            rr->setRecording(false);
            rr->setCameraViewMatrix(qel::Matrix4::lookAt(qel::Vector3(3.0f, 4.0f, 10.0f),
                                                         qel::Vector3(0.0f, 0.0f, 0.0f),
                                                         qel::Vector3(0.0f, 1.0f, 0.0f)));
        }
        qel::ITextureManager* tm = rs->getTextureManager();
        texture = tm->createTextureFromMemory("bytes", 5, 2, 2, 0, 0, 0, 0, 1, "spark.tga");
        tm->addTexture(texture);

        node = new qel::ModelNode();
        node->setScale(2.0f, 2.0f, 2.0f);
        node->yaw(30.0f);
        node->setPosition(10.0f, 0.0f, 5.0f);

        data.texturePath = "spark.tga";
        data.emitterType = 1;
        data.billboard = 1;
        data.drag = 0.5f;
        data.middleTime = 0.4f;
        data.segmentSizes[0] = 1.0f;
        data.segmentSizes[1] = 3.0f;
        data.segmentSizes[2] = 2.0f;
        data.segmentColors[1] = qel::Color4(1.0f, 0.5f, 0.25f, 1.0f);
        data.segmentColors[2] = qel::Color4(0.5f, 0.5f, 0.5f, 0.0f);
        data.gravity.staticValue = 1.0f;
        data.speed.staticValue = 2.0f;
        data.speedVariation.staticValue = 0.5f;
        data.lifespan.staticValue = 1.0f;
        data.xExtent.staticValue = data.zExtent.staticValue = 2.0f;
        qel::MmParticleSystem::m_b25d = false;

        system.setEmitterData(&data);
        system.setModelNode(node);
        system.setAccumulator(static_cast<float>(PARTICLES));
        system.update(&clock, 33.0f, -1, true);
        if (system.numParticles() != PARTICLES || !system.renderable()) return false;
        for (std::size_t i = 0; i < PARTICLES; ++i)
            system.getParticles()[i].m_age = static_cast<float>(PARTICLES - i) / static_cast<float>(PARTICLES);
        data.emissionRate.staticValue = static_cast<float>(PARTICLES);

        bare.resize(PARTICLES);
        for (std::size_t i = 0; i < bare.size(); ++i) {
            const float x = static_cast<float>(i);
            const float age = static_cast<float>(PARTICLES - i) / static_cast<float>(PARTICLES);
            bare[i] = Bare{{x, 0, 1}, {0, 2, 0}, {0, -1, 0}, {x, 0, 1}, 1, age, 1.0f, 0, {1, 1, 1, 1}};
        }
        vertices.resize(PARTICLES * 4);
        reborn.reserve(PARTICLES);
        return true;
    }
    void close()
    {
        if (node) node->release();
        node = nullptr;
        if (texture) texture->release();
        texture = nullptr;
        if (getMorvane()) getMorvane()->release();
    }

    void frame()
    {
        system.update(&clock, FRAME_MS, -1, true);
        system.render(rs, true);
    }

    void referenceFrame()
    {
        const float dt = FRAME_MS * 0.001f, g = 1.0f, drag = 0.5f, m = 0.4f;
        const float scale[3] = {2.0f, 2.0f, 2.0f};
        const float sizes[3] = {1.0f, 3.0f, 2.0f};
        const float colours[3][4] = {{1, 1, 1, 1}, {1, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 0}};
        const float corners[4][3] = {{-0.7f, 0.1f, 0.7f}, {0.7f, 0.1f, 0.7f}, {0.7f, -0.1f, -0.7f},
                                     {-0.7f, -0.1f, -0.7f}};
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        // Oldest first, as ours keeps them: the survivors move down over
        // the dead, and the dead come back at the end, reborn.
        std::size_t kept = 0;
        reborn.clear();
        for (std::size_t i = 0; i < bare.size(); ++i) {
            Bare b = bare[i];
            const float damping = std::exp(-drag * b.age);
            for (int k = 0; k < 3; ++k) {
                b.vel[k] += b.fall[k] * g * dt;
                b.pos[k] += b.vel[k] * damping * dt * scale[k];
            }
            b.age += dt;
            if (b.age >= b.life) {
                b.age -= b.life;
                reborn.push_back(b);
                continue;
            }
            bare[kept++] = b;
        }
        for (const Bare& b : reborn) bare[kept++] = b;
        qel::PosColorTex0* out = vertices.data();
        for (Bare& b : bare) {
            const float t = b.age / b.life;
            int lo = 0;
            float u = t / m;
            if (t > m) {
                lo = 1;
                u = (t - m) / (1.0f - m);
            }
            b.size = sizes[lo] * (1.0f - u) + sizes[lo + 1] * u;
            for (int c = 0; c < 4; ++c) b.colour[c] = colours[lo][c] * (1.0f - u) + colours[lo + 1][c] * u;
            const std::uint32_t colour = packARGB(b.colour);
            for (int j = 0; j < 4; ++j, ++out) {
                out->x = b.pos[0] + corners[j][0] * b.size * scale[0];
                out->y = b.pos[1] + corners[j][1] * b.size * scale[1];
                out->z = b.pos[2] + corners[j][2] * b.size * scale[2];
                out->color = colour;
                out->u = uv[j][0];
                out->v = uv[j][1];
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }

    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;
    qel::ITexture* texture = nullptr;
    qel::ModelNode* node = nullptr;
    qel::MmParticleEmitterData data;
    qel::AnimationTime clock;
    qel::MmParticleSystem system;
    std::vector<Bare> bare;
    std::vector<Bare> reborn;
    std::vector<qel::PosColorTex0> vertices;
};

Scene* g_scene = nullptr;

void BM_EmitterParticlesUpdateAndRender(benchmark::State& state)
{
    Scene& s = *g_scene;
    for (int f = 0; f < 5; ++f) {
        s.frame();
        s.referenceFrame();
    }
    const double reference = benchreport::secondsPerRun([&] { s.referenceFrame(); }, 200);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double ours = loop.seconds;
    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * PARTICLES);
    state.counters["live_particles"] = static_cast<double>(s.system.numParticles());
    benchreport::report(state, ours * 1e9 / PARTICLES, reference * 1e9 / PARTICLES, "plain loop");
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_EmitterParticlesUpdateAndRender)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the emitter-driven system could not be filled through the reference render module",
        "Per particle per frame (1,024 particles, camera-facing billboards, node, drag): ours_ns is\n"
        "MmParticleSystem::update + render, reference_ns a plain loop doing the same integration and\n"
        "quad writing; ratio = ours_ns / reference_ns (lower is better); engine_allocations_per_frame\n"
        "must stay 0.\n");
}

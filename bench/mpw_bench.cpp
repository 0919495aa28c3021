// The Mpw frame path: a frame advances, queues and draws 1,000 animations of
// two decoded frames through the Mpw render queue, against the reference
// render module with its call record off.
//
// Reported per animation: the CPU time of a whole frame (clear, queue with
// advancing on, render), and the ratio of that time to a reference run in the
// same process: a plain loop doing the same work by hand. Per animation it
// advances the animation (the profile sample "Mpw::update" around a read of
// the tick count and the interval test), sets the world matrix, the depth
// test and depth writes, binds the current frame's texture and draws one
// quad whose colour is packed from the alpha. bare_loop_ratio compares with
// the least any client could do: world matrix, texture and a prepared quad.
// Once warm a frame allocates nothing in the engine. Per animation: ours_ns,
// reference_ns, ratio = ours / reference.
#include "SceneBench.h"

#include <benchmark/benchmark.h>

#include <morvane/Color4.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Matrix4.h>
#include <morvane/Mpw.h>
#include <morvane/MpwFrame.h>
#include <morvane/PosColorTex0.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include "support/MpwWriter.h"


#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

const int ANIMATIONS = 1000;

struct Scene {
    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;
    refrender::IControl* rr = nullptr;
    qel::RenderQueueMpw* queue = nullptr;
    std::vector<qel::Mpw*> animations;
    std::vector<qel::Matrix4> worlds;
    // The plain loop's own animations: both frames' textures, the current
    // frame and the tick of its last move.
    struct Plain {
        qel::ITexture* textures[2];
        unsigned current;
        std::uint32_t lastTick;
    };
    std::vector<Plain> plain;
    std::uint32_t interval = 0;

    bool open() {
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return false;
        rs = engine->getRenderSystem();
        queue = engine->getRenderQueueMpw();
        rr = refrender::control();
        if (!rr || !queue) return false;
        rr->setRecording(false);
        testsupport::MpwFile file;
        file.interval = interval;  // every queueing advances
        for (int i = 0; i < 2; ++i) {
            testsupport::MpwFrameEntry f;
            f.image = testsupport::mpwTga(32, 32);
            file.frames.push_back(f);
        }
        const testsupport::Bytes bytes = file.bytes();
        for (int k = 0; k < ANIMATIONS; ++k) {
            qel::Mpw* mpw = new qel::Mpw("bench");
            stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), stolvar::u32(bytes.size()));
            if (mpw->Open(rs, &stream) != 0) return false;
            animations.push_back(mpw);
            qel::Matrix4 world = qel::Matrix4::IDENTITY;
            world.setTrans(float(k % 40) * 32.0f, float(k / 40) * 32.0f, 0.0f);
            worlds.push_back(world);
        }
        return true;
    }
    // Both frames decoded, their textures taken for the plain loop.
    bool preparePlain() {
        plain.clear();
        for (qel::Mpw* mpw : animations) {
            Plain p{};
            for (unsigned f = 0; f < 2; ++f) {
                qel::Mpw::SIMAGERES* res = mpw->getCurrentImageRes();
                if (!res || !res->frame || res->frame->getPieces().size() != 1) return false;
                p.textures[res->index] = res->frame->getPieces()[0].texture;
                mpw->update();
            }
            plain.push_back(p);
        }
        return true;
    }
    void close() {
        for (qel::Mpw* mpw : animations) mpw->release();
        if (engine) engine->release();
    }
    void frame() {
        queue->clear();
        for (int k = 0; k < ANIMATIONS; ++k)
            animations[k]->updateRenderQueue(rs, queue, true, worlds[k], 1.0f, true, false, nullptr);
        queue->render(rs);
    }
    // The engine's work per animation, done by hand.
    void reference() {
        const qel::Matrix4 view = rs->getWorldMatrix();
        const std::uint32_t colour = qel::Color4(1.0f, 1.0f, 1.0f, 1.0f).getAsARGB();
        const qel::PosColorTex0 quad[4] = {{0, 0, 0, colour, 0, 0},
                                           {0, 32, 0, colour, 0, 1},
                                           {32, 0, 0, colour, 1, 0},
                                           {32, 32, 0, colour, 1, 1}};
        rs->setRenderPath(2);
        rs->setVertexFormat(5);
        for (int k = 0; k < ANIMATIONS; ++k) {
            Plain& p = plain[k];
            {
                stolvar::ppSample sample("Mpw::update");
                const std::uint32_t now = stolvar::getTickCount();
                if (now - p.lastTick >= interval) {
                    p.current ^= 1;
                    p.lastTick = now;
                }
            }
            rs->setWorldMatrix(view * worlds[k]);
            rs->setDepthCheckEnabled(true);
            rs->setDepthWriteEnabled(false);
            rs->setTexture(0, p.textures[p.current]);
            rs->drawUserPrimitives(qel::PRIM_TRIANGLE_STRIP, sizeof quad[0], 4, quad);
        }
        rs->setTexture(0, nullptr);
        rs->setVertexFormat(0);
        rs->setRenderPath(0);
        rs->setWorldMatrix(view);
    }
    // The least a client could do per animation.
    void bareLoop() {
        const qel::Matrix4 view = rs->getWorldMatrix();
        const qel::PosColorTex0 quad[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0},
                                           {0, 32, 0, 0xFFFFFFFFu, 0, 1},
                                           {32, 0, 0, 0xFFFFFFFFu, 1, 0},
                                           {32, 32, 0, 0xFFFFFFFFu, 1, 1}};
        rs->setVertexFormat(5);
        for (int k = 0; k < ANIMATIONS; ++k) {
            rs->setWorldMatrix(view * worlds[k]);
            rs->setTexture(0, plain[k].textures[plain[k].current]);
            rs->drawUserPrimitives(qel::PRIM_TRIANGLE_STRIP, sizeof quad[0], 4, quad);
        }
        rs->setVertexFormat(0);
    }
};

Scene* g_scene = nullptr;

void BM_MpwFrame(benchmark::State& state) {
    Scene& s = *g_scene;
    s.frame();  // decode both frames and grow the queue
    s.frame();
    if (!s.preparePlain()) {
        state.SkipWithError("a frame did not decode to one texture");
        return;
    }
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 50);
    const double bare = benchreport::secondsPerRun([&] { s.bareLoop(); }, 50);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;
    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * ANIMATIONS);
    benchreport::report(state, frameSeconds * 1e9 / ANIMATIONS, reference * 1e9 / ANIMATIONS,
                        "plain loop doing the same work");
    state.counters["bare_loop_ratio"] = bare > 0.0 ? frameSeconds / bare : 0.0;
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_MpwFrame)->Unit(benchmark::kMillisecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene, "the engine or the reference render module did not start", "");
}

// The Mpw frame path: a frame advances, queues and draws 1,000 animations of
// two decoded frames through the Mpw render queue, against the reference
// render module with its call record off.
//
// Reported per animation: the CPU time of a whole frame (clear, queue with
// advancing on, render), and the ratio of that time to a reference run in the
// same process: a bare loop that sets each animation's world matrix and
// texture and draws one prepared quad, the least any client could do.
// Once warm a frame allocates nothing in the engine. Per animation: ours_ns,
// reference_ns, ratio = ours / reference.
#include "SceneBench.h"

#include <benchmark/benchmark.h>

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

#include "support/MpwWriter.h"


#include <cstdio>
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
        file.interval = 0;  // every queueing advances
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
    // The least a client could do per animation.
    void reference() {
        const qel::Matrix4 view = rs->getWorldMatrix();
        const qel::PosColorTex0 quad[4] = {{0, 0, 0, 0xFFFFFFFFu, 0, 0},
                                           {0, 32, 0, 0xFFFFFFFFu, 0, 1},
                                           {32, 0, 0, 0xFFFFFFFFu, 1, 0},
                                           {32, 32, 0, 0xFFFFFFFFu, 1, 1}};
        rs->setVertexFormat(5);
        for (int k = 0; k < ANIMATIONS; ++k) {
            rs->setWorldMatrix(view * worlds[k]);
            rs->setTexture(0, animations[k]->getCurrentImageRes()->frame->getPieces()[0].texture);
            rs->drawUserPrimitives(3, sizeof quad[0], 4, quad);
        }
        rs->setVertexFormat(0);
    }
};

Scene* g_scene = nullptr;

void BM_MpwFrame(benchmark::State& state) {
    Scene& s = *g_scene;
    s.frame();  // decode both frames and grow the queue
    s.frame();
    const double reference = benchreport::secondsPerRun([&] { s.reference(); }, 50);

    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] {
        s.frame();
    });
    const double frameSeconds = loop.seconds;
    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * ANIMATIONS);
    benchreport::report(state, frameSeconds * 1e9 / ANIMATIONS, reference * 1e9 / ANIMATIONS,
                        "bare loop drawing one prepared quad each");
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_MpwFrame)->Unit(benchmark::kMillisecond);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene, "the engine or the reference render module did not start", "");
}

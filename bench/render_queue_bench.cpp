// The render queue's cost per renderable: a frame queues and draws 10,000
// renderables over all queues and 64 textures against the reference render
// module with its call record off.
//
// Reported per renderable: the CPU time of a whole frame (clear, add, render),
// the render-system calls the queue makes (the renderables' own draws left
// out), and the ratio of the frame's time to a reference run in the same
// process: the same render-system calls per renderable sent plainly in the
// order the renderables lie, with no queueing or sorting, the least the
// frame's calls can cost: ours_ns, reference_ns, ratio = ours / reference.
// plain_sorted_ratio compares with the queue's whole work done plainly (a
// vector per queue, std::stable_sort by texture, the same calls), and
// bare_loop_ratio with a bare loop that only binds each renderable's texture
// and world matrix and lets it draw.
#include "SceneBench.h"

#include <benchmark/benchmark.h>

#include <morvane/Appearance.h>
#include <morvane/FX.h>
#include <morvane/IBufferManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IRenderable.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/RenderQueue.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>


#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

namespace {

const int RENDERABLES = 10000;
const int TEXTURES = 64;

// A sub-model-like renderable drawing its own buffers, or a particle system
// writing two quads into the ring.
class BenchRenderable : public qel::IRenderable {
public:
    qel::Appearance appearance;
    qel::Matrix4 world = qel::Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    float shadowAlpha = 0.5f;
    static unsigned long long s_ownCalls;

    void render(qel::IRenderSystem* rs, bool) override {
        rs->setColor(appearance.color);
        ++s_ownCalls;
    }
    void renderGeometry(qel::IRenderSystem* rs) override {
        if (appearance.queueId == qel::RENDER_QUEUE_PARTICLE) {
            for (int q = 0; q < 2; ++q) {
                if (!qel::FX::m_pVBData) return;
                qel::PosColorTex0* v = qel::FX::m_pVBData + 4 * qel::FX::m_indexVB;
                for (int k = 0; k < 4; ++k) v[k] = qel::PosColorTex0{float(k), 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
                if (!qel::FX::quadWritten(rs)) return;
            }
            return;
        }
        rs->setIndexBuffer(appearance.indexBuffer);
        rs->setStreamSource(0, appearance.vertexBuffer, 0, appearance.vertexStride);
        rs->drawIndexedRange(2, 0, 0, 6, 0, 3);
        s_ownCalls += 3;
    }
    const qel::Appearance& getAppearance() const override { return appearance; }
    const qel::Matrix4& getWorldTransform() const override { return world; }
    void setShadowAlpha(float alpha) override { shadowAlpha = alpha; }
    float getShadowAlpha() const override { return shadowAlpha; }
    qel::IModel* getModle() const override { return nullptr; }
};
unsigned long long BenchRenderable::s_ownCalls = 0;

struct Scene {
    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;
    refrender::IControl* rr = nullptr;
    std::deque<BenchRenderable> renderables;
    std::vector<qel::ITexture*> textures;
    qel::IVertexBuffer* vb = nullptr;
    qel::IIndexBuffer* ib = nullptr;
    qel::RenderQueue queue;

    bool open() {
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return false;
        rs = engine->getRenderSystem();
        rr = refrender::control();
        if (!rr) return false;
        rr->setRecording(false);
        vb = rs->getBufferManager()->createVertexBuffer(24, 4, 1, 0);
        ib = rs->getBufferManager()->createIndexBuffer(0, 6, 1, 0);
        for (int t = 0; t < TEXTURES; ++t)
            textures.push_back(rs->getTextureManager()->createTexture(4, 4, qel::PF_A8R8G8B8, 1, 0, 0, 0, 0));
        // Mostly opaque and alpha-blended sub-models, some of every other kind.
        static const int mix[20] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 0};
        unsigned seed = 12345;
        for (int k = 0; k < RENDERABLES; ++k) {
            seed = seed * 1103515245u + 12345u;
            BenchRenderable& r = renderables.emplace_back();
            const int id = mix[k % 20];
            r.appearance.queueId = id == 0 ? 1 : id;
            r.appearance.texture0 = textures[(seed >> 16) % TEXTURES];
            r.appearance.vertexBuffer = vb;
            r.appearance.indexBuffer = ib;
            r.appearance.vertexStride = 24;
            r.appearance.indexCount = 6;
            r.appearance.vertexEnd = 3;
            r.appearance.alphaTest = id == 2;
            r.appearance.uvAnimated = (seed >> 8) % 8 == 0;
            r.appearance.color = qel::Color4(1.0f, 1.0f, 1.0f, (seed >> 4) % 4 == 0 ? 0.5f : 1.0f);
            r.world.setTrans(float(k % 100), float(k / 100), 0.0f);
        }
        return true;
    }
    void close() {
        for (qel::ITexture* t : textures) t->release();
        if (vb) vb->release();
        if (ib) ib->release();
        if (engine) engine->release();
    }
    void frame() {
        queue.clear();
        int k = 0;
        for (BenchRenderable& r : renderables) queue.add(&r, k++ % 20 != 19, 0.5f, false);
        queue.render(rs);
    }
    // The least a client could do per renderable.
    void reference() {
        const qel::Matrix4 view = rs->getWorldMatrix();
        for (BenchRenderable& r : renderables) {
            rs->setTexture(0, r.appearance.texture0);
            rs->setWorldMatrix(view * r.world);
            r.renderGeometry(rs);
        }
    }
    // The render-system calls the queue makes for one renderable, sent plainly.
    void sameCalls(const qel::Matrix4& view, BenchRenderable& r) {
        const qel::Appearance& a = r.appearance;
        rs->setSceneBlending(a.srcBlend, a.dstBlend);
        rs->setAlphaTestEnabled(a.alphaTest != 0);
        if (a.alphaTest) rs->setAlphaFunction(6, 190);
        rs->setDepthCheckEnabled(a.depthCheck != 0);
        rs->setDepthWriteEnabled(a.depthWrite != 0);
        rs->setTextureAddressingModeU(0, a.addressU);
        rs->setTextureAddressingModeV(0, a.addressV);
        rs->setCullingMode(a.cullMode);
        rs->setFogEnabled(false);
        rs->setTextureCoordGeneration(0, a.texCoordGeneration);
        rs->setLightingEnabled(false);
        rs->setTexture(0, a.texture0);
        if (a.uvAnimated) {
            rs->setTextureMatrix(0, a.textureMatrix0);
            rs->setTextureMatrixEnabled(0, true);
        }
        rs->setRenderPath(a.renderPath);
        rs->setVertexFormat(a.vertexFormat);
        rs->setWorldMatrix(view * r.world);
        r.renderGeometry(rs);
    }
    void sameCalls() {
        const qel::Matrix4 view = rs->getWorldMatrix();
        for (BenchRenderable& r : renderables) sameCalls(view, r);
    }
    // The queue's work done plainly: a vector per queue, the queues drawn by
    // texture sorted with the standard library, the self-drawing queue left
    // to the renderables, every other renderable given the same calls.
    std::vector<BenchRenderable*> plainQueues[qel::RENDER_QUEUE_COUNT];
    void plainSorted() {
        for (std::vector<BenchRenderable*>& q : plainQueues) q.clear();
        int k = 0;
        for (BenchRenderable& r : renderables)
            plainQueues[k++ % 20 != 19 ? r.appearance.queueId : qel::RENDER_QUEUE_SHADOW].push_back(&r);
        const qel::Matrix4 view = rs->getWorldMatrix();
        for (int id = 0; id < qel::RENDER_QUEUE_COUNT; ++id) {
            std::vector<BenchRenderable*>& q = plainQueues[id];
            if (id == qel::RENDER_QUEUE_SELF) {
                for (BenchRenderable* r : q) r->render(rs, true);
                continue;
            }
            if (id != qel::RENDER_QUEUE_SHADOW && id != qel::RENDER_QUEUE_ALPHA_TEST)
                std::stable_sort(q.begin(), q.end(), [](const BenchRenderable* a, const BenchRenderable* b) {
                    return a->appearance.texture0 < b->appearance.texture0;
                });
            for (BenchRenderable* r : q) sameCalls(view, *r);
        }
    }
};

Scene* g_scene = nullptr;

void BM_RenderQueueFrame(benchmark::State& state) {
    Scene& s = *g_scene;
    s.frame();  // grow the queues
    s.frame();
    s.plainSorted();  // grow the plain queues
    const double bare = benchreport::secondsPerRun([&] { s.reference(); }, 20);
    const double sameCalls = benchreport::secondsPerRun([&] { s.sameCalls(); }, 20);
    const double plainSorted = benchreport::secondsPerRun([&] { s.plainSorted(); }, 20);

    const unsigned long long callsBefore = s.rr->callCount();
    const unsigned long long ownBefore = BenchRenderable::s_ownCalls;
    const benchreport::LoopTimes loop = benchreport::timeIterations(state, [&] { s.frame(); });
    const double frameSeconds = loop.seconds;
    const double queueCalls = double(s.rr->callCount() - callsBefore - (BenchRenderable::s_ownCalls - ownBefore));

    state.SetItemsProcessed(static_cast<int64_t>(loop.runs) * RENDERABLES);
    benchreport::report(state, frameSeconds * 1e9 / RENDERABLES, sameCalls * 1e9 / RENDERABLES,
                        "the same calls in storage order");
    state.counters["rs_calls_per_renderable"] = queueCalls / double(loop.runs) / RENDERABLES;
    state.counters["plain_sorted_ratio"] = plainSorted > 0.0 ? frameSeconds / plainSorted : 0.0;
    state.counters["bare_loop_ratio"] = bare > 0.0 ? frameSeconds / bare : 0.0;
    state.counters["engine_allocations_per_frame"] = loop.allocations;
}
BENCHMARK(BM_RenderQueueFrame)->Unit(benchmark::kMillisecond);

// Owners letting renderables go after a frame: 2,000 particle systems, each
// taken out of the queues on its own as its destructor does, from a queue
// that holds them among state.range(0) other entries; the queue is then
// read, so that whatever the forgetting left to do is done. The reference
// does the same removal plainly, knowing the whole batch at once: the
// frame's entries in a vector per queue, the 2,000 sorted, one pass that
// drops them.
const int LET_GO = 2000;

void BM_ForgetAfterFrame(benchmark::State& state) {
    Scene& s = *g_scene;
    const int others = static_cast<int>(state.range(0));
    std::deque<BenchRenderable> entries(static_cast<std::size_t>(others));
    std::deque<BenchRenderable> systems(LET_GO);
    for (int k = 0; k < others; ++k) {
        BenchRenderable& r = entries[static_cast<std::size_t>(k)];
        r.appearance = s.renderables[static_cast<std::size_t>(k % RENDERABLES)].appearance;
        if (r.appearance.queueId == qel::RENDER_QUEUE_PARTICLE) r.appearance.queueId = qel::RENDER_QUEUE_OPAQUE;
    }
    for (BenchRenderable& r : systems) {
        r.appearance.queueId = qel::RENDER_QUEUE_PARTICLE;
        r.appearance.texture0 = s.textures[0];
    }
    // Systems spread among the other entries, as a scene queues them.
    std::vector<BenchRenderable*> order;
    for (BenchRenderable& r : entries) order.push_back(&r);
    for (int k = 0; k < LET_GO; ++k)
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::size_t(k) * order.size() / LET_GO),
                     &systems[static_cast<std::size_t>(k)]);

    qel::RenderQueue queue;
    const auto fill = [&] {
        queue.clear();
        for (BenchRenderable* r : order) queue.add(r, true, 0.0f, false);
    };
    std::vector<qel::IRenderable*> plain[qel::RENDER_QUEUE_COUNT];
    const auto fillPlain = [&] {
        for (std::vector<qel::IRenderable*>& q : plain) q.clear();
        for (BenchRenderable* r : order) plain[r->appearance.queueId].push_back(r);
    };
    std::vector<const qel::IRenderable*> gone;
    gone.reserve(LET_GO);
    const auto ours = [&] {
        for (BenchRenderable& r : systems) {
            qel::IRenderable* p = &r;
            qel::RenderQueue::forget(&p, 1);
        }
        benchmark::DoNotOptimize(queue.getQueueSize(qel::RENDER_QUEUE_PARTICLE));
    };
    const auto reference = [&] {
        gone.clear();
        for (BenchRenderable& r : systems) gone.push_back(&r);
        std::sort(gone.begin(), gone.end());
        for (std::vector<qel::IRenderable*>& q : plain)
            q.erase(std::remove_if(q.begin(), q.end(),
                                   [&](const qel::IRenderable* r) {
                                       return std::binary_search(gone.begin(), gone.end(), r);
                                   }),
                    q.end());
        benchmark::DoNotOptimize(plain[qel::RENDER_QUEUE_PARTICLE].size());
    };

    // The fills are not timed: each round times one letting-go on either side.
    std::vector<double> oursNs, referenceNs;
    oursNs.reserve(64);
    referenceNs.reserve(64);
    // One warm round grows every vector, the forgotten lists too.
    fill();
    fillPlain();
    ours();
    reference();
    const unsigned long long newsBefore = testsupport::engineAllocations().load();
    unsigned long long runs = 0;
    for (auto _ : state) {
        fill();
        fillPlain();
        double start = benchreport::threadNanoseconds();
        ours();
        oursNs.push_back(benchreport::threadNanoseconds() - start);
        start = benchreport::threadNanoseconds();
        reference();
        referenceNs.push_back(benchreport::threadNanoseconds() - start);
        if (queue.getQueueSize(qel::RENDER_QUEUE_PARTICLE) != 0) state.SkipWithError("a forgotten system stayed queued");
        ++runs;
    }
    queue.clear();
    benchreport::report(state, benchreport::median(oursNs) / LET_GO, benchreport::median(referenceNs) / LET_GO,
                        "one plain batch removal");
    state.counters["let_go_ms"] = benchreport::median(oursNs) * 1e-6;
    state.counters["engine_allocations_per_round"] =
        runs ? double(testsupport::engineAllocations().load() - newsBefore) / double(runs) : 0.0;
}
BENCHMARK(BM_ForgetAfterFrame)->Arg(1000)->Arg(64000)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace


int main(int argc, char** argv)
{
    return benchreport::runOnScene(argc, argv, g_scene,
        "the reference render module could not be loaded",
        "Per renderable: ours_ns is the CPU time of clear + add + render (the reference module's\n"
        "own work included), reference_ns the same render-system calls sent plainly in storage\n"
        "order, ratio = ours / reference; rs_calls_per_renderable the calls the queue makes;\n"
        "plain_sorted_ratio against the same queues, std::stable_sort and calls done plainly;\n"
        "bare_loop_ratio against a bare loop that only binds each renderable's texture and world\n"
        "matrix; engine_allocations_per_frame must stay 0.\n"
        "ForgetAfterFrame, per renderable let go: ours_ns forgets 2,000 queued particle systems one by\n"
        "one among the argument's number of other entries and reads the queue; reference_ns removes\n"
        "them from plain vectors in one sorted batch; let_go_ms is ours for all 2,000.\n");
}

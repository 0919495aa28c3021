// A client that builds render queues on a worker thread (culling, sorting)
// while its render thread lets effect systems go: every queue's making and
// unmaking and every letting-go meet in the queues' shared registry, and a
// queue filled on a thread is that thread's, so the render thread's
// forgetting never reaches into the worker's queues. CI runs it under
// ThreadSanitizer.
#include "TestRenderable.h"

#include <gtest/gtest.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueue.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

using qel::RenderQueue;

namespace {

const int ROUNDS = 3000;
const unsigned WORKER_RENDERABLES = 64;
const unsigned SYSTEMS_PER_ROUND = 16;

unsigned totalSize(const RenderQueue& q) {
    unsigned n = 0;
    for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id) n += q.getQueueSize(id);
    return n;
}

}  // namespace

TEST(RenderQueueStress, WorkerQueuesBesideEffectSystemsLetGo) {
    std::deque<rqtest::TestRenderable> theirs(WORKER_RENDERABLES);
    for (rqtest::TestRenderable& r : theirs) r.appearance.queueId = qel::RENDER_QUEUE_OPAQUE;
    std::atomic<bool> go{false};
    std::atomic<int> workerFaults{0};

    std::thread worker([&] {
        while (!go.load()) std::this_thread::yield();
        RenderQueue kept;
        for (int round = 0; round < ROUNDS; ++round) {
            RenderQueue fresh;
            kept.clear();
            for (rqtest::TestRenderable& r : theirs) {
                kept.add(&r, true, 0.0f, false);
                fresh.add(&r, true, 0.0f, false);
            }
            // Copies are queues of this thread too.
            std::vector<RenderQueue> copies(2, fresh);
            for (const RenderQueue* q : {&kept, &fresh, &copies[0], &copies[1]})
                if (q->getQueueSize(qel::RENDER_QUEUE_OPAQUE) != WORKER_RENDERABLES) ++workerFaults;
        }
    });

    RenderQueue mine;
    int renderFaults = 0;
    go.store(true);
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::unique_ptr<qel::ParticleSystem>> systems(SYSTEMS_PER_ROUND);
        mine.clear();
        for (std::unique_ptr<qel::ParticleSystem>& s : systems) {
            s.reset(new qel::ParticleSystem());
            mine.add(s.get(), true, 0.0f, false);
        }
        RenderQueue passing(mine);
        // Each system takes itself out of this thread's queues as it goes.
        systems.clear();
        if (totalSize(mine) != 0 || totalSize(passing) != 0) ++renderFaults;
        // The worker's renderables are no concern of this thread's queues.
        qel::IRenderable* other = &theirs[static_cast<std::size_t>(round) % WORKER_RENDERABLES];
        RenderQueue::forget(&other, 1);
    }
    worker.join();
    EXPECT_EQ(renderFaults, 0);
    EXPECT_EQ(workerFaults.load(), 0);
}

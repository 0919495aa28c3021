// Clients that use render queues on a worker thread while the render thread
// lets effect systems go. Every queue's making and unmaking and every
// letting-go meet in the queues' shared registry; a forget reaches every
// queue, whichever thread filled it or reads it now. CI runs it under
// ThreadSanitizer.
#include "TestRenderable.h"

#include <gtest/gtest.h>
#include <morvane/ParticleSystem.h>
#include <morvane/RenderQueue.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>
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
    }
    worker.join();
    EXPECT_EQ(renderFaults, 0);
    EXPECT_EQ(workerFaults.load(), 0);
}

// The render thread fills a queue and hands it to a worker that reads it
// (sizes and entries), adds its own renderables to it and copies it, while
// the render thread deletes the effect systems the queue holds, each one
// taking itself out of every queue as it goes. The worker learns how many are
// gone before each use; from then on neither the queue nor any copy made of
// it, before or after, may hand out one of those. At the end the queue and
// the copies hold only the worker's renderables.
TEST(RenderQueueStress, QueueHandedToAReaderWhileItsSystemsAreLetGo) {
    const int HANDOVERS = 200;
    const unsigned SYSTEMS = 300;
    const unsigned COPIES_KEPT = 3;
    std::deque<rqtest::TestRenderable> workers(4);
    for (rqtest::TestRenderable& r : workers) r.appearance.queueId = qel::RENDER_QUEUE_ALPHA_BLEND;

    RenderQueue handed;
    std::unordered_map<const qel::IRenderable*, unsigned> systemIndex;
    std::atomic<int> handedOver{0}, handedBack{0};
    std::atomic<unsigned> deleted{0};
    std::atomic<int> staleReads{0}, leftOver{0};
    unsigned workerAdds = 0;

    // The worker: entries read after n systems were deleted name none of the
    // first n.
    const auto check = [&](const RenderQueue& q, unsigned gone) {
        for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id) {
            const unsigned n = q.getQueueSize(id);
            for (unsigned k = 0; k < n; ++k) {
                const qel::IRenderable* r = q.getEntry(id, k).renderable;
                const auto it = systemIndex.find(r);
                if (it != systemIndex.end() && it->second < gone) ++staleReads;
            }
        }
    };
    std::thread worker([&] {
        for (int round = 1; round <= HANDOVERS; ++round) {
            while (handedOver.load(std::memory_order_acquire) != round) std::this_thread::yield();
            std::deque<RenderQueue> copies;
            RenderQueue assigned;
            unsigned gone = 0;
            for (unsigned step = 0; gone < SYSTEMS; ++step) {
                gone = deleted.load(std::memory_order_acquire);
                switch (step % 4) {
                case 0:
                    check(handed, gone);
                    break;
                case 1:
                    copies.emplace_back(handed);
                    if (copies.size() > COPIES_KEPT) copies.pop_front();
                    check(copies.back(), gone);
                    break;
                case 2:
                    assigned = handed;
                    check(assigned, gone);
                    break;
                case 3:
                    handed.add(&workers[step / 4 % workers.size()], true, 0.0f, false);
                    ++workerAdds;
                    break;
                }
                for (const RenderQueue& copy : copies) check(copy, gone);
            }
            // Every system is gone: only the worker's own entries are left.
            for (const RenderQueue* q : {&handed, &assigned})
                for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id)
                    if (id != qel::RENDER_QUEUE_ALPHA_BLEND) leftOver += static_cast<int>(q->getQueueSize(id));
            for (const RenderQueue& copy : copies)
                for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id)
                    if (id != qel::RENDER_QUEUE_ALPHA_BLEND) leftOver += static_cast<int>(copy.getQueueSize(id));
            handedBack.store(round, std::memory_order_release);
        }
    });

    int renderFaults = 0;
    for (int round = 1; round <= HANDOVERS; ++round) {
        std::vector<qel::ParticleSystem*> systems;
        systemIndex.clear();
        handed.clear();
        workerAdds = 0;
        for (unsigned k = 0; k < SYSTEMS; ++k) {
            systems.push_back(new qel::ParticleSystem());
            systemIndex[systems.back()] = k;
            // Into the shadow, particle-less default and additive queues.
            handed.add(systems.back(), k % 3 != 0, 0.5f, k % 3 == 2);
        }
        deleted.store(0, std::memory_order_relaxed);
        handedOver.store(round, std::memory_order_release);
        for (unsigned k = 0; k < SYSTEMS; ++k) {
            delete systems[k];
            deleted.store(k + 1, std::memory_order_release);
            if (k % 16 == 0) std::this_thread::yield();
        }
        while (handedBack.load(std::memory_order_acquire) != round) std::this_thread::yield();
        // Back on the render thread: the queue holds what the worker added.
        unsigned total = 0;
        for (unsigned id = 0; id < qel::RENDER_QUEUE_COUNT; ++id) total += handed.getQueueSize(id);
        if (total != workerAdds) ++renderFaults;
    }
    worker.join();
    EXPECT_EQ(staleReads.load(), 0);
    EXPECT_EQ(leftOver.load(), 0);
    EXPECT_EQ(renderFaults, 0);
}

// Random client programs against the engine with the foundation's loader
// thread reading and decoding while the render thread plays the program:
// a model asked for twice with loadModel, loads let go on their way, engines
// released with loads pending. Meanwhile a worker thread builds, copies and
// drops render queues of its own (culling on a worker is ordinary), while the
// render thread deletes effect systems and lets parts go. Any finding of the
// client's judge aborts the program.
#include "client_sequence_world.h"

#include <morvane/RenderQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

// Programs biased towards what crosses threads: models held and loaded
// (twice), let go, pumped, engines released and made, effect systems made
// and deleted, frames (the numbers are the client's operations: model held,
// let go, pump, frame, node made and released, effect system made and
// deleted, engine released and made, instance made and discarded, device
// lost and reset).
std::vector<std::uint8_t> program(std::mt19937& random)
{
    static const std::uint8_t threaded[] = {33, 33, 34, 32, 32, 26, 5, 12, 22, 23, 1, 0, 17, 18, 2, 3};
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(random() & 7)};
    for (int step = 0; step < 120; ++step) {
        const bool focused = random() % 3 != 0;
        bytes.push_back(focused ? threaded[random() % sizeof threaded] : static_cast<std::uint8_t>(random()));
        for (int arg = 0; arg < 3; ++arg) bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    return bytes;
}

void runPrograms(std::uint32_t seed, int runs)
{
    clientseq::Data data;
    ASSERT_TRUE(data.ok());
    clientseq::World world(data, true, false);
    std::mt19937 random(seed);
    for (int run = 0; run < runs; ++run) {
        const std::vector<std::uint8_t> bytes = program(random);
        world.run(bytes.data(), bytes.size());
    }
}

TEST(ClientSequenceStress, ProgramsWithTheLoaderThread) { runPrograms(20261215, 24); }

// Retried loads: each model asked for twice with loadModel, then completed
// by the pump while the loader thread may still be decoding the second ask.
TEST(ClientSequenceStress, ASecondLoadModelWhileTheFirstIsOnItsWay)
{
    clientseq::Data data(true);
    ASSERT_TRUE(data.ok());
    clientseq::World world(data, true, false);
    // The client's operations, the table index of the heavy model and the
    // argument that asks twice.
    const std::uint8_t MODEL_HOLD = 33, PUMP = 32, FRAME = 26, LOAD_TWICE = 3;
    const std::uint8_t BIG = static_cast<std::uint8_t>(data.models.size() - 1);
    for (int run = 0; run < 16; ++run) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(run & 6)};
        bytes.insert(bytes.end(), {MODEL_HOLD, 0, BIG, LOAD_TWICE});
        bytes.insert(bytes.end(), {MODEL_HOLD, 1, static_cast<std::uint8_t>(run), LOAD_TWICE});
        for (int frame = 0; frame < 12; ++frame)
            bytes.insert(bytes.end(), {PUMP, static_cast<std::uint8_t>(frame & 1), 0, 0, FRAME, 2, 0, 0});
        world.run(bytes.data(), bytes.size());
    }
}

TEST(ClientSequenceStress, ProgramsWhileAWorkerBuildsQueuesOfItsOwn)
{
    std::atomic<bool> stop{false};
    std::thread worker([&stop] {
        while (!stop.load()) {
            qel::RenderQueue mine;
            qel::RenderQueue copy(mine);
            mine = copy;
        }
    });
    runPrograms(77, 12);
    stop = true;
    worker.join();
}

}  // namespace

// Random client programs against the engine with the foundation's loader
// thread reading and decoding while the render thread plays the program:
// a model asked for twice with loadModel, loads let go on their way, engines
// released with loads pending. Meanwhile a worker thread builds, copies and
// drops render queues of its own (culling on a worker is ordinary), while the
// render thread deletes effect systems and lets parts go; and a queue the
// render thread filled is handed to a worker that reads, adds to and copies
// it while the render thread lets systems go. Any finding of the client's
// judge aborts the program.
#include "client_sequence_world.h"

#include <morvane/RenderQueue.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

// The client's operations these programs name.
enum : std::uint8_t {
    ENGINE_MAKE = 0, ENGINE_RELEASE = 1, DEVICE_LOST = 2, DEVICE_RESET = 3, NODE_CREATE = 5, NODE_RELEASE = 12,
    INST_CREATE = 17, INST_DISCARD = 18, CLOAK = 21, EFFECT_CREATE = 22, EFFECT_DELETE = 23, EFFECT_UPDATE = 24,
    FRAME = 26, QUEUE_NODE = 28, QUEUE_DRAW = 29, QUEUE_MANAGE = 30, PUMP = 32, MODEL_HOLD = 33, MODEL_LET_GO = 34,
    QUEUE_HANDOVER = 49, RENDERABLE_LETS_GO = 50, CLIENT_CODEC = 57, DECODE_WHILE_ENGINES = 59
};

// Programs biased towards what crosses threads: models held and loaded
// (twice), let go, pumped, engines released and made, effect systems made
// and deleted, frames, nodes and instances made and let go, device loss and
// reset, client queues filled, handed to a worker and joined.
std::vector<std::uint8_t> program(std::mt19937& random)
{
    static const std::uint8_t threaded[] = {
        MODEL_HOLD, MODEL_HOLD, MODEL_LET_GO, PUMP, PUMP, FRAME, NODE_CREATE, NODE_RELEASE, EFFECT_CREATE,
        EFFECT_DELETE, ENGINE_RELEASE, ENGINE_MAKE, INST_CREATE, INST_DISCARD, DEVICE_LOST, DEVICE_RESET,
        QUEUE_MANAGE, QUEUE_NODE, QUEUE_HANDOVER, QUEUE_HANDOVER, CLOAK, RENDERABLE_LETS_GO};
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
    // The table index of the heavy model and the argument that asks twice.
    const std::uint8_t LOAD_TWICE = 3;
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

// A client queue filled on the render thread with a node, an instance and
// effect systems is handed to a worker that reads, adds to and copies it;
// meanwhile the render thread deletes the effect systems, discards the
// instance and changes the node's cloak, then joins the worker and draws
// the queue.
TEST(ClientSequenceStress, AQueueHandedToAWorkerWhileTheRenderThreadLetsSystemsGo)
{
    clientseq::Data data;
    ASSERT_TRUE(data.ok());
    clientseq::World world(data, true, false);
    std::mt19937 random(44);
    for (int run = 0; run < 16; ++run) {
        std::vector<std::uint8_t> bytes{0};
        // Model 0 (the hero, with its information file) held and loaded; a
        // node and a standalone instance of it.
        bytes.insert(bytes.end(), {MODEL_HOLD, 0, 0, 2, PUMP, 1, 0, 0, PUMP, 1, 0, 0});
        bytes.insert(bytes.end(), {NODE_CREATE, 0, 0, 1, INST_CREATE, 1, 0, 1, PUMP, 1, 0, 0, PUMP, 1, 0, 0});
        bytes.insert(bytes.end(), {FRAME, 2, 0, 0});
        for (std::uint8_t fx = 0; fx < 4; ++fx)
            bytes.insert(bytes.end(), {EFFECT_CREATE, fx, 0, static_cast<std::uint8_t>(fx & 1), EFFECT_UPDATE, fx, 3, 1});
        // Client queue 1 gets the node (a = 0), the instance (a = 2: no
        // node 1, so instance 1) and the effect systems.
        bytes.insert(bytes.end(), {QUEUE_MANAGE, 0, 0, 0, QUEUE_NODE, 0, 1, 1, QUEUE_NODE, 2, 1, 1});
        for (std::uint8_t fx = 0; fx < 4; ++fx)
            bytes.insert(bytes.end(), {QUEUE_NODE, static_cast<std::uint8_t>(fx << 1 | 1), 1, 0});
        bytes.insert(bytes.end(), {QUEUE_HANDOVER, 0, 0, static_cast<std::uint8_t>(run)});
        // The render thread lets systems go, in a random order, with frames
        // of the engine's own queue between.
        std::vector<std::vector<std::uint8_t>> lets = {
            {EFFECT_DELETE, 0, 0, 0}, {EFFECT_DELETE, 1, 0, 0}, {EFFECT_DELETE, 2, 0, 0}, {EFFECT_DELETE, 3, 0, 0},
            {INST_DISCARD, 1, 0, 0},  {CLOAK, 0, 0, 0},         {CLOAK, 0, 0, 1},         {FRAME, 2, 0, 0},
            {PUMP, 0, 0, 0},          {NODE_RELEASE, 0, 0, 0}};
        std::shuffle(lets.begin(), lets.end(), random);
        for (const auto& step : lets) bytes.insert(bytes.end(), step.begin(), step.end());
        bytes.insert(bytes.end(), {QUEUE_HANDOVER, 1, 0, 0, QUEUE_DRAW, 1, 0, 0});
        world.run(bytes.data(), bytes.size());
    }
}

// Engines made and released on the render thread while a worker decodes
// pictures (from the data root and from streams) and looks codecs up, with
// the loader thread reading models meanwhile; a client codec stands in for
// the engine's "tga" codec, or another is registered and unregistered, over
// some of the cycles.
TEST(ClientSequenceStress, EnginesMadeWhileAWorkerDecodes)
{
    clientseq::Data data;
    ASSERT_TRUE(data.ok());
    clientseq::World world(data, true, false);
    for (std::uint8_t run = 0; run < 12; ++run) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(run & 6)};
        bytes.insert(bytes.end(), {MODEL_HOLD, 0, 0, 2, CLIENT_CODEC, 0, 1, 0});
        for (std::uint8_t turn = 0; turn < 4; ++turn)
            bytes.insert(bytes.end(), {DECODE_WHILE_ENGINES, static_cast<std::uint8_t>(run + turn),
                                       static_cast<std::uint8_t>(turn), static_cast<std::uint8_t>(run ^ turn),
                                       PUMP, 1, 0, 0, FRAME, 2, 0, 0});
        world.run(bytes.data(), bytes.size());
    }
}

}  // namespace

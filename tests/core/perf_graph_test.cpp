// Performance graph: durations from the performance counter, clamping, the
// 500-entry lists and what draw hands to the render system.
#include "support/EngineFixture.h"

#include <morvane/IMorvane.h>
#include <morvane/PerfGraph.h>
#include <qos/Clock.h>
#include <refrender/Client.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using qel::PerfGraph;

namespace {

// The performance counter stand-in runs at 10^9 ticks a second.
const std::int64_t TICKS_PER_MS = 1000000;
const std::int64_t TEN_DAYS = 10LL * 24 * 3600 * 1000 * TICKS_PER_MS;

std::int64_t g_now = 0;
std::int64_t fakeCounter() { return g_now; }

#ifdef MORVANE_OLDER_BUILD
const float CLAMP_MS = 100.0f;
const unsigned VERTEX_SIZE = 12;
const char* const FORMAT_CALL = "setVertexFormat(18)";
#else
const float CLAMP_MS = 200.0f;
const unsigned VERTEX_SIZE = 16;
const char* const FORMAT_CALL = "setVertexFormat(7)";
#endif

class PerfGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting the counter at ten days puts every reading far from zero, so a duration that
        // were computed from absolute times held as float milliseconds would lose its small
        // digits.
        g_now = TEN_DAYS;
        qos::setPerformanceCounterSource(&fakeCounter);
    }
    // The hook is handed back as null so that no later test reads this fixture's g_now.
    void TearDown() override { qos::setPerformanceCounterSource(nullptr); }

    // One bracket of the given length in ticks.
    void frame(PerfGraph& graph, int channel, std::int64_t ticks) {
        // begin and end each read the counter once, so the bracket lasts exactly `ticks`: for
        // example 16667000 ticks is 16.667 ms at 10^6 ticks per millisecond.
        graph.begin(channel);
        g_now += ticks;
        graph.end();
    }
};

}  // namespace

TEST_F(PerfGraphTest, DurationsAreExactAndClamped) {
    const struct {
        std::int64_t ticks;
        float recorded;
    } cases[] = {
        {16667000, 16.667f},  // float milliseconds of the counter would give 0 or 64 at ten days
        {350 * TICKS_PER_MS, CLAMP_MS},
        {150 * TICKS_PER_MS, 150.0f < CLAMP_MS ? 150.0f : CLAMP_MS},
        {0, 0.0f},
        {-5 * TICKS_PER_MS, 0.0f},  // the end before the begin
        {1, 0.000001f},
    };
    for (const auto& k : cases) {
        // A new graph for each case leaves exactly one entry, at index 0, in channel 3.
        PerfGraph graph;
        frame(graph, 3, k.ticks);
        ASSERT_EQ(graph.getDurationCount(3), 1u);
        EXPECT_FLOAT_EQ(graph.getDuration(3, 0), k.recorded) << k.ticks;
    }
}

// Whatever two counter readings a bracket gets, the duration it records
// lies in 0 .. the clamp, and the brackets after it are measured as usual.
TEST_F(PerfGraphTest, UnreasonableBracketsRecordTheNearestBound) {
    // Subtracting the extremes overflows int64 (for example MIN − MAX), so these cases show that
    // the clamp to 0 .. CLAMP_MS is decided without relying on a plain difference.
    const std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    const std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t begin;
        std::int64_t end;
        float recorded;
    } cases[] = {
        {TEN_DAYS, TEN_DAYS - 1, 0.0f},
        {MAX, MIN, 0.0f},  // the counter ran backwards across its whole range
        {MAX, -1, 0.0f},
        {MIN, MAX, CLAMP_MS},
        {-1, MAX, CLAMP_MS},
        {MIN, 0, CLAMP_MS},
        {0, MIN, 0.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.begin) + " .. " + std::to_string(k.end));
        PerfGraph graph;
        // The 5 ms bracket before and the 7 ms bracket after check that a bad pair of readings
        // disturbs neither neighbour; index 0 is the newest entry, so the order read back is 7,
        // the bad one, then 5.
        frame(graph, 2, 5 * TICKS_PER_MS);
        g_now = k.begin;
        graph.begin(2);
        g_now = k.end;
        graph.end();
        // The counter is put back to a normal time so that the following bracket measures from a
        // sane start.
        g_now = TEN_DAYS;
        frame(graph, 2, 7 * TICKS_PER_MS);
        ASSERT_EQ(graph.getDurationCount(2), 3u);
        EXPECT_FLOAT_EQ(graph.getDuration(2, 0), 7.0f);
        // EXPECT_EQ rather than FLOAT_EQ: the bound itself must be stored, not a value near it.
        EXPECT_EQ(graph.getDuration(2, 1), k.recorded);
        EXPECT_FLOAT_EQ(graph.getDuration(2, 2), 5.0f);
    }
}

TEST_F(PerfGraphTest, CounterQueriesSeeTheHook) {
    std::int64_t count = 0;
    ASSERT_TRUE(qos::queryPerformanceCounter(&count));
    EXPECT_EQ(count, TEN_DAYS);
    // 8.64·10^14 ticks divided by 10^6 ticks per ms gives 864000000 ms.
    EXPECT_FLOAT_EQ(PerfGraph::getTimef(), 864000000.0f);
}

TEST_F(PerfGraphTest, ChannelsAndBegins) {
    PerfGraph graph;
    EXPECT_EQ(graph.getCurrentChannel(), 0);
    // No begin yet: channel 0, measured from time 0.
    g_now = 7 * TICKS_PER_MS;
    // With no begin, end measures from counter 0 into channel 0, so 7 ms is recorded.
    graph.end();
    ASSERT_EQ(graph.getDurationCount(0), 1u);
    EXPECT_FLOAT_EQ(graph.getDuration(0, 0), 7.0f);

    graph.begin(2);
    g_now += 10 * TICKS_PER_MS;
    graph.begin(5);
    g_now += 10 * TICKS_PER_MS;
    graph.begin(-1);
    g_now += 10 * TICKS_PER_MS;
    // The 30 ms recorded in channel 2 spans all three 10 ms steps, so the measurement starts at
    // begin(2); neither begin(5) nor begin(-1) restarted it, and channel 5 stays empty.
    graph.end();  // from the last valid begin, into its channel
    EXPECT_EQ(graph.getCurrentChannel(), 2);
    ASSERT_EQ(graph.getDurationCount(2), 1u);
    EXPECT_FLOAT_EQ(graph.getDuration(2, 0), 30.0f);
    EXPECT_EQ(graph.getDurationCount(0), 1u);
    EXPECT_EQ(graph.getDurationCount(5), 0u);
    // An out-of-range channel or index reads as 0 rather than failing.
    EXPECT_EQ(graph.getDuration(-1, 0), 0.0f);
    EXPECT_EQ(graph.getDuration(2, 1), 0.0f);
}

TEST_F(PerfGraphTest, ListsKeepTheNewest500) {
    PerfGraph graph;
    // Bracket i lasts i/10 ms; of the 600, only i = 101..600 survive, giving 60 ms at index 0 and
    // 10.1 ms at index 499, strictly decreasing in between.
    for (int i = 1; i <= 600; ++i) frame(graph, 1, i * TICKS_PER_MS / 10);  // 0.1 ms .. 60 ms
    ASSERT_EQ(graph.getDurationCount(1), 500u);
    EXPECT_FLOAT_EQ(graph.getDuration(1, 0), 60.0f);
    EXPECT_FLOAT_EQ(graph.getDuration(1, 499), 10.1f);
    for (unsigned k = 1; k < 500; ++k) ASSERT_GT(graph.getDuration(1, k - 1), graph.getDuration(1, k)) << k;

    PerfGraph copy(graph);
    PerfGraph assigned;
    assigned = graph;
    // The extra bracket on the source must not reach the copy or the assigned graph: both still
    // hold 500 entries headed by 60 ms and keep current channel 1.
    frame(graph, 1, TICKS_PER_MS);
    for (const PerfGraph* g : {&copy, &assigned}) {
        EXPECT_EQ(g->getDurationCount(1), 500u);
        EXPECT_FLOAT_EQ(g->getDuration(1, 0), 60.0f);
        EXPECT_EQ(g->getCurrentChannel(), 1);
    }
}

namespace {

class PerfGraphDrawTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rr->clearCalls();
        rr->clearMisuses();
        g_now = TEN_DAYS;
        qos::setPerformanceCounterSource(&fakeCounter);
    }
    void TearDown() override {
        qos::setPerformanceCounterSource(nullptr);
        if (rr) {
            // Any misuse that the reference render module recorded during the test fails it here.
            EXPECT_TRUE(rr->misuses().empty());
        }
        EngineFixture::TearDown();
    }

    struct Vertex {
        float x, y, z;
        std::uint32_t color;
    };
    // Reads vertex `index` from stream 0 of a recorded draw, or returns all zeros when the stream
    // is missing or too short; the older build's 12-byte vertex leaves color at 0, which is why
    // the color checks are skipped there.
    static Vertex vertexAt(const refrender::Call& call, unsigned index) {
        Vertex v{0, 0, 0, 0};
        const refrender::Call::Stream* s = call.findStream(0);
        if (!s || (index + 1) * VERTEX_SIZE > s->bytes.size()) return v;
        std::memcpy(&v, s->bytes.data() + index * VERTEX_SIZE, VERTEX_SIZE);
        return v;
    }

    refrender::IControl* rr = nullptr;
};

}  // namespace

TEST_F(PerfGraphDrawTest, GridAndCurvesThroughTheRenderSystem) {
    PerfGraph* graph = m_engine->getPerfGraph();
    ASSERT_NE(graph, nullptr);
    for (int ms : {100, 10, 20, 30}) {
        graph->begin(2);
        g_now += ms * TICKS_PER_MS;
        graph->end();
    }
    graph->begin(4);
    g_now += 350 * TICKS_PER_MS;
    graph->end();
    rr->clearCalls();
    // Calls are cleared just before draw, so the list compared next comes from draw alone.
    graph->draw();

    const std::string grid = "drawUserPrimitives(0," + std::to_string(VERTEX_SIZE) + ",2,data)";
    // One format call, six two-vertex grid lines, then channel 2's four points and channel 4's
    // single point, and the vertex format reset to 0 at the end.
    const std::vector<std::string> want = {FORMAT_CALL, grid, grid, grid, grid, grid, grid,
                                           "drawUserPrimitives(1," + std::to_string(VERTEX_SIZE) + ",4,data)",
                                           "drawUserPrimitives(1," + std::to_string(VERTEX_SIZE) + ",1,data)",
                                           "setVertexFormat(0)"};
    ASSERT_EQ(refrender::select(rr->calls(), {"setVertexFormat", "drawUserPrimitives"}), want);

    const auto draws = refrender::find(rr->calls(), "drawUserPrimitives");
    for (int i = 0; i < 6; ++i) {
        const Vertex a = vertexAt(*draws[i], 0), b = vertexAt(*draws[i], 1);
        EXPECT_EQ(a.x, 20.0f);
        EXPECT_EQ(b.x, 1020.0f);
        // Grid lines sit at y = 50, 150, … 550 and span x 20 .. 1020.
        EXPECT_EQ(a.y, 100.0f * i + 50);
        EXPECT_EQ(b.y, 100.0f * i + 50);
        EXPECT_EQ(a.z, 0.0f);
#ifndef MORVANE_OLDER_BUILD
        EXPECT_EQ(a.color, 0xFFFFFFFFu);
        EXPECT_EQ(b.color, 0xFFFFFFFFu);
#endif
    }
    // Channel 2: newest (30 ms) at the right edge, the fourth-newest (100 ms)
    // two pixels further left for each step.
    const Vertex newest = vertexAt(*draws[6], 0);
    EXPECT_EQ(newest.x, 1020.0f);
    // For channel 2 the points trace y = 350 − ms/2: 30 ms gives 335 and 100 ms gives 300, while x
    // steps 1020, 1018, 1016, 1014.
    EXPECT_EQ(newest.y, 335.0f);
    const Vertex fourth = vertexAt(*draws[6], 3);
    EXPECT_EQ(fourth.x, 1014.0f);
    EXPECT_EQ(fourth.y, 300.0f);
    EXPECT_EQ(fourth.z, 0.0f);
    // Channel 4: 350 ms clamped.
    const Vertex clamped = vertexAt(*draws[7], 0);
    // With a 200 ms clamp this is 400 − 100 + 150 = 450; with the older 100 ms clamp it is 500.
    EXPECT_EQ(clamped.y, 400.0f - CLAMP_MS / 2 + 150.0f);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(fourth.color, 0xFF0000FFu);
    EXPECT_EQ(clamped.color, 0xFFFFFF00u);
#endif
}

TEST_F(PerfGraphDrawTest, AnEmptyGraphDrawsOnlyTheGrid) {
    rr->clearCalls();
    m_engine->getPerfGraph()->draw();
    // The engine's graph has no durations here, so only the six grid lines are drawn.
    EXPECT_EQ(refrender::count(rr->calls(), "drawUserPrimitives"), 6u);
    // A graph of the client's own draws through the same render system.
    PerfGraph own;
    own.end();
    rr->clearCalls();
    own.draw();
    // One end() gives the local graph a channel 0 entry, which adds a seventh draw for its curve.
    EXPECT_EQ(refrender::count(rr->calls(), "drawUserPrimitives"), 7u);
}

TEST(PerfGraphWithoutEngine, DrawDoesNothing) {
    // With no engine, draw returns and the duration recorded by end() is kept.
    ASSERT_EQ(getMorvane(), nullptr);
    PerfGraph graph;
    graph.end();
    graph.draw();
    EXPECT_EQ(graph.getDurationCount(0), 1u);
}

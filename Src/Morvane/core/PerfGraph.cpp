/*
 * Times code sections in milliseconds with the performance counter and keeps, per channel, a ring
 * of the latest MAX_DURATIONS results, newest first. Calls pair as begin(channel) then end().
 * end() files its result under the channel of the last begin, so sections cannot nest. draw()
 * plots a grid and one line strip per channel through the engine's render system.
 */
#include <morvane/PerfGraph.h>

#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <qos/Clock.h>

namespace qel {

namespace {

const int PRIMITIVE_LINE_LIST = 0;
const int PRIMITIVE_LINE_STRIP = 1;
const int VERTEX_FORMAT_RESET = 0;

#ifdef MORVANE_OLDER_BUILD
// The older render modules take positions alone.
struct GraphVertex {
    float x, y, z;
    void set(float vx, float vy, std::uint32_t) {
        x = vx;
        y = vy;
        z = 0.0f;
    }
};
const int VERTEX_FORMAT_GRAPH = 18;
#else
// Position and an A8R8G8B8 colour.
struct GraphVertex {
    float x, y, z;
    std::uint32_t color;
    void set(float vx, float vy, std::uint32_t c) {
        x = vx;
        y = vy;
        z = 0.0f;
        color = c;
    }
};
const int VERTEX_FORMAT_GRAPH = 7;
#endif

const std::uint32_t GRID_COLOR = 0xFFFFFFFF;
const std::uint32_t CHANNEL_COLORS[PerfGraph::CHANNEL_COUNT] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF,
                                                                0xFFFFFF00};

std::int64_t counterNow() {
    std::int64_t now = 0;
    return qos::queryPerformanceCounter(&now) ? now : 0;
}

std::int64_t counterFrequency() {
    std::int64_t frequency = 0;
    return qos::queryPerformanceFrequency(&frequency) && frequency > 0 ? frequency : 0;
}

}  // namespace

// With channel 0 and a begin time of 0, an end() with no begin records into channel 0.
PerfGraph::PerfGraph() : m_currentChannel(0), m_beginTime(0), m_endTime(0) {
    for (Channel& c : m_channels) {
        c.first = 0;
        c.count = 0;
        for (float& v : c.values) v = 0.0f;
    }
}

void PerfGraph::begin(int channel) {
    // An invalid channel is ignored, so the next end() measures from the previous begin into the
    // previous channel.
    if (channel < 0 || channel >= CHANNEL_COUNT) return;
    m_currentChannel = channel;
    m_beginTime = counterNow();
}

void PerfGraph::end() {
    m_endTime = counterNow();
    // The difference of two tick counts is exact; only the short result
    // becomes a float. A counter that ran backwards gives 0, and counts far
    // apart are subtracted unsigned, where the difference cannot overflow.
    const std::int64_t frequency = counterFrequency();
    // Example: a frequency of 10,000,000 and 25,000 ticks gives 2.5 ms.
    const double ticks = m_endTime > m_beginTime
                             ? static_cast<double>(static_cast<std::uint64_t>(m_endTime) -
                                                   static_cast<std::uint64_t>(m_beginTime))
                             : 0.0;
    float duration = frequency ? static_cast<float>(ticks * 1000.0 / static_cast<double>(frequency)) : 0.0f;
    // NaN fails the comparison and also becomes 0.
    if (!(duration > 0.0f)) duration = 0.0f;
    if (duration > MAX_DURATION_MS) duration = MAX_DURATION_MS;

    Channel& c = m_channels[m_currentChannel];
    // first moves backward, so the newest value sits at first. Once count reaches MAX_DURATIONS,
    // each write replaces the oldest value.
    c.first = c.first == 0 ? static_cast<std::int32_t>(MAX_DURATIONS) - 1 : c.first - 1;
    c.values[c.first] = duration;
    if (c.count < static_cast<std::int32_t>(MAX_DURATIONS)) ++c.count;
}

float PerfGraph::getTimef() {
    const std::int64_t frequency = counterFrequency();
    if (!frequency) return 0.0f;
    // Returns the absolute counter time in ms, or 0 when no frequency is available.
    return static_cast<float>(static_cast<double>(counterNow()) / static_cast<double>(frequency) * 1000.0);
}

unsigned PerfGraph::getDurationCount(int channel) const {
    if (channel < 0 || channel >= CHANNEL_COUNT) return 0;
    return static_cast<unsigned>(m_channels[channel].count);
}

float PerfGraph::getDuration(int channel, unsigned index) const {
    // An invalid channel has a count of 0, so it returns here before indexing.
    if (index >= getDurationCount(channel)) return 0.0f;
    const Channel& c = m_channels[channel];
    // Index 0 is the newest value and count - 1 the oldest.
    return c.values[(static_cast<unsigned>(c.first) + index) % MAX_DURATIONS];
}

void PerfGraph::draw() {
    IMorvane* engine = getMorvane();
    IRenderSystem* rs = engine ? engine->getRenderSystem() : nullptr;
    if (!rs) return;
    // Shared by every call and every graph: drawing allocates nothing.
    static GraphVertex vertices[MAX_DURATIONS];

    rs->setVertexFormat(VERTEX_FORMAT_GRAPH);
    // Six grid lines at y = 50, 150, ... 550, spanning x 20 to 1020.
    for (int i = 0; i < 6; ++i) {
        GraphVertex line[2];
        const float y = static_cast<float>(100 * i + 50);
        line[0].set(20.0f, y, GRID_COLOR);
        line[1].set(1020.0f, y, GRID_COLOR);
        rs->drawUserPrimitives(PRIMITIVE_LINE_LIST, sizeof(GraphVertex), 2, line);
    }
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const Channel& c = m_channels[ch];
        unsigned count = 0;
        for (int k = 0; k < c.count; ++k) {
            const float t = c.values[(c.first + k) % static_cast<int>(MAX_DURATIONS)];
            // The newest value sits at x 1020, and each older one 2 units to the left. Channel ch
            // has its baseline at 100*ch + 150 and moves half a unit toward smaller y per ms.
            // Example: channel 1 at 20 ms gives y = 240.
            vertices[count++].set(static_cast<float>(1020 - 2 * k), static_cast<float>(100 * ch) - t / 2 + 150.0f,
                                  CHANNEL_COLORS[ch]);
        }
        if (count) rs->drawUserPrimitives(PRIMITIVE_LINE_STRIP, sizeof(GraphVertex), count, vertices);
    }
    // The vertex format is reset so later drawing does not inherit the graph's format.
    rs->setVertexFormat(VERTEX_FORMAT_RESET);
}

}  // namespace qel

#pragma once
// A timing overlay for the client: bracket up to five kinds of work per
// frame with begin and end; the graph keeps the last 500 durations of each
// and draw plots them as five coloured curves over a grid of six lines.
//
//   PerfGraph* graph = engine->getPerfGraph();
//   graph->begin(0); updateScene(); graph->end();
//   graph->begin(1); drawScene();   graph->end();
//   graph->draw();
//
// Durations are taken from the performance counter in whole ticks, so they
// stay exact however long the process has run. Nothing is allocated after
// construction.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class MORVANE_API PerfGraph {
public:
    static constexpr int CHANNEL_COUNT = 5;
    static constexpr unsigned MAX_DURATIONS = 500;
    // Longest duration recorded, in milliseconds; longer ones are cut to it.
#ifdef MORVANE_OLDER_BUILD
    static constexpr float MAX_DURATION_MS = 100.0f;
#else
    static constexpr float MAX_DURATION_MS = 200.0f;
#endif

    // Channel 0, no durations; begin and end times 0.
    PerfGraph();
    PerfGraph(const PerfGraph& other) = default;
    PerfGraph& operator=(const PerfGraph& other) = default;
    ~PerfGraph() = default;

    // 0 <= channel < 5 makes it current and takes the begin time; any other
    // value changes nothing.
    void begin(int channel);
    // Records the time since the last valid begin in the current channel.
    void end();
    // Milliseconds since the counter's origin, as a float: coarse once the
    // counter has run for long (a float of 10 days steps in 64 ms).
    static float getTimef();
    // The grid and the five curves, through the engine's render system.
    void draw();

    // Durations of a channel in milliseconds, index 0 the newest; 0 count
    // and 0 ms outside the channel or the list.
    unsigned getDurationCount(int channel) const;
    float getDuration(int channel, unsigned index) const;
    int getCurrentChannel() const { return m_currentChannel; }

private:
    // The newest MAX_DURATIONS durations, newest at values[first].
    struct Channel {
        float values[MAX_DURATIONS];
        std::int32_t first;
        std::int32_t count;
    };

    std::int32_t m_currentChannel;
    std::int64_t m_beginTime;  // performance counter ticks
    std::int64_t m_endTime;
    Channel m_channels[CHANNEL_COUNT];
};

}  // namespace qel

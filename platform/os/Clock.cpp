/*
 * Supplies a monotonic nanosecond counter whose frequency is fixed at one billion ticks per
 * second. A counter source that tests install replaces the clock reading until it is reset to
 * null.
 */
#include <qos/Clock.h>

#include <atomic>
#include <ctime>

namespace qos {

namespace {
std::atomic<PerformanceCounterSource> g_counterSource{nullptr};
}

bool queryPerformanceCounter(std::int64_t* count) {
    if (!count) return false;
    // The acquire load pairs with the release store in setPerformanceCounterSource.
    if (PerformanceCounterSource source = g_counterSource.load(std::memory_order_acquire)) {
        *count = source();
        return true;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *count = static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return true;
}

bool queryPerformanceFrequency(std::int64_t* frequency) {
    if (!frequency) return false;
    *frequency = 1000000000LL;
    return true;
}

void setPerformanceCounterSource(PerformanceCounterSource source) {
    g_counterSource.store(source, std::memory_order_release);
}

}  // namespace qos

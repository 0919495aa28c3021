/*
 * Holds the process-wide perf option bits, all set by default, and a millisecond tick count. The
 * tick count comes from an installed tick source, or from the monotonic clock when none is set.
 * Both are atomics, so they may be read and set from any thread.
 */
#include <stolvar/Perf.h>

#include <atomic>
#include <ctime>

namespace stolvar {

namespace {
std::atomic<u32> g_perfOption{0xFFFFFFFFu};
std::atomic<TickSource> g_tickSource{nullptr};

u32 monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps after about 49 days, as the platform's tick count does; callers
    // take unsigned differences.
    return static_cast<u32>(static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull);
}
}  // namespace

u32 getPerfOption() { return g_perfOption.load(std::memory_order_relaxed); }
void setPerfOption(u32 bits) { g_perfOption.store(bits, std::memory_order_relaxed); }

u32 getTickCount() {
    // The acquire load pairs with the release store in setTickSource; a null source falls back to
    // the clock.
    TickSource source = g_tickSource.load(std::memory_order_acquire);
    return source ? source() : monotonicMs();
}

void setTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_release); }

}  // namespace stolvar

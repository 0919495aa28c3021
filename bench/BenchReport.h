#pragma once
// Every benchmark case reports the same four figures, so that one table
// (scripts/bench.sh) can list them all without a figure being misread:
//   ours_ns       our time per unit, in nanoseconds;
//   reference_ns  the reference's time for the same unit, measured in the
//                 same process;
//   ratio         ours_ns / reference_ns (lower is better, 1.0 = as fast);
//   label         "vs <reference>".
// Other counters a program keeps are extra detail.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace benchreport {

inline void report(benchmark::State& state, double oursNs, double referenceNs, const std::string& reference)
{
    state.counters["ours_ns"] = oursNs;
    state.counters["reference_ns"] = referenceNs;
    state.counters["ratio"] = referenceNs > 0.0 ? oursNs / referenceNs : 0.0;
    state.SetLabel("vs " + reference);
}

inline double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

template <class Fn>
double nanosecondsOf(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

struct Medians {
    double ours = 0.0;
    double reference = 0.0;
};

// The machine is shared: both sides run in alternating rounds and each keeps
// its median round, so that a busy moment skews neither side alone.
template <class Ours, class Reference>
Medians alternate(int rounds, Ours&& ours, Reference&& reference)
{
    std::vector<double> a, b;
    a.reserve(static_cast<std::size_t>(rounds));
    b.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        a.push_back(nanosecondsOf(ours));
        b.push_back(nanosecondsOf(reference));
    }
    return {median(a), median(b)};
}

// The calling thread's CPU time: a busy machine that takes the core away
// does not count.
inline double threadNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The median, over rounds, of each side's time for one run (the mean of reps
// runs), the two sides taking turns within every round on the thread's CPU
// clock, so a busy machine slows both alike.
template <class Ours, class Reference>
Medians alternateOnThreadClock(int rounds, int reps, Ours&& ours, Reference&& reference)
{
    std::vector<double> a, b;
    a.reserve(static_cast<std::size_t>(rounds));
    b.reserve(static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; ++r) {
        double start = threadNanoseconds();
        for (int i = 0; i < reps; ++i) ours();
        a.push_back((threadNanoseconds() - start) / reps);
        start = threadNanoseconds();
        for (int i = 0; i < reps; ++i) reference();
        b.push_back((threadNanoseconds() - start) / reps);
    }
    return {median(a), median(b)};
}

inline double cpuSeconds() { return threadNanoseconds() * 1e-9; }

// The mean time of one run over runs runs, on the thread's CPU clock.
template <class Fn>
double secondsPerRun(Fn&& fn, int runs)
{
    const double start = cpuSeconds();
    for (int n = 0; n < runs; ++n) fn();
    return (cpuSeconds() - start) / runs;
}

}  // namespace benchreport

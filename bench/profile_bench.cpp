// The foundation stand-in's per-frame services: a profile sample (begin and
// end, a literal name this thread sampled before) and a handle lookup (one of
// 256 open handles), each as the engine takes them every frame.
//
// Reported per call: ours_ns; reference_ns, the same record kept plainly (the
// sample's name written with a number into a ring of the executable's own
// thread-local memory; the handle's data read from an array), ratio.
#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <stolvar/Handle.h>
#include <stolvar/Profile.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int CALLS = 4096;
const char* const NAMES[4] = {"ModelInstance::update", "pParticleSystem->update", "pRibbonSystem->update",
                              "Mpw::update"};

struct PlainRing {
    const char* names[4096];
    std::uint64_t numbers[4096];
    std::uint64_t next = 0;
};
thread_local PlainRing t_plain;

void BM_ProfileSample(benchmark::State& state)
{
    stolvar::IProfile* profile = stolvar::getProfile();
    auto ours = [&] {
        for (int i = 0; i < CALLS; ++i) {
            profile->beginSample(NAMES[i & 3]);
            profile->endSample();
        }
    };
    auto reference = [&] {
        PlainRing& ring = t_plain;
        for (int i = 0; i < CALLS; ++i) {
            const std::uint64_t n = ring.next++;
            ring.names[n % 4096] = NAMES[i & 3];
            ring.numbers[n % 4096] = n;
            benchmark::ClobberMemory();
        }
    };
    ours();
    benchreport::Medians m;
    for (auto _ : state) {
        m = benchreport::alternateOnThreadClock(31, 20, ours, reference);
        profile->clearSamples();
    }
    benchreport::report(state, m.ours / CALLS, m.reference / CALLS, "plain ring");
}
BENCHMARK(BM_ProfileSample)->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_HandleLookup(benchmark::State& state)
{
    std::vector<int> data(256);
    std::vector<stolvar::Handle> handles;
    for (int& d : data) handles.push_back(stolvar::createHandle(&d));
    void* volatile sink = nullptr;
    auto ours = [&] {
        for (int i = 0; i < CALLS; ++i) sink = stolvar::getHandleData(handles[i & 255]);
    };
    auto reference = [&] {
        for (int i = 0; i < CALLS; ++i) sink = &data[i & 255];
    };
    ours();
    benchreport::Medians m;
    for (auto _ : state) m = benchreport::alternateOnThreadClock(31, 20, ours, reference);
    (void)sink;
    for (stolvar::Handle h : handles) stolvar::closeHandle(h);
    benchreport::report(state, m.ours / CALLS, m.reference / CALLS, "array");
}
BENCHMARK(BM_HandleLookup)->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

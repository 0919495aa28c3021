#pragma once
// Benchmarks over one prepared scene (a render module with models, fonts or
// effects in it): the program opens the scene once, runs every case on it and
// prints what its figures mean. Cases time their loop on the thread's CPU
// clock and count the engine's allocations, which must stay 0 once warm.
#include "BenchReport.h"
#include "support/EngineAllocations.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace benchreport {

struct LoopTimes {
    double seconds = 0.0;      // per run
    double allocations = 0.0;  // engine allocations per run
    unsigned long long runs = 0;
};

// Runs fn once per benchmark iteration.
template <class Fn>
LoopTimes timeIterations(benchmark::State& state, Fn&& fn)
{
    LoopTimes t;
    const unsigned long long newsBefore = testsupport::engineAllocations().load();
    const double start = cpuSeconds();
    for (auto _ : state) {
        fn();
        ++t.runs;
    }
    if (t.runs == 0) return t;
    t.seconds = (cpuSeconds() - start) / double(t.runs);
    t.allocations = double(testsupport::engineAllocations().load() - newsBefore) / double(t.runs);
    return t;
}

// The program's main: current points at the open scene while the cases run.
template <class Scene>
int runOnScene(int argc, char** argv, Scene*& current, const char* failure, const char* legend)
{
    std::unique_ptr<Scene> scene(new Scene());
    if (!scene->open()) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    }
    current = scene.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s", legend);
    current = nullptr;
    scene->close();
    return 0;
}

}  // namespace benchreport

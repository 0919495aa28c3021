// Decoding runs on the loader thread while the game plays. This decodes a
// large writer-made model (50,000 vertices, 100,000 faces, 120 bones with
// keys, 30 animations, 20 materials) from memory against a plain memcpy of
// the same bytes timed in the same process: ratio is decode time over memcpy
// time (1.0 would be decoding at the memory limit; lower is better).
//
// Arg 0: no engine (no bone palette remap). Arg 1: an engine with hardware
// skinning, so the remap runs as well.
#include "BenchReport.h"
#include "model/ModelCodecMz.h"
#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

class BenchModel : public qel::ModelCodecMz {
public:
    BenchModel() : ModelCodecMz("Data\\Model\\bench.mz", nullptr) {}
};

const std::string& modelBytes()
{
    static const std::string bytes =
        testsupport::MzWriter::write(testsupport::MzWriter::makeModel(50000, 21000, 120, 30, 30, 20));
    return bytes;
}

// Each iteration times one decode and one memcpy of the same bytes,
// interleaved, so both see the same machine; the figures are the medians of
// each.
void BM_MzDecode(benchmark::State& state)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    const bool remap = state.range(0) != 0;
    if (remap) {
        qel::RenderSystemParams params;
        params.hardwareSkinning = 1;
        if (!createMorvane(&params)) {
            state.SkipWithError("no render module for the hardware-skinning run");
            return;
        }
    }
    const std::string& bytes = modelBytes();
    std::vector<char> target(bytes.size());
    std::memcpy(target.data(), bytes.data(), bytes.size());

    std::vector<double> ours, reference;
    for (auto _ : state) {
        BenchModel* model = new BenchModel;
        model->takeDecodeParams();
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        bool ok = false;
        ours.push_back(benchreport::nanosecondsOf([&] { ok = model->decode(&stream); }));
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the model did not decode");
        model->release();

        // The reference runs warm: one untimed copy first puts both buffers
        // in the cache the decode has just disturbed.
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        reference.push_back(benchreport::nanosecondsOf([&] {
            std::memcpy(target.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }));
    }
    const double oursNs = benchreport::median(ours);
    const double referenceNs = benchreport::median(reference);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * static_cast<std::int64_t>(state.iterations()));
    benchreport::report(state, oursNs, referenceNs, "memcpy");
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["decode_MBps"] = oursNs > 0.0 ? static_cast<double>(bytes.size()) / oursNs * 1e3 : 0.0;
    state.counters["memcpy_MBps"] = referenceNs > 0.0 ? static_cast<double>(bytes.size()) / referenceNs * 1e3 : 0.0;
    if (remap && getMorvane()) getMorvane()->release();
}

}  // namespace

BENCHMARK(BM_MzDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

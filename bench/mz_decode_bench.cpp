// Decoding runs on the loader thread while the game plays. This decodes a
// large writer-made model (50,000 vertices, 100,000 faces, 120 bones with
// keys, 30 animations, 20 materials) from memory and reports its MB/s and the
// ratio to a plain memcpy of the same bytes timed in the same process
// (memcpy_ratio 1.0 would be decoding at the memory limit).
//
// Arg 0: no engine (no bone palette remap). Arg 1: an engine with hardware
// skinning, so the remap runs as well.
#include "model/ModelCodecMz.h"
#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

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
        testsupport::MzWriter::write(testsupport::MzWriter::makeModel(50000, 100000, 120, 30, 30, 20));
    return bytes;
}

double secondsOf(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Bytes per second of memcpy over the same bytes, best of a few runs.
double memcpyRate(const std::string& bytes)
{
    std::vector<char> target(bytes.size());
    double best = 0.0;
    for (int run = 0; run < 20; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const double s = secondsOf(std::chrono::steady_clock::now() - start);
        if (s > 0.0) best = std::max(best, static_cast<double>(bytes.size()) / s);
    }
    return best;
}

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
    const double reference = memcpyRate(bytes);

    double decodeSeconds = 0.0;
    for (auto _ : state) {
        BenchModel* model = new BenchModel;
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        const bool ok = model->decode(&stream);
        decodeSeconds += secondsOf(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the model did not decode");
        model->release();
    }
    const double decoded = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(decoded));
    const double rate = decodeSeconds > 0.0 ? decoded / decodeSeconds : 0.0;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["decode_MBps"] = rate / 1e6;
    state.counters["memcpy_MBps"] = reference / 1e6;
    state.counters["memcpy_ratio"] = reference > 0.0 ? rate / reference : 0.0;
    if (remap && getMorvane()) getMorvane()->release();
}

}  // namespace

BENCHMARK(BM_MzDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The cost of one codec look-up, ImageCodec::getCodec, which every Image
// load, save and size query makes: the registry may be changed by any
// thread, so a look-up takes its lock (shared with other readers). The
// reference, run in the same process, is a find in a plain map with the
// same comparison and the same nine codecs, as the registry was before it
// was locked. Each look-up is one of the nine extensions in upper or lower
// case, or one no codec serves.
//
// Reported per look-up: ours_ns, reference_ns, ratio (ours / reference).
#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <morvane/Image.h>
#include <morvane/ImageCodec.h>

#include <string>

namespace {

const char* const kExtensions[] = {"blp", "DDS", "tga", "Bmp", "jpg", "PNG", "pcx", "raw", "sfp", "gif"};
constexpr int kCount = sizeof kExtensions / sizeof kExtensions[0];

void BM_CodecLookup(benchmark::State& state) {
    qel::Image::registerCodecs();
    const qel::ImageCodec::CodecMap plain = qel::ImageCodec::getCodecs();
    benchreport::Medians m;
    for (auto _ : state) {
        m = benchreport::alternateOnThreadClock(
            31, 2000,
            [] {
                for (const char* extension : kExtensions) benchmark::DoNotOptimize(qel::ImageCodec::getCodec(extension));
            },
            [&plain] {
                for (const char* extension : kExtensions) {
                    const auto it = plain.find(extension);
                    benchmark::DoNotOptimize(it == plain.end() ? nullptr : it->second);
                }
            });
    }
    benchreport::report(state, m.ours / kCount, m.reference / kCount, "a find in a plain map");
}

}  // namespace

BENCHMARK(BM_CodecLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();

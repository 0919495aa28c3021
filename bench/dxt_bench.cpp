// DXT1 and DXT5 decompression of a 2048 x 2048 picture, the work the DDS and
// BLP codecs do for every level when texture compression is off. The blocks
// are made once by stb_dxt from a synthetic picture (gradients, noise and an
// alpha pattern), then decoded by the engine from a memory stream, the way
// the codecs read them, and by libsquish's DecompressImage from memory.
//
// Reported: ratio, the engine's time over a memcpy of the decoded pixels in
// the same process (lower is better), and squish_ratio, the engine's time
// over libsquish's on the same blocks. Speed only against libsquish; the two
// round the interpolated colours differently. Path 2 is the AVX2 path (the
// one the codecs take on this machine), 1 the SSSE3 path, 0 the portable one.
// stb_dxt uses memcpy without including its header.
#include <cstring>
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stolvar/MemoryStream.h>

#include "BenchReport.h"
#include "image/DxtDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const unsigned SIDE = 2048;

struct Picture {
    std::vector<std::uint8_t> dxt1;
    std::vector<std::uint8_t> dxt5;
};

const Picture& picture() {
    static const Picture made = [] {
        std::vector<std::uint8_t> rgba(std::size_t(SIDE) * SIDE * 4);
        std::mt19937 rng(11);
        for (unsigned y = 0; y < SIDE; ++y) {
            for (unsigned x = 0; x < SIDE; ++x) {
                std::uint8_t* p = &rgba[(std::size_t(y) * SIDE + x) * 4];
                const unsigned noise = rng() & 31;
                p[0] = static_cast<std::uint8_t>((x >> 3) + noise);
                p[1] = static_cast<std::uint8_t>((y >> 3) ^ (x >> 5));
                p[2] = static_cast<std::uint8_t>(((x + y) >> 4) + noise / 2);
                p[3] = static_cast<std::uint8_t>(((x ^ y) & 64) ? 255 : (x + 3 * y) & 255);
            }
        }
        Picture pic;
        const std::size_t blocks = std::size_t(SIDE / 4) * (SIDE / 4);
        pic.dxt1.resize(blocks * 8);
        pic.dxt5.resize(blocks * 16);
        std::uint8_t block[64];
        std::size_t b = 0;
        for (unsigned by = 0; by < SIDE / 4; ++by) {
            for (unsigned bx = 0; bx < SIDE / 4; ++bx, ++b) {
                for (unsigned y = 0; y < 4; ++y)
                    std::copy_n(&rgba[((std::size_t(by) * 4 + y) * SIDE + bx * 4) * 4], 16, block + 16 * y);
                stb_compress_dxt_block(&pic.dxt1[b * 8], block, 0, STB_DXT_NORMAL);
                stb_compress_dxt_block(&pic.dxt5[b * 16], block, 1, STB_DXT_NORMAL);
            }
        }
        return pic;
    }();
    return made;
}

void engineDecode(bool dxt5, stolvar::MemoryStream& stream, std::uint32_t* out) {
    stream.seekToBegin();
    if (dxt5)
        qel::decodeDxt5Level(&stream, out, SIDE, SIDE);
    else
        qel::decodeDxt1Level(&stream, out, SIDE, SIDE, false);
}

void squishDecode(bool dxt5, const std::vector<std::uint8_t>& blocks, std::uint8_t* out) {
    squish::DecompressImage(out, int(SIDE), int(SIDE), int(SIDE * 4), blocks.data(), dxt5 ? squish::kDxt5 : squish::kDxt1);
}

// Each iteration times, interleaved so that all see the same machine: the
// engine decoding the level from a memory stream (the codecs' path), a memcpy
// of the 16 MB of decoded pixels (the reference: the least any decoder must
// do is write them), and libsquish decoding the same blocks. The figures are
// the medians of each.
void BM_DecompressDxt(benchmark::State& state) {
    const bool dxt5 = state.range(0) == 5;
    const qel::DxtPath path = static_cast<qel::DxtPath>(state.range(1));
    if (path > qel::bestDxtPath()) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const qel::DxtPath pathBefore = qel::setDxtPath(path);
    const std::vector<std::uint8_t>& blocks = dxt5 ? picture().dxt5 : picture().dxt1;
    stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()), static_cast<std::uint32_t>(blocks.size()));
    std::vector<std::uint32_t> engineOut(std::size_t(SIDE) * SIDE);
    std::vector<std::uint32_t> copyOut(std::size_t(SIDE) * SIDE);
    std::vector<std::uint8_t> squishOut(std::size_t(SIDE) * SIDE * 4);
    engineDecode(dxt5, stream, engineOut.data());
    std::memcpy(copyOut.data(), engineOut.data(), engineOut.size() * sizeof(std::uint32_t));
    squishDecode(dxt5, blocks, squishOut.data());

    std::vector<double> ours, reference, squishTimes;
    for (auto _ : state) {
        ours.push_back(benchreport::nanosecondsOf([&] {
            engineDecode(dxt5, stream, engineOut.data());
            benchmark::DoNotOptimize(engineOut.data());
            benchmark::ClobberMemory();
        }));
        reference.push_back(benchreport::nanosecondsOf([&] {
            std::memcpy(copyOut.data(), engineOut.data(), engineOut.size() * sizeof(std::uint32_t));
            benchmark::DoNotOptimize(copyOut.data());
            benchmark::ClobberMemory();
        }));
        squishTimes.push_back(benchreport::nanosecondsOf([&] {
            squishDecode(dxt5, blocks, squishOut.data());
            benchmark::DoNotOptimize(squishOut.data());
            benchmark::ClobberMemory();
        }));
    }
    qel::setDxtPath(pathBefore);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * SIDE * SIDE);
    const double oursNs = benchreport::median(ours), referenceNs = benchreport::median(reference),
                 squishNs = benchreport::median(squishTimes);
    static const char* const references[] = {"memcpy (portable path)", "memcpy (SSSE3 path)", "memcpy (AVX2 path)"};
    benchreport::report(state, oursNs, referenceNs, references[state.range(1)]);
    state.counters["squish_ns"] = squishNs;
    state.counters["squish_ratio"] = squishNs > 0 ? oursNs / squishNs : 0;
    state.counters["Mpix_per_s"] = oursNs > 0 ? double(SIDE) * SIDE / oursNs * 1e3 : 0;
}

BENCHMARK(BM_DecompressDxt)
    ->ArgsProduct({{1, 5}, {2, 1, 0}})
    ->ArgNames({"dxt", "path"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

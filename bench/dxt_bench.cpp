// DXT1 and DXT5 decompression of a 2048 x 2048 picture, the work the DDS and
// BLP codecs do for every level when texture compression is off. The blocks
// are made once by stb_dxt from a synthetic picture (gradients, noise and an
// alpha pattern), then decoded by the engine from a memory stream, the way
// the codecs read them, and by libsquish's DecompressImage from memory.
//
// Reported: the engine's megapixels per second, libsquish's on the same
// blocks in the same process, and their ratio (above 1.0: faster than
// libsquish). Speed only; the two round the interpolated colours differently.
// stb_dxt uses memcpy without including its header.
#include <cstring>
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stolvar/MemoryStream.h>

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

// Best of a few passes, in megapixels per second.
template <class F>
double megapixelsPerSecond(F&& decodeOnce) {
    double best = 0;
    for (int trial = 0; trial < 7; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        decodeOnce();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        best = std::max(best, double(SIDE) * SIDE / 1e6 / seconds);
    }
    return best;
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

void BM_DecompressDxt(benchmark::State& state) {
    const bool dxt5 = state.range(0) == 5;
    const std::vector<std::uint8_t>& blocks = dxt5 ? picture().dxt5 : picture().dxt1;
    stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()), static_cast<std::uint32_t>(blocks.size()));
    std::vector<std::uint32_t> engineOut(std::size_t(SIDE) * SIDE);
    std::vector<std::uint8_t> squishOut(std::size_t(SIDE) * SIDE * 4);

    for (auto _ : state) {
        engineDecode(dxt5, stream, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * SIDE * SIDE);

    // The engine and libsquish, timed the same way side by side.
    const double engine = megapixelsPerSecond([&] {
        engineDecode(dxt5, stream, engineOut.data());
        benchmark::DoNotOptimize(engineOut.data());
    });
    const double fromMemory = megapixelsPerSecond([&] {
        if (dxt5)
            qel::decodeDxt5Blocks(blocks.data(), engineOut.data(), SIDE, SIDE);
        else
            qel::decodeDxt1Blocks(blocks.data(), engineOut.data(), SIDE, SIDE, false);
        benchmark::DoNotOptimize(engineOut.data());
    });
    const double squishSpeed = megapixelsPerSecond([&] {
        squishDecode(dxt5, blocks, squishOut.data());
        benchmark::DoNotOptimize(squishOut.data());
    });
    state.counters["Mpix_per_s"] = engine;
    state.counters["memory_Mpix_per_s"] = fromMemory;
    state.counters["squish_Mpix_per_s"] = squishSpeed;
    state.counters["vs_squish"] = engine / squishSpeed;
}

BENCHMARK(BM_DecompressDxt)->Arg(1)->Arg(5)->ArgName("dxt")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

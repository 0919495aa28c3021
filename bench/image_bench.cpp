// Bulk pixel conversion of a 1024 x 1024 picture for the common pairs and a
// same-format copy, and Image::scale from 1024 x 1024 down to 512 x 512 and
// up to 2048 x 2048. Each reports bytes per second of destination and, as
// "vs_memcpy", its time over the time of a memcpy of the destination's size
// timed the same way in the same run (1.0 = as fast as copying the result).
#include <benchmark/benchmark.h>
#include <morvane/Image.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 1024;

std::vector<std::uint8_t> randomBytes(std::size_t n)
{
    std::mt19937 rng(11);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Best of a few timed passes, in seconds per call.
template <class F>
double bestSeconds(F&& f)
{
    double best = 1e30;
    for (int trial = 0; trial < 5; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

// Times a memcpy of bytes and reports the engine's time against it.
template <class F>
void reportAgainstMemcpy(benchmark::State& state, std::size_t bytes, F&& engine)
{
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 0);
    const double engineSeconds = bestSeconds(engine);
    const double copySeconds = bestSeconds([&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["vs_memcpy"] = engineSeconds / copySeconds;
    state.counters["engine_ms"] = engineSeconds * 1e3;
    state.counters["memcpy_ms"] = copySeconds * 1e3;
}

void BM_Convert(benchmark::State& state)
{
    const auto srcFormat = static_cast<qel::PixelFormat>(state.range(0));
    const auto dstFormat = static_cast<qel::PixelFormat>(state.range(1));
    const std::size_t pixels = std::size_t(kSide) * kSide;
    std::vector<std::uint8_t> src = randomBytes(pixels * qel::PixelUtil::getNumElemBytes(srcFormat));
    const std::size_t dstBytes = pixels * qel::PixelUtil::getNumElemBytes(dstFormat);
    std::vector<std::uint8_t> dst(dstBytes);
    const qel::PixelBox srcBox(kSide, kSide, 1, srcFormat, src.data());
    const qel::PixelBox dstBox(kSide, kSide, 1, dstFormat, dst.data());
    auto convert = [&] {
        qel::PixelUtil::bulkPixelConversion(srcBox, dstBox);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) convert();
    reportAgainstMemcpy(state, dstBytes, convert);
    state.SetLabel(qel::PixelUtil::getFormatName(srcFormat) + " -> " + qel::PixelUtil::getFormatName(dstFormat));
}

BENCHMARK(BM_Convert)
    ->Args({qel::PF_R8G8B8, qel::PF_A8R8G8B8})
    ->Args({qel::PF_A8R8G8B8, qel::PF_A8B8G8R8})
    ->Args({qel::PF_A8R8G8B8, qel::PF_R5G6B5})
    ->Args({qel::PF_L8, qel::PF_A8R8G8B8})
    ->Args({qel::PF_A8R8G8B8, qel::PF_A8R8G8B8})
    ->Unit(benchmark::kMillisecond);

void BM_Scale(benchmark::State& state)
{
    const std::uint32_t target = static_cast<std::uint32_t>(state.range(0));
    const auto filter = static_cast<qel::Image::Filter>(state.range(1));
    std::vector<std::uint8_t> src = randomBytes(std::size_t(kSide) * kSide * 4);
    const std::size_t dstBytes = std::size_t(target) * target * 4;
    std::vector<std::uint8_t> dst(dstBytes);
    const qel::PixelBox srcBox(kSide, kSide, 1, qel::PF_A8R8G8B8, src.data());
    const qel::PixelBox dstBox(target, target, 1, qel::PF_A8R8G8B8, dst.data());
    auto scale = [&] {
        qel::Image::scale(srcBox, dstBox, filter);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) scale();
    reportAgainstMemcpy(state, dstBytes, scale);
    state.SetLabel(std::string("A8R8G8B8 1024 -> ") + std::to_string(target) +
                   (filter == qel::Image::FILTER_NEAREST ? " nearest" : " linear"));
}

BENCHMARK(BM_Scale)
    ->Args({512, qel::Image::FILTER_NEAREST})
    ->Args({512, qel::Image::FILTER_BILINEAR})
    ->Args({2048, qel::Image::FILTER_NEAREST})
    ->Args({2048, qel::Image::FILTER_BILINEAR})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Bulk pixel conversion and scaling of a 1024 x 1024 picture (run on every
// texture a game loads).
//
// Every case reports, per picture, ours_ns (the engine), reference_ns (the
// reference on the same picture in the same process) and ratio =
// ours_ns / reference_ns (lower is better), each time the best of several
// passes taken in turn with the reference's:
// - "vs memcpy": the conversions that textures take most often, a
//   same-format copy and Image::scale (halving, doubling and two other
//   ratios), against a memcpy of the destination's bytes;
// - "vs plain loop": every ordered pair among the formats games load
//   (8-bit luminance and alpha, 565, 1555, 4444, 24-bit RGB and BGR, 32-bit
//   ARGB, ABGR and XRGB) against a plain per-pixel integer loop, written
//   here, that gives the same bytes (checked before timing).
#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <morvane/Image.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 1024;
constexpr std::size_t kPixels = std::size_t(kSide) * kSide;

std::vector<std::uint8_t> randomBytes(std::size_t n)
{
    std::mt19937 rng(11);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

template <class F>
double seconds(F& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

// Times ours and the reference in turn, best of several passes each, and sets
// the counters of the convention.
template <class Ours, class Reference>
void report(benchmark::State& state, const char* referenceName, std::size_t dstBytes, Ours&& ours, Reference&& reference)
{
    double oursBest = 1e30, referenceBest = 1e30;
    for (int pass = 0; pass < 15; ++pass) {
        oursBest = std::min(oursBest, seconds(ours));
        referenceBest = std::min(referenceBest, seconds(reference));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(dstBytes));
    benchreport::report(state, oursBest * 1e9, referenceBest * 1e9, referenceName);
}

// A memcpy of n bytes between two buffers of its own.
struct Memcpy {
    std::vector<std::uint8_t> from, to;
    explicit Memcpy(std::size_t n) : from(n, 1), to(n, 0) {}
    void operator()()
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
};

void convertVsMemcpy(benchmark::State& state, qel::PixelFormat srcFormat, qel::PixelFormat dstFormat)
{
    std::vector<std::uint8_t> src = randomBytes(kPixels * qel::PixelUtil::getNumElemBytes(srcFormat));
    const std::size_t dstBytes = kPixels * qel::PixelUtil::getNumElemBytes(dstFormat);
    std::vector<std::uint8_t> dst(dstBytes);
    const qel::PixelBox srcBox(kSide, kSide, 1, srcFormat, src.data());
    const qel::PixelBox dstBox(kSide, kSide, 1, dstFormat, dst.data());
    auto convert = [&] {
        qel::PixelUtil::bulkPixelConversion(srcBox, dstBox);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) convert();
    report(state, "memcpy", dstBytes, convert, Memcpy(dstBytes));
}

void scaleVsMemcpy(benchmark::State& state, std::uint32_t target, qel::Image::Filter filter)
{
    std::vector<std::uint8_t> src = randomBytes(kPixels * 4);
    const std::size_t dstBytes = std::size_t(target) * target * 4;
    std::vector<std::uint8_t> dst(dstBytes);
    const qel::PixelBox srcBox(kSide, kSide, 1, qel::PF_A8R8G8B8, src.data());
    const qel::PixelBox dstBox(target, target, 1, qel::PF_A8R8G8B8, dst.data());
    auto scale = [&] {
        qel::Image::scale(srcBox, dstBox, filter);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) scale();
    report(state, "memcpy", dstBytes, scale, Memcpy(dstBytes));
}

// The plain loop's view of a format: bytes a pixel (3-byte pixels most
// significant byte first, the others little-endian), whether red stands for
// grey, and each channel's width and shift in the pixel value, red first.
struct Plain {
    qel::PixelFormat format;
    unsigned bytes;
    bool grey;
    unsigned bits[4];
    unsigned shift[4];
};

constexpr Plain kPlain[] = {
    {qel::PF_L8, 1, true, {8, 0, 0, 0}, {0, 0, 0, 0}},
    {qel::PF_A8, 1, false, {0, 0, 0, 8}, {0, 0, 0, 0}},
    {qel::PF_R5G6B5, 2, false, {5, 6, 5, 0}, {11, 5, 0, 0}},
    {qel::PF_A1R5G5B5, 2, false, {5, 5, 5, 1}, {10, 5, 0, 15}},
    {qel::PF_A4R4G4B4, 2, false, {4, 4, 4, 4}, {8, 4, 0, 12}},
    {qel::PF_R8G8B8, 3, false, {8, 8, 8, 0}, {16, 8, 0, 0}},
    {qel::PF_B8G8R8, 3, false, {8, 8, 8, 0}, {0, 8, 16, 0}},
    {qel::PF_A8R8G8B8, 4, false, {8, 8, 8, 8}, {16, 8, 0, 24}},
    {qel::PF_A8B8G8R8, 4, false, {8, 8, 8, 8}, {0, 8, 16, 24}},
    {qel::PF_X8R8G8B8, 4, false, {8, 8, 8, 0}, {16, 8, 0, 0}},
};
constexpr int kPlainCount = int(sizeof(kPlain) / sizeof(kPlain[0]));
constexpr int kX8R8G8B8 = kPlainCount - 1;
constexpr int kA8R8G8B8 = kPlainCount - 3;

// n bits to m bits the usual way: repeat the bits when widening, keep the
// top ones when narrowing.
template <unsigned N, unsigned M>
inline std::uint32_t rescale(std::uint32_t v)
{
    if constexpr (N >= M) {
        return v >> (N - M);
    } else if constexpr (N == 1) {
        return v ? (1u << M) - 1u : 0u;
    } else if constexpr (2 * N >= M) {
        return (v << (M - N)) | (v >> (2 * N - M));
    } else {
        return (v << (M - N)) | (v << (M - 2 * N)) | (v >> (3 * N - M));
    }
}

template <int S, int D, int C>
inline std::uint32_t plainChannel(std::uint32_t v)
{
    constexpr Plain s = kPlain[S], d = kPlain[D];
    constexpr int from = (s.grey && C < 3) ? 0 : C;
    constexpr unsigned n = s.bits[from], m = d.bits[C];
    if constexpr (m == 0) return 0;
    else if constexpr (n == 0) return C == 3 ? ((1u << m) - 1u) << d.shift[3] : 0u;
    else return rescale<n, m>((v >> s.shift[from]) & ((1u << n) - 1u)) << d.shift[C];
}

// Bulk conversion writes alpha into an X byte: the plain loop does so by
// writing A8R8G8B8.
template <int S, int D0>
void plainLoop(const std::uint8_t* s, std::uint8_t* d, std::size_t count)
{
    constexpr int D = D0 == kX8R8G8B8 ? kA8R8G8B8 : D0;
    constexpr unsigned sb = kPlain[S].bytes, db = kPlain[D].bytes;
    for (std::size_t i = 0; i < count; ++i, s += sb, d += db) {
        std::uint32_t v;
        if (sb == 1) {
            v = s[0];
        } else if (sb == 2) {
            v = std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8;
        } else if (sb == 3) {
            v = std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        } else {
            std::memcpy(&v, s, 4);
        }
        const std::uint32_t out =
            plainChannel<S, D, 0>(v) | plainChannel<S, D, 1>(v) | plainChannel<S, D, 2>(v) | plainChannel<S, D, 3>(v);
        if (db == 1) {
            d[0] = std::uint8_t(out);
        } else if (db == 2) {
            d[0] = std::uint8_t(out);
            d[1] = std::uint8_t(out >> 8);
        } else if (db == 3) {
            d[0] = std::uint8_t(out >> 16);
            d[1] = std::uint8_t(out >> 8);
            d[2] = std::uint8_t(out);
        } else {
            std::memcpy(d, &out, 4);
        }
    }
}

template <int S, int D>
void convertVsPlainLoop(benchmark::State& state)
{
    const qel::PixelFormat srcFormat = kPlain[S].format, dstFormat = kPlain[D].format;
    std::vector<std::uint8_t> src = randomBytes(kPixels * kPlain[S].bytes);
    const std::size_t dstBytes = kPixels * kPlain[D].bytes;
    std::vector<std::uint8_t> dst(dstBytes, 0), plain(dstBytes, 1);
    const qel::PixelBox srcBox(kSide, kSide, 1, srcFormat, src.data());
    const qel::PixelBox dstBox(kSide, kSide, 1, dstFormat, dst.data());
    auto convert = [&] {
        qel::PixelUtil::bulkPixelConversion(srcBox, dstBox);
        benchmark::ClobberMemory();
    };
    auto loop = [&] {
        plainLoop<S, D>(src.data(), plain.data(), kPixels);
        benchmark::ClobberMemory();
    };
    convert();
    loop();
    if (dst != plain) {
        state.SkipWithError("the plain loop's bytes differ from the engine's");
        return;
    }
    for (auto _ : state) convert();
    report(state, "plain loop", dstBytes, convert, loop);
}

std::string shortName(qel::PixelFormat format) { return qel::PixelUtil::getFormatName(format).substr(3); }

template <std::size_t... I>
void registerPlainLoopPairs(std::index_sequence<I...>)
{
    (
        [] {
            constexpr int S = int(I) / kPlainCount, D = int(I) % kPlainCount;
            if constexpr (S != D) {
                benchmark::RegisterBenchmark(
                    ("Convert/" + shortName(kPlain[S].format) + "->" + shortName(kPlain[D].format) + "/vs_plain_loop")
                        .c_str(),
                    convertVsPlainLoop<S, D>)
                    ->Unit(benchmark::kMicrosecond);
            }
        }(),
        ...);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::pair<qel::PixelFormat, qel::PixelFormat> memcpyPairs[] = {
        {qel::PF_R8G8B8, qel::PF_A8R8G8B8},   {qel::PF_A8R8G8B8, qel::PF_R5G6B5},
        {qel::PF_A8R8G8B8, qel::PF_A1R5G5B5}, {qel::PF_A8R8G8B8, qel::PF_A4R4G4B4},
        {qel::PF_A8R8G8B8, qel::PF_A8B8G8R8}, {qel::PF_L8, qel::PF_A8R8G8B8},
        {qel::PF_A8R8G8B8, qel::PF_A8R8G8B8},
    };
    for (const auto& pair : memcpyPairs) {
        benchmark::RegisterBenchmark(
            ("Convert/" + shortName(pair.first) + "->" + shortName(pair.second) + "/vs_memcpy").c_str(),
            convertVsMemcpy, pair.first, pair.second)
            ->Unit(benchmark::kMicrosecond);
    }
    registerPlainLoopPairs(std::make_index_sequence<std::size_t(kPlainCount) * kPlainCount>());
    // Halving and doubling, and a shrink and an enlargement by other ratios.
    for (std::uint32_t target : {512u, 2048u, 640u, 1600u})
        for (qel::Image::Filter filter : {qel::Image::FILTER_NEAREST, qel::Image::FILTER_BILINEAR}) {
            benchmark::RegisterBenchmark(("Scale/A8R8G8B8/1024->" + std::to_string(target) +
                                          (filter == qel::Image::FILTER_NEAREST ? "/nearest" : "/linear") +
                                          "/vs_memcpy")
                                             .c_str(),
                                         scaleVsMemcpy, target, filter)
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

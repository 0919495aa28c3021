// Keyframe evaluation at random times, against a plain reference loop doing
// the same search and blend in the same process: std::upper_bound for the
// span, the blend factor from the unsigned differences in double as the
// engine must, and the same blend. ours_ns and reference_ns are nanoseconds
// per evaluation; ratio = ours / reference (lower is better).
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "PlainBlend.h"
#include <morvane/KeyFrames.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kKeySpacing = 33;
constexpr std::size_t kTimes = 4096;

std::vector<std::uint32_t> randomTimes(std::size_t keyCount)
{
    std::mt19937 rng(7);
    const std::uint32_t span = static_cast<std::uint32_t>(keyCount - 1) * kKeySpacing;
    std::vector<std::uint32_t> times(kTimes);
    for (std::uint32_t& t : times) t = rng() % span;
    return times;
}

template <class T>
T keyValue(std::size_t i);
template <>
float keyValue<float>(std::size_t i)
{
    return static_cast<float>(i % 17);
}
template <>
qel::Vector3 keyValue<qel::Vector3>(std::size_t i)
{
    return qel::Vector3(static_cast<float>(i % 5), static_cast<float>(i % 7), static_cast<float>(i % 11));
}
template <>
qel::Quaternion keyValue<qel::Quaternion>(std::size_t i)
{
    qel::Quaternion q(0.1f * static_cast<float>(i % 3), 0.2f, 0.1f * static_cast<float>(i % 5), 1.0f);
    q.normalize();
    return q;
}

template <class T>
qel::KeyFrames<T> makeTrack(std::size_t keyCount)
{
    qel::KeyFrames<T> track;
    track.interpolation = qel::KEY_INTERPOLATION_LINEAR;
    track.isStatic = 0;
    for (std::size_t i = 0; i < keyCount; ++i)
        track.keys.push_back({static_cast<std::uint32_t>(i) * kKeySpacing, keyValue<T>(i)});
    return track;
}

// The same work written plainly: binary search for the span, then the blend.
template <class T, class Alloc>
T referenceEvaluate(const std::vector<qel::KeyFrame<T>, Alloc>& keys, std::uint32_t t)
{
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](std::uint32_t time, const qel::KeyFrame<T>& k) { return time < k.time; });
    if (it == keys.begin()) return keys.front().value;
    if (it == keys.end()) return keys.back().value;
    const qel::KeyFrame<T>& b = *it;
    const qel::KeyFrame<T>& a = *(it - 1);
    if (t == a.time) return a.value;
    const float s = static_cast<float>(static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time));
    return plainBlend(s, a.value, b.value);
}

template <class T>
void BM_Evaluate(benchmark::State& state)
{
    const std::size_t keyCount = static_cast<std::size_t>(state.range(0));
    const qel::KeyFrames<T> track = makeTrack<T>(keyCount);
    const std::vector<std::uint32_t> times = randomTimes(keyCount);
    qel::AnimationTime at;
    at.start = 0;
    at.end = 0xFFFFFFFFu;
    // The reference must give the engine's bits, or the ratio compares
    // different work.
    for (std::uint32_t time : times) {
        at.current = time;
        const T ours = track.evaluate(at);
        const T reference = referenceEvaluate(track.keys, time);
        if (std::memcmp(&ours, &reference, sizeof(T)) != 0) {
            state.SkipWithError("reference differs from the engine");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        at.current = times[i++ & (kTimes - 1)];
        benchmark::DoNotOptimize(track.evaluate(at));
    }

    // The engine and the plain reference, timed the same way side by side.
    const benchreport::Medians perPass = benchreport::alternateOnThreadClock(
        21, 20,
        [&] {
            qel::AnimationTime t = at;
            for (std::uint32_t time : times) {
                t.current = time;
                benchmark::DoNotOptimize(track.evaluate(t));
            }
        },
        [&] {
            for (std::uint32_t time : times) benchmark::DoNotOptimize(referenceEvaluate(track.keys, time));
        });
    benchreport::report(state, perPass.ours / kTimes, perPass.reference / kTimes, "plain binary search");
}

BENCHMARK_TEMPLATE(BM_Evaluate, float)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Evaluate, qel::Vector3)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Evaluate, qel::Quaternion)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();

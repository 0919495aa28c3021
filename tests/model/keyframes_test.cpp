// Keyframe track evaluation: the static value, the window, the key search and
// the blends of every value type.
#include <gtest/gtest.h>
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>
#include <stolvar/Memory.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <random>
#include <utility>
#include <vector>

// Counts allocations of the whole process, so that evaluation can be shown to
// make none (the older engine allocates through the foundation library and is
// counted there instead).
// Sanitizers bring allocators of their own, which a replacement here would
// mismatch; the count is then left at zero and the check is skipped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KEYFRAMES_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KEYFRAMES_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KEYFRAMES_COUNT_ALLOCATIONS
#define KEYFRAMES_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> g_allocations{0};
}
#if KEYFRAMES_COUNT_ALLOCATIONS
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC takes the replaced pair for a mismatch when it inlines a library
// delete into the free below; the pair is matched by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
#endif

namespace {

using qel::AnimationTime;
using qel::KeyFrames;

AnimationTime at(std::uint32_t current, std::uint32_t start = 0, std::uint32_t end = 0xFFFFFFFFu)
{
    AnimationTime t;
    t.start = start;
    t.end = end;
    t.current = current;
    t.previous = current;
    return t;
}

template <class T>
KeyFrames<T> track(std::uint32_t interpolation, std::initializer_list<std::pair<std::uint32_t, T>> keys)
{
    KeyFrames<T> k;
    k.interpolation = interpolation;
    for (const auto& key : keys) k.keys.push_back(qel::KeyFrame<T>{key.first, key.second});
    k.isStatic = keys.size() ? 0 : 1;
    return k;
}

TEST(KeyFramesTest, NewTrackIsStaticWithItsTypesDefault)
{
    KeyFrames<float> f;
    EXPECT_EQ(f.isStatic, 1);
    EXPECT_EQ(f.interpolation, 0u);
    EXPECT_EQ(f.reserved0, 0u);
    EXPECT_EQ(f.reserved1, 0u);
    EXPECT_EQ(f.reserved2, -1);
    EXPECT_TRUE(f.keys.empty() && f.ranges.empty());
    EXPECT_EQ(f.staticValue, 0.0f);

    KeyFrames<qel::Quaternion> q;
    EXPECT_EQ(q.staticValue, qel::Quaternion(0, 0, 0, 1));
    KeyFrames<qel::Color3> c;
    EXPECT_EQ(c.staticValue.r, 1.0f);
    EXPECT_EQ(c.staticValue.g, 1.0f);
    EXPECT_EQ(c.staticValue.b, 1.0f);
    KeyFrames<std::int32_t> i;
    EXPECT_EQ(i.staticValue, 0);
}

TEST(KeyFramesTest, StaticTrackIgnoresItsKeys)
{
    KeyFrames<float> f = track<float>(1, {{0, 3.0f}, {1000, 5.0f}});
    f.isStatic = 1;
    f.staticValue = 7.0f;
    EXPECT_EQ(f.evaluate(at(500)), 7.0f);
    EXPECT_EQ(f.evaluateAnimation(-1, at(500)), 7.0f);
}

TEST(KeyFramesTest, OneKeyHoldsFromItsTimeOn)
{
    KeyFrames<float> f = track<float>(1, {{100, 4.0f}});
    f.staticValue = -1.0f;
    EXPECT_EQ(f.evaluate(at(0)), -1.0f);
    EXPECT_EQ(f.evaluate(at(99)), -1.0f);
    EXPECT_EQ(f.evaluate(at(100)), 4.0f);
    EXPECT_EQ(f.evaluate(at(5000)), 4.0f);
}

struct WindowCase {
    const char* what;
    std::uint32_t current, start, end;
    float expected;
};

TEST(KeyFramesTest, WindowAndKeyedSpan)
{
    // Keys (0, 0), (1000, 10), (2000, 20), linear; static -1.
    KeyFrames<float> f = track<float>(1, {{0, 0.0f}, {1000, 10.0f}, {2000, 20.0f}});
    f.staticValue = -1.0f;
    const WindowCase cases[] = {
        {"inside", 500, 0, 1000, 5.0f},
        {"at the last key of the window", 1000, 0, 1000, 10.0f},
        {"after the last key", 2500, 0, 3000, 20.0f},
        {"later key after the window's end: earlier key holds", 500, 0, 900, 0.0f},
        {"earlier key before the window's start: later key", 1050, 1100, 2000, 20.0f},
        {"earlier key before the window, later after it: static", 1050, 1100, 1900, -1.0f},
        {"second span blends", 1500, 1000, 2000, 15.0f},
        {"exact middle key", 1000, 0, 2000, 10.0f},
    };
    for (const WindowCase& c : cases) EXPECT_FLOAT_EQ(f.evaluate(at(c.current, c.start, c.end)), c.expected) << c.what;
}

TEST(KeyFramesTest, TwoKeysAfterWindowEndAndTheWorkedExamples)
{
    KeyFrames<float> f = track<float>(1, {{0, 0.0f}, {1000, 10.0f}});
    EXPECT_FLOAT_EQ(f.evaluate(at(500, 0, 1000)), 5.0f);
    EXPECT_FLOAT_EQ(f.evaluate(at(1000, 0, 1000)), 10.0f);
    EXPECT_FLOAT_EQ(f.evaluate(at(1200, 0, 1000)), 10.0f);
    EXPECT_FLOAT_EQ(f.evaluate(at(500, 0, 900)), 0.0f);
}

TEST(KeyFramesTest, SearchFindsTheSpanAmongManyKeys)
{
    KeyFrames<float> f;
    f.interpolation = 1;
    f.isStatic = 0;
    for (std::uint32_t i = 0; i <= 100; ++i) f.keys.push_back({i * 10, static_cast<float>(i)});
    for (std::uint32_t t = 0; t < 1000; t += 7)
        EXPECT_NEAR(f.evaluate(at(t)), t / 10.0f, 1e-4f) << "time " << t;
}

struct BlendCase {
    std::uint32_t interpolation;
    std::uint32_t time;
    float expected;
};

// The halving rule written out literally: while lo < hi - 1, mid = (lo + hi)
// / 2, and hi = mid when keys[lo].time <= t <= keys[mid].time, else lo = mid.
std::pair<int, int> literalSearch(const decltype(qel::KeyFrames<float>::keys)& keys, int lo, int hi, std::uint32_t t)
{
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        if (keys[lo].time <= t && t <= keys[mid].time)
            hi = mid;
        else
            lo = mid;
    }
    return {lo, hi};
}

TEST(KeyFramesTest, SearchVisitsTheKeysTheHalvingRuleNamesEvenOutOfOrder)
{
    // Keys out of order (damaged files) and ranges starting past the time
    // must still land on the keys the rule names. Step interpolation returns
    // the earlier key's value, which is its index here.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        KeyFrames<float> k;
        k.isStatic = 0;
        k.interpolation = qel::KEY_INTERPOLATION_STEP;
        const int n = 2 + static_cast<int>(rng() % 40);
        std::uint32_t time = 0;
        for (int i = 0; i < n; ++i) {
            time = round % 2 ? static_cast<std::uint32_t>(rng() % 1000) : time + rng() % 50;
            k.keys.push_back({time, static_cast<float>(i)});
        }
        k.keys.back().time = 5000;  // the span, so no time below it wraps
        for (int q = 0; q < 20; ++q) {
            const std::uint32_t t = rng() % 1200;
            int lo = static_cast<int>(rng() % static_cast<std::uint32_t>(n));
            int hi = static_cast<int>(rng() % static_cast<std::uint32_t>(n));
            if (hi < lo) std::swap(lo, hi);
            if (lo == hi) continue;
            const auto [a, b] = literalSearch(k.keys, lo, hi, t);
            const AnimationTime window = at(t, 0, 0xFFFFFFFFu);
            float want = static_cast<float>(a);
            if (t == k.keys[static_cast<std::size_t>(b)].time && t != k.keys[static_cast<std::size_t>(a)].time)
                want = static_cast<float>(b);
            EXPECT_EQ(k.evaluateRange(lo, hi, window), want) << "round " << round << " t " << t;
        }
    }
}

TEST(KeyFramesTest, FloatBlendsAtQuarterHalfAndThreeQuarters)
{
    // Keys (0, 0) and (1000, 10); Hermite and Bezier take the keys as their own
    // tangents and control points.
    const BlendCase cases[] = {
        {0, 250, 0.0f},     {0, 750, 0.0f},    {1, 250, 2.5f},      {1, 500, 5.0f},
        {1, 750, 7.5f},     {2, 250, 1.09375f}, {2, 500, 3.75f},    {2, 750, 7.03125f},
        {3, 250, 1.5625f},  {3, 500, 5.0f},    {3, 750, 8.4375f},   {5, 500, 0.0f},
    };
    for (const BlendCase& c : cases) {
        KeyFrames<float> f = track<float>(c.interpolation, {{0, 0.0f}, {1000, 10.0f}});
        EXPECT_FLOAT_EQ(f.evaluate(at(c.time, 0, 1000)), c.expected)
            << "interpolation " << c.interpolation << " time " << c.time;
    }
}

TEST(KeyFramesTest, KeyTimesGiveKeyValuesForEveryInterpolation)
{
    for (std::uint32_t interpolation : {0u, 1u, 2u, 3u, 5u}) {
        KeyFrames<float> f = track<float>(interpolation, {{0, 2.0f}, {1000, 4.0f}, {2000, 8.0f}});
        EXPECT_EQ(f.evaluate(at(1000, 0, 2000)), 4.0f) << interpolation;
        EXPECT_EQ(f.evaluate(at(0, 0, 2000)), 2.0f) << interpolation;
    }
}

TEST(KeyFramesTest, CubicBlendsWithDistinctKeys)
{
    // Keys 2 and 6 at s = 0.5: Hermite 2*(0.5+0.125) + 6*(0.5-0.125) = 3.5;
    // Bezier 2*(0.125+0.375) + 6*(0.375+0.125) = 4.
    EXPECT_FLOAT_EQ(track<float>(2, {{0, 2.0f}, {100, 6.0f}}).evaluate(at(50)), 3.5f);
    EXPECT_FLOAT_EQ(track<float>(3, {{0, 2.0f}, {100, 6.0f}}).evaluate(at(50)), 4.0f);
    EXPECT_FLOAT_EQ(qel::hermiteInterpolate(0.5f, 1.0f, 2.0f, 3.0f, 4.0f),
                    1.0f * 0.5f + 4.0f * 0.125f + 3.0f * -0.125f + 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(qel::bezierInterpolate(0.5f, 1.0f, 2.0f, 3.0f, 4.0f),
                    1.0f * 0.125f + 4.0f * 0.375f + 3.0f * 0.375f + 2.0f * 0.125f);
}

TEST(KeyFramesTest, TimeWrapsOnTheLastKeyOfTheWholeTrack)
{
    KeyFrames<float> f = track<float>(1, {{0, 0.0f}, {1000, 10.0f}, {2000, 20.0f}});
    // A range search with a time past the end folds it back onto the line.
    EXPECT_FLOAT_EQ(f.evaluateRange(0, 2, at(2500, 0, 2000)), 5.0f);
    f.ranges.push_back({1, 2});
    EXPECT_FLOAT_EQ(f.evaluateAnimation(0, at(1500, 1000, 2000)), 15.0f);
    EXPECT_FLOAT_EQ(f.evaluateAnimation(-1, at(1500, 1000, 2000)), 15.0f);
}

TEST(KeyFramesTest, BadRangesAnswerTheStaticValue)
{
    KeyFrames<float> f = track<float>(1, {{0, 0.0f}, {1000, 10.0f}});
    f.staticValue = -3.0f;
    f.ranges.push_back({0, 5});
    EXPECT_EQ(f.evaluateAnimation(0, at(500)), -3.0f);
    EXPECT_EQ(f.evaluateAnimation(1, at(500)), -3.0f);
    EXPECT_EQ(f.evaluateRange(-1, 1, at(500)), -3.0f);
    // A single key at 0 leaves nothing to fold the time onto.
    KeyFrames<float> g = track<float>(1, {{0, 9.0f}});
    EXPECT_EQ(g.evaluateRange(0, 0, at(500)), 9.0f);
    // Cleared static flag without keys: still the static value.
    KeyFrames<float> h;
    h.isStatic = 0;
    h.staticValue = 4.0f;
    EXPECT_EQ(h.evaluate(at(10)), 4.0f);
}

TEST(KeyFramesTest, U16BlendsReadSignedAndTruncate)
{
    struct Case {
        std::uint32_t interpolation;
        std::uint16_t a, b;
        std::uint32_t time;
        std::uint16_t expected;
    } const cases[] = {
        {1, 0, 65535, 500, 0},          // -0.5 truncates to 0
        {1, 0, 65534, 500, 65535},      // -1
        {1, 10, 20, 250, 12},           // 12.5
        {1, 65526, 10, 250, 65531},     // -10 -> 10: -5
        {0, 10, 20, 900, 10},
        {2, 0, 10, 500, 3},             // 3.75
        {3, 0, 10, 250, 1},             // 1.5625
        {5, 10, 20, 500, 0},
    };
    for (const Case& c : cases) {
        KeyFrames<std::uint16_t> k = track<std::uint16_t>(c.interpolation, {{0, c.a}, {1000, c.b}});
        EXPECT_EQ(k.evaluate(at(c.time)), c.expected) << c.interpolation << " " << c.a << " " << c.b;
    }
}

TEST(KeyFramesTest, ColorAndVectorBlendPerComponent)
{
    KeyFrames<qel::Color3> c = track<qel::Color3>(1, {{0, qel::Color3(0, 0.5f, 1)}, {1000, qel::Color3(1, 0.5f, 0)}});
    const qel::Color3 mid = c.evaluate(at(250));
    EXPECT_FLOAT_EQ(mid.r, 0.25f);
    EXPECT_FLOAT_EQ(mid.g, 0.5f);
    EXPECT_FLOAT_EQ(mid.b, 0.75f);
    c.interpolation = 7;
    const qel::Color3 other = c.evaluate(at(250));
    EXPECT_EQ(other.r, 1.0f);
    EXPECT_EQ(other.g, 1.0f);
    EXPECT_EQ(other.b, 1.0f);

    KeyFrames<qel::Vector3> v =
        track<qel::Vector3>(2, {{0, qel::Vector3(0, 0, 0)}, {1000, qel::Vector3(10, -10, 20)}});
    EXPECT_EQ(v.evaluate(at(500)), qel::Vector3(3.75f, -3.75f, 7.5f));
    v.interpolation = 3;
    EXPECT_EQ(v.evaluate(at(750)), qel::Vector3(8.4375f, -8.4375f, 16.875f));
    v.interpolation = 9;  // no such blend: the earlier key holds
    EXPECT_EQ(v.evaluate(at(750)), qel::Vector3(0, 0, 0));
    v.interpolation = 1;
    EXPECT_EQ(v.evaluateAnimation(-1, at(100)), qel::Vector3(1, -1, 2));
}

// Angle of a rotation about z, in degrees, and its unit length.
float zAngleDegrees(const qel::Quaternion& q)
{
    return 2.0f * std::atan2(q.z, q.w) * 180.0f / 3.14159265f;
}

qel::Quaternion aboutZ(float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f;
    return qel::Quaternion(0, 0, std::sin(h), std::cos(h));
}

TEST(KeyFramesTest, QuaternionTracksSlerpAndSquad)
{
    KeyFrames<qel::Quaternion> q = track<qel::Quaternion>(1, {{0, aboutZ(0)}, {1000, aboutZ(90)}});
    for (std::uint32_t t : {250u, 500u, 750u}) {
        const qel::Quaternion r = q.evaluate(at(t));
        EXPECT_NEAR(zAngleDegrees(r), 90.0f * t / 1000.0f, 1e-3f) << t;
        EXPECT_NEAR(r.LengthSq(), 1.0f, 1e-5f);
    }
    for (std::uint32_t interpolation : {2u, 3u}) {
        q.interpolation = interpolation;
        const qel::Quaternion half = q.evaluate(at(500));
        EXPECT_NEAR(zAngleDegrees(half), 45.0f, 1e-2f);
        EXPECT_NEAR(half.LengthSq(), 1.0f, 1e-4f);
        // Squad through the keys themselves eases in: at 250 ms it has turned
        // about 18.3 degrees where slerp would have turned 22.5.
        const qel::Quaternion quarter = q.evaluate(at(250));
        EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
        EXPECT_NEAR(quarter.y, 0.0f, 1e-6f);
        EXPECT_NEAR(quarter.z, 0.158858f, 2e-6f);
        EXPECT_NEAR(quarter.w, 0.987301f, 2e-6f);
        EXPECT_EQ(q.evaluate(at(1000, 0, 1000)), aboutZ(90));
    }
    q.interpolation = 4;
    EXPECT_EQ(q.evaluate(at(500)), qel::Quaternion(0, 0, 0, 1));
}

TEST(KeyFramesTest, SquadOfEqualNeighboursStaysOnTheArc)
{
    qel::Quaternion out(5, 5, 5, 5);
    qel::squadInterpolate(out, 0.5f, aboutZ(10), aboutZ(10), aboutZ(70), aboutZ(70));
    EXPECT_NEAR(zAngleDegrees(out), 40.0f, 1e-2f);
}

TEST(KeyFramesDeathTest, SquadWithoutAModuleGivesTheIdentity)
{
    // The squad functions, once found, stay for the life of the library: run
    // in a fresh process so that no earlier test has found them yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmx::setSquadProviderEnabled(false);
            KeyFrames<qel::Quaternion> q = track<qel::Quaternion>(2, {{0, aboutZ(0)}, {1000, aboutZ(90)}});
            const bool identityBetween = q.evaluate(at(500)) == qel::Quaternion(0, 0, 0, 1);
            const bool keyAtKey = q.evaluate(at(1000, 0, 1000)) == aboutZ(90);
            qel::Quaternion out(1, 2, 3, 4);
            qel::squadInterpolate(out, 0.5f, aboutZ(0), aboutZ(0), aboutZ(90), aboutZ(90));
            const bool direct = out == qel::Quaternion(0, 0, 0, 1);
            std::exit(identityBetween && keyAtKey && direct ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KeyFramesTest, EvaluationAllocatesNothing)
{
    if (!KEYFRAMES_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocation counting is off under sanitizers";
    KeyFrames<float> f = track<float>(1, {{0, 0.0f}, {1000, 10.0f}, {2000, 5.0f}});
    KeyFrames<qel::Vector3> v = track<qel::Vector3>(1, {{0, qel::Vector3(0, 0, 0)}, {2000, qel::Vector3(1, 1, 1)}});
    KeyFrames<qel::Quaternion> q = track<qel::Quaternion>(1, {{0, aboutZ(0)}, {2000, aboutZ(90)}});
    KeyFrames<qel::Quaternion> s = track<qel::Quaternion>(2, {{0, aboutZ(0)}, {2000, aboutZ(90)}});
    s.evaluate(at(1000));  // the squad look-up may allocate once
    const long before = g_allocations.load();
    const std::size_t foundationBefore = stolvar::mem_allocCount();
    float sum = 0;
    for (std::uint32_t t = 0; t < 2000; t += 37) {
        sum += f.evaluate(at(t)) + v.evaluate(at(t)).x + q.evaluate(at(t)).z + s.evaluate(at(t)).z;
    }
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_EQ(stolvar::mem_allocCount(), foundationBefore);
    EXPECT_GT(sum, 0.0f);
}

TEST(KeyFramesTest, MemorySizeCountsKeysAndRanges)
{
    KeyFrames<qel::Vector3> v = track<qel::Vector3>(1, {{0, qel::Vector3(0, 0, 0)}, {10, qel::Vector3(1, 1, 1)}});
    v.ranges.push_back({0, 1});
    EXPECT_EQ(v.getMemorySize(), sizeof(KeyFrames<qel::Vector3>) + 2 * (4 + 12) + 8);
    EXPECT_EQ(sizeof(qel::KeyFrame<qel::Quaternion>), 20u);
}

// A copied track is a track of its own: it evaluates like the original at
// every time and keeps doing so when the original's keys change.
TEST(KeyFramesTest, CopiesEvaluateAloneLikeTheOriginal)
{
    for (std::uint32_t interpolation : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(interpolation);
        KeyFrames<float> f = track<float>(interpolation, {{100, 1.0f}, {600, 4.0f}, {1100, -2.0f}});
        f.staticValue = 2.5f;
        const KeyFrames<float> copy = f;
        const std::uint32_t times[] = {0, 99, 100, 350, 600, 900, 1100, 5000};
        float before[8];
        for (int i = 0; i < 8; ++i) {
            before[i] = f.evaluate(at(times[i], 0, 2000));
            EXPECT_EQ(copy.evaluate(at(times[i], 0, 2000)), before[i]) << times[i];
        }
        f.keys[1].value = 40.0f;
        f.staticValue = -1.0f;
        f.keys.pop_back();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(copy.evaluate(at(times[i], 0, 2000)), before[i]) << times[i];
    }
}

}  // namespace

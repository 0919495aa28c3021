// Profile samples and handle lookups taken on several threads at once, with
// readers and closers running beside them; CI runs it under ThreadSanitizer.
#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

#ifndef MORVANE_OLDER_BUILD
// Each thread samples its own names in a fixed cycle, half of them from a
// buffer it rewrites; whatever a reader sees must be names that were taken,
// and each thread's names must come back in the order it took them.
TEST(ProfileStress, SamplesOnManyThreadsReadBackWholeAndInOrder) {
    constexpr int kThreads = 4;
    constexpr int kNames = 8;
    constexpr int kSamples = 20000;
    auto nameOf = [](int thread, int k) { return "t" + std::to_string(thread) + " n" + std::to_string(k); };
    std::vector<std::string> literals;
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kNames; ++k) literals.push_back(nameOf(t, k));
    }
    auto parse = [&](const std::string& name, int& thread, int& k) {
        return std::sscanf(name.c_str(), "t%d n%d", &thread, &k) == 2 && thread >= 0 && thread < kThreads &&
               k >= 0 && k < kNames && name == nameOf(thread, k);
    };

    getProfile()->clearSamples();
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            char buffer[32];
            for (int i = 0; i < kSamples; ++i) {
                const int k = i % kNames;
                if (k & 1) {
                    std::snprintf(buffer, sizeof buffer, "t%d n%d", t, k);
                    ppSample s(buffer);
                } else {
                    ppSample s(literals[static_cast<std::size_t>(t * kNames + k)].c_str());
                }
                // Threads end and start again, handing their records on.
                if (i == kSamples / 2) {
                    std::thread([&, t] { ppSample s(literals[static_cast<std::size_t>(t * kNames)].c_str()); })
                        .join();
                }
            }
            --running;
        });
    }
    int reads = 0;
    while (running.load() > 0 || reads == 0) {
        for (const std::string& name : getProfile()->getSampleNames()) {
            int thread = 0, k = 0;
            ASSERT_TRUE(parse(name, thread, k)) << name;
        }
        if (++reads % 16 == 0) getProfile()->clearSamples();
    }
    for (std::thread& t : threads) t.join();

    // Afterwards, on fresh threads: each thread's cycle comes back whole.
    getProfile()->clearSamples();
    std::vector<std::thread> last;
    for (int t = 0; t < kThreads; ++t) {
        last.emplace_back([&, t] {
            for (int i = 0; i < 3 * kNames; ++i) ppSample s(literals[static_cast<std::size_t>(t * kNames + i % kNames)].c_str());
        });
    }
    for (std::thread& t : last) t.join();
    const std::vector<std::string> names = getProfile()->getSampleNames();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * 3 * kNames));
    std::vector<int> expected(kThreads, 0);
    for (const std::string& name : names) {
        int thread = 0, k = 0;
        ASSERT_TRUE(parse(name, thread, k)) << name;
        EXPECT_EQ(k, expected[static_cast<std::size_t>(thread)]) << name;
        expected[static_cast<std::size_t>(thread)] = (k + 1) % kNames;
    }
    getProfile()->clearSamples();
}
#endif

// Lookups of handles that other threads create and close: an answer is the
// handle's own data or null, never another handle's data.
TEST(HandleStress, LookupsRaceCreatesAndClosesSafely) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    struct Object {
        std::atomic<Handle> handle{0};
    };
    std::vector<std::vector<Object>> objects(kThreads);
    for (auto& v : objects) v = std::vector<Object>(kRounds);
    std::atomic<Handle> latest{0};
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Object& o = objects[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
                Handle h = createHandle(&o);
                o.handle.store(h);
                latest.store(h);
                EXPECT_EQ(getHandleData(h), &o);
                EXPECT_EQ(getHandleData(h), &o) << "asked again";
                closeHandle(h);
                EXPECT_EQ(getHandleData(h), nullptr);
            }
        });
    }
    std::thread peeker([&] {
        while (!done.load()) {
            const Handle newest = latest.load();
            for (Handle h = newest > 300 ? newest - 300 : 1; h <= newest; ++h) {
                if (auto* o = static_cast<Object*>(getHandleData(h))) {
                    const Handle own = o->handle.load();
                    EXPECT_TRUE(own == h || own == 0) << h << " gave the data of " << own;
                }
            }
        }
    });
    for (std::thread& t : threads) t.join();
    done.store(true);
    peeker.join();
}

}  // namespace

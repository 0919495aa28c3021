// Profile samples, handle lookups and the foundation's allocator used on
// several threads at once, with readers and closers running beside them; CI
// runs it under ThreadSanitizer.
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

// First in the program, so that the threads, starting together, are the
// first to allocate and race to make the allocator's secret: all must come
// to the same one, or a block made on one thread is refused on another. Then
// blocks, small and large, are made and filled on one thread and checked and
// freed on the next.
TEST(MemoryStress, ThreadsMakeAndFreeEachOthersBlocks) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    const std::size_t misusesBefore = mem_misuseCount();
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<std::atomic<unsigned char*>> handed(kThreads);
    for (auto& h : handed) h.store(nullptr);
    // Every fourth block is large; each starts with the round that made it.
    auto sizeOf = [](int i) {
        return i % 4 == 0 ? (std::size_t{128} << 10) + 4096u * static_cast<std::size_t>(i % 64)
                          : sizeof(int) + static_cast<std::size_t>(i * 53 % 2000);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            // Checks and frees the block the previous thread handed on.
            auto takeMine = [&] {
                unsigned char* q = handed[static_cast<std::size_t>(t)].exchange(nullptr);
                if (!q) return;
                int round = 0;
                std::memcpy(&round, q, sizeof round);
                const unsigned char mark = static_cast<unsigned char>((t + kThreads - 1) % kThreads + 1);
                if (round >= 0 && round < kRounds) {
                    EXPECT_EQ(q[sizeof round], mark);
                    EXPECT_EQ(q[sizeOf(round) - 1], mark);
                } else {
                    ADD_FAILURE() << "a block starts with " << round;
                }
                mem_free(q);
            };
            for (int i = 0; i < kRounds; ++i) {
                const std::size_t size = sizeOf(i);
                auto* p = static_cast<unsigned char*>(mem_alloc(size));
                if (!p) {
                    ADD_FAILURE() << "no block of " << size << " bytes";
                    continue;
                }
                std::memset(p, t + 1, size);
                std::memcpy(p, &i, sizeof i);
                // Hand it to the next thread once that one took the last.
                auto& slot = handed[static_cast<std::size_t>((t + 1) % kThreads)];
                while (slot.load() != nullptr) takeMine(), std::this_thread::yield();
                slot.store(p);
                takeMine();
            }
            // The previous thread may still be waiting for this one's slot.
            ++finished;
            while (finished.load() < kThreads) takeMine(), std::this_thread::yield();
        });
    }
    for (std::thread& t : threads) t.join();
    for (auto& h : handed)
        if (unsigned char* q = h.exchange(nullptr)) mem_free(q);
    EXPECT_EQ(mem_misuseCount(), misusesBefore);
}

// Large blocks of many sizes, more than the allocator keeps for reuse in
// all: threads keep them, take others' kept ones, and make each other give
// back what they hold, while every block stays whole and is freed once.
TEST(MemoryStress, LargeBlocksPastTheKeptBoundMoveBetweenThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    constexpr int kLive = 3;  // blocks a thread holds at once
    const std::size_t misusesBefore = mem_misuseCount();
    std::vector<std::thread> threads;
    std::vector<std::atomic<unsigned char*>> handed(kThreads);
    for (auto& h : handed) h.store(nullptr);
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // 128 KiB to 24 MiB; only the ends are written, so the pages in
            // between cost address space only.
            auto sizeOf = [t](int i) { return (std::size_t{128} << 10) << ((i * 7 + t) % 8); };
            const unsigned char mark = static_cast<unsigned char>(t + 1);
            auto check = [&](unsigned char* p, std::size_t size, unsigned char want) {
                EXPECT_EQ(p[0], want);
                EXPECT_EQ(p[size - 1], want);
            };
            auto takeMine = [&] {
                unsigned char* q = handed[static_cast<std::size_t>(t)].exchange(nullptr);
                if (!q) return;
                std::size_t size = 0;
                std::memcpy(&size, q + 1, sizeof size);
                check(q, size, static_cast<unsigned char>((t + kThreads - 1) % kThreads + 1));
                mem_free(q);
            };
            unsigned char* live[kLive] = {};
            for (int i = 0; i < kRounds; ++i) {
                unsigned char*& p = live[i % kLive];
                if (p) {
                    std::size_t size = 0;
                    std::memcpy(&size, p + 1, sizeof size);
                    check(p, size, mark);
                    // Every other block goes to the next thread to free.
                    auto& slot = handed[static_cast<std::size_t>((t + 1) % kThreads)];
                    if (i % 2 == 0) {
                        while (slot.load() != nullptr) takeMine(), std::this_thread::yield();
                        slot.store(p);
                    } else {
                        mem_free(p);
                    }
                }
                const std::size_t size = sizeOf(i) + static_cast<std::size_t>(i % 5) * 4096;
                p = static_cast<unsigned char*>(mem_alloc(size));
                if (!p) {
                    ADD_FAILURE() << "no block of " << size << " bytes";
                    continue;
                }
                p[0] = p[size - 1] = mark;
                std::memcpy(p + 1, &size, sizeof size);
                takeMine();
            }
            for (unsigned char* p : live) mem_free(p);
            ++finished;
            while (finished.load() < kThreads) takeMine(), std::this_thread::yield();
            takeMine();
        });
    }
    for (std::thread& t : threads) t.join();
    for (auto& h : handed)
        if (unsigned char* q = h.exchange(nullptr)) mem_free(q);
    EXPECT_EQ(mem_misuseCount(), misusesBefore);
}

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

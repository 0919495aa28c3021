// The foundation's allocator as the older engine uses it for every new and
// delete: mem_alloc and mem_free with the check that every run keeps (a block
// it did not give is refused), on one thread and on four at once.
//
// Each unit is one block made and freed. A thread works through batches of
// 1024 blocks of the sizes an engine asks for (mostly small, some of a few
// KiB): all are made, their first and last bytes written, then all freed in
// a shuffled order; "pair" makes and frees each block at once. "Large"
// (argument: the size) keeps 8 blocks of one size live per thread, as an
// engine holds a few vertex buffers, pixel arrays or file images: all 8 are
// made, a byte written on each of their pages, then all freed in a shuffled
// order.
//
// Reported per block: ours_ns; reference_ns, the same sizes in the same
// order through malloc and free, measured in the same process; ratio. On four
// threads the time is the wall time from the threads' common start to the
// last one's end, divided by the blocks of one thread.
#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <stolvar/Memory.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int BATCH = 1024;
constexpr int ROUNDS = 31;

constexpr int LARGE_BATCH = 8;
constexpr std::size_t PAGE = 4096;

struct Workload {
    std::size_t sizes[BATCH];
    int freeOrder[BATCH];
    void* blocks[BATCH];
    std::size_t largeSize;
};

// A fixed mix: three in four blocks up to 128 bytes, most of the rest up to
// 1 KiB, one in sixteen up to 8 KiB.
void makeWorkload(Workload& w, std::uint32_t seed, std::size_t largeSize = 0) {
    w.largeSize = largeSize;
    std::uint32_t x = seed;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int i = 0; i < BATCH; ++i) {
        const std::uint32_t kind = next() % 16;
        const std::size_t limit = kind < 12 ? 128 : kind < 15 ? 1024 : 8192;
        w.sizes[i] = 1 + next() % limit;
        w.freeOrder[i] = i;
    }
    for (int i = BATCH - 1; i > 0; --i) std::swap(w.freeOrder[i], w.freeOrder[next() % (i + 1)]);
}

template <void* (*Allocate)(std::size_t), void (*Free)(void*)>
void batch(Workload& w) {
    for (int i = 0; i < BATCH; ++i) {
        auto* p = static_cast<unsigned char*>(Allocate(w.sizes[i]));
        p[0] = 1;
        p[w.sizes[i] - 1] = 1;
        w.blocks[i] = p;
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < BATCH; ++i) Free(w.blocks[w.freeOrder[i]]);
}

template <void* (*Allocate)(std::size_t), void (*Free)(void*)>
void pairs(Workload& w) {
    for (int i = 0; i < BATCH; ++i) {
        auto* p = static_cast<unsigned char*>(Allocate(w.sizes[i]));
        p[0] = 1;
        benchmark::DoNotOptimize(p);
        Free(p);
    }
}

template <void* (*Allocate)(std::size_t), void (*Free)(void*)>
void large(Workload& w) {
    static constexpr int kFreeOrder[LARGE_BATCH] = {5, 2, 7, 0, 3, 6, 1, 4};
    const std::size_t size = w.largeSize;
    for (int i = 0; i < LARGE_BATCH; ++i) {
        auto* p = static_cast<unsigned char*>(Allocate(size));
        for (std::size_t at = 0; at < size; at += PAGE) p[at] = 1;
        p[size - 1] = 1;
        w.blocks[i] = p;
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < LARGE_BATCH; ++i) Free(w.blocks[kFreeOrder[i]]);
}

void* foundationAllocate(std::size_t size) { return stolvar::mem_alloc(size); }
void foundationFree(void* p) { stolvar::mem_free(p); }
void* cAllocate(std::size_t size) { return std::malloc(size); }
void cFree(void* p) { std::free(p); }

using Job = void (*)(Workload&);
struct Pattern {
    Job ours;
    Job reference;
    int reps;        // runs of a job in one round
    int blocksPerRun = BATCH;
};
const Pattern BATCHES{batch<foundationAllocate, foundationFree>, batch<cAllocate, cFree>, 40};
const Pattern PAIRS{pairs<foundationAllocate, foundationFree>, pairs<cAllocate, cFree>, 100};

// About the same bytes touched in a round at every size.
Pattern largeBlocks(std::size_t size) {
    const int reps = static_cast<int>(std::max<std::size_t>(1, (64u << 20) / (size * LARGE_BATCH)));
    return {large<foundationAllocate, foundationFree>, large<cAllocate, cFree>, reps, LARGE_BATCH};
}

// The C allocator maps a large block on its own until it has given one back,
// then raises that bound to the block's size (up to 32 MiB) and keeps later
// ones in its heaps. A process that has run for a while is past that point;
// reaching it once, before any case, keeps every case's reference the same
// whichever cases run and in whatever order.
const bool g_referenceWarm = [] {
    void* block = std::malloc(std::size_t{16} << 20);
    benchmark::DoNotOptimize(block);
    std::free(block);
    return true;
}();

// Threads that run one job at a time, all starting it together.
class Crew {
public:
    Crew(int size, std::size_t largeSize) : m_workloads(static_cast<std::size_t>(size)) {
        for (int t = 0; t < size; ++t) {
            makeWorkload(m_workloads[static_cast<std::size_t>(t)], 0x9E3779B9u + static_cast<std::uint32_t>(t),
                         largeSize);
            m_threads.emplace_back([this, t] { work(t); });
        }
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    // Nanoseconds from the common start to the last thread's end.
    double run(Job job, int reps) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = job;
        m_reps = reps;
        m_arrived.store(0);
        m_start = Clock::time_point::max();
        m_end = Clock::time_point::min();
        m_done = 0;
        ++m_generation;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_done == static_cast<int>(m_threads.size()); });
        return std::chrono::duration<double, std::nano>(m_end - m_start).count();
    }

private:
    using Clock = std::chrono::steady_clock;

    void work(int t) {
        std::uint64_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop) return;
            seen = m_generation;
            const Job job = m_job;
            const int reps = m_reps;
            lock.unlock();
            // Nobody starts before all are awake.
            m_arrived.fetch_add(1);
            while (m_arrived.load() < static_cast<int>(m_threads.size())) std::this_thread::yield();
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < reps; ++i) job(m_workloads[static_cast<std::size_t>(t)]);
            const Clock::time_point end = Clock::now();
            lock.lock();
            if (start < m_start) m_start = start;
            if (end > m_end) m_end = end;
            ++m_done;
            m_changed.notify_all();
        }
    }

    std::vector<Workload> m_workloads;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<int> m_arrived{0};
    std::uint64_t m_generation = 0;
    Job m_job = nullptr;
    int m_reps = 0;
    int m_done = 0;
    bool m_stop = false;
    Clock::time_point m_start, m_end;
};

void runOnOneThread(benchmark::State& state, const Pattern& pattern, std::size_t largeSize = 0) {
    static Workload w;
    makeWorkload(w, 0x9E3779B9u, largeSize);
    auto ours = [&] { pattern.ours(w); };
    auto reference = [&] { pattern.reference(w); };
    ours();
    reference();
    benchreport::Medians m;
    for (auto _ : state) m = benchreport::alternateOnThreadClock(ROUNDS, pattern.reps, ours, reference);
    benchreport::report(state, m.ours / pattern.blocksPerRun, m.reference / pattern.blocksPerRun,
                        "malloc and free");
}

void runOnFourThreads(benchmark::State& state, const Pattern& pattern, std::size_t largeSize = 0) {
    Crew crew(4, largeSize);
    crew.run(pattern.ours, 1);
    crew.run(pattern.reference, 1);
    std::vector<double> ours, reference;
    for (auto _ : state) {
        for (int r = 0; r < ROUNDS; ++r) {
            ours.push_back(crew.run(pattern.ours, pattern.reps));
            reference.push_back(crew.run(pattern.reference, pattern.reps));
        }
    }
    const double perBlock = 1.0 / (static_cast<double>(pattern.reps) * pattern.blocksPerRun);
    benchreport::report(state, benchreport::median(ours) * perBlock, benchreport::median(reference) * perBlock,
                        "malloc and free");
}

void BM_FoundationMemoryBatches(benchmark::State& state) { runOnOneThread(state, BATCHES); }
void BM_FoundationMemoryBatchesFourThreads(benchmark::State& state) { runOnFourThreads(state, BATCHES); }
void BM_FoundationMemoryPairs(benchmark::State& state) { runOnOneThread(state, PAIRS); }
void BM_FoundationMemoryPairsFourThreads(benchmark::State& state) { runOnFourThreads(state, PAIRS); }
void BM_FoundationMemoryLarge(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    runOnOneThread(state, largeBlocks(size), size);
}
void BM_FoundationMemoryLargeFourThreads(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    runOnFourThreads(state, largeBlocks(size), size);
}

void largeSizes(benchmark::internal::Benchmark* b) {
    for (long kib : {64, 128, 256, 1024, 4096, 16384}) b->Arg(kib * 1024);
}

BENCHMARK(BM_FoundationMemoryBatches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FoundationMemoryBatchesFourThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FoundationMemoryPairs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FoundationMemoryPairsFourThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FoundationMemoryLarge)->Apply(largeSizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FoundationMemoryLargeFourThreads)
    ->Apply(largeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

#include <stolvar/Memory.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

TEST(Memory, AllocationsAreCountedAndGivenBack) {
    std::size_t before = mem_allocCount();
    void* p = mem_alloc(64);
    void* z = mem_alloc(0);
    void* large = mem_alloc(4 << 20);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(z, nullptr) << "a zero-size block is still a block";
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(mem_allocCount(), before + 3);
    std::memset(p, 0xA5, 64);
    std::memset(large, 0xA5, 4 << 20);
    mem_free(p);
    mem_free(z);
    mem_free(large);
    mem_free(nullptr);
}

TEST(Memory, ZeroSizeBlocksAreDistinct) {
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        void* p = mem_alloc(0);
        ASSERT_NE(p, nullptr);
        for (void* q : blocks) ASSERT_NE(p, q);
        blocks.push_back(p);
    }
    for (void* p : blocks) mem_free(p);
}

// Every size, the odd ones and those around the C allocator's own steps, is
// aligned for any ordinary type, and every byte asked for is the caller's: a
// block's bytes survive its neighbours being made and freed, and the
// sanitizer build sees any byte written past what was given.
TEST(Memory, BlocksAreAlignedAndKeepTheirBytes) {
    std::vector<std::size_t> sizes;
    for (std::size_t s = 0; s <= 300; ++s) sizes.push_back(s);
    for (std::size_t s : {4080u, 4095u, 4096u, 4097u, 65536u, 131072u, 1u << 20}) sizes.push_back(s);
    std::vector<unsigned char*> blocks;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto* p = static_cast<unsigned char*>(mem_alloc(sizes[i]));
        ASSERT_NE(p, nullptr) << sizes[i];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << sizes[i];
        std::memset(p, static_cast<int>(i & 0xFF), sizes[i]);
        blocks.push_back(p);
        if (i % 3 == 0) mem_free(mem_alloc(sizes[i] / 2));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        for (std::size_t b = 0; b < sizes[i]; ++b)
            if (blocks[i][b] != (i & 0xFF)) FAIL() << "size " << sizes[i] << ", byte " << b;
    }
    for (unsigned char* p : blocks) mem_free(p);
}

// A size that cannot be served gives null, never throws, and counts nothing.
// No object is larger than PTRDIFF_MAX, so the sizes from there on fail the
// same way with every allocator underneath.
TEST(Memory, AnImpossibleSizeGivesNull) {
    const std::size_t before = mem_allocCount();
    const std::size_t largest = static_cast<std::size_t>(PTRDIFF_MAX);
    for (std::size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 16, SIZE_MAX - 64, largest + 1, largest, largest - 16})
        EXPECT_EQ(mem_alloc(size), nullptr) << size;
    EXPECT_EQ(mem_allocCount(), before);
}

// Sets an environment variable for a scope, and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// Memory whose first byte starts a page that follows one nothing may read: a
// pointer to it must be judged without reading below it.
class PageAfterAnUnreadableOne {
public:
    PageAfterAnUnreadableOne() {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* both = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (both == MAP_FAILED) return;
        mprotect(both, page, PROT_NONE);
        m_mapping = static_cast<char*>(both);
        m_page = m_mapping + page;
    }
    ~PageAfterAnUnreadableOne() {
        if (m_mapping) munmap(m_mapping, 2 * (m_page - m_mapping));
    }
    void* start() const { return m_page; }

private:
    char* m_mapping = nullptr;
    char* m_page = nullptr;
};

// The foundation's heap is its own: a pointer it did not give must not be
// freed into it, whatever the C allocator underneath would accept. Each
// misuse is counted and the block left to its owner, who frees it here.
struct Misuse {
    const char* what;
    void* (*make)();       // the pointer handed to mem_free
    void (*owner)(void*);  // frees it the way it was allocated, after the test
};
const Misuse kMisuses[] = {
    {"a block of the C allocator", [] { return std::malloc(8); }, [](void* p) { std::free(p); }},
    {"a large block of the C allocator", [] { return std::malloc(1 << 20); }, [](void* p) { std::free(p); }},
    {"a block of operator new", [] { return static_cast<void*>(new int(1)); },
     [](void* p) { delete static_cast<int*>(p); }},
    {"a block freed twice",
     [] {
         void* p = mem_alloc(16);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"a block freed twice, after others of its size",
     [] {
         // The C allocator keeps the first few freed blocks of a size in a
         // cache that writes over their first words; the ones after them it
         // leaves as they are.
         void* others[16];
         for (void*& other : others) other = mem_alloc(40);
         void* p = mem_alloc(40);
         for (void* other : others) mem_free(other);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"a large block freed twice",
     [] {
         void* p = mem_alloc(1 << 20);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"an address inside a block", [] { return static_cast<void*>(static_cast<char*>(mem_alloc(32)) + 16); },
     [](void* p) { mem_free(static_cast<char*>(p) - 16); }},
    {"an odd address inside a block", [] { return static_cast<void*>(static_cast<char*>(mem_alloc(32)) + 1); },
     [](void* p) { mem_free(static_cast<char*>(p) - 1); }},
    {"a copy of a block's first bytes",
     [] {
         // Even the bytes that sit below a block of ours, copied below
         // another address, do not make it one.
         auto* ours = static_cast<unsigned char*>(mem_alloc(16));
         auto* copy = static_cast<unsigned char*>(mem_alloc(64));
         std::memcpy(copy + 16, ours - 16, 16);
         mem_free(ours);
         return static_cast<void*>(copy + 32);
     },
     [](void* p) { mem_free(static_cast<char*>(p) - 32); }},
    {"the start of a page after an unreadable one",
     [] {
         static PageAfterAnUnreadableOne* const hole = new PageAfterAnUnreadableOne();
         return hole->start();
     },
     [](void*) {}},
};

TEST(Memory, FreeingABlockItDidNotGiveIsCountedAndLeftAlone) {
    for (const char* setting : {static_cast<const char*>(nullptr), "", "report", "abort-later", "ABORT"}) {
        ScopedEnvironment report("STOLVAR_MEMORY_CHECK", setting);
        for (const Misuse& m : kMisuses) {
            void* p = m.make();
            ASSERT_NE(p, nullptr) << m.what;
            const std::size_t before = mem_misuseCount();
            ::testing::internal::CaptureStderr();
            mem_free(p);
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(mem_misuseCount(), before + 1) << m.what;
            EXPECT_NE(said.find("was not given by mem_alloc"), std::string::npos) << m.what << ": " << said;
            m.owner(p);
        }
    }
}

TEST(MemoryDeathTest, FreeingABlockItDidNotGiveStopsATestRun) {
    ScopedEnvironment fatal("STOLVAR_MEMORY_CHECK", "abort");
    for (const Misuse& m : kMisuses) {
        void* p = m.make();
        EXPECT_DEATH(mem_free(p), "mem_free: 0x[0-9a-f]+ was not given by mem_alloc") << m.what;
        m.owner(p);
    }
}

// Blocks made on one thread and freed on another are ordinary: none is
// refused, and every allocation of every thread is counted, also those of
// threads that have ended by the time the count is read.
TEST(Memory, ThreadsFreeEachOthersBlocks) {
    constexpr int kThreads = 4;
    constexpr int kWaves = 3;
    constexpr int kBlocksPerThread = 5000;
    const std::size_t allocationsBefore = mem_allocCount();
    const std::size_t misusesBefore = mem_misuseCount();
    for (int wave = 0; wave < kWaves; ++wave) {
        // Each thread hands its blocks to the next one round, which checks and
        // frees them while making its own.
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<unsigned char*> handed[kThreads];
        int finished = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const unsigned char mark = static_cast<unsigned char>(t + 1);
                int freed = 0;
                for (int i = 0; i < kBlocksPerThread; ++i) {
                    const std::size_t size = 1 + static_cast<std::size_t>((i * 37) % 700);
                    auto* p = static_cast<unsigned char*>(mem_alloc(size));
                    if (!p) {
                        ADD_FAILURE() << "no block of " << size << " bytes";
                        break;
                    }
                    p[0] = mark;
                    p[size - 1] = mark;
                    std::unique_lock<std::mutex> lock(mutex);
                    handed[(t + 1) % kThreads].push_back(p);
                    std::deque<unsigned char*> mine;
                    mine.swap(handed[t]);
                    lock.unlock();
                    changed.notify_all();
                    for (unsigned char* q : mine) {
                        EXPECT_EQ(q[0], static_cast<unsigned char>((t + kThreads - 1) % kThreads + 1));
                        mem_free(q);
                        ++freed;
                    }
                }
                // The rest: wait for the previous thread to have handed over all.
                std::unique_lock<std::mutex> lock(mutex);
                ++finished;
                changed.notify_all();
                changed.wait(lock, [&] { return finished == kThreads; });
                for (unsigned char* q : handed[t]) mem_free(q), ++freed;
                handed[t].clear();
                EXPECT_EQ(freed, kBlocksPerThread);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(mem_allocCount(), allocationsBefore + static_cast<std::size_t>(kThreads * kWaves * kBlocksPerThread));
    EXPECT_EQ(mem_misuseCount(), misusesBefore);
}

}  // namespace

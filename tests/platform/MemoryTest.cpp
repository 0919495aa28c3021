#include <stolvar/Memory.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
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

// The sizes large blocks come in: around a page, around the C allocator's
// own bound for mapping a block by itself (128 KiB, header included), and
// up to the largest images and file buffers an engine holds.
const std::size_t kLargeSizes[] = {
    (64u << 10) - 1, 64u << 10,        (64u << 10) + 1,  (128u << 10) - 33, (128u << 10) - 32, (128u << 10) - 31,
    (128u << 10) - 16, (128u << 10) - 1, 128u << 10,      (128u << 10) + 1,  (128u << 10) + 4095, (128u << 10) + 4097,
    (256u << 10) + 17, (1u << 20) - 4096, 1u << 20,       (1u << 20) + 4096 + 1, (4u << 20) + 33, (16u << 20) - 1,
    16u << 20,
};

// Large blocks are whole: every byte asked for is the caller's and keeps what
// was written while its neighbours are made, filled and freed; a block given
// back is served again, and each is counted.
TEST(Memory, LargeBlocksAreWholeAndServedAgain) {
    const std::size_t allocationsBefore = mem_allocCount();
    const std::size_t misusesBefore = mem_misuseCount();
    std::size_t allocations = 0;
    for (std::size_t size : kLargeSizes) {
        unsigned char* kept[3] = {};
        for (int round = 0; round < 3; ++round) {
            auto* p = static_cast<unsigned char*>(mem_alloc(size));
            ASSERT_NE(p, nullptr) << size;
            ++allocations;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
            std::memset(p, 0x40 + round, size);
            kept[round] = p;
            // A neighbour made, filled and freed in between.
            void* other = mem_alloc(size / 2 + 1);
            ASSERT_NE(other, nullptr) << size;
            ++allocations;
            std::memset(other, 0xEE, size / 2 + 1);
            mem_free(other);
        }
        for (int round = 0; round < 3; ++round) {
            const unsigned char want = static_cast<unsigned char>(0x40 + round);
            for (std::size_t b = 0; b < size; ++b)
                if (kept[round][b] != want) FAIL() << "size " << size << ", block " << round << ", byte " << b;
        }
        for (unsigned char* p : kept) mem_free(p);
        // Given back, then asked for again.
        auto* again = static_cast<unsigned char*>(mem_alloc(size));
        ASSERT_NE(again, nullptr) << size;
        ++allocations;
        again[0] = again[size - 1] = 1;
        mem_free(again);
    }
    EXPECT_EQ(mem_allocCount(), allocationsBefore + allocations);
    EXPECT_EQ(mem_misuseCount(), misusesBefore);
}

// The tag is invertible: one block's address and the word below it give the
// secret back, as they would to anyone who can read the heap. That secret
// must be the library's own, telling nothing of the random bytes the kernel
// gave the process (AT_RANDOM), from which the C library takes its pointer
// guard (bytes 8 to 15) and its stack protector (bytes 0 to 7).
TEST(Memory, ATagGivesAwayNoKeyOfTheCLibrary) {
    // The tag of a block whose C block starts 16 bytes below it:
    // (address ^ secret) * multiplier + 16.
    const std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t inverse = multiplier;  // Newton's steps, each doubling the bits that are right
    for (int i = 0; i < 6; ++i) inverse *= 2 - multiplier * inverse;
    ASSERT_EQ(multiplier * inverse, 1u);

    std::map<std::uint64_t, int> keys;
    std::vector<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        void* p = mem_alloc(24);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
        std::uint64_t tag;
        std::memcpy(&tag, static_cast<unsigned char*>(p) - 8, sizeof tag);
        ++keys[((tag - 16) * inverse) ^ reinterpret_cast<std::uintptr_t>(p)];
    }
    for (void* p : blocks) mem_free(p);
    // The key the attacker gets: the one most blocks agree on. That they do
    // agree shows the formula above is the allocator's.
    auto most = keys.begin();
    for (auto k = keys.begin(); k != keys.end(); ++k)
        if (k->second > most->second) most = k;
    ASSERT_GE(most->second, 12) << "the tag is no longer made as this test reads it";
    const std::uint64_t key = most->first;

    const auto* random = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
    ASSERT_NE(random, nullptr);
    for (int start : {8, 0}) {
        std::uint64_t guard;
        std::memcpy(&guard, random + start, sizeof guard);
        // Neither the bytes themselves (the lowest byte aside: the stack
        // protector clears it, the tag sets bit 0) nor the bytes mixed with
        // where some library or the program was loaded.
        const std::uint64_t rest = (key ^ guard) & ~std::uint64_t{0xFF};
        EXPECT_NE(rest, 0u) << "the key is AT_RANDOM's bytes " << start << " to " << start + 7;
        Dl_info info{};
        EXPECT_EQ(dladdr(reinterpret_cast<void*>(rest), &info), 0)
            << "the key is AT_RANDOM's bytes " << start << " to " << start + 7 << " mixed with an address in "
            << (info.dli_fname ? info.dli_fname : "?");
    }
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
    {"a large block freed twice, at the C allocator's bound",
     [] {
         void* p = mem_alloc((128u << 10) - 32);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"a 16 MiB block freed twice",
     [] {
         void* p = mem_alloc(16u << 20);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"a large block freed twice after its memory was served again",
     [] {
         void* p = mem_alloc(1u << 20);
         mem_free(p);
         void* again = mem_alloc(1u << 20);
         static_cast<char*>(again)[0] = 1;
         mem_free(again);
         return again;
     },
     [](void*) {}},
    {"a page inside a large block", [] { return static_cast<void*>(static_cast<char*>(mem_alloc(1u << 20)) + 4096); },
     [](void* p) { mem_free(static_cast<char*>(p) - 4096); }},
    {"a page-aligned block of the C allocator", [] { return std::aligned_alloc(4096, 4096); },
     [](void* p) { std::free(p); }},
    {"a large page-aligned block of the C allocator", [] { return std::aligned_alloc(4096, 1u << 20); },
     [](void* p) { std::free(p); }},
    {"an unreadable page the caller mapped",
     [] {
         // Two pages nothing may read: neither the pointer's bytes nor those
         // below it.
         const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
         void* both = mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return both == MAP_FAILED ? nullptr : static_cast<void*>(static_cast<char*>(both) + page);
     },
     [](void* p) {
         const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
         munmap(static_cast<char*>(p) - page, 2 * page);
     }},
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

// More large blocks live at once than a table of fixed size has room for:
// each is still known, so each is freed once, whatever the order, and
// refused the second time.
TEST(Memory, ThousandsOfLargeBlocksLiveAtOnceAreEachKnown) {
    constexpr std::size_t kBlocks = 6000;
    constexpr std::size_t kSize = 128u << 10;
    const std::size_t misusesBefore = mem_misuseCount();
    std::vector<unsigned char*> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        auto* p = static_cast<unsigned char*>(mem_alloc(kSize));
        ASSERT_NE(p, nullptr) << i;
        p[0] = p[kSize - 1] = static_cast<unsigned char>(i);
        blocks.push_back(p);
    }
    for (std::size_t i = 0; i < kBlocks; i += 2) mem_free(blocks[i]);
    for (std::size_t i = kBlocks - 1; i < kBlocks; i -= 2) {
        EXPECT_EQ(blocks[i][kSize - 1], static_cast<unsigned char>(i));
        mem_free(blocks[i]);
    }
    EXPECT_EQ(mem_misuseCount(), misusesBefore);
    ScopedEnvironment report("STOLVAR_MEMORY_CHECK", "report");
    ::testing::internal::CaptureStderr();
    for (unsigned char* p : blocks) mem_free(p);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem_misuseCount(), misusesBefore + kBlocks);
}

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

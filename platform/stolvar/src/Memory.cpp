#include <stolvar/Memory.h>

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STOLVAR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(STOLVAR_ASAN)
#define STOLVAR_ASAN 1
#endif
#ifdef STOLVAR_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace stolvar {

namespace {

// Every block carries a tag in the word just below the address the caller
// gets, `at`. The C allocator's block starts kHeader bytes below `at`, or
// twice that where `at` would otherwise start a page:
//
//   raw            at - 8   at
//   [  (room)  ...  | tag  ][ the caller's bytes ... ]
//
// so no such block starts a page, and mem_free never reads across into a
// page that may not be mapped (large blocks, which do start a page, are kept
// apart: see LargeBlocks). The tag is derived from `at`, a secret of the
// process and the distance down to the C block, so bytes that merely happen
// to sit before some other pointer (a C block, an address inside one of our
// blocks) do not pass for a tag. mem_free clears the tag before giving the
// block back, so a second free of it is seen.
//
// Nothing is shared between threads: the check is one load and one store on
// a line the C allocator touches anyway, where a table of live blocks took a
// lock and a node per block. Every C block has room for both placements, so
// none is ever asked for twice: a C block at the wrong place, given back and
// asked for again, would come back the same, over and over. mem_free checks
// the usual placement first, so the C allocator's work on the block starts
// without waiting for the tag.
constexpr std::uintptr_t kHeader = 16;
constexpr std::uintptr_t kAlign = alignof(std::max_align_t);
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kRoom = 2 * kHeader;
static_assert(kHeader % kAlign == 0, "the header keeps the caller's bytes aligned for any ordinary type");

std::atomic<std::size_t> g_misuseCount{0};

// The kernel hands every process random bytes at start; mixed with where
// this library was loaded, they make a tag nobody outside can predict.
__attribute__((cold, noinline)) std::uintptr_t makeSecret() {
    std::uint64_t random = 0;
    if (const void* bytes = reinterpret_cast<const void*>(getauxval(AT_RANDOM)))
        std::memcpy(&random, static_cast<const unsigned char*>(bytes) + 8, sizeof random);
    random ^= reinterpret_cast<std::uintptr_t>(&g_misuseCount);
    return static_cast<std::uintptr_t>(random | 1);
}

inline std::uintptr_t secret() {
    static const std::uintptr_t value = makeSecret();
    return value;
}

inline std::uintptr_t tagOf(std::uintptr_t at, std::uintptr_t offset) {
    return (at ^ secret()) * 0x9E3779B97F4A7C15ull + offset;
}

inline std::uintptr_t* tagSlot(std::uintptr_t at) {
    return reinterpret_cast<std::uintptr_t*>(at - sizeof(std::uintptr_t));
}

// The count of blocks given, kept per thread: a count every thread adds to
// would be one cache line that all of them fight over on every allocation.
// A thread finds its slot from its thread pointer alone (thread-local
// storage of a library loaded late costs a call per use) and takes one on
// its first allocation. Only the owner writes a slot, so a plain add will do
// where a locked one would cost as much as the check itself. Slots are never
// cleared: their counts add up to every allocation made. A thread hands its
// slot on when it ends; threads beyond the slots share one locked count.
struct alignas(64) CountSlot {
    std::atomic<std::uintptr_t> owner{0};
    std::atomic<std::size_t> count{0};
};
constexpr std::size_t kSlots = 256;
constexpr std::size_t kProbes = 8;
CountSlot g_slots[kSlots];
std::atomic<std::size_t> g_sharedCount{0};
pthread_key_t g_slotKey;

inline std::uintptr_t threadPointer() {
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
}

inline std::size_t homeSlot(std::uintptr_t thread) {
    return static_cast<std::size_t>(((thread >> 12) * 0x9E3779B97F4A7C15ull) >> 56) % kSlots;
}

void handOnSlot(void* slot) { static_cast<CountSlot*>(slot)->owner.store(0, std::memory_order_release); }

bool makeSlotKey() { return pthread_key_create(&g_slotKey, handOnSlot) == 0; }

__attribute__((cold, noinline)) void countInAnotherSlot(std::uintptr_t thread) {
    static const bool haveKey = makeSlotKey();
    const std::size_t home = homeSlot(thread);
    for (std::size_t i = 0; i < kProbes; ++i) {
        CountSlot& slot = g_slots[(home + i) % kSlots];
        std::uintptr_t owner = slot.owner.load(std::memory_order_relaxed);
        if (owner != thread) {
            // A slot with no owner is taken; its count goes on from where the
            // last owner left it.
            if (owner != 0 || !haveKey) continue;
            if (!slot.owner.compare_exchange_strong(owner, thread, std::memory_order_acquire)) continue;
            // Without the key's destructor the slot stays with the ended
            // thread: its count is still summed, only the slot is not reused.
            pthread_setspecific(g_slotKey, &slot);
        }
        slot.count.store(slot.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    g_sharedCount.fetch_add(1, std::memory_order_relaxed);
}

inline void countAllocation() {
    const std::uintptr_t thread = threadPointer();
    CountSlot& slot = g_slots[homeSlot(thread)];
    if (__builtin_expect(slot.owner.load(std::memory_order_relaxed) == thread, 1))
        slot.count.store(slot.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else
        countInAnotherSlot(thread);
}

// A pointer that cannot be one of ours is refused before any of its bytes are
// read: misaligned, or at a page's start.
inline bool mayBeBlock(std::uintptr_t at) {
    return at % kAlign == 0 && at % kPage != 0;
}

// Whether the tag below a pointer may be read. Under
// AddressSanitizer, the bytes before a foreign block are its redzone, and
// those of a freed block are poisoned: either says "not ours" already.
inline bool tagReadable(std::uintptr_t* tag) {
#ifdef STOLVAR_ASAN
    return __asan_region_is_poisoned(tag, sizeof *tag) == nullptr;
#else
    (void)tag;
    return true;
#endif
}

// Large blocks. The C allocator maps a large block on its own and unmaps it
// when it is freed, so the word below a large block freed twice may lie in no
// mapping at all. Large blocks are therefore mapped here, at a page's start
// (which no small block ever is), and known by a table: a pointer at a page's
// start is looked up, never read. Mapping costs far more than the table's
// lock, and the C allocator would map these sizes too. Under
// AddressSanitizer its allocator keeps them, poisoned, as it keeps small ones,
// and sees overruns the mapping here would hide.
#ifdef STOLVAR_ASAN
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
// The C allocator maps a block of 128 KiB or more (header included) on its
// own; it may raise that bound, never lower it.
constexpr std::size_t kLarge = 128 * 1024 - kRoom;

class LargeBlocks {
public:
    void* allocate(std::size_t size) noexcept {
        const std::size_t length = (size + kPage - 1) & ~(kPage - 1);
        void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) return nullptr;
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lengths.emplace(reinterpret_cast<std::uintptr_t>(at), length);
        } catch (...) {
            munmap(at, length);
            return nullptr;
        }
        return at;
    }
    bool free(std::uintptr_t at) noexcept {
        std::size_t length = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_lengths.find(at);
            if (found == m_lengths.end()) return false;
            length = found->second;
            m_lengths.erase(found);
        }
        munmap(reinterpret_cast<void*>(at), length);
        return true;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::uintptr_t, std::size_t> m_lengths;
};

// Never destroyed: the older engine frees memory during the process's exit.
LargeBlocks* largeBlocks() noexcept {
    static LargeBlocks* const blocks = new (std::nothrow) LargeBlocks();
    return blocks;
}

__attribute__((noinline)) void* allocateLarge(std::size_t size) noexcept {
    LargeBlocks* blocks = largeBlocks();
    return blocks ? blocks->allocate(size) : nullptr;
}

__attribute__((noinline)) bool freeLarge(std::uintptr_t at) noexcept {
    LargeBlocks* blocks = largeBlocks();
    return blocks && blocks->free(at);
}

__attribute__((cold, noinline)) void reportMisuse(void* p) {
    g_misuseCount.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "mem_free: %p was not given by mem_alloc (or is freed twice)\n", p);
    std::fflush(stderr);
    const char* check = std::getenv("STOLVAR_MEMORY_CHECK");
    if (check && std::strcmp(check, "abort") == 0) std::abort();
}

}  // namespace

void* mem_alloc(std::size_t size) noexcept {
    // No object may be larger than PTRDIFF_MAX, and the C allocator refuses
    // such sizes too; refusing them here keeps a sanitizer's allocator, which
    // stops the process at them, from ever seeing one.
    if (size > static_cast<std::size_t>(PTRDIFF_MAX) - kRoom) return nullptr;
    if (kMapLargeBlocks && size >= kLarge) {
        void* at = allocateLarge(size);
        if (at) countAllocation();
        return at;
    }
    char* raw = static_cast<char*>(std::malloc(size + kRoom));
    if (!raw) return nullptr;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + kHeader;
    if (at % kPage == 0) at += kHeader;
    *tagSlot(at) = tagOf(at, at - reinterpret_cast<std::uintptr_t>(raw));
    countAllocation();
    return reinterpret_cast<void*>(at);
}

// A block from elsewhere (another library's operator new, the C allocator, a
// block freed twice) is a fault of the caller. It is reported and counted, and
// left alone rather than freed into a heap it may not belong to; with
// STOLVAR_MEMORY_CHECK=abort in the environment (every test run sets it) the
// process stops there, as a heap stops on a pointer it does not own.
void mem_free(void* p) noexcept {
    if (!p) return;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    if (__builtin_expect(address % kPage == 0, 0)) {
        if (freeLarge(address)) return;
    } else if (mayBeBlock(address)) {
        std::uintptr_t* tag = tagSlot(address);
        if (tagReadable(tag)) {
            const std::uintptr_t value = *tag;
            // The C block's start does not wait for the tag in the usual case.
            std::uintptr_t offset = kHeader;
            if (__builtin_expect(value != tagOf(address, kHeader), 0)) offset = value - tagOf(address, 0);
            if (offset == kHeader || offset == 2 * kHeader) {
                *tag = 0;
                std::free(static_cast<char*>(p) - offset);
                return;
            }
        }
    }
    reportMisuse(p);
}

std::size_t mem_misuseCount() { return g_misuseCount.load(std::memory_order_relaxed); }

std::size_t mem_allocCount() {
    std::size_t total = g_sharedCount.load(std::memory_order_relaxed);
    for (const CountSlot& slot : g_slots) total += slot.count.load(std::memory_order_relaxed);
    return total;
}

}  // namespace stolvar

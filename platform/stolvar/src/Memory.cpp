#include <stolvar/Memory.h>

#include <pthread.h>
#include <sys/auxv.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
// so a pointer at a page's start is never ours, and mem_free never reads
// across into a page that may not be mapped. The tag is derived from `at`, a
// secret of the process and the distance down to the C block, so bytes that
// merely happen to sit before some other pointer (a C block, an address
// inside one of our blocks) do not pass for a tag. mem_free clears the tag
// before giving the block back, so a second free of it is seen.
//
// Nothing is shared between threads: the check is one load and one store on
// a line the C allocator touches anyway, where a table of live blocks took a
// lock and a node per block. Every C block has room for both placements, so
// no block is ever allocated twice: asking again for a C block that happened
// to sit at the wrong place gets the same one back, over and over. mem_free
// checks the usual placement first, so the C allocator's work on the block
// starts without waiting for the tag.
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

inline std::uintptr_t* tagSlot(std::uintptr_t at) { return reinterpret_cast<std::uintptr_t*>(at - sizeof(std::uintptr_t)); }

// The count of blocks given, kept per thread: a count every thread adds to
// would be one cache line that all of them fight over on every allocation.
// A thread takes a slot on its first allocation and hands it on when it
// ends; slots are never freed, so their counts add up to every allocation
// made, and only the owner writes a slot (a plain add, no locked one).
struct alignas(64) CountSlot {
    std::atomic<std::size_t> count{0};
    std::atomic<bool> owned{false};
    CountSlot* next = nullptr;
};
std::atomic<CountSlot*> g_slots{nullptr};
// Counts of threads that could get no slot (out of memory).
std::atomic<std::size_t> g_unslottedCount{0};
thread_local CountSlot* t_slot __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t g_slotKey;

void handOnSlot(void* slot) {
    static_cast<CountSlot*>(slot)->owned.store(false, std::memory_order_release);
    t_slot = nullptr;
}

bool makeSlotKey() { return pthread_key_create(&g_slotKey, handOnSlot) == 0; }

__attribute__((cold, noinline)) CountSlot* takeSlot() {
    static const bool haveKey = makeSlotKey();
    if (!haveKey) return nullptr;
    CountSlot* slot = nullptr;
    for (CountSlot* s = g_slots.load(std::memory_order_acquire); s; s = s->next) {
        bool expected = false;
        if (s->owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            slot = s;
            break;
        }
    }
    if (!slot) {
        void* memory = std::aligned_alloc(alignof(CountSlot), sizeof(CountSlot));
        if (!memory) return nullptr;
        slot = new (memory) CountSlot();
        slot->owned.store(true, std::memory_order_relaxed);
        CountSlot* head = g_slots.load(std::memory_order_relaxed);
        do slot->next = head;
        while (!g_slots.compare_exchange_weak(head, slot, std::memory_order_release, std::memory_order_relaxed));
    }
    // Without the key's destructor the slot stays with the ended thread: its
    // count is still summed, only the slot is not reused.
    pthread_setspecific(g_slotKey, slot);
    t_slot = slot;
    return slot;
}

inline void countAllocation() {
    CountSlot* slot = t_slot;
    if (__builtin_expect(slot == nullptr, 0)) slot = takeSlot();
    if (slot) slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else g_unslottedCount.fetch_add(1, std::memory_order_relaxed);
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

__attribute__((cold, noinline)) void reportMisuse(void* p) {
    g_misuseCount.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "mem_free: %p was not given by mem_alloc (or is freed twice)\n", p);
    std::fflush(stderr);
    const char* check = std::getenv("STOLVAR_MEMORY_CHECK");
    if (check && std::strcmp(check, "abort") == 0) std::abort();
}

}  // namespace

void* mem_alloc(std::size_t size) noexcept {
    if (size > SIZE_MAX - kRoom) return nullptr;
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
    if (mayBeBlock(address)) {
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
    std::size_t total = g_unslottedCount.load(std::memory_order_relaxed);
    for (CountSlot* s = g_slots.load(std::memory_order_acquire); s; s = s->next)
        total += s->count.load(std::memory_order_relaxed);
    return total;
}

}  // namespace stolvar

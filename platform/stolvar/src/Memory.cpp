#include <stolvar/Memory.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
#include <sanitizer/allocator_interface.h>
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
// apart: see LargeBlocks). The tag is derived from `at`, a secret of this
// library and the distance down to the C block, so bytes that merely happen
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

// The secret is the library's own: bytes the kernel draws for it alone. The
// tag is invertible, so a block's address and its tag give the secret back;
// bytes the process holds for other uses (AT_RANDOM's, of which the C library
// takes its pointer guard and stack protector) would then be given away with
// it. It is made on first use, by whichever threads get there first (the
// library may be opened late, on a process already running threads): each
// draws one, the first stored is kept by all. Zero means "not made yet".
std::atomic<std::uintptr_t> g_secret{0};

std::uint64_t mixBits(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool readAll(int fd, unsigned char* to, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, to, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got, size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool kernelRandom(std::uint64_t& value) {
    unsigned char* to = reinterpret_cast<unsigned char*>(&value);
    std::size_t size = sizeof value;
    // Never waits: a kernel whose pool is not ready yet says so, and is read
    // through /dev/urandom instead, which does not wait either.
    while (size > 0) {
        const ssize_t got = getrandom(to, size, GRND_NONBLOCK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        to += got, size -= static_cast<std::size_t>(got);
    }
    if (size == 0) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool whole = readAll(fd, reinterpret_cast<unsigned char*>(&value), sizeof value);
    close(fd);
    return whole;
}

__attribute__((cold, noinline)) std::uintptr_t makeSecret() {
    const int savedErrno = errno;
    std::uint64_t random = 0;
    if (!kernelRandom(random)) {
        // No kernel randomness at all (a sandbox that refuses both): what
        // this process alone knows, the clocks at this moment and where its
        // stack and this library were placed, mixed so every bit counts.
        timespec now{}, running{};
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_MONOTONIC, &running);
        int onStack = 0;
        random = mixBits(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
                         static_cast<std::uint64_t>(now.tv_nsec));
        random = mixBits(random ^ static_cast<std::uint64_t>(running.tv_nsec) ^
                         (static_cast<std::uint64_t>(running.tv_sec) << 32));
        random = mixBits(random ^ reinterpret_cast<std::uintptr_t>(&onStack));
        random = mixBits(random ^ reinterpret_cast<std::uintptr_t>(&g_secret));
        random = mixBits(random ^ static_cast<std::uint64_t>(getpid()));
    }
    errno = savedErrno;
    std::uintptr_t value = static_cast<std::uintptr_t>(random) | 1;
    std::uintptr_t first = 0;
    if (!g_secret.compare_exchange_strong(first, value, std::memory_order_relaxed)) value = first;
    return value;
}

inline std::uintptr_t secret() {
    const std::uintptr_t value = g_secret.load(std::memory_order_relaxed);
    return __builtin_expect(value != 0, 1) ? value : makeSecret();
}

inline std::uintptr_t tagOf(std::uintptr_t at, std::uintptr_t offset) {
    return (at ^ secret()) * 0x9E3779B97F4A7C15ull + offset;
}

inline std::uintptr_t* tagSlot(std::uintptr_t at) {
    return reinterpret_cast<std::uintptr_t*>(at - sizeof(std::uintptr_t));
}

// Each thread owns a slot: its count of blocks given, and its share of the
// large mappings kept for reuse (see LargeBlocks). A count every thread adds
// to would be one cache line that all of them fight over on every
// allocation. A thread finds its slot from its thread pointer alone
// (thread-local storage of a library loaded late costs a call per use) and
// takes one on its first allocation. Only the owner writes a slot's count, so
// a plain add will do where a locked one would cost as much as the check
// itself. Counts are never cleared: they add up to every allocation made. A
// thread hands its slot on when it ends; threads beyond the slots share one
// locked count and one share of mappings.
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

// The slot a thread owns once it has taken one; kSlots when every slot it may
// take belongs to another thread.
__attribute__((cold, noinline)) std::size_t takeSlot(std::uintptr_t thread) {
    static const bool haveKey = makeSlotKey();
    const std::size_t home = homeSlot(thread);
    for (std::size_t i = 0; i < kProbes; ++i) {
        const std::size_t index = (home + i) % kSlots;
        CountSlot& slot = g_slots[index];
        std::uintptr_t owner = slot.owner.load(std::memory_order_relaxed);
        if (owner == thread) return index;
        // A slot with no owner is taken; its count goes on from where the
        // last owner left it.
        if (owner != 0 || !haveKey) continue;
        if (!slot.owner.compare_exchange_strong(owner, thread, std::memory_order_acquire)) continue;
        // Without the key's destructor the slot stays with the ended thread:
        // its count is still summed, only the slot is not reused.
        pthread_setspecific(g_slotKey, &slot);
        return index;
    }
    return kSlots;
}

inline std::size_t ownSlot() {
    const std::uintptr_t thread = threadPointer();
    const std::size_t home = homeSlot(thread);
    if (__builtin_expect(g_slots[home].owner.load(std::memory_order_relaxed) == thread, 1)) return home;
    return takeSlot(thread);
}

inline void countAllocation() {
    const std::size_t index = ownSlot();
    if (__builtin_expect(index < kSlots, 1)) {
        CountSlot& slot = g_slots[index];
        slot.count.store(slot.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        g_sharedCount.fetch_add(1, std::memory_order_relaxed);
    }
}

// A pointer that cannot be one of ours is refused before any of its bytes are
// read: misaligned, or at a page's start.
inline bool mayBeBlock(std::uintptr_t at) {
    return at % kAlign == 0 && at % kPage != 0;
}

// Whether the tag below a pointer may be read. Under AddressSanitizer, its
// allocator gives large blocks back to the system once they leave its
// quarantine, and then nothing, not even their shadow, says the bytes are
// gone: only a live block of its own that starts where one of ours would is
// read, and then only if the word is not poisoned (the redzone before a
// foreign block).
inline bool tagReadable(std::uintptr_t at) {
#ifdef STOLVAR_ASAN
    const bool live = __sanitizer_get_ownership(reinterpret_cast<void*>(at - kHeader)) ||
                      __sanitizer_get_ownership(reinterpret_cast<void*>(at - 2 * kHeader));
    return live && __asan_region_is_poisoned(tagSlot(at), sizeof(std::uintptr_t)) == nullptr;
#else
    (void)at;
    return true;
#endif
}

// Large blocks. The C allocator maps a large block on its own and unmaps it
// when it is freed, so the word below a large block freed twice may lie in no
// mapping at all. Large blocks are therefore mapped here, at a page's start
// (which no small block ever is), and known by a table: a pointer at a page's
// start is looked up, never read. Under AddressSanitizer its allocator keeps
// them, poisoned, as it keeps small ones, and sees overruns the mapping here
// would hide.
#ifdef STOLVAR_ASAN
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
// The C allocator maps a block of 128 KiB or more (header included) on its
// own; it may raise that bound, never lower it.
constexpr std::size_t kLarge = 128 * 1024 - kRoom;

// A mapping given back is kept for the next block of its size class, up to
// kCacheBytes in all: mapping a block anew costs two system calls and a page
// fault on every page written, each time, where the C allocator reuses the
// memory it has. Past the bound the mappings kept longest are unmapped, so
// memory is returned and the cache follows the sizes now in use. Classes
// step by a quarter of a power of two: a class's pages beyond a block's size
// are never written, so they cost address space only.
//
// Threads giving and freeing large blocks at once would meet on every shared
// line: a lock, a table's buckets, a count of the bytes kept. So the mappings
// are kept by the thread that gave them back (its slot's share; threads
// without a slot share one more), which takes from its own share first and
// from the others' only when its own has none of the size; the bound is
// handed out to the shares in credits of kCredit bytes or more, so a thread
// that frees and makes blocks of a steady size never touches the common
// count; and the live blocks are a set of words each changed on its own.
constexpr std::size_t kCacheBytes = 128u << 20;
constexpr std::size_t kCredit = 4u << 20;
constexpr std::size_t kShares = kSlots + 1;  // a share per slot, one for threads without
constexpr std::size_t kShareEntries = 16;

std::size_t mappingLength(std::size_t size) {
    std::size_t pages = (size + kPage - 1) / kPage;
    if (pages * kPage <= kCacheBytes && pages > 4) {
        const std::size_t step = std::size_t{1} << (63 - __builtin_clzll(pages) - 2);
        pages = (pages + step - 1) & ~(step - 1);
    }
    return pages * kPage;
}

// The live large blocks: an open-addressed set of their starts, each entry a
// word changed by compare-and-swap, with the mapping's length beside it. An
// entry goes from free to busy (while its length is written or read) to a
// start, back through busy to gone, and is used again from gone; it is never
// free again, so a search stops at the first free entry. A block whose
// window of entries is full goes to a locked table instead.
class LiveSet {
public:
    bool add(std::uintptr_t at, std::size_t length) noexcept {
        const std::size_t home = homeOf(at);
        for (std::size_t i = 0; i < kWindow; ++i) {
            Entry& entry = m_entries[(home + i) % kCapacity];
            std::uintptr_t seen = entry.at.load(std::memory_order_relaxed);
            if ((seen == kFree || seen == kGone) &&
                entry.at.compare_exchange_strong(seen, kBusy, std::memory_order_acquire)) {
                entry.length = length;
                entry.at.store(at, std::memory_order_release);
                return true;
            }
        }
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_more.emplace(at, length);
            m_moreCount.fetch_add(1, std::memory_order_relaxed);
            return true;
        } catch (...) {
            return false;
        }
    }

    // The length of the live block at `at`, which is no longer live; 0 if none is.
    std::size_t remove(std::uintptr_t at) noexcept {
        const std::size_t home = homeOf(at);
        for (std::size_t i = 0; i < kWindow; ++i) {
            Entry& entry = m_entries[(home + i) % kCapacity];
            std::uintptr_t seen = entry.at.load(std::memory_order_acquire);
            if (seen == kFree) break;
            if (seen == at && entry.at.compare_exchange_strong(seen, kBusy, std::memory_order_acquire)) {
                const std::size_t length = entry.length;
                entry.at.store(kGone, std::memory_order_release);
                return length;
            }
        }
        if (m_moreCount.load(std::memory_order_relaxed) == 0) return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_more.find(at);
        if (found == m_more.end()) return 0;
        const std::size_t length = found->second;
        m_more.erase(found);
        m_moreCount.fetch_sub(1, std::memory_order_relaxed);
        return length;
    }

private:
    // Starts are page starts, never 0, 1 or 2.
    static constexpr std::uintptr_t kFree = 0, kGone = 1, kBusy = 2;
    static constexpr std::size_t kCapacity = 4096;
    static constexpr std::size_t kWindow = 32;

    static std::size_t homeOf(std::uintptr_t at) {
        return static_cast<std::size_t>(((at >> 12) * 0x9E3779B97F4A7C15ull) >> 52) % kCapacity;
    }

    struct Entry {
        std::atomic<std::uintptr_t> at{kFree};
        std::size_t length = 0;
    };
    Entry m_entries[kCapacity];
    std::mutex m_mutex;
    std::unordered_map<std::uintptr_t, std::size_t> m_more;  // a block's start -> its mapping's length
    std::atomic<std::size_t> m_moreCount{0};
};

// The lock of one thread's share: others take it only when their own share
// has no mapping of the size, so it is nearly always free, and a waiter
// spins for the few dozen instructions it is held before it yields.
class ShareLock {
public:
    void lock() noexcept {
        for (unsigned spins = 0; m_held.exchange(true, std::memory_order_acquire);) {
            while (m_held.load(std::memory_order_relaxed)) {
                if (++spins < 1024) __builtin_ia32_pause();
                else sched_yield();
            }
        }
    }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

class LargeBlocks {
public:
    void* allocate(std::size_t size) noexcept {
        const std::size_t length = mappingLength(size);
        const std::size_t home = ownSlot();
        std::uintptr_t at = m_shares[home].take(length, m_free);
        for (std::size_t i = 1; i < kShares && !at; ++i) {
            Share& share = m_shares[(home + i) % kShares];
            if (share.size.load(std::memory_order_relaxed) != 0) at = share.take(length, m_free);
        }
        if (!at) {
            void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return nullptr;
            at = reinterpret_cast<std::uintptr_t>(mapped);
        }
        if (m_live.add(at, length)) return reinterpret_cast<void*>(at);
        munmap(reinterpret_cast<void*>(at), length);
        return nullptr;
    }

    bool free(std::uintptr_t at) noexcept {
        const std::size_t length = m_live.remove(at);
        if (!length) return false;
        if (length <= kCacheBytes) {
            Share& own = m_shares[ownSlot()];
            for (int tries = 0; tries < kSheds; ++tries) {
                if (own.keep(at, length, m_free)) return true;
                // The bound is all held: the share with credit it does not
                // use (a thread's that has stopped giving blocks back, say),
                // or else the one with the mapping kept longest, gives.
                Share* giver = oldestShare();
                if (!giver || !giver->shed(m_free)) break;
            }
        }
        munmap(reinterpret_cast<void*>(at), length);
        return true;
    }

private:
    // How many shares may give for one mapping before it is unmapped instead.
    static constexpr int kSheds = 8;

    // The mappings one thread gave back, and the part of the bound it holds
    // (`credit`, never less than the bytes it keeps).
    struct alignas(64) Share {
        struct Mapping {
            std::uintptr_t at;
            std::size_t length;
            std::uint64_t stamp;  // the order it was given back in
            std::uint64_t when;   // the coarse clock's milliseconds then
        };
        ShareLock mutex;
        Mapping mappings[kShareEntries];
        std::size_t count = 0;
        std::size_t bytes = 0;
        std::uint64_t clock = 0;
        // For a look without the lock: copies of count and credit, and when
        // the oldest mapping kept was given back (0 if none is kept).
        std::atomic<std::size_t> size{0};
        std::atomic<std::size_t> credit{0};
        std::atomic<std::uint64_t> since{0};

        // The latest mapping given back of this length, whose pages are the
        // most likely still to be in the caches; 0 if none. Credit beyond
        // kCredit unused goes back to the common bound.
        std::uintptr_t take(std::size_t length, std::atomic<std::size_t>& common) noexcept {
            std::lock_guard<ShareLock> lock(mutex);
            std::size_t best = count;
            for (std::size_t i = 0; i < count; ++i) {
                if (mappings[i].length == length && (best == count || mappings[i].stamp > mappings[best].stamp))
                    best = i;
            }
            if (best == count) return 0;
            const std::uintptr_t at = mappings[best].at;
            remove(best);
            const std::size_t held = credit.load(std::memory_order_relaxed);
            if (held - bytes > kCredit) giveBack(held - bytes - kCredit, common);
            return at;
        }

        // Keeps the mapping if the bound allows (after this share's oldest
        // has made way, if it has no free entry); false if it does not fit.
        bool keep(std::uintptr_t at, std::size_t length, std::atomic<std::size_t>& common) noexcept {
            Mapping dropped{0, 0, 0, 0};
            bool kept = false;
            {
                std::lock_guard<ShareLock> lock(mutex);
                if (count == kShareEntries) {
                    dropped = mappings[oldest()];
                    remove(oldest());
                }
                if (bytes + length <= credit.load(std::memory_order_relaxed) || borrow(bytes + length, common)) {
                    mappings[count++] = {at, length, ++clock, milliseconds()};
                    bytes += length;
                    changed();
                    kept = true;
                }
            }
            if (dropped.at) munmap(reinterpret_cast<void*>(dropped.at), dropped.length);
            return kept;
        }

        // Unmaps the oldest mapping kept, if any, and gives back all credit
        // not in use; whether anything was given back.
        bool shed(std::atomic<std::size_t>& common) noexcept {
            Mapping dropped{0, 0, 0, 0};
            std::size_t freed = 0;
            {
                std::lock_guard<ShareLock> lock(mutex);
                if (count != 0) {
                    dropped = mappings[oldest()];
                    remove(oldest());
                }
                const std::size_t held = credit.load(std::memory_order_relaxed);
                freed = held - bytes;
                if (freed) giveBack(freed, common);
            }
            if (dropped.at) munmap(reinterpret_cast<void*>(dropped.at), dropped.length);
            return freed != 0;
        }

    private:
        static std::uint64_t milliseconds() noexcept {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
            return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
        }
        std::size_t oldest() const noexcept {
            std::size_t found = 0;
            for (std::size_t i = 1; i < count; ++i)
                if (mappings[i].stamp < mappings[found].stamp) found = i;
            return found;
        }
        void remove(std::size_t index) noexcept {
            bytes -= mappings[index].length;
            mappings[index] = mappings[--count];
            changed();
        }
        void changed() noexcept {
            size.store(count, std::memory_order_relaxed);
            since.store(count ? mappings[oldest()].when : 0, std::memory_order_relaxed);
        }
        // Raises the credit to at least `needed` from the common bound, by
        // kCredit or more at a time; false if the bound has not enough left.
        bool borrow(std::size_t needed, std::atomic<std::size_t>& common) noexcept {
            const std::size_t held = credit.load(std::memory_order_relaxed);
            const std::size_t want = needed - held;
            const std::size_t rounded = (want + kCredit - 1) / kCredit * kCredit;
            std::size_t left = common.load(std::memory_order_relaxed);
            for (;;) {
                if (left < want) return false;
                const std::size_t taken = left >= rounded ? rounded : want;
                if (common.compare_exchange_weak(left, left - taken, std::memory_order_relaxed)) {
                    credit.store(held + taken, std::memory_order_relaxed);
                    return true;
                }
            }
        }
        void giveBack(std::size_t amount, std::atomic<std::size_t>& common) noexcept {
            credit.store(credit.load(std::memory_order_relaxed) - amount, std::memory_order_relaxed);
            common.fetch_add(amount, std::memory_order_relaxed);
        }
    };

    Share* oldestShare() noexcept {
        Share* found = nullptr;
        std::uint64_t foundSince = UINT64_MAX;
        for (Share& share : m_shares) {
            if (share.credit.load(std::memory_order_relaxed) == 0) continue;
            const std::uint64_t since = share.since.load(std::memory_order_relaxed);
            if (since < foundSince) found = &share, foundSince = since;
        }
        return found;
    }

    LiveSet m_live;
    Share m_shares[kShares];
    std::atomic<std::size_t> m_free{kCacheBytes};  // the part of the bound no share holds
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
        if (tagReadable(address)) {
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

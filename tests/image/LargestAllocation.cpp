/*
 * Records the largest single heap request made while at least one LargestAllocation probe is
 * alive, by passing every requested size to note(). Under AddressSanitizer the sizes come from the
 * sanitizer's malloc hook; otherwise the file defines malloc, calloc and realloc itself and
 * forwards each to glibc's __libc_ entry point. Constructing a probe resets the maximum and raises
 * a live count, and destroying it lowers the count again.
 */
#include "image/LargestAllocation.h"

#include <atomic>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_PROBE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_PROBE_ASAN 1
#endif

namespace {

std::atomic<int> g_probes{0};
std::atomic<std::size_t> g_largest{0};

void note(std::size_t size) {
    // With no live probe the call returns at once, so allocations outside a probe never move the
    // maximum.
    if (g_probes.load(std::memory_order_relaxed) == 0) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // On a failed exchange seen is reloaded; the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

}  // namespace

#if defined(QEL_PROBE_ASAN)
// AddressSanitizer owns malloc; it reports every allocation to a hook.
#include <sanitizer/allocator_interface.h>

namespace {
void onMalloc(const volatile void*, std::size_t size) { note(size); }
void onFree(const volatile void*) {}
// The hooks are installed during static initialization; a nonzero result means the sanitizer
// accepted them.
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}  // namespace

bool codectest::LargestAllocation::available() { return g_hooked; }

#else
// glibc: the program's own malloc family stands in front of the C library's,
// so every library of the process comes through here.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
    note(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    std::size_t bytes;
    // A count times size that overflows is recorded as the largest size_t, so it always wins.
    note(__builtin_mul_overflow(count, size, &bytes) ? ~std::size_t(0) : bytes);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    note(size);
    return __libc_realloc(block, size);
}
}

bool codectest::LargestAllocation::available() { return true; }
#endif

namespace codectest {

LargestAllocation::LargestAllocation() {
    // The maximum is reset before the count rises, so nested probes share one maximum and a new
    // probe clears the reading of an older one.
    g_largest.store(0, std::memory_order_relaxed);
    g_probes.fetch_add(1, std::memory_order_relaxed);
}

LargestAllocation::~LargestAllocation() { g_probes.fetch_sub(1, std::memory_order_relaxed); }

std::size_t LargestAllocation::bytes() const { return g_largest.load(std::memory_order_relaxed); }

}  // namespace codectest

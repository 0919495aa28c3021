/*
 * Replaces the program's global operator new and delete with a heap that takes each block from
 * malloc and places a 16-byte header of tag and offset right before the pointer it returns.
 * Throwing forms of new go through allocateOrThrow and nothrow forms through allocate. Every
 * delete form goes to release, which ignores any size or alignment argument because the header
 * records where the malloc block starts. A pointer without the live tag is reported by
 * foreignBlock and never passed to free. Counters are relaxed atomics, read by the ClientHeap
 * statics.
 */
#include "ClientHeap.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; either
// one turns on the poisoning check in headerOf.
#define CLIENT_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CLIENT_HEAP_ASAN 1
#endif

#ifdef CLIENT_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

// The sanitizer build also checks that each block goes back through the
// family of functions that gave it.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=1"; }
#endif

namespace clientheap {

namespace {

// Sits right before every block: the tag, and how far back the C block
// starts. Sixteen bytes, so that an ordinary block keeps malloc's alignment.
struct Header {
    // Set to the live tag while the block is in use; release overwrites it, so the same header no
    // longer matches afterwards.
    std::uint64_t tag;
    // Distance from malloc's pointer to the returned block, needed to hand free the pointer malloc
    // gave.
    std::uint64_t offset;
};
static_assert(sizeof(Header) == 16, "the header keeps 16-byte alignment");

constexpr std::uint64_t kLiveTag = 0x436c69656e74482bull;   // "Client+H"
constexpr std::uint64_t kFreedTag = 0x436c69656e74482dull;  // "Client-H"

// Relaxed ordering is enough because these are plain counts that order no other memory.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_foreign{0};

// Example: size 100, align 64, raw 0x1010. extra = 16 + 63 = 79, so malloc(179) is called. at =
// 0x1020 rounds up to 0x1040, the header sits at 0x1030, and offset is 48. The block ends at
// 0x10A4, within the malloc block's end at 0x10C3. An align of 0 is raised to alignof(Header).
void* allocate(std::size_t size, std::size_t align) noexcept {
    if (align < alignof(Header)) align = alignof(Header);
    // malloc's own alignment may be less than the header's under a sanitizer.
    const std::size_t extra = sizeof(Header) + align - 1;
    // Keeps size + extra from wrapping; the caller gets null as if malloc had failed.
    if (size > SIZE_MAX - extra) return nullptr;
    char* raw = static_cast<char*>(std::malloc(size + extra));
    if (!raw) return nullptr;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(Header);
    // Round up to a multiple of align; the mask works only for powers of two, which
    // std::align_val_t values are.
    at = (at + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    char* block = reinterpret_cast<char*>(at);
    Header* h = reinterpret_cast<Header*>(block) - 1;
    h->tag = kLiveTag;
    h->offset = static_cast<std::uint64_t>(block - raw);
    g_live.fetch_add(1, std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* allocateOrThrow(std::size_t size, std::size_t align) {
    // A zero-size request gets one byte, so each successful new still returns a distinct pointer.
    void* p = allocate(size ? size : 1, align);
    if (!p) throw std::bad_alloc();
    return p;
}

// The header of p when p is a live block of this heap, else null. Under
// AddressSanitizer the bytes before a foreign block are its red zone, so
// they are looked at only when they are addressable.
Header* headerOf(const void* p) {
    if (!p) return nullptr;
    const Header* h = static_cast<const Header*>(p) - 1;
#ifdef CLIENT_HEAP_ASAN
    // A poisoned region is never read; such a pointer counts as not owned.
    if (__asan_region_is_poisoned(const_cast<Header*>(h), sizeof(Header))) return nullptr;
#endif
    return h->tag == kLiveTag ? const_cast<Header*>(h) : nullptr;
}

void foreignBlock(const void* p) {
    g_foreign.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr,
                 "client operator delete: %p was not given by the client's operator new (a block of the engine "
                 "library's heap, or one freed twice)\n",
                 p);
#ifdef CLIENT_HEAP_ASAN
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
#endif
    std::fflush(stderr);
    // Without the abort setting, the block is left unfreed and the program goes on, so one run can
    // report every case.
    const char* check = std::getenv("STOLVAR_MEMORY_CHECK");
    if (check && std::strcmp(check, "abort") == 0) std::abort();
}

void release(void* p) noexcept {
    if (!p) return;
    Header* h = headerOf(p);
    if (!h) {
        foreignBlock(p);
        return;
    }
    // The tag is changed before free so that the header stops matching the live tag.
    h->tag = kFreedTag;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(static_cast<char*>(p) - h->offset);
}

}  // namespace

std::size_t ClientHeap::liveBlocks() { return g_live.load(std::memory_order_relaxed); }

std::size_t ClientHeap::allocations() { return g_allocations.load(std::memory_order_relaxed); }

std::size_t ClientHeap::foreignFrees() { return g_foreign.load(std::memory_order_relaxed); }

bool ClientHeap::owns(const void* p) { return headerOf(p) != nullptr; }

}  // namespace clientheap

using clientheap::allocate;
using clientheap::allocateOrThrow;
using clientheap::release;

// Alignment 0 means the default; allocate raises it to the header's alignment.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size ? size : 1, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size ? size : 1, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size ? size : 1, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size ? size : 1, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

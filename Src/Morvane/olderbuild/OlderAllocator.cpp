// The older engine build draws every allocation from the foundation library's
// allocator. These replacements are made local to the library by its linker
// version script, so the client's process keeps its own allocator. The
// library carries its own copy of the C++ runtime (linked statically), so the
// runtime's out-of-line code (string and stream members, error messages)
// allocates and frees through these same functions: a block is always freed
// by the allocator that gave it.
#ifdef MORVANE_OLDER_BUILD
#include <stolvar/Memory.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_OLDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MORVANE_OLDER_ASAN)
#define MORVANE_OLDER_ASAN 1
#endif
#ifdef MORVANE_OLDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {
void* allocateOrThrow(std::size_t size) {
    void* p = stolvar::mem_alloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Over-aligned types: the foundation's blocks are aligned for any ordinary
// type only, so an over-aligned block is cut from a larger one, whose address
// is kept just below it.
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (align < alignof(void*) || (align & (align - 1)) != 0) return nullptr;
    const std::size_t extra = align - 1 + sizeof(void*);
    if (size > SIZE_MAX - extra) return nullptr;
    void* raw = stolvar::mem_alloc(size + extra);
    if (!raw) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + extra) & ~std::uintptr_t(align - 1);
    void** aligned = reinterpret_cast<void**>(at);
    aligned[-1] = raw;
    return aligned;
}

// The word below a block cut by allocateAligned names the foundation's block,
// no further below it than the cut can reach. A pointer that is not aligned as
// its type asks, or whose word names anything else, did not come from here:
// it goes to mem_free as it is, which reports it rather than freeing whatever
// its word happens to point at. Under AddressSanitizer the word before a
// foreign block is its redzone: it is not read.
void freeAligned(void* p, std::align_val_t alignment) noexcept {
    if (!p) return;
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    void* block = p;
    bool mayBeCut = align >= alignof(void*) && (align & (align - 1)) == 0 && at % align == 0;
#ifdef MORVANE_OLDER_ASAN
    mayBeCut = mayBeCut && !__asan_address_is_poisoned(static_cast<void**>(p) - 1);
#endif
    if (mayBeCut) {
        void* raw = static_cast<void**>(p)[-1];
        const std::uintptr_t below = at - reinterpret_cast<std::uintptr_t>(raw);
        if (below >= sizeof(void*) && below <= align - 1 + sizeof(void*)) block = raw;
    }
    stolvar::mem_free(block);
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* p = allocateAligned(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return stolvar::mem_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return stolvar::mem_alloc(size); }
void operator delete(void* p) noexcept { stolvar::mem_free(p); }
void operator delete[](void* p) noexcept { stolvar::mem_free(p); }
void operator delete(void* p, std::size_t) noexcept { stolvar::mem_free(p); }
void operator delete[](void* p, std::size_t) noexcept { stolvar::mem_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { stolvar::mem_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { stolvar::mem_free(p); }

void* operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void operator delete(void* p, std::align_val_t a) noexcept { freeAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { freeAligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { freeAligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { freeAligned(p, a); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { freeAligned(p, a); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept { freeAligned(p, a); }
#endif

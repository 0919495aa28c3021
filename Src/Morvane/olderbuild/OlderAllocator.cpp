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

namespace {
void* allocateOrThrow(std::size_t size) {
    void* p = stolvar::mem_alloc(size ? size : 1);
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

void freeAligned(void* p) noexcept {
    if (p) stolvar::mem_free(static_cast<void**>(p)[-1]);
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* p = allocateAligned(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return stolvar::mem_alloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return stolvar::mem_alloc(size ? size : 1); }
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
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
#endif

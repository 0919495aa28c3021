// The older engine build draws every allocation from the foundation library's
// allocator. These replacements are made local to the library by its linker
// version script, so the client's process keeps its own allocator.
#ifdef MORVANE_OLDER_BUILD
#include <stolvar/Memory.h>

#include <cstdlib>
#include <new>

namespace {
void* allocateOrThrow(std::size_t size) {
    void* p = stolvar::mem_alloc(size ? size : 1);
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
#endif

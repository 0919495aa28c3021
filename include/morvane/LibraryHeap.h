#pragma once
#include <morvane/Export.h>

#include <cstddef>
#include <new>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// A class marked with MORVANE_LIBRARY_HEAP is allocated and freed by the
// engine library's own allocator, whichever side says new or delete. The
// older build's library allocates from the foundation's heap, and an object a
// client makes with new is freed by its deleting destructor or release()
// inside the library: both ends must use the same heap. The nothrow forms are
// declared too, since a class-scope operator new hides the global ones.
#define MORVANE_LIBRARY_HEAP                                                      \
    static void* operator new(std::size_t size);                                  \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;  \
    static void operator delete(void* p) noexcept;                                \
    static void operator delete(void* p, const std::nothrow_t&) noexcept;         \
    static void* operator new(std::size_t, void* place) noexcept { return place; } \
    static void operator delete(void*, void*) noexcept {}

namespace qel {

// The library's heap, for memory that either side may grow or free: null
// when it is exhausted (libraryHeapAllocate may be given 0 bytes).
MORVANE_API void* libraryHeapAllocate(std::size_t size) noexcept;
MORVANE_API void libraryHeapFree(void* p) noexcept;

// A standard allocator over the library's heap. A container that the library
// fills and the client may also grow, shrink or destroy through a reference
// the API hands out uses it, so every block of it comes from and goes back to
// one heap whichever side's code runs.
template <class T>
class LibraryAllocator {
public:
    using value_type = T;

    LibraryAllocator() noexcept = default;
    template <class U>
    LibraryAllocator(const LibraryAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = libraryHeapAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { libraryHeapFree(p); }

    template <class U>
    bool operator==(const LibraryAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const LibraryAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A vector or map of the API that the client may change in place: on the library's
// heap in the older build, where the library has a heap of its own; a plain
// vector in the current build, where both sides share one.
#ifdef MORVANE_OLDER_BUILD
template <class T>
using LibraryVector = std::vector<T, LibraryAllocator<T>>;
template <class K, class V>
using LibraryMap = std::map<K, V, std::less<K>, LibraryAllocator<std::pair<const K, V>>>;
#else
template <class T>
using LibraryVector = std::vector<T>;
template <class K, class V>
using LibraryMap = std::map<K, V>;
#endif

}  // namespace qel

#pragma once
// Storage for the memory of buffers and textures: a new block comes from
// calloc, so its elements start at zero without the module writing them.
// Large blocks are fresh pages the system already zeroed, and a page the
// engine never locks is never touched, which keeps making and releasing
// render systems cheap. Only fresh storage is zero: an element that a
// shrink left and a growth within capacity brings back keeps its value.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace refrender {

template <class T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    // Value-initialisation leaves calloc's zeros in place.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
    friend bool operator!=(const ZeroedAllocator&, const ZeroedAllocator&) { return false; }
};

}  // namespace refrender

#pragma once
#include <morvane/LibraryHeap.h>

#include <new>

// Defines a MORVANE_LIBRARY_HEAP class's allocation functions inside the
// library, where the global operators are the library's own.
#define MORVANE_LIBRARY_HEAP_DEFINE(Class)                                                         \
    void* Class::operator new(std::size_t size) { return ::operator new(size); }                   \
    void* Class::operator new(std::size_t size, const std::nothrow_t& tag) noexcept                \
    {                                                                                              \
        return ::operator new(size, tag);                                                          \
    }                                                                                              \
    void Class::operator delete(void* p) noexcept { ::operator delete(p); }                        \
    void Class::operator delete(void* p, const std::nothrow_t& tag) noexcept { ::operator delete(p, tag); }

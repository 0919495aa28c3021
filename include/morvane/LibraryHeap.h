#pragma once
#include <cstddef>

// A class marked with MORVANE_LIBRARY_HEAP is allocated and freed by the
// engine library's own allocator, whichever side says new or delete. The
// older build's library allocates from the foundation's heap, and an object a
// client makes with new is freed by its deleting destructor inside the
// library: both ends must use the same heap.
#define MORVANE_LIBRARY_HEAP                        \
    static void* operator new(std::size_t size);   \
    static void operator delete(void* p) noexcept;

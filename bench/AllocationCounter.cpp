// The benchmarks' global allocator: every allocation of the process is
// counted, so each program can show that a warm frame allocates nothing.
#include "support/EngineAllocations.h"

#include <cstdlib>
#include <new>

// GCC cannot see that these replace the global pair and warns about free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    testsupport::countEngineAllocation(__builtin_return_address(0));
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

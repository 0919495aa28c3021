#include <stolvar/Memory.h>

#include <atomic>
#include <cstdlib>

namespace stolvar {

namespace {
std::atomic<std::size_t> g_allocCount{0};
}

// Plain malloc and free: the older engine hands these blocks to code that
// frees with the process's own allocator, and the other way round.
void* mem_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) g_allocCount.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void mem_free(void* p) { std::free(p); }

std::size_t mem_allocCount() { return g_allocCount.load(std::memory_order_relaxed); }

}  // namespace stolvar

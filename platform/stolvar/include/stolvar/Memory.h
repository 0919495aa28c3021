#pragma once
#include <cstddef>

namespace stolvar {

// The foundation library's allocator. The older engine build takes all its
// memory from here. Counts let tests see that it is used.
void* mem_alloc(std::size_t size);
void mem_free(void* p);
std::size_t mem_allocCount();

}  // namespace stolvar

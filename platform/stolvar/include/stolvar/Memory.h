#pragma once
#include <cstddef>

namespace stolvar {

// The foundation library's allocator. The older engine build takes all its
// memory from here. Counts let tests see that it is used. mem_free takes only
// blocks that mem_alloc gave and that are not yet freed; any other non-null
// pointer stops the process with a report on standard error.
void* mem_alloc(std::size_t size);
void mem_free(void* p);
std::size_t mem_allocCount();

}  // namespace stolvar

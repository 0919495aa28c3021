#pragma once
#include <cstddef>

namespace stolvar {

// The foundation library's allocator. The older engine build takes all its
// memory from here. Counts let tests see that it is used. mem_free takes only
// blocks that mem_alloc gave and that are not yet freed: any other non-null
// pointer is reported on standard error, counted (mem_misuseCount) and not
// freed, and with STOLVAR_MEMORY_CHECK=abort in the environment it stops the
// process.
void* mem_alloc(std::size_t size);
void mem_free(void* p);
std::size_t mem_allocCount();
std::size_t mem_misuseCount();

}  // namespace stolvar

#pragma once
#include <cstddef>

namespace stolvar {

// The foundation library's allocator. The older engine build takes all its
// memory from here. Counts let tests see that it is used. mem_free takes only
// blocks that mem_alloc gave and that are not yet freed: any other non-null
// pointer is reported on standard error, counted (mem_misuseCount) and not
// freed, and with STOLVAR_MEMORY_CHECK=abort in the environment it stops the
// process.
//
// mem_alloc never throws: a size it cannot serve (zero gives a block of its
// own) gives null. Its blocks are aligned for any ordinary type
// (alignof(std::max_align_t)), and may be freed on any thread.
void* mem_alloc(std::size_t size) noexcept;
void mem_free(void* p) noexcept;
std::size_t mem_allocCount();
std::size_t mem_misuseCount();

}  // namespace stolvar

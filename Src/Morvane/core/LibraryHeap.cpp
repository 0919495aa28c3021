#include "core/LibraryHeap.h"

namespace qel {

// The library's own global operators: the foundation's heap in the older
// build, the process's in the current one.
void* libraryHeapAllocate(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }

void libraryHeapFree(void* p) noexcept { ::operator delete(p); }

}  // namespace qel

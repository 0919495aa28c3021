#pragma once
// The heap of a client program that links the shipped engine library: the
// program's global operator new and delete (ClientHeap.cpp) take their blocks
// from the C allocator with a tag word in front. A block the client frees
// that does not carry the tag (one the older engine's own heap gave) is
// reported with a stack, counted and left alone, as the foundation's
// mem_free does with a block it did not give; with STOLVAR_MEMORY_CHECK=abort
// (every test run sets it) both stop the process where the block crosses the
// library boundary. Without it, one run names every crossing.
//
// In the current build the engine allocates with the global operators too,
// so this heap is then the whole process's: nothing can cross, and the same
// program checks that nothing else breaks.
#include <cstddef>

namespace clientheap {

class ClientHeap {
public:
    // Blocks this heap gave and that are not yet freed.
    static std::size_t liveBlocks();
    // Blocks this heap ever gave.
    static std::size_t allocations();
    // Blocks the client freed that this heap did not give.
    static std::size_t foreignFrees();
    // Whether p is a live block of this heap (null is not).
    static bool owns(const void* p);
};

}  // namespace clientheap

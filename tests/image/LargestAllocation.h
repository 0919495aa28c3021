#pragma once
// The largest single block asked of the heap (malloc, calloc, realloc, and
// operator new through them) while a probe is alive, from any code of the
// process: the engine, libpng, libjpeg. Codec tests use it to see that a
// file's claims buy no memory the file cannot justify.
#include <cstddef>

namespace codectest {

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    // Bytes of the largest request since the probe was made.
    std::size_t bytes() const;
    // False where the heap cannot be watched; tests then skip the check.
    static bool available();
};

}  // namespace codectest

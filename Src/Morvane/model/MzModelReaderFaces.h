#pragma once
// The face block of a model file copied out of the file with the highest
// index it holds, found on the way so the draw-range check need not read it
// again. Two paths give the same bytes and the same highest index: plain
// code, and SSE where the target has it (every x86-64 does); the decode
// takes the best one the build has, and tests hold the two against each
// other.
#include <cstdint>

namespace qel {
namespace mzfaces {

enum Path { PATH_PLAIN = 0, PATH_SSE = 1 };

// Whether this build has the path.
bool hasPath(Path path);
// The fastest path this build has.
Path bestPath();

// The highest low-16-bit value among count indices of indexSize bytes (2 or
// 4, little-endian) from index first; 0 for none.
std::uint32_t highest(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count, std::uint32_t indexSize);

// The lowest and highest low-16-bit values among count indices (count > 0),
// as highest() reads them.
void span(const std::uint8_t* faces, std::uint32_t first, std::uint32_t count, std::uint32_t indexSize,
          std::uint32_t& lowest, std::uint32_t& top);

// Copies count indices of indexSize bytes from in to out and returns the
// highest, as highest() would.
std::uint32_t copy(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, std::uint32_t indexSize,
                   Path path);

}  // namespace mzfaces
}  // namespace qel

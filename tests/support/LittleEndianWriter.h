#pragma once
// Little-endian fields in test files: the writers build files with these,
// and tests patch finished files with them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Both grow the file when the field lies past its end.
void putU16(Bytes& file, std::size_t offset, std::uint16_t value);
void putU32(Bytes& file, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(const Bytes& file, std::size_t offset);

}  // namespace testsupport

/*
 * Implements the shared little-endian helpers: the puts store the low byte first at the given
 * offset, and getU32 only reads.
 */
#include "support/LittleEndianWriter.h"

namespace testsupport {

void putU16(Bytes& file, std::size_t offset, std::uint16_t value) {
    if (file.size() < offset + 2) file.resize(offset + 2);
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& file, std::size_t offset, std::uint32_t value) {
    if (file.size() < offset + 4) file.resize(offset + 4);
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads via at(), so a field whose four bytes pass the end throws std::out_of_range.
std::uint32_t getU32(const Bytes& file, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(file.at(offset + i)) << (8 * i);
    return v;
}

}  // namespace testsupport

#pragma once
// BMP files for the codec tests. Every field a test may want to spoil is a
// plain member.
#include "support/LittleEndianWriter.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct BmpFile {
    std::uint16_t magic = 0x4D42;
    std::uint32_t infoSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    // Values written after the first 40 header bytes (bit-field masks),
    // as far as infoSize leaves room; the rest of the header is zero. The
    // 40 standard bytes are written even when infoSize claims fewer, and
    // only 40 when it claims more than 1024.
    std::vector<std::uint32_t> extraHeader;
    // Written as given, 4 bytes (B, G, R, 0) an entry.
    Bytes palette;
    // Rows in file order without padding; each is padded to 4 bytes.
    std::vector<Bytes> rows;

    Bytes bytes() const;
};

}  // namespace testsupport

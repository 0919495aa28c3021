#pragma once
// SFP files for the codec tests. Every field a test may want to spoil is a
// plain member.
#include "support/LittleEndianWriter.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// SFP: header, palette, then each row as two leading bytes (the row's
// command byte count) followed by its commands.
struct SfpFile {
    std::uint16_t magic = 0x4647;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
    std::vector<std::uint16_t> palette;
    std::vector<Bytes> rows;
};
Bytes writeSfp(const SfpFile& sfp);
const std::size_t SFP_TOTAL_AT = 2, SFP_DATA_OFFSET_AT = 16;

}  // namespace testsupport

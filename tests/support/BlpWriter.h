#pragma once
// BLP1 and BLP2 files for the codec tests. Every field a test may want to
// spoil is a plain member; putU32 patches a finished file.
#include "support/LittleEndianWriter.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// BLP1 of the JPEG kind: the JPEG's first headerBytes bytes become the shared
// header, the rest the body of level 0 (the only level written).
struct Blp1File {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t compression = 0;
    Bytes jpeg;
    std::size_t headerBytes = 0;
};
Bytes writeBlp1(const Blp1File& blp);
// Where the BLP1 fields live, for tests that spoil them.
const std::size_t BLP1_OFFSET0_AT = 28, BLP1_SIZE0_AT = 92, BLP1_JPEG_HEADER_SIZE_AT = 156;

// BLP2: the 148-byte header, the 1024-byte palette area (always written),
// then the levels back to back. Offsets and sizes are filled in from levels
// unless offsets/sizes hold a non-zero override.
struct Blp2File {
    static const std::uint8_t PALETTE = 1, DXT = 2, RAW = 3;
    std::uint8_t encoding = RAW;
    std::uint8_t alphaDepth = 0;
    std::uint8_t alphaEncoding = 0;
    std::uint8_t hasAlpha = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Up to 256 little-endian entries.
    std::vector<std::uint32_t> palette;
    std::vector<Bytes> levels;
};
Bytes writeBlp2(const Blp2File& blp);
const std::size_t BLP2_OFFSETS_AT = 20, BLP2_SIZES_AT = 84, BLP2_PALETTE_AT = 148, BLP2_DATA_AT = 148 + 1024;

}  // namespace testsupport

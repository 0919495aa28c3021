#pragma once
// Writers for DDS, BLP1, BLP2 and SFP files, so that the codec tests never
// need files from outside. Every field a test may want to spoil is a plain
// member; putU32 patches a finished file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

void putU16(Bytes& file, std::size_t offset, std::uint16_t value);
void putU32(Bytes& file, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(const Bytes& file, std::size_t offset);

// One 8-byte colour block: c0, c1 (5:6:5) and sixteen 2-bit indices, pixel
// (x, y) at bits 2 * (4y + x).
Bytes dxtColourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices);
// DXT3 alpha half: sixteen 4-bit alphas, pixel (x, y) at bits 4 * (4y + x).
Bytes dxt3AlphaBlock(std::uint64_t nibbles);
// DXT5 alpha half: a0, a1 and sixteen 3-bit indices, pixel (x, y) at bits 3 * (4y + x).
Bytes dxt5AlphaBlock(std::uint8_t a0, std::uint8_t a1, std::uint64_t indices);

struct DdsFile {
    static const std::uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                               DDSD_MIPMAPCOUNT = 0x20000, DDPF_FOURCC = 0x4;
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::string fourCC = "DXT1";
    std::uint32_t headerFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // Written as is; counts only with DDSD_MIPMAPCOUNT in headerFlags (see withLevels).
    std::uint32_t mipmapCount = 0;
    std::uint32_t pixelFormatFlags = DDPF_FOURCC;
    std::uint32_t rgbBitCount = 0;
    // Everything after the 128-byte header: the levels' blocks, largest first.
    Bytes data;

    DdsFile& withLevels(std::uint32_t count) {
        headerFlags |= DDSD_MIPMAPCOUNT;
        mipmapCount = count;
        return *this;
    }
};
Bytes writeDds(const DdsFile& dds);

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

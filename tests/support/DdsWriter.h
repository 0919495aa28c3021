#pragma once
// DDS files and DXT blocks for the codec tests. Every field a test may want
// to spoil is a plain member.
#include "support/LittleEndianWriter.h"

#include <cstdint>
#include <string>

namespace testsupport {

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

}  // namespace testsupport

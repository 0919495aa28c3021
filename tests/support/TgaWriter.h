#pragma once
// TGA files for the codec tests. Every field a test may want to spoil is a
// plain member.
#include "support/LittleEndianWriter.h"

#include <cstdint>

namespace testsupport {

// Run-length packets the way TGA writers make them: runs of two or more
// equal pixels as run packets, everything else as literal packets, at most
// 128 pixels a packet. Packets run on from one row to the next.
Bytes tgaRunLength(const Bytes& pixels, unsigned pixelBytes);

struct TgaFile {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 2;  // 2 uncompressed true colour, 10 run-length
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntryBits = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t bitsPerPixel = 24;
    std::uint8_t descriptor = 0;
    // Pixels in file order (bottom row first for a default descriptor),
    // (bitsPerPixel + 7) / 8 bytes each.
    Bytes pixels;
    // Hand-made packets for imageType 10; when empty, pixels are encoded
    // with tgaRunLength.
    Bytes packets;

    // Header, ID field (filled with 'i'), colour map (filled with 0xCC), pixels.
    Bytes bytes() const;
};

}  // namespace testsupport

#pragma once
// Writers for TGA and BMP files, so that the codec tests make every file
// they read. Every field a test may want to spoil is a plain member.
#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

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

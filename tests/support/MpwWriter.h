#pragma once
// Writer for Mpw sprite animations: a 40-byte header (the codec type at 20,
// frame count at 28, interval at 32), then per frame a 12-byte header (size
// at 0, x and y as i16 at 8 and 10) and the encoded image. Every field a
// test may want to spoil is a plain member.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

struct MpwFrameEntry {
    std::int16_t x = 0;
    std::int16_t y = 0;
    Bytes image;
    // When set, written as the size in place of image.size().
    bool overrideSize = false;
    std::uint32_t size = 0;
};

struct MpwFile {
    // Up to 8 bytes are written; shorter names are zero-padded.
    std::string type = "tga";
    std::uint32_t interval = 100;
    std::vector<MpwFrameEntry> frames;
    // When set, written as the frame count in place of frames.size().
    bool overrideCount = false;
    std::uint32_t count = 0;
    Bytes bytes() const;
};

// A small uncompressed 32-bit TGA, top row first, w x h pixels of B, G, R, A
// bytes; alpha(x, y) picks each pixel's alpha (the colour is fixed).
Bytes mpwTga(std::uint16_t width, std::uint16_t height, std::uint8_t (*alpha)(unsigned x, unsigned y) = nullptr);

}  // namespace testsupport

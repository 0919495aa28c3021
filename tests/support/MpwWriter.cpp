/*
 * Builds Mpw sprite animation bytes and the uncompressed TGA frames they carry. MpwFile::bytes
 * writes a zeroed fixed header, then each frame's header and image in list order; mpwTga makes an
 * image ready to place in a frame.
 */
#include "support/MpwWriter.h"

#include <cstring>

namespace testsupport {

namespace {

// Stores the low 16 bits of v, low byte first; higher bits are dropped.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

}  // namespace

Bytes MpwFile::bytes() const {
    Bytes out(40, 0);
    std::memcpy(out.data() + 20, type.data(), type.size() < 8 ? type.size() : 8);
    // Bytes 0-19 and 36-39 stay zero, and each frame adds 12 header bytes plus its image, so one
    // 10-byte image gives 62 bytes in all.
    put32(out, 28, overrideCount ? count : static_cast<std::uint32_t>(frames.size()));
    put32(out, 32, interval);
    for (const MpwFrameEntry& f : frames) {
        const std::size_t at = out.size();
        out.resize(at + 12, 0);
        put32(out, at, f.overrideSize ? f.size : static_cast<std::uint32_t>(f.image.size()));
        // The cast keeps the two's-complement bits, so x = -1 is written as FF FF.
        put16(out, at + 8, static_cast<std::uint16_t>(f.x));
        put16(out, at + 10, static_cast<std::uint16_t>(f.y));
        out.insert(out.end(), f.image.begin(), f.image.end());
    }
    return out;
}

Bytes mpwTga(std::uint16_t width, std::uint16_t height, std::uint8_t (*alpha)(unsigned x, unsigned y)) {
    Bytes out(18, 0);
    out[2] = 2;
    put16(out, 12, width);
    put16(out, 14, height);
    out[16] = 32;
    out[17] = 0x28;  // top-left origin, 8 alpha bits
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            out.push_back(0x30);
            out.push_back(0x20);
            out.push_back(0x10);
            out.push_back(alpha ? alpha(x, y) : 0xFF);
        }
    return out;
}

}  // namespace testsupport

/*
 * Gathers the little-endian field helpers and the DDS, BLP1, BLP2 and SFP writers. Each writer
 * starts from a zeroed fixed header and sets fields at fixed offsets. Offsets are taken from the
 * buffer's size just before each payload is appended, so they match the bytes that follow.
 */
#include "support/ImageWriters2.h"

#include <cstring>

namespace testsupport {

// Grows the buffer with zero bytes when the field would pass its end, so tests can patch or extend
// a finished file.
void putU16(Bytes& file, std::size_t offset, std::uint16_t value) {
    if (file.size() < offset + 2) file.resize(offset + 2);
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& file, std::size_t offset, std::uint32_t value) {
    if (file.size() < offset + 4) file.resize(offset + 4);
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads through at(), so a field past the end throws std::out_of_range instead of reading past the
// buffer.
std::uint32_t getU32(const Bytes& file, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(file.at(offset + i)) << (8 * i);
    return v;
}

Bytes dxtColourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
    Bytes b;
    putU16(b, 0, c0);
    putU16(b, 2, c1);
    putU32(b, 4, indices);
    return b;
}

Bytes dxt3AlphaBlock(std::uint64_t nibbles) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(nibbles >> (8 * i));
    return b;
}

Bytes dxt5AlphaBlock(std::uint8_t a0, std::uint8_t a1, std::uint64_t indices) {
    Bytes b(8);
    b[0] = a0;
    b[1] = a1;
    for (int i = 0; i < 6; ++i) b[2 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
    return b;
}

Bytes writeDds(const DdsFile& dds) {
    Bytes f(128, 0);
    f[0] = 'D';
    f[1] = 'D';
    f[2] = 'S';
    f[3] = ' ';
    putU32(f, 4, 124);
    putU32(f, 8, dds.headerFlags);
    putU32(f, 12, dds.height);
    putU32(f, 16, dds.width);
    putU32(f, 28, dds.mipmapCount);
    putU32(f, 76, 32);
    putU32(f, 80, dds.pixelFormatFlags);
    for (std::size_t i = 0; i < 4 && i < dds.fourCC.size(); ++i) f[84 + i] = static_cast<std::uint8_t>(dds.fourCC[i]);
    putU32(f, 88, dds.rgbBitCount);
    putU32(f, 108, 0x1000);  // DDSCAPS_TEXTURE
    f.insert(f.end(), dds.data.begin(), dds.data.end());
    return f;
}

Bytes writeBlp1(const Blp1File& blp) {
    Bytes f(160, 0);
    std::memcpy(f.data(), "BLP1", 4);
    putU32(f, 4, blp.compression);
    putU32(f, 8, 0);
    putU32(f, 12, blp.width);
    putU32(f, 16, blp.height);
    putU32(f, 20, 4);
    putU32(f, 24, 1);
    // The header is capped at the JPEG's size. A 1000-byte JPEG with headerBytes 600 puts 600
    // bytes at 160, and level 0 at offset 760 with size 400. headerBytes 0 makes the whole JPEG
    // the body.
    const std::size_t header = blp.headerBytes < blp.jpeg.size() ? blp.headerBytes : blp.jpeg.size();
    const std::size_t body = blp.jpeg.size() - header;
    putU32(f, BLP1_JPEG_HEADER_SIZE_AT, static_cast<std::uint32_t>(header));
    f.insert(f.end(), blp.jpeg.begin(), blp.jpeg.begin() + header);
    putU32(f, BLP1_OFFSET0_AT, static_cast<std::uint32_t>(f.size()));
    putU32(f, BLP1_SIZE0_AT, static_cast<std::uint32_t>(body));
    f.insert(f.end(), blp.jpeg.begin() + header, blp.jpeg.end());
    return f;
}

Bytes writeBlp2(const Blp2File& blp) {
    Bytes f(BLP2_DATA_AT, 0);
    std::memcpy(f.data(), "BLP2", 4);
    putU32(f, 4, 1);
    f[8] = blp.encoding;
    f[9] = blp.alphaDepth;
    f[10] = blp.alphaEncoding;
    f[11] = blp.hasAlpha;
    putU32(f, 12, blp.width);
    putU32(f, 16, blp.height);
    // Palette entries past 256 and levels past 16 are dropped, since the header has slots for only
    // those.
    for (std::size_t i = 0; i < blp.palette.size() && i < 256; ++i) putU32(f, BLP2_PALETTE_AT + 4 * i, blp.palette[i]);
    for (std::size_t i = 0; i < blp.levels.size() && i < 16; ++i) {
        // Levels of 64 and 16 bytes get offsets 1172 and 1236.
        putU32(f, BLP2_OFFSETS_AT + 4 * i, static_cast<std::uint32_t>(f.size()));
        putU32(f, BLP2_SIZES_AT + 4 * i, static_cast<std::uint32_t>(blp.levels[i].size()));
        f.insert(f.end(), blp.levels[i].begin(), blp.levels[i].end());
    }
    return f;
}

Bytes writeSfp(const SfpFile& sfp) {
    Bytes f(20, 0);
    putU16(f, 0, sfp.magic);
    putU32(f, 6, sfp.width);
    putU32(f, 10, sfp.height);
    f[14] = static_cast<std::uint8_t>(sfp.palette.size());
    f[15] = sfp.alpha ? 1 : 0;
    for (std::uint16_t c : sfp.palette) {
        f.push_back(static_cast<std::uint8_t>(c));
        f.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // Rows start after the 20-byte header and two bytes per palette entry, so two colours give 24.
    const std::size_t dataOffset = f.size();
    for (const Bytes& row : sfp.rows) {
        f.push_back(static_cast<std::uint8_t>(row.size()));
        f.push_back(static_cast<std::uint8_t>(row.size() >> 8));
        f.insert(f.end(), row.begin(), row.end());
    }
    putU32(f, SFP_DATA_OFFSET_AT, static_cast<std::uint32_t>(dataOffset));
    // The total is patched at offset 2, after the magic, only once every row is in.
    putU32(f, SFP_TOTAL_AT, static_cast<std::uint32_t>(f.size()));
    return f;
}

}  // namespace testsupport

/*
 * Produces TGA and BMP byte streams from plain structs. Each bytes() sizes a zeroed header, fills
 * fields with local little-endian helpers, then appends the variable parts. The BMP writer patches
 * its file size and data offset last, once the rows are in.
 */
#include "support/ImageWriters.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// Unlike the shared putU16, these never grow the buffer, so every offset must already lie inside
// it.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

}  // namespace

Bytes tgaRunLength(const Bytes& pixels, unsigned pixelBytes) {
    Bytes out;
    const std::size_t count = pixels.size() / pixelBytes;
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&pixels[a * pixelBytes], &pixels[b * pixelBytes], pixelBytes) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + i * pixelBytes, pixels.begin() + (i + 1) * pixelBytes);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // A literal ends just before a pixel that starts an equal pair, so that pair can open a
        // run. For example, 1-byte pixels A A B C C give 81 A, 00 B, 81 C.
        while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
            ++literal;
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), pixels.begin() + i * pixelBytes, pixels.begin() + (i + literal) * pixelBytes);
        i += literal;
    }
    return out;
}

Bytes TgaFile::bytes() const {
    Bytes b(18, 0);
    b[0] = idLength;
    b[1] = colorMapType;
    b[2] = imageType;
    put16(b, 5, colorMapLength);
    b[7] = colorMapEntryBits;
    put16(b, 12, width);
    put16(b, 14, height);
    b[16] = bitsPerPixel;
    b[17] = descriptor;
    b.insert(b.end(), idLength, 'i');
    // Entry bits round up to whole bytes, so 256 entries of 15 bits take 512 bytes.
    if (colorMapType == 1) b.insert(b.end(), colorMapLength * ((colorMapEntryBits + 7u) / 8u), 0xCC);
    if (imageType == 10) {
        const Bytes p = packets.empty() ? tgaRunLength(pixels, (bitsPerPixel + 7u) / 8u) : packets;
        b.insert(b.end(), p.begin(), p.end());
    } else {
        b.insert(b.end(), pixels.begin(), pixels.end());
    }
    return b;
}

Bytes BmpFile::bytes() const {
    // The 40 standard header bytes are always there, whatever infoSize
    // claims; a claim beyond 1024 bytes is not backed by the file.
    const std::uint32_t headerBytes = infoSize < 40 || infoSize > 1024 ? 40 : infoSize;
    Bytes b(14 + headerBytes, 0);
    put16(b, 0, magic);
    put32(b, 14, infoSize);
    put32(b, 14 + 4, static_cast<std::uint32_t>(width));
    put32(b, 14 + 8, static_cast<std::uint32_t>(height));
    put16(b, 14 + 12, 1);
    put16(b, 14 + 14, bits);
    put32(b, 14 + 16, compression);
    put32(b, 14 + 32, colorsUsed);
    // With infoSize 108 the header has 108 bytes and room for 17 extra values, at offsets 54 to
    // 121. Any further values are dropped.
    for (std::size_t i = 0; i < extraHeader.size() && 40 + i * 4 + 4 <= headerBytes; ++i)
        put32(b, 14 + 40 + i * 4, extraHeader[i]);
    b.insert(b.end(), palette.begin(), palette.end());
    // The offset is 14 plus header plus palette: 54 + 8 = 62 for two palette entries.
    const std::uint32_t dataOffset = static_cast<std::uint32_t>(b.size());
    for (const Bytes& row : rows) {
        b.insert(b.end(), row.begin(), row.end());
        // Pads each row to a multiple of 4: a 3-byte row gets one zero byte, a 4-byte row none.
        b.insert(b.end(), (4 - row.size() % 4) % 4, 0);
    }
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, dataOffset);
    return b;
}

}  // namespace testsupport

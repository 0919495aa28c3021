/*
 * Builds TGA images for tests. TgaFile::bytes lays out the 18-byte header, the ID and colour-map
 * filler and the pixel data. For type 10 it uses the given packets, or has tgaRunLength encode the
 * pixels.
 */
#include "support/TgaWriter.h"

#include <cstring>

namespace testsupport {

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
        // A literal packet stops before two equal pixels so they can start a run; A A A B C C
        // gives 82 A, 00 B, 81 C.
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
    putU16(b, 5, colorMapLength);
    b[7] = colorMapEntryBits;
    putU16(b, 12, width);
    putU16(b, 14, height);
    b[16] = bitsPerPixel;
    b[17] = descriptor;
    b.insert(b.end(), idLength, 'i');
    // Each colour-map entry is rounded up to whole bytes, so 256 entries of 24 bits add 768 bytes
    // of 0xCC.
    if (colorMapType == 1) b.insert(b.end(), colorMapLength * ((colorMapEntryBits + 7u) / 8u), 0xCC);
    if (imageType == 10) {
        const Bytes p = packets.empty() ? tgaRunLength(pixels, (bitsPerPixel + 7u) / 8u) : packets;
        b.insert(b.end(), p.begin(), p.end());
    } else {
        b.insert(b.end(), pixels.begin(), pixels.end());
    }
    return b;
}

}  // namespace testsupport

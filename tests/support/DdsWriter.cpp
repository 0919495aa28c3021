/*
 * Builds DDS files and DXT blocks byte by byte for tests. The block helpers pack their arguments
 * little-endian into 8-byte halves. writeDds lays a 128-byte header over the DdsFile fields, then
 * appends data unchanged.
 */
#include "support/DdsWriter.h"


namespace testsupport {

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

// Header bytes not set here stay zero. fourCC is cut to 4 characters, and a shorter one leaves the
// remaining bytes zero, so "DX" gives D, X, 0, 0.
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

}  // namespace testsupport

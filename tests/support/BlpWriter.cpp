/*
 * Serializes Blp1File and Blp2File into byte images: each writer zero-fills a fixed header,
 * patches fields with putU32, then appends payload bytes, taking each offset from the buffer size
 * just before that data is appended.
 */
#include "support/BlpWriter.h"

#include <cstring>

namespace testsupport {

Bytes writeBlp1(const Blp1File& blp) {
    Bytes f(160, 0);
    std::memcpy(f.data(), "BLP1", 4);
    putU32(f, 4, blp.compression);
    putU32(f, 8, 0);
    putU32(f, 12, blp.width);
    putU32(f, 16, blp.height);
    putU32(f, 20, 4);
    putU32(f, 24, 1);
    // Header length is clamped to the JPEG size, so headerBytes 10 with a 6-byte jpeg gives header
    // 6 and body 0.
    const std::size_t header = blp.headerBytes < blp.jpeg.size() ? blp.headerBytes : blp.jpeg.size();
    const std::size_t body = blp.jpeg.size() - header;
    putU32(f, BLP1_JPEG_HEADER_SIZE_AT, static_cast<std::uint32_t>(header));
    f.insert(f.end(), blp.jpeg.begin(), blp.jpeg.begin() + header);
    // Read after the header insert, so level 0 starts at 160 plus the header length.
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
    // Entries beyond 256 are dropped.
    for (std::size_t i = 0; i < blp.palette.size() && i < 256; ++i) putU32(f, BLP2_PALETTE_AT + 4 * i, blp.palette[i]);
    for (std::size_t i = 0; i < blp.levels.size() && i < 16; ++i) {
        // Offset is taken before the insert; levels beyond 16 are ignored.
        putU32(f, BLP2_OFFSETS_AT + 4 * i, static_cast<std::uint32_t>(f.size()));
        putU32(f, BLP2_SIZES_AT + 4 * i, static_cast<std::uint32_t>(blp.levels[i].size()));
        f.insert(f.end(), blp.levels[i].begin(), blp.levels[i].end());
    }
    return f;
}

}  // namespace testsupport

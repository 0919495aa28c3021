#pragma once
// Small valid pictures whose headers ask their codecs for a picture larger
// than a fuzz job's malloc limit, made by the seed writers so the targets
// are seen to keep such decodes within their budget (DecodeBudget.h).
#include "support/BlpWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzseeds {

using testsupport::Bytes;

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void putBE32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void pngChunk(Bytes& file, const char* type, const Bytes& data, bool goodCrc = true)
{
    putBE32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    putBE32(file, goodCrc ? crc32(file.data() + start, file.size() - start) : 0);
}

// A one-bit palette PNG with transparency of width x height, whose image data
// are as many zero bytes as deflate could at best expand into its pixels:
// the codec believes the size and takes four bytes a pixel before it finds
// the data broken.
inline Bytes pngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBE32(header, width);
    putBE32(header, height);
    header.insert(header.end(), {1, 3, 0, 0, 0});  // depth 1, palette
    pngChunk(file, "IHDR", header);
    pngChunk(file, "PLTE", {0, 0, 0, 255, 255, 255});
    pngChunk(file, "tRNS", {0});
    const std::uint64_t bits = std::uint64_t(width) * height;
    pngChunk(file, "IDAT", Bytes(static_cast<std::size_t>(bits / (1032 * 8) + 64), 0), false);
    pngChunk(file, "IEND", {});
    return file;
}

// The JPEG's first frame header (SOF0 to SOF2) made to claim width x height;
// false when the file has none before its scan.
inline bool claimJpegSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height)
{
    std::size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[at + 5] = std::uint8_t(height >> 8);
            jpeg[at + 6] = std::uint8_t(height);
            jpeg[at + 7] = std::uint8_t(width >> 8);
            jpeg[at + 8] = std::uint8_t(width);
            return true;
        }
        if (marker == 0xDA) return false;
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return false;
}

// A BLP1 of the JPEG kind claiming width x height in its header and in the
// JPEG's, its body padded to the least a JPEG of that size could be (a bit
// per 8 x 8 block); empty when the JPEG has no frame header.
inline Bytes blp1Claiming(Bytes jpeg, std::uint16_t width, std::uint16_t height)
{
    if (!claimJpegSize(jpeg, width, height)) return Bytes();
    testsupport::Blp1File blp;
    blp.width = width;
    blp.height = height;
    blp.headerBytes = jpeg.size();
    const std::size_t least = std::size_t(width) * height / 512 + 64;
    if (jpeg.size() < least) jpeg.resize(least, 0);
    blp.jpeg = jpeg;
    return testsupport::writeBlp1(blp);
}

}  // namespace fuzzseeds

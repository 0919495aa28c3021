#pragma once
// Three codecs size their picture from its header before any pixel is read,
// as their formats' decoders must: JPEG from its frame header, PNG from its
// IHDR (a file byte may stand for 8256 one-bit pixels, each decoded to up to
// four bytes) and BLP1 from its header over a JPEG body (512 pixels a byte,
// four bytes each). A file of a few kilobytes may thus ask for more than a
// fuzz job's malloc limit in that one allocation, and the codecs are right
// to make it. The targets keep it within their budget: a picture whose
// header asks for more is only asked for its size. Every other decode must
// justify its memory by the bytes it was given.
#include <morvane/ImageCodec.h>
#include <stolvar/MemoryStream.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzsupport {

const std::uint64_t MAX_HEADER_SIZED_BYTES = 64u << 20;

// The bytes the codec registered for extension takes at once on the word of
// the header of data (the picture in its decoded format); 0 when it takes
// only what the bytes justify.
inline std::uint64_t headerSizedBytes(const std::uint8_t* data, std::size_t size, const char* extension)
{
    if (size > 0xFFFFFFFFu) return ~std::uint64_t(0);
    qel::ImageCodec* codec = qel::ImageCodec::getCodec(extension);
    if (!codec) return 0;
    const std::string served = codec->getExtension();
    std::uint64_t bytesPerPixel = 0;
    if (served == "jpg") {
        bytesPerPixel = 3;
    } else if (served == "png") {
        // IHDR's colour type: grey keeps one byte a pixel; palette and RGB
        // take up to four once transparency becomes alpha. Grey with alpha
        // is refused before the picture is sized.
        const std::uint8_t colourType = size > 25 ? data[25] : 0;
        bytesPerPixel = colourType == 0 ? 1 : colourType == 2 || colourType == 3 || colourType == 6 ? 4 : 0;
    } else if (served == "blp") {
        // Only the JPEG kind of BLP1 (compression 0) sizes from its header.
        const bool jpegBody = size >= 8 && std::memcmp(data, "BLP1", 4) == 0 &&
                              (data[4] | data[5] | data[6] | data[7]) == 0;
        bytesPerPixel = jpegBody ? 4 : 0;
    }
    if (!bytesPerPixel) return 0;
    stolvar::MemoryStream header(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
    std::uint32_t width = 0, height = 0, depth = 0;
    if (!codec->getDimension(&header, width, height, depth)) return 0;
    return std::uint64_t(width) * height * bytesPerPixel;
}

inline bool tooLargeToDecode(const std::uint8_t* data, std::size_t size, const char* extension)
{
    return headerSizedBytes(data, size, extension) > MAX_HEADER_SIZED_BYTES;
}

}  // namespace fuzzsupport

#pragma once
// The JPEG codec sizes its picture from the frame header before any scan is
// read, as the format's decoder must, so a few bytes can ask for up to 4 GiB.
// That one allocation is kept out of a run's malloc limit on purpose: such
// headers are only asked for their size. Every other decode must justify its
// memory by the bytes it was given.
#include <morvane/Image.h>
#include <stolvar/MemoryStream.h>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

const std::uint64_t MAX_JPEG_OUTPUT_BYTES = 64u << 20;

// True when bytes are a JPEG stream whose header asks for more than the
// limit.
inline bool jpegTooLargeToDecode(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu) return true;
    stolvar::MemoryStream header(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
    std::uint32_t width = 0, height = 0, depth = 0;
    if (!qel::Image::getDimension(&header, "jpg", width, height, depth)) return false;
    return std::uint64_t(width) * height * 3 > MAX_JPEG_OUTPUT_BYTES;
}

}  // namespace fuzzsupport

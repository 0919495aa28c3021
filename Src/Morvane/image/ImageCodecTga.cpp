#include "image/ImageCodecTga.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <stolvar/ReadSpan.h>
#include <stolvar/Stream.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecTga";

const std::uint8_t IMAGE_TYPE_RLE = 10;

// 5-bit channels of the 16-bit pixel, widened by a shift only (the low three
// bits stay 0) and stored R,G,B; bit 15 carries nothing we keep.
inline void widen16(const std::uint8_t* in, std::uint8_t* out) {
    const unsigned v = loadLE16(in);
    out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
    out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
    out[2] = static_cast<std::uint8_t>((v & 31) << 3);
}

inline void storePixels(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, unsigned inBytes,
                        unsigned outBytes) {
    if (inBytes == outBytes) {
        std::memcpy(out, in, static_cast<std::size_t>(count) * outBytes);
    } else {
        for (std::uint32_t i = 0; i < count; ++i, in += inBytes, out += outBytes) widen16(in, out);
    }
}

inline void repeatPixel(const std::uint8_t* pixel, std::uint8_t* out, std::uint32_t count, unsigned outBytes) {
    if (outBytes == 4) {
        for (std::uint32_t i = 0; i < count; ++i, out += 4) std::memcpy(out, pixel, 4);
    } else {
        for (std::uint32_t i = 0; i < count; ++i, out += 3) {
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
        }
    }
}

bool decodeRunLength(stolvar::Stream* stream, std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                     unsigned inBytes, unsigned outBytes) {
    // Packets are tiny, so the encoded bytes come through a buffer of our own
    // rather than one stream call per pixel.
    const std::size_t capacity = 64 * 1024;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[capacity]);
    if (!buffer) return false;
    std::uint8_t* const buf = buffer.get();
    std::size_t have = 0;
    std::size_t at = 0;
    auto ensure = [&](std::size_t n) {
        if (have - at >= n) return true;
        const std::size_t rest = have - at;
        std::memmove(buf, buf + at, rest);
        at = 0;
        have = rest + stream->read(buf + rest, static_cast<std::uint32_t>(capacity - rest));
        return have >= n;
    };

    // Rows are placed bottom-up as they are decoded, which is decoding
    // top-down and reversing the rows afterwards, in one pass.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * outBytes;
    std::uint8_t* row = data + (static_cast<std::size_t>(height) - 1) * rowBytes;
    std::uint32_t rowsLeft = height;
    std::uint32_t column = 0;
    auto advance = [&](std::uint32_t pixels) {
        column += pixels;
        if (column == width) {
            column = 0;
            if (--rowsLeft) row -= rowBytes;
        }
    };

    std::uint64_t left = static_cast<std::uint64_t>(width) * height;
    while (left) {
        if (!ensure(1)) return false;
        const std::uint8_t header = buf[at++];
        std::uint32_t count = (header & 0x7Fu) + 1u;
        // A packet running past the last pixel is cut there.
        if (count > left) count = static_cast<std::uint32_t>(left);
        left -= count;
        if (header & 0x80u) {
            if (!ensure(inBytes)) return false;
            std::uint8_t pixel[4];
            storePixels(buf + at, pixel, 1, inBytes, outBytes);
            at += inBytes;
            while (count) {
                const std::uint32_t n = std::min(count, width - column);
                repeatPixel(pixel, row + static_cast<std::size_t>(column) * outBytes, n, outBytes);
                advance(n);
                count -= n;
            }
        } else {
            if (!ensure(static_cast<std::size_t>(count) * inBytes)) return false;
            const std::uint8_t* in = buf + at;
            at += static_cast<std::size_t>(count) * inBytes;
            while (count) {
                const std::uint32_t n = std::min(count, width - column);
                storePixels(in, row + static_cast<std::size_t>(column) * outBytes, n, inBytes, outBytes);
                in += static_cast<std::size_t>(n) * inBytes;
                advance(n);
                count -= n;
            }
        }
    }
    return true;
}

bool decodeRaw(stolvar::Stream* stream, std::uint8_t* data, std::uint32_t width, std::uint32_t height,
               unsigned inBytes, unsigned outBytes) {
    const std::uint32_t inRow = width * inBytes;
    const std::size_t outRow = static_cast<std::size_t>(width) * outBytes;
    if (inBytes == outBytes) {
        // The rows keep the file's bytes: each goes straight to its place, a
        // thousand rows per scattered read.
        stolvar::ReadSpan rows[1024];
        for (std::uint32_t i = 0; i < height;) {
            std::uint32_t n = 0;
            for (; n < 1024 && i < height; ++n, ++i)
                rows[n] = {data + static_cast<std::size_t>(height - 1 - i) * outRow, inRow};
            if (stolvar::readSpans(stream, rows, n) != static_cast<std::uint64_t>(inRow) * n) return false;
        }
        return true;
    }
    std::unique_ptr<std::uint8_t[]> widened(new (std::nothrow) std::uint8_t[inRow]);
    if (!widened) return false;
    for (std::uint32_t i = 0; i < height; ++i) {
        std::uint8_t* out = data + static_cast<std::size_t>(height - 1 - i) * outRow;
        if (stream->read(widened.get(), inRow) != inRow) return false;
        storePixels(widened.get(), out, width, inBytes, outBytes);
    }
    return true;
}

}  // namespace

const char* ImageCodecTga::getExtension() const { return "tga"; }

bool ImageCodecTga::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!stream || !record) return false;
    std::uint8_t header[18] = {};
    if (stream->read(header, sizeof header) != sizeof header) return false;
    const std::uint8_t idLength = header[0];
    const std::uint8_t colorMapType = header[1];
    const std::uint8_t imageType = header[2];
    const std::uint16_t colorMapLength = loadLE16(header + 5);
    const std::uint8_t colorMapEntryBits = header[7];
    const std::uint32_t width = loadLE16(header + 12);
    const std::uint32_t height = loadLE16(header + 14);
    const std::uint8_t bitsPerPixel = header[16];
    if (width == 0 || height == 0) return false;
    if (idLength && !stream->seek(idLength, stolvar::SEEK_ORIGIN_CURRENT)) return false;
    // A colour map in front of true-colour pixels is not used, but it has to
    // be stepped over to find the pixels.
    if (colorMapType == 1 && colorMapLength) {
        const long mapBytes = static_cast<long>(colorMapLength) * ((colorMapEntryBits + 7) / 8);
        if (mapBytes && !stream->seek(mapBytes, stolvar::SEEK_ORIGIN_CURRENT)) return false;
    }

    unsigned inBytes = 0;
    // Only the three depths of the format; a 15-bit file is refused like
    // any other depth.
    switch (bitsPerPixel) {
    case 16:
        inBytes = 2;
        break;
    case 24:
        inBytes = 3;
        break;
    case 32:
        inBytes = 4;
        break;
    default:
        return false;
    }
    const unsigned outBytes = inBytes == 4 ? 4u : 3u;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t bytes = pixels * outBytes;
    if (bytes > 0xFFFFFFFFu) return false;
    // Missing pixel data fail the decode anyway; finding out before the
    // array is allocated keeps a tiny file from claiming gigabytes. Even
    // run-length data need a header and a pixel for every 128 pixels.
    const std::uint32_t length = stream->getLength();
    const std::uint32_t position = stream->getPosition();
    const std::uint64_t available = position < length ? length - position : 0;
    const std::uint64_t needed =
        imageType == IMAGE_TYPE_RLE ? (pixels + 127) / 128 * (1 + inBytes) : pixels * inBytes;
    if (needed > available) return false;
    PixelArray data(PixelArrays::allocate(bytes));
    if (!data) return false;
    const bool ok = imageType == IMAGE_TYPE_RLE
                        ? decodeRunLength(stream, data.get(), width, height, inBytes, outBytes)
                        : decodeRaw(stream, data.get(), width, height, inBytes, outBytes);
    if (!ok) return false;

    record->width = width;
    record->height = height;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = outBytes == 4 ? PF_A8R8G8B8 : PF_R8G8B8;
    record->size = static_cast<std::uint32_t>(bytes);
    record->data = data.release();
    return true;
}

bool ImageCodecTga::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 324, {"Code to TGA Not Implemented Yet!"});
    return false;
}

bool ImageCodecTga::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 330, {"Code to TGA Not Implemented Yet!"});
    return false;
}

bool ImageCodecTga::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    if (!stream) return false;
    // Only the fields up to the height are needed; the rest is not checked.
    std::uint8_t header[16] = {};
    if (stream->read(header, sizeof header) != sizeof header) return false;
    width = loadLE16(header + 12);
    height = loadLE16(header + 14);
    depth = 1;
    return true;
}

}  // namespace qel

/*
 * Reads BI_RGB bitmaps of 1, 4, 8, 16, 24 or 32 bits per pixel, and 16-bit BI_BITFIELDS ones, into
 * a CodecImageData record; it writes only 32-bit bitmaps. decode checks the file and info headers,
 * reads any 16-bit masks and skips the rest of the header. It then picks the output format and the
 * file's padded row size, and refuses a stream too short for its rows before allocating.
 * readIndexed, read16 or readDirect then read from just past the header, all placing rows through
 * outputRow, so the result runs top row first whichever way the file stores it.
 */
#include "image/ImageCodecBmp.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <stolvar/ReadSpan.h>
#include <stolvar/Stream.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecBmp";

const std::uint16_t MAGIC_BM = 0x4D42;
const std::uint32_t FILE_HEADER_BYTES = 14;
const std::uint32_t INFO_HEADER_BYTES = 40;
const std::uint32_t WRITTEN_HEADER_BYTES = FILE_HEADER_BYTES + INFO_HEADER_BYTES;
// Below this a stream cannot even hold the two headers.
const std::uint32_t MIN_STREAM_BYTES = 54;
const std::uint32_t BI_RGB = 0;
const std::uint32_t BI_BITFIELDS = 3;

// Little-endian writes for the header: put32 stores the low half, then the high half.
inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Skips bytes with a relative seek. seek takes a long, so a count past LONG_MAX is refused rather
// than truncated.
bool skipForward(stolvar::Stream* stream, std::uint64_t bytes) {
    if (bytes == 0) return true;
    if (bytes > static_cast<std::uint64_t>(LONG_MAX)) return false;
    return stream->seek(static_cast<long>(bytes), stolvar::SEEK_ORIGIN_CURRENT);
}

// Pixel data are allowed to end early only by the little that writers are
// known to leave out (see decode), and what is missing reads as zero.
void readOrZero(stolvar::Stream* stream, std::uint8_t* out, std::uint32_t bytes) {
    // A short read zero-fills the rest, so readers always get the number of bytes they asked for.
    const std::uint32_t got = stream->read(out, bytes);
    if (got < bytes) std::memset(out + got, 0, bytes - got);
}

// width and height are positive pixel counts; topDown records that the file lists the top row
// first.
struct Layout {
    std::uint32_t width;
    std::uint32_t height;
    bool topDown;
};

inline std::uint8_t* outputRow(std::uint8_t* data, const Layout& l, std::uint32_t fileRow, std::size_t rowBytes) {
    // Row 0 of a bottom-up file is the picture's last row: with height 4, file row 0 lands at
    // output row 3 and file row 3 at row 0.
    const std::uint32_t r = l.topDown ? fileRow : l.height - 1 - fileRow;
    return data + static_cast<std::size_t>(r) * rowBytes;
}

bool readIndexed(stolvar::Stream* stream, const Layout& l, unsigned bits, std::uint8_t* data) {
    // The palette is always the full 2, 16 or 256 entries, even when the file
    // says it uses fewer colours.
    std::uint8_t palette[256 * 4];
    // Palette entries are 4 bytes each; entries the file lacks read as zero.
    const std::uint32_t entries = 1u << bits;
    readOrZero(stream, palette, entries * 4);
    // Rows are padded to 32 bits: 4 bits by 5 pixels is 20 bits, rounded up to 32, so 4 bytes.
    const std::uint32_t fileRow = static_cast<std::uint32_t>(((static_cast<std::uint64_t>(bits) * l.width + 31) & ~31ull) / 8);
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[fileRow]);
    if (!row) return false;
    const std::size_t outRowBytes = static_cast<std::size_t>(l.width) * 3;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t i = 0; i < l.height; ++i) {
        readOrZero(stream, row.get(), fileRow);
        std::uint8_t* out = outputRow(data, l, i, outRowBytes);
        const std::uint8_t* in = row.get();
        // Pixels are packed from the high bits down. At 4 bits the first pixel uses shift 4 and
        // the second shift 0, after which the next byte starts; at 1 bit the shift runs 7 down to
        // 0.
        unsigned shift = 8;
        for (std::uint32_t x = 0; x < l.width; ++x, out += 3) {
            shift -= bits;
            const std::uint8_t* entry = palette + ((*in >> shift) & mask) * 4;
            // Entry bytes 2, 1, 0 become output bytes 0, 1, 2; the fourth entry byte is not used.
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
            if (shift == 0) {
                shift = 8;
                ++in;
            }
        }
    }
    return true;
}

bool read16(stolvar::Stream* stream, const Layout& l, std::uint16_t orMask, std::uint8_t* data) {
    // Two bytes a pixel, with rows padded to 4 bytes: width 3 gives 6 bytes, padded to 8.
    const std::uint32_t fileRow = (l.width * 2 + 3) & ~3u;
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[fileRow]);
    if (!row) return false;
    const std::size_t outRowBytes = static_cast<std::size_t>(l.width) * 2;
    for (std::uint32_t i = 0; i < l.height; ++i) {
        readOrZero(stream, row.get(), fileRow);
        std::uint8_t* out = outputRow(data, l, i, outRowBytes);
        const std::uint8_t* in = row.get();
        // orMask sets the alpha bits of the output format when the file gives no alpha: the top
        // bit for BI_RGB, and the top four bits for 4-4-4 masks without an alpha mask.
        for (std::uint32_t x = 0; x < l.width; ++x, in += 2, out += 2) put16(out, loadLE16(in) | orMask);
    }
    return true;
}

// 24 and 32 bits keep the file's bytes, so rows go straight to their place,
// hundreds of rows per scattered read (row padding into a scratch). What the
// file leaves out reads as zero (see decode).
bool readDirect(stolvar::Stream* stream, const Layout& l, unsigned bytesPerPixel, std::uint8_t* data) {
    const std::uint32_t pixelBytes = l.width * bytesPerPixel;
    // Padding brings a row to a multiple of 4: 24 bits by 5 pixels is 15 bytes, so the padding is
    // 1.
    const std::uint32_t padding = ((pixelBytes + 3) & ~3u) - pixelBytes;
    const std::uint32_t rowsPerRead = 512;
    stolvar::ReadSpan spans[rowsPerRead * 2];
    std::uint8_t scratch[4];
    // decode lets at most three bytes be missing, so only the last row in
    // the file can come up short.
    bool ended = false;
    for (std::uint32_t i = 0; i < l.height;) {
        const std::uint32_t first = i;
        std::uint32_t n = 0;
        // With padding each row takes two spans, so a batch holds 512 rows; without padding each
        // row takes one span, so a batch holds 1024.
        for (; n < rowsPerRead * 2 && i < l.height; ++i) {
            spans[n++] = {outputRow(data, l, i, pixelBytes), pixelBytes};
            // Every row's padding goes into the same scratch bytes, which are never read.
            if (padding) spans[n++] = {scratch, padding};
        }
        // got is the number of bytes the batch delivered; once a row has come up short, no further
        // reads are made.
        std::uint64_t got = ended ? 0 : stolvar::readSpans(stream, spans, n);
        for (std::uint32_t r = first; r < i; ++r) {
            // The delivered bytes are spent in file order, each row's pixels then its padding. The
            // first row that gets fewer than pixelBytes has its tail zeroed, and every later row
            // gets nothing and is zeroed whole.
            const std::uint32_t have = got < pixelBytes ? static_cast<std::uint32_t>(got) : pixelBytes;
            if (have < pixelBytes) {
                std::memset(outputRow(data, l, r, pixelBytes) + have, 0, pixelBytes - have);
                ended = true;
            }
            got -= have;
            got -= got < padding ? got : padding;
        }
    }
    return true;
}

// Masks are judged only by how many bits each one sets, not by where those bits lie.
int countBits(std::uint32_t v) { return __builtin_popcount(v); }

}  // namespace

const char* ImageCodecBmp::getExtension() const { return "bmp"; }

bool ImageCodecBmp::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!stream || !record) return false;
    // A stream shorter than both headers is refused before anything is read.
    if (stream->getLength() < MIN_STREAM_BYTES) {
        traceLine(TRACE_ERROR, TRACE_FILE, 301, {"Invalid BMP File"});
        return false;
    }
    std::uint8_t fileHeader[FILE_HEADER_BYTES] = {};
    if (stream->read(fileHeader, FILE_HEADER_BYTES) != FILE_HEADER_BYTES) return false;
    if (loadLE16(fileHeader) != MAGIC_BM) {
        traceLine(TRACE_ERROR, TRACE_FILE, 308, {"Invalid BMP File"});
        return false;
    }
    std::uint8_t info[INFO_HEADER_BYTES] = {};
    if (stream->read(info, INFO_HEADER_BYTES) != INFO_HEADER_BYTES) return false;
    // Info header fields: size at 0, width at 4, height at 8, bits per pixel at 14, compression at
    // 16.
    const std::uint32_t infoSize = loadLE32(info);
    const std::int32_t width = static_cast<std::int32_t>(loadLE32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(loadLE32(info + 8));
    const unsigned bits = loadLE16(info + 14);
    const std::uint32_t compression = loadLE32(info + 16);
    // Only 16-bit files may get past this with a compression other than BI_RGB; which compression
    // they use is checked later.
    if (compression != BI_RGB && bits != 16) {
        traceLine(TRACE_ERROR, TRACE_FILE, 327, {"BmpDecode not support Non-BI_RGB format now"});
        return false;
    }
    // Smaller headers (OS/2) lay out their fields differently.
    if (infoSize < INFO_HEADER_BYTES) return false;
    // A negative height means rows stored top-down.
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    Layout layout;
    layout.width = static_cast<std::uint32_t>(width);
    layout.topDown = height < 0;
    // INT32_MIN is refused above because its negation does not fit.
    layout.height = layout.topDown ? static_cast<std::uint32_t>(-height) : static_cast<std::uint32_t>(height);

    // The extra header bytes hold the bit-field masks only as far as the
    // header goes: a 52-byte header has no alpha mask.
    std::uint8_t masks[16] = {};
    // infoSize is at least 40 here, so this never wraps. A 108-byte header gives 68 extra bytes:
    // 16 are read as masks and 52 are skipped.
    std::uint64_t extra = infoSize - INFO_HEADER_BYTES;
    if (bits == 16 && compression != BI_RGB && extra) {
        const std::uint32_t maskBytes = extra < sizeof masks ? static_cast<std::uint32_t>(extra) : sizeof masks;
        if (stream->read(masks, maskBytes) != maskBytes) return false;
        extra -= maskBytes;
    }
    // Whatever lies beyond the masks is skipped, so the stream stands just past the header.
    if (!skipForward(stream, extra)) return false;

    PixelFormat format = PF_UNKNOWN;
    unsigned outBytes = 0;
    std::uint16_t orMask = 0;
    std::uint64_t fileRowBytes = 0;
    switch (bits) {
    case 1:
    case 4:
    case 8:
        format = PF_R8G8B8;
        outBytes = 3;
        // Indexed pixels become 3 bytes after the palette lookup; file rows are padded to 32 bits.
        fileRowBytes = ((static_cast<std::uint64_t>(bits) * layout.width + 31) & ~31ull) / 8;
        break;
    case 16:
        outBytes = 2;
        fileRowBytes = (static_cast<std::uint64_t>(layout.width) * 2 + 3) & ~3ull;
        if (compression == BI_RGB) {
            format = PF_A1R5G5B5;
            orMask = 0x8000;
        } else if (compression == BI_BITFIELDS) {
            // Without masks in the header there is nothing to tell the layout.
            if (infoSize == INFO_HEADER_BYTES) return false;
            const int r = countBits(loadLE32(masks));
            const int g = countBits(loadLE32(masks + 4));
            const int b = countBits(loadLE32(masks + 8));
            const int a = countBits(loadLE32(masks + 12));
            // Example: masks 0xF800, 0x07E0 and 0x001F with no alpha mask count 5, 6, 5 and 0,
            // which gives PF_R5G6B5.
            if (r == 5 && g == 6 && b == 5 && a == 0) {
                format = PF_R5G6B5;
            } else if (r == 5 && g == 5 && b == 5 && a == 1) {
                format = PF_A1R5G5B5;
            } else if (r == 4 && g == 4 && b == 4 && a == 0) {
                format = PF_A4R4G4B4;
                orMask = 0xF000;
            } else if (r == 4 && g == 4 && b == 4 && a == 4) {
                format = PF_A4R4G4B4;
            } else {
                return false;
            }
        } else {
            return false;
        }
        break;
    case 24:
        format = PF_B8G8R8;
        outBytes = 3;
        fileRowBytes = (static_cast<std::uint64_t>(layout.width) * 3 + 3) & ~3ull;
        break;
    case 32:
        format = PF_A8R8G8B8;
        outBytes = 4;
        // 32-bit rows are already a multiple of 4 bytes.
        fileRowBytes = static_cast<std::uint64_t>(layout.width) * 4;
        break;
    default:
        return false;
    }

    const std::uint64_t bytes = static_cast<std::uint64_t>(layout.width) * layout.height * outBytes;
    // record->size is 32 bits, so the output must fit. Keeping fileRowBytes below 2^32 also keeps
    // fileRowBytes * height below 2^63 in the check that follows.
    if (bytes > 0xFFFFFFFFu || fileRowBytes > 0xFFFFFFFFu) return false;
    // A file must hold its rows. Writers that store fewer palette colours
    // than the depth allows shift the rows by the missing entries, and some
    // leave out the last row's padding: that much may be missing (read as
    // zero); a file missing more is truncated or lies about its size.
    const std::uint32_t length = stream->getLength();
    const std::uint32_t position = stream->getPosition();
    // A position past the end counts as no bytes left.
    const std::uint64_t available = position < length ? length - position : 0;
    // Example: 24 bits at width 5 and height 2 need 32 bytes. 29 available still pass, with the
    // missing 3 read as zero; 28 do not.
    if (fileRowBytes * layout.height > available + 3) return false;

    // The pixels pass to the record only on success, through release.
    PixelArray data(PixelArrays::allocate(bytes));
    if (!data) return false;
    bool ok = false;
    // The palette is read inside readIndexed, right before the rows.
    if (bits <= 8) {
        ok = readIndexed(stream, layout, bits, data.get());
    } else if (bits == 16) {
        ok = read16(stream, layout, orMask, data.get());
    } else {
        ok = readDirect(stream, layout, outBytes, data.get());
    }
    if (!ok) return false;

    // Output is top row first, with depth 1 and a single level.
    record->width = layout.width;
    record->height = layout.height;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = format;
    record->size = static_cast<std::uint32_t>(bytes);
    record->data = data.release();
    return true;
}

bool ImageCodecBmp::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 389, {"Code to BMP Not Implemented Yet!"});
    return false;
}

bool ImageCodecBmp::encodeToFile(stolvar::Stream* stream, CodecImageData* record) {
    // Only records in PF_A8R8G8B8 that hold data are written.
    if (!stream || !record || !record->data) return false;
    // The header announces 32 bits per pixel; other formats would need a
    // conversion the writer does not make.
    if (record->format != PF_A8R8G8B8) return false;
    const std::uint32_t width = record->width;
    const std::uint32_t height = record->height;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * height * 4;
    // The header stores width and height as signed 32-bit values and the file size in 32 bits, and
    // record->size must cover every pixel. Example: 2 x 2 gives 16 pixel bytes and a file size of
    // 70.
    if (width > INT32_MAX || height > INT32_MAX || pixelBytes + WRITTEN_HEADER_BYTES > 0xFFFFFFFFu ||
        pixelBytes > record->size) {
        return false;
    }

    // Zero-filled, so compression stays BI_RGB and every unset field is 0. File size goes at 2,
    // pixel offset at 10, info size at 14, width at 18, height at 22, planes at 26 and bits at 28.
    std::uint8_t header[WRITTEN_HEADER_BYTES] = {};
    put16(header + 0, MAGIC_BM);
    put32(header + 2, static_cast<std::uint32_t>(pixelBytes) + WRITTEN_HEADER_BYTES);
    put32(header + 10, WRITTEN_HEADER_BYTES);
    put32(header + 14, INFO_HEADER_BYTES);
    put32(header + 18, width);
    // A positive height marks bottom-up rows, which is why the loop below writes the last row
    // first.
    put32(header + 22, height);
    put16(header + 26, 1);
    put16(header + 28, 32);
    put32(header + 38, 72);
    put32(header + 42, 72);
    if (stream->write(header, WRITTEN_HEADER_BYTES) != WRITTEN_HEADER_BYTES) return false;
    // Fits in 32 bits, since the whole image does.
    const std::uint32_t rowBytes = width * 4;
    // r counts down from height - 1 to 0; for height 0 the body never runs.
    for (std::uint32_t r = height; r-- > 0;) {
        if (stream->write(record->data + static_cast<std::size_t>(r) * rowBytes, rowBytes) != rowBytes) return false;
    }
    return true;
}

bool ImageCodecBmp::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    if (!stream) return false;
    // Same length and magic checks as decode, each with its own trace message.
    if (stream->getLength() < MIN_STREAM_BYTES) {
        traceLine(TRACE_ERROR, TRACE_FILE, 275, {"Invalid BMP File - invalid size"});
        return false;
    }
    std::uint8_t fileHeader[FILE_HEADER_BYTES] = {};
    if (stream->read(fileHeader, FILE_HEADER_BYTES) != FILE_HEADER_BYTES) return false;
    if (loadLE16(fileHeader) != MAGIC_BM) {
        traceLine(TRACE_ERROR, TRACE_FILE, 282, {"Invalid BMP File - Not BM"});
        return false;
    }
    std::uint8_t info[INFO_HEADER_BYTES] = {};
    if (stream->read(info, INFO_HEADER_BYTES) != INFO_HEADER_BYTES) return false;
    // Only width and height are read; the rest of the info header is not checked here.
    const std::int32_t w = static_cast<std::int32_t>(loadLE32(info + 4));
    const std::int32_t h = static_cast<std::int32_t>(loadLE32(info + 8));
    // The same sizes decode refuses; a top-down file reports its row count.
    if (w < 0 || h == INT32_MIN) return false;
    width = static_cast<std::uint32_t>(w);
    height = h < 0 ? static_cast<std::uint32_t>(-h) : static_cast<std::uint32_t>(h);
    // Depth is always 1.
    depth = 1;
    return true;
}

}  // namespace qel

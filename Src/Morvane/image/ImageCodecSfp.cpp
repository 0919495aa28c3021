/*
 * Decodes sprite files. decode reads the 20-byte header, updates the codec's shared palette table
 * under its lock and takes a private copy, then checks the run data's length against the stream
 * and the claimed pixel count before allocating anything. It reads the runs and expands them with
 * decodeSfpAlpha into 4-byte pixels or with decodeSfpColorKey into 16-bit pixels, and fills the
 * record only on success. getDimension is the one that checks the magic and the header's sizes.
 */
#include "image/ImageCodecSfp.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <morvane/CodecImageData.h>

#include <stolvar/Stream.h>

#include <cstring>
#include <mutex>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecSfp";

// Layout, all little-endian: magic 2 bytes, total size 4, width 4, height 4, palette entry count
// 1, alpha flag 1, data offset 4.
const std::uint32_t HEADER_BYTES = 20;
const std::uint16_t SFP_MAGIC = 0x4647;

// No command yields more than 128 pixels from one byte, so data of n bytes
// cannot describe more than 128 * n pixels; a header claiming more is not
// given a buffer for them.
const std::uint64_t MAX_PIXELS_PER_BYTE = 128;

struct SfpHeader {
    std::uint16_t magic;
    std::uint32_t totalSize;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t paletteEntries;
    std::uint8_t alpha;
    std::uint32_t dataOffset;
};

// Fails only on a short read, and then leaves header unset; no field is checked here.
bool readHeader(stolvar::Stream* stream, SfpHeader& header) {
    std::uint8_t raw[HEADER_BYTES];
    if (stream->read(raw, HEADER_BYTES) != HEADER_BYTES) return false;
    header.magic = loadLE16(raw);
    header.totalSize = loadLE32(raw + 2);
    header.width = loadLE32(raw + 6);
    header.height = loadLE32(raw + 10);
    header.paletteEntries = raw[14];
    header.alpha = raw[15];
    header.dataOffset = loadLE32(raw + 16);
    return true;
}

// Clamped to 0, so a position past the end never wraps to a huge count.
std::uint32_t remainingBytes(stolvar::Stream* stream) {
    const std::uint32_t length = stream->getLength();
    const std::uint32_t position = stream->getPosition();
    return length > position ? length - position : 0;
}

// Low five bits go to out[0], the middle six to out[1] and the top five to out[2], each shifted up
// to 8 bits; the colour key 0xF81F gives 248, 0, 248.
inline void putAlphaPixel(std::uint8_t* out, std::uint16_t c, std::uint8_t alpha) {
    out[0] = static_cast<std::uint8_t>((c & 31) << 3);
    out[1] = static_cast<std::uint8_t>(((c >> 5) & 63) << 2);
    out[2] = static_cast<std::uint8_t>(((c >> 11) & 31) << 3);
    out[3] = alpha;
}

}  // namespace

const char* ImageCodecSfp::getExtension() const { return "sfp"; }

bool ImageCodecSfp::decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                           const void* paletteBytes) {
    if (!stream || !record) return false;
    SfpHeader header;
    // Checking the remaining length first turns a short file into the same traced failure as a
    // short read.
    if (remainingBytes(stream) < HEADER_BYTES || !readHeader(stream, header)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 1402, {"Invalid SPF file!"});
        return false;
    }
    // The palette goes into the table before the data are checked, so even a
    // file that fails below leaves its colours for the next decode. This
    // decode draws from a copy taken in the same locked step: decodes on
    // several threads each see a whole table, as if they had run one after
    // the other.
    std::uint16_t table[PALETTE_ENTRIES];
    {
        // The entry count is one byte, so a file supplies at most 255 entries (510 bytes) and
        // never reaches entry 255. A short read copies only the bytes it got, and the rest keep
        // their earlier values.
        std::uint8_t fromFile[sizeof m_palette];
        const std::uint32_t got = header.paletteEntries ? stream->read(fromFile, header.paletteEntries * 2u) : 0;
        // A byte count carried in the pointer's value, not an address.
        const std::uintptr_t bytes = reinterpret_cast<std::uintptr_t>(paletteBytes);
        std::lock_guard<std::mutex> hold(m_paletteLock);
        if (header.paletteEntries)
            std::memcpy(m_palette, fromFile, got < sizeof m_palette ? got : sizeof m_palette);
        else if (palette && bytes)
            std::memcpy(m_palette, palette, bytes < sizeof m_palette ? bytes : sizeof m_palette);
        // The whole 256-entry table is copied, so later decodes that change m_palette cannot alter
        // the colours used by this one.
        std::memcpy(table, m_palette, sizeof table);
    }

    // Equal values mean zero bytes of runs, e.g. total size 20 with offset 20.
    if (header.totalSize <= header.dataOffset) {
        traceLine(TRACE_ERROR, TRACE_FILE, 1432, {"No SFP image data"});
        return false;
    }
    // The runs are read from where the stream stands after the palette.
    const std::uint32_t length = header.totalSize - header.dataOffset;
    if (length > remainingBytes(stream)) return false;
    // Done in 64 bits: 65536 x 65536 is 2^32, which would wrap in 32 bits.
    const std::uint64_t pixels = std::uint64_t(header.width) * header.height;
    const std::uint64_t pixelBytes = header.alpha ? 4 : 2;
    // For example, 100 bytes of runs allow at most 12800 pixels. The size must also fit the
    // record's 32-bit field, so with alpha at most 0x3FFFFFFF pixels are allowed.
    if (pixels > MAX_PIXELS_PER_BYTE * length || pixels * pixelBytes > 0xFFFFFFFFu) return false;

    std::uint8_t* runs = new (std::nothrow) std::uint8_t[length];
    const std::uint32_t size = static_cast<std::uint32_t>(pixels * pixelBytes);
    // At least one byte is asked for, so a picture with zero width or height still gets an array.
    std::uint8_t* data = runs ? PixelArrays::allocate(size ? size : 1) : nullptr;
    if (!data) {
        delete[] runs;
        return false;
    }
    if (stream->read(runs, length) != length) {
        delete[] runs;
        PixelArrays::free(data);
        return false;
    }

    if (header.alpha) {
        // Pixels that no run reaches come out transparent black.
        std::memset(data, 0, size);
        decodeSfpAlpha(header.width, header.height, data, table, runs, length);
        record->format = PF_A8R8G8B8;
    } else {
        // Each 16-bit pixel becomes 0xFFFF wherever no run reaches it.
        std::memset(data, 0xFF, size);
        // Drawing at (0, 0) with a pitch of width * 2 packs the rows with no gap, filling exactly
        // size bytes.
        decodeSfpColorKey(0, 0, header.width, header.height, header.width * 2,
                          reinterpret_cast<std::uint16_t*>(data), table, runs, length);
        record->format = PF_R5G6B5;
    }
    // Only the run buffer is freed; the pixel array passes to the record.
    delete[] runs;
    record->height = header.height;
    record->width = header.width;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->size = size;
    record->data = data;
    return true;
}

bool ImageCodecSfp::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 1504, {"Code to SFP Not Implemented Yet!"});
    return false;
}

bool ImageCodecSfp::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 1510, {"Code to SFP Not Implemented Yet!"});
    return false;
}

// Consumes 20 bytes of the stream. A data offset below 20 would place the data inside the header.
bool ImageCodecSfp::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    if (!stream || remainingBytes(stream) < HEADER_BYTES) return false;
    SfpHeader header;
    if (!readHeader(stream, header) || header.magic != SFP_MAGIC || !header.totalSize || !header.width ||
        !header.height || header.dataOffset < HEADER_BYTES) {
        traceLine(TRACE_ERROR, TRACE_FILE, 70, {"Invalid SFP file"});
        return false;
    }
    width = header.width;
    height = header.height;
    depth = 1;
    return true;
}

// Commands and their counts: 0-63 gives 1-64 transparent black pixels; 64-127 gives 1-64 pixels of
// palette[0] with one shared alpha byte; 128-191 gives 1-64 opaque indices; 192-255 gives 1-64
// index/alpha pairs. Each alpha is multiplied by 8 and kept to 8 bits, so 31 gives 248 and 32
// gives 0.
void decodeSfpAlpha(std::uint32_t width, std::uint32_t height, std::uint8_t* destination,
                    const std::uint16_t* palette, const std::uint8_t* data, std::uint32_t dataBytes) {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + dataBytes;
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (std::uint32_t r = 0; r < height; ++r) {
        std::uint8_t* out = destination + r * rowBytes;
        std::uint8_t* const rowEnd = out + rowBytes;
        // Each row starts with two bytes that are skipped.
        if (end - p < 2) return;
        p += 2;
        while (out < rowEnd) {
            if (p == end) return;
            const std::uint32_t b = *p++;
            // Room counts whole pixels left in the row. A longer run is cut, but all of its data
            // bytes are still consumed: at column 2 of a 3-wide row, command 130 writes one pixel
            // and moves p three bytes.
            const std::size_t room = static_cast<std::size_t>(rowEnd - out) / 4;
            if (b < 64) {
                const std::size_t n = b + 1;
                const std::size_t kept = n < room ? n : room;
                std::memset(out, 0, kept * 4);
                out += kept * 4;
            } else if (b < 128) {
                if (p == end) return;
                const std::uint8_t alpha = static_cast<std::uint8_t>(*p++ * 8);
                const std::size_t n = b - 63;
                const std::size_t kept = n < room ? n : room;
                for (std::size_t i = 0; i < kept; ++i, out += 4) putAlphaPixel(out, palette[0], alpha);
            } else if (b < 192) {
                const std::size_t n = b - 127;
                if (static_cast<std::size_t>(end - p) < n) return;
                const std::size_t kept = n < room ? n : room;
                for (std::size_t i = 0; i < kept; ++i, out += 4) putAlphaPixel(out, palette[p[i]], 0xFF);
                p += n;
            } else {
                const std::size_t n = (b & 63) + 1;
                if (static_cast<std::size_t>(end - p) < 2 * n) return;
                const std::size_t kept = n < room ? n : room;
                for (std::size_t i = 0; i < kept; ++i, out += 4)
                    putAlphaPixel(out, palette[p[2 * i]], static_cast<std::uint8_t>(p[2 * i + 1] * 8));
                p += 2 * n;
            }
        }
    }
}

// Commands and their counts: 0-127 gives 1-128 colour-key pixels; 128-191 gives 1-64 copies of one
// palette colour; 192-255 gives 1-64 literal indices.
void decodeSfpColorKey(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       std::uint32_t pitch, std::uint16_t* destination, const std::uint16_t* palette,
                       const std::uint8_t* data, std::uint32_t dataBytes) {
    if (width == 0 || height == 0) return;
    // Positions are byte offsets from destination, so a run that would end
    // past the rectangle is cut without forming a pointer beyond it.
    std::int64_t out = std::int64_t(y) * pitch + std::int64_t(x) * 2;
    // last is the byte offset just past the rectangle's final pixel; for x=0, y=0, width 4, height
    // 2 and pitch 8 it is 16. The row index is formed in 64 bits so y + height cannot wrap.
    const std::int64_t last = std::int64_t(y + std::uint64_t(height) - 1) * pitch + (std::int64_t(x) + width) * 2;
    // Zero when the rows are packed; otherwise the bytes that separate one row's end from the next
    // row's start.
    const std::int64_t rowGap = std::int64_t(pitch) - std::int64_t(width) * 2;
    std::uint8_t* const base = reinterpret_cast<std::uint8_t*>(destination);
    auto put = [&](std::uint16_t colour) {
        if (out >= 0 && out + 2 <= last) std::memcpy(base + out, &colour, 2);
        out += 2;
    };

    // Every row, the first included, begins with two bytes that are skipped.
    std::uint64_t at = 2;  // past the first row's two leading bytes
    std::uint32_t rows = 0;
    std::uint64_t counter = 0;
    for (;;) {
        // counter may pass width. For width 4, a run of 3 at counter 3 leaves out two pixels into
        // the next row's place, and the next row's commands carry on from there.
        if (counter >= width) {
            out += rowGap;
            if (++rows == height) return;
            counter = 0;
            at += 2;
            continue;
        }
        if (at >= dataBytes) return;
        const std::uint32_t b = data[at++];
        std::uint64_t n;
        if (b < 128) {
            n = b + 1;
            for (std::uint64_t i = 0; i < n; ++i) put(ImageCodecSfp::COLOR_KEY);
        } else if (b < 192) {
            if (at >= dataBytes) return;
            n = b - 127;
            const std::uint16_t colour = palette[data[at++]];
            for (std::uint64_t i = 0; i < n; ++i) put(colour);
        } else {
            n = b - 191;
            // The earlier checks keep at at or below dataBytes, so this subtraction cannot wrap.
            if (dataBytes - at < n) return;
            for (std::uint64_t i = 0; i < n; ++i) put(palette[data[at + i]]);
            at += n;
        }
        counter += n;
        // Stops once the rectangle is full, even if rows remain.
        if (out >= last) return;
    }
}

}  // namespace qel

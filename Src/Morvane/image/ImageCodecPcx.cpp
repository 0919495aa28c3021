#include "image/ImageCodecPcx.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <stolvar/Stream.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace qel {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

const char* const kSource = "..\\Src\\Morvane\\ImageCodecPcx";
const char* const kCorrupted = "PCX file is corrupted";
const char* const kUnsupported = "Only 8-bit paletted and 24-bit PCX files supported";

constexpr u32 kHeaderBytes = 128;
constexpr u32 kPaletteBytes = 768;
// The palette indicator byte and the palette that follows it.
constexpr u32 kPaletteTail = 1 + kPaletteBytes;

// Reads the run-length data through a buffer of its own, since the stream's
// read is a virtual call per request.
class RunReader {
public:
    explicit RunReader(stolvar::Stream* stream) : m_stream(stream) {}

    // False at the end of the stream.
    bool next(u8& value)
    {
        if (m_pos == m_end) {
            m_end = m_stream->read(m_buffer, sizeof(m_buffer));
            m_pos = 0;
            if (m_end == 0) return false;
        }
        value = m_buffer[m_pos++];
        return true;
    }

private:
    stolvar::Stream* m_stream;
    u8 m_buffer[4096];
    u32 m_pos = 0;
    u32 m_end = 0;
};

// Reads one value and the number of times it repeats (1 for a single value,
// 0 for a run of no copies, whose value byte is still consumed). False at
// the end of the data.
inline bool readRun(RunReader& reader, u8& value, u32& count)
{
    u8 b;
    if (!reader.next(b)) return false;
    if (b >= 192) {
        count = b & 63u;
        return reader.next(value);
    }
    count = 1;
    value = b;
    return true;
}

// Most values n bytes of run-length data can stand for: 63 per pair of bytes.
inline u64 maxValues(u64 bytes) { return bytes / 2 * 63 + bytes % 2; }

bool fail(int line, const char* text)
{
    traceLine(TRACE_ERROR, kSource, line, {text});
    return false;
}

}  // namespace

const char* ImageCodecPcx::getExtension() const { return "pcx"; }

bool ImageCodecPcx::getDimension(stolvar::Stream* stream, u32& width, u32& height, u32& depth)
{
    if (!stream) return false;
    u8 header[12];
    if (stream->read(header, 4) != 4 || header[0] != 10 || header[2] != 1) return fail(26, kCorrupted);
    if (stream->read(header + 4, 8) != 8) return false;
    const u32 xmin = loadLE16(header + 4), ymin = loadLE16(header + 6), xmax = loadLE16(header + 8), ymax = loadLE16(header + 10);
    if (xmax < xmin || ymax < ymin) return false;
    width = xmax - xmin + 1;
    height = ymax - ymin + 1;
    depth = 1;
    return true;
}

bool ImageCodecPcx::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*)
{
    if (!stream || !record) return false;

    u8 header[kHeaderBytes];
    if (stream->read(header, 4) != 4 || header[0] != 10 || header[2] != 1) return fail(51, kCorrupted);
    if (stream->read(header + 4, kHeaderBytes - 4) != kHeaderBytes - 4) return false;

    const u32 bitsPerPixel = header[3];
    const u32 xmin = loadLE16(header + 4), ymin = loadLE16(header + 6), xmax = loadLE16(header + 8), ymax = loadLE16(header + 10);
    const u32 planes = header[65];
    const u32 bytesPerLine = loadLE16(header + 66);
    const u32 paletteInfo = loadLE16(header + 68);

    if (bitsPerPixel != 8 || (planes != 1 && planes != 3)) return fail(80, kUnsupported);
    if (planes == 3 && paletteInfo != 1) return fail(85, kUnsupported);
    if (xmax < xmin || ymax < ymin) return false;

    const u32 width = xmax - xmin + 1;
    const u32 height = ymax - ymin + 1;
    const u64 size = u64(width) * height * 3;
    if (size > 0xFFFFFFFFull) return false;

    // Rows padded to bytesPerLine carry fill values past the width; they are
    // read and dropped so that the next row starts where the file has it.
    const u32 stride = bytesPerLine > width ? bytesPerLine : width;
    const u64 valuesNeeded = planes == 1 ? u64(height - 1) * stride + width
                                         : (u64(height) * 3 - 1) * stride + width;

    const u32 dataStart = stream->getPosition();
    const u32 length = stream->getLength();
    u8 palette[kPaletteBytes];
    if (planes == 1) {
        if (length < kPaletteTail || length - kPaletteTail < dataStart) return false;
        u8 indicator;
        if (!stream->seek(static_cast<long>(length - kPaletteTail), stolvar::SEEK_ORIGIN_BEGIN) ||
            stream->read(&indicator, 1) != 1 || stream->read(palette, kPaletteBytes) != kPaletteBytes ||
            !stream->seek(static_cast<long>(dataStart), stolvar::SEEK_ORIGIN_BEGIN))
            return false;
    }
    // A file too short to hold the pixels it announces fails before any
    // memory is taken for them.
    if (length < dataStart || maxValues(length - dataStart) < valuesNeeded) return false;

    PixelArray data(PixelArrays::allocate(size));
    if (!data) return false;

    RunReader reader(stream);
    u8 value = 0;
    u32 count = 0;
    if (planes == 3) {
        // Each plane of each row is its own run sequence; a run that would
        // cross the end of a plane's row is cut there.
        for (u32 row = 0; row < height; ++row) {
            u8* rowData = data.get() + u64(row) * width * 3;
            for (u32 plane = 0; plane < 3; ++plane) {
                const bool last = row + 1 == height && plane == 2;
                const u32 segment = last ? width : stride;
                for (u32 k = 0; k < segment;) {
                    if (!readRun(reader, value, count)) return false;
                    for (; count && k < segment; --count, ++k) {
                        if (k < width) rowData[u64(k) * 3 + plane] = value;
                    }
                }
            }
        }
    } else {
        // Indices run through the whole image as one sequence, so a run may
        // carry on into the next row.
        for (u64 l = 0; l < valuesNeeded;) {
            if (!readRun(reader, value, count)) return false;
            const u8* rgb = palette + u32(value) * 3;
            for (; count && l < valuesNeeded; --count, ++l) {
                const u64 row = l / stride;
                const u64 column = l % stride;
                if (column < width) std::memcpy(data.get() + (row * width + column) * 3, rgb, 3);
            }
        }
    }

    record->width = width;
    record->height = height;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = PF_R8G8B8;
    record->size = static_cast<u32>(size);
    record->data = data.release();
    return true;
}

bool ImageCodecPcx::encode()
{
    traceLine(TRACE_ERROR, kSource, 186, {"Code to PCX Not Implemented Yet!"});
    return false;
}

bool ImageCodecPcx::encodeToFile(stolvar::Stream*, CodecImageData*)
{
    traceLine(TRACE_ERROR, kSource, 192, {"Code to PCX Not Implemented Yet!"});
    return false;
}

}  // namespace qel

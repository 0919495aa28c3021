#include "image/ImageCodecDds.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"
#include "image/DxtDecoder.h"

#include <morvane/CodecImageData.h>
#include <morvane/Image.h>
#include <morvane/ImageFlags.h>

#include <stolvar/Stream.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecDds";

const std::uint32_t DDSD_HEIGHT = 0x2;
const std::uint32_t DDSD_WIDTH = 0x4;
const std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;
const std::uint32_t DDPF_FOURCC = 0x4;

const std::uint32_t HEADER_BYTES = 124;

// The fields of the 124 header bytes that follow the magic. Offsets below
// count from the start of the header, 4 bytes into the file.
struct DdsHeader {
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t mipmapCount;
    std::uint32_t pixelFormatFlags;
    char fourCC[4];
    std::uint32_t rgbBitCount;
};

bool readMagic(stolvar::Stream* stream) {
    std::uint8_t magic[4];
    return stream->read(magic, 4) == 4 && magic[0] == 'D' && magic[1] == 'D' && magic[2] == 'S';
}

// A header cut short by the end of the stream is refused here: its fields
// would otherwise be whatever the buffer held.
bool readHeader(stolvar::Stream* stream, DdsHeader& header) {
    std::uint8_t raw[HEADER_BYTES];
    if (stream->read(raw, HEADER_BYTES) != HEADER_BYTES) return false;
    header.flags = loadLE32(raw + 4);
    header.height = loadLE32(raw + 8);
    header.width = loadLE32(raw + 12);
    header.mipmapCount = loadLE32(raw + 24);
    header.pixelFormatFlags = loadLE32(raw + 76);
    std::memcpy(header.fourCC, raw + 80, 4);
    header.rgbBitCount = loadLE32(raw + 84);
    return true;
}

bool hasSize(const DdsHeader& header) {
    return (header.flags & DDSD_WIDTH) && (header.flags & DDSD_HEIGHT);
}

// Levels of a full chain: down to a side of 1 on the larger side.
std::uint32_t fullChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = std::max(width, height);
    std::uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

std::uint32_t halve(std::uint32_t side) { return side > 1 ? side >> 1 : 1; }

}  // namespace

const char* ImageCodecDds::getExtension() const { return "dds"; }

bool ImageCodecDds::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!stream || !record) return false;
    DdsHeader header;
    if (!readMagic(stream) || !readHeader(stream, header)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 527, {"Invalid DDS format"});
        return false;
    }
    if (!hasSize(header)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 533, {"Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT"});
        return false;
    }
    if ((header.width & 3) || (header.height & 3)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 538, {"Invalid dds format,width/height must be mutiple of 4"});
        return false;
    }
    PixelFormat compressed = PF_UNKNOWN;
    if (header.pixelFormatFlags & DDPF_FOURCC) {
        if (std::memcmp(header.fourCC, "DXT1", 4) == 0)
            compressed = header.rgbBitCount ? PF_DXT1 : PF_RGB_DXT1;
        else if (std::memcmp(header.fourCC, "DXT3", 4) == 0)
            compressed = PF_DXT3;
        else if (std::memcmp(header.fourCC, "DXT5", 4) == 0)
            compressed = PF_DXT5;
    }
    if (compressed == PF_UNKNOWN) {
        traceLine(TRACE_ERROR, TRACE_FILE, 547, {"DdsCodec Only Support DXT1,DXT3 Now!"});
        return false;
    }
    // A side of 0 is no picture: nothing to hand on or to decode.
    if (header.width == 0 || header.height == 0) return false;
    const unsigned blockBytes =
        (compressed == PF_DXT1 || compressed == PF_RGB_DXT1) ? DXT1_BLOCK_BYTES : DXT35_BLOCK_BYTES;

    // A count of 0 with the count flag set is read as the one picture there
    // is. More levels than a full chain has are not levels, and levels the
    // data do not hold are dropped; the record's count is 16-bit, which the
    // full-chain cap keeps it well inside.
    std::uint32_t levels = 1;
    if ((header.flags & DDSD_MIPMAPCOUNT) && header.mipmapCount > 0) levels = header.mipmapCount;
    levels = std::min(levels, fullChainLength(header.width, header.height));

    // Every size below is summed with a check: a 2^32-wide level alone
    // passes 64 bits once counted in bytes.
    const std::uint32_t position = stream->getPosition();
    const std::uint32_t length = stream->getLength();
    const std::uint64_t available = length > position ? length - position : 0;
    std::uint32_t held = 0;
    std::uint64_t expanded = 0;
    {
        std::uint64_t used = 0;
        std::uint32_t w = header.width, h = header.height;
        for (; held < levels; ++held) {
            std::uint64_t usedAfter, levelExpanded, expandedAfter;
            if (__builtin_add_overflow(used, dxtLevelBytes(w, h, blockBytes), &usedAfter) || usedAfter > available ||
                __builtin_mul_overflow(std::uint64_t(w) * h, std::uint64_t(4), &levelExpanded) ||
                __builtin_add_overflow(expanded, levelExpanded, &expandedAfter))
                break;
            used = usedAfter;
            expanded = expandedAfter;
            w = halve(w);
            h = halve(h);
        }
    }
    if (held == 0) return false;
    levels = held;

    if (Image::isTextureCompressionValid()) {
        const std::uint32_t size = static_cast<std::uint32_t>(available);
        std::uint8_t* data = PixelArrays::allocate(size ? size : 1);
        if (!data) return false;
        if (stream->read(data, size) != size) {
            PixelArrays::free(data);
            return false;
        }
        record->height = header.height;
        record->width = header.width;
        record->depth = 1;
        record->numMipmaps = static_cast<std::uint16_t>(levels);
        record->flags = IF_COMPRESSED;
        record->format = compressed == PF_RGB_DXT1 ? PF_DXT1 : compressed;
        record->size = size;
        record->data = data;
        return true;
    }

    if (expanded > 0xFFFFFFFFu) return false;
    std::uint8_t* data = PixelArrays::allocate(expanded);
    if (!data) return false;
    std::uint8_t* level = data;
    std::uint32_t w = header.width, h = header.height;
    bool complete = true;
    for (std::uint32_t i = 0; i < levels; ++i) {
        std::uint32_t* pixels = reinterpret_cast<std::uint32_t*>(level);
        switch (compressed) {
        case PF_DXT3: complete = decodeDxt3Level(stream, pixels, w, h) && complete; break;
        case PF_DXT5: complete = decodeDxt5Level(stream, pixels, w, h) && complete; break;
        default: complete = decodeDxt1Level(stream, pixels, w, h, compressed == PF_DXT1) && complete; break;
        }
        level += std::uint64_t(w) * h * 4;
        w = halve(w);
        h = halve(h);
    }
    if (!complete) {
        // The length said the blocks were there; a stream that then ran short
        // gives no picture rather than a partly blank one.
        PixelArrays::free(data);
        return false;
    }
    record->height = header.height;
    record->width = header.width;
    record->depth = 1;
    record->numMipmaps = static_cast<std::uint16_t>(levels);
    record->flags = 0;
    record->ddsFormat = compressed;
    record->format = PF_R8G8B8A8;
    record->size = static_cast<std::uint32_t>(expanded);
    record->data = data;
    return true;
}

bool ImageCodecDds::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 733, {"Code to DDS Not Implement Yet!"});
    return false;
}

bool ImageCodecDds::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 739, {"Code to DDS Not Implement Yet!"});
    return false;
}

bool ImageCodecDds::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    if (!stream) return false;
    DdsHeader header;
    if (!readMagic(stream) || !readHeader(stream, header)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 149, {"Invalid DDS format"});
        return false;
    }
    if (!hasSize(header)) {
        traceLine(TRACE_ERROR, TRACE_FILE, 155, {"Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT"});
        return false;
    }
    width = header.width;
    height = header.height;
    depth = 1;
    return true;
}

}  // namespace qel

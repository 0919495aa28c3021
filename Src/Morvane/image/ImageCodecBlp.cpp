/*
 * Decodes BLP textures from a stream into a CodecImageData record; encoding is not supported.
 * decode reads the magic word and hands the stream, now just past it, to decodeBlp1 or decodeBlp2.
 * decodeBlp1 joins the bytes after the header with level 0's bytes, and the file's in-memory JPEG
 * codec turns them into one RGBA level. decodeBlp2 first walks the header's level table to size
 * each level and the whole output, then allocates once. It then seeks to each level and either
 * copies it, expands palette indices or decompresses DXT blocks into consecutive parts of that
 * buffer.
 */
#include "image/ImageCodecBlp.h"

#include "core/ByteOrder.h"
#include "core/PixelArrays.h"
#include "core/Trace.h"
#include "image/ByteBuffer.h"
#include "image/DxtDecoder.h"
#include "image/JpegMemoryCodec.h"
#include "image/JpegSource.h"

#include <morvane/CodecImageData.h>
#include <morvane/Image.h>
#include <morvane/ImageFlags.h>
#include <morvane/PixelUtil.h>

#include <stolvar/Stream.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecBlp";

// Constant-initialised: there is no constructor to run, so no other static
// initialiser can see it unbuilt.
const JpegMemoryCodec s_jpegMemoryCodec{};

const std::uint32_t MAGIC_BLP1 = 0x31504C42;
const std::uint32_t MAGIC_BLP2 = 0x32504C42;
const unsigned MAX_LEVELS = 16;

// BLP1: the 152 bytes from offset 4 to 155.
const std::uint32_t BLP1_HEADER_BYTES = 152;
// BLP2: the 144 bytes from offset 4 to 147.
const std::uint32_t BLP2_HEADER_BYTES = 144;
const std::uint32_t PALETTE_BYTES = 256 * 4;
const std::uint64_t MAX_PIXELS_PER_JPEG_BYTE = 512;

enum Blp2Encoding { ENCODING_PALETTE = 1, ENCODING_DXT = 2, ENCODING_RAW = 3 };

// Reads four bytes as a little-endian word; on a short read it returns false and leaves value
// untouched.
bool readU32(stolvar::Stream* stream, std::uint32_t& value) {
    std::uint8_t raw[4];
    if (stream->read(raw, 4) != 4) return false;
    value = loadLE32(raw);
    return true;
}

// The offsets and sizes give each level's position and byte count in the stream.
struct Blp1Header {
    std::uint32_t compression;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t offsets[MAX_LEVELS];
    std::uint32_t sizes[MAX_LEVELS];
};

// Positions in raw count from just after the magic: compression at 0, width at 8, height at 12, 16
// offsets from 24 and 16 sizes from 88, so the sizes end at byte 152. Other bytes are read but not
// kept.
bool readBlp1Header(stolvar::Stream* stream, Blp1Header& header) {
    std::uint8_t raw[BLP1_HEADER_BYTES] = {};
    if (stream->read(raw, BLP1_HEADER_BYTES) != BLP1_HEADER_BYTES) return false;
    header.compression = loadLE32(raw);
    header.width = loadLE32(raw + 8);
    header.height = loadLE32(raw + 12);
    for (unsigned i = 0; i < MAX_LEVELS; ++i) {
        header.offsets[i] = loadLE32(raw + 24 + 4 * i);
        header.sizes[i] = loadLE32(raw + 88 + 4 * i);
    }
    return true;
}

struct Blp2Header {
    std::uint8_t encoding;
    std::uint8_t alphaDepth;
    std::uint8_t alphaEncoding;
    std::uint8_t hasAlpha;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t offsets[MAX_LEVELS];
    std::uint32_t sizes[MAX_LEVELS];
};

// Same scheme for BLP2: four single-byte fields at 4 to 7, width and height at 8 and 12, offsets
// from 16 and sizes from 80, ending at 144.
bool readBlp2Header(stolvar::Stream* stream, Blp2Header& header) {
    std::uint8_t raw[BLP2_HEADER_BYTES];
    if (stream->read(raw, BLP2_HEADER_BYTES) != BLP2_HEADER_BYTES) return false;
    header.encoding = raw[4];
    header.alphaDepth = raw[5];
    header.alphaEncoding = raw[6];
    header.hasAlpha = raw[7];
    header.width = loadLE32(raw + 8);
    header.height = loadLE32(raw + 12);
    for (unsigned i = 0; i < MAX_LEVELS; ++i) {
        header.offsets[i] = loadLE32(raw + 16 + 4 * i);
        header.sizes[i] = loadLE32(raw + 80 + 4 * i);
    }
    return true;
}

// Side of the next level: 256 gives 128, while 1 stays 1, so a 4 x 1 chain runs 4 x 1, 2 x 1, 1 x
// 1.
std::uint32_t halve(std::uint32_t side) { return side > 1 ? side >> 1 : 1; }

// Alpha bytes that follow a palette level's w * h index bytes.
std::uint64_t paletteAlphaBytes(std::uint64_t pixels, unsigned alphaDepth) {
    // Worked: 10 pixels need 2 bytes at depth 1 and 5 at depth 4; any depth other than 1, 4 or 8
    // stores none.
    switch (alphaDepth) {
    case 1: return (pixels + 7) / 8;
    case 4: return (pixels + 1) / 2;
    case 8: return pixels;
    default: return 0;
    }
}

// One palette level: index bytes, then alpha data. Only bytes the level
// stored are used; alpha the level did not store counts as opaque.
void expandPaletteLevel(const std::uint8_t* stored, std::uint64_t storedBytes, std::uint64_t pixels,
                        const std::uint8_t* palette, unsigned alphaDepth, std::uint8_t* out) {
    // The caller guarantees storedBytes is at least pixels, so this never wraps; alphaStored may
    // still be less than the depth calls for.
    const std::uint8_t* alpha = stored + pixels;
    const std::uint64_t alphaStored = storedBytes - pixels;
    for (std::uint64_t p = 0; p < pixels; ++p, out += 4) {
        // Each index picks a 4-byte palette entry; its bytes 2, 1, 0 become output bytes 0, 1, 2,
        // and the alpha goes to byte 3.
        const std::uint8_t* entry = palette + 4 * std::size_t(stored[p]);
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
        std::uint8_t a = 0xFF;
        switch (alphaDepth) {
        case 1:
            // Depth 1 packs eight pixels a byte from the low bit up: pixel 10 is bit 2 of alpha
            // byte 1.
            if ((p >> 3) < alphaStored) a = ((alpha[p >> 3] >> (p & 7)) & 1) ? 0xFF : 0;
            break;
        case 4:
            // Depth 4 packs two pixels a byte, the even pixel in the low nibble; times 17 spreads
            // 0..15 over 0..255, so 15 gives 255.
            if ((p >> 1) < alphaStored) a = static_cast<std::uint8_t>(((alpha[p >> 1] >> (4 * (p & 1))) & 15) * 17);
            break;
        case 8:
            if (p < alphaStored) a = alpha[p];
            break;
        default: break;
        }
        out[3] = a;
    }
}

}  // namespace

// The same file-level instance that decodeBlp1 decodes with.
const JpegMemoryCodec& ImageCodecBlp::getJpegCodec() { return s_jpegMemoryCodec; }

const char* ImageCodecBlp::getExtension() const { return "blp"; }

// The two trailing pointer parameters are ignored. A stream too short for the magic, or any other
// magic, gives false.
bool ImageCodecBlp::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!stream || !record) return false;
    std::uint32_t magic;
    if (!readU32(stream, magic)) return false;
    if (magic == MAGIC_BLP1) return decodeBlp1(stream, record);
    if (magic == MAGIC_BLP2) return decodeBlp2(stream, record);
    return false;
}

bool ImageCodecBlp::decodeBlp1(stolvar::Stream* stream, CodecImageData* record) {
    Blp1Header header;
    if (!readBlp1Header(stream, header)) return false;
    // Only compression 0, the JPEG kind, is decoded.
    if (header.compression != 0) return false;
    std::uint32_t headerBytes;
    // The word after the header gives the number of JPEG header bytes stored right behind it.
    if (!readU32(stream, headerBytes)) return false;
    // Added in 64 bits: two sizes near 2^32 must not wrap to a small buffer.
    const std::uint64_t length = stream->getLength();
    const std::uint64_t joinedBytes = std::uint64_t(headerBytes) + header.sizes[0];
    // Both the joined buffer and the end of level 0 must lie within the stream, so a header
    // claiming more than the file holds is refused before anything is allocated.
    if (joinedBytes > length || std::uint64_t(header.offsets[0]) + header.sizes[0] > length) return false;
    ByteBuffer joined;
    if (!joined.resize(static_cast<std::int64_t>(joinedBytes))) return false;
    // The header bytes come straight after the length word. Level 0's bytes are read from their
    // own offset into the buffer right behind them, so the decoder sees one contiguous JPEG.
    if (stream->read(joined.getData(), headerBytes) != headerBytes ||
        !stream->seek(static_cast<long>(header.offsets[0]), stolvar::SEEK_ORIGIN_BEGIN) ||
        stream->read(joined.at(headerBytes), header.sizes[0]) != header.sizes[0])
        return false;

    // The picture is described by the BLP header; a JPEG of another size
    // would leave the pixel count and the described size at odds.
    std::uint32_t jpegWidth = 0, jpegHeight = 0;
    if (!JpegSource::readSize(joined.getData(), static_cast<std::size_t>(joined.getSize()), JpegSource::FEED_WHOLE,
                              jpegWidth, jpegHeight))
        return false;
    if (jpegWidth != header.width || jpegHeight != header.height) return false;
    // Every 8 x 8 block of a JPEG costs at least one bit, so a body of n bytes
    // covers at most 512 * n pixels. A size claiming more cannot be the
    // picture's own, and would only buy a huge buffer for nothing.
    if (std::uint64_t(jpegWidth) * jpegHeight > MAX_PIXELS_PER_JPEG_BYTE * joinedBytes) return false;

    ByteBuffer rgba;
    // Only level 0 is decoded, so numMipmaps is 1 whatever the header lists. The pixels pass to
    // the record through detach.
    if (!s_jpegMemoryCodec.decode(joined, rgba, nullptr, nullptr)) return false;
    record->size = static_cast<std::uint32_t>(rgba.getSize());
    record->data = rgba.detach();
    record->width = header.width;
    record->height = header.height;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = PF_R8G8B8A8;
    return true;
}

bool ImageCodecBlp::decodeBlp2(stolvar::Stream* stream, CodecImageData* record) {
    Blp2Header header;
    if (!readBlp2Header(stream, header)) return false;
    // Encodings outside 1 to 3 are refused before any allocation.
    if (header.encoding != ENCODING_PALETTE && header.encoding != ENCODING_DXT && header.encoding != ENCODING_RAW)
        return false;

    // For DXT, alpha depth 8 picks DXT5 when alphaEncoding is 7 and DXT3 otherwise, with
    // DXT35_BLOCK_BYTES blocks. Any other depth gives DXT1, as PF_RGB_DXT1 when hasAlpha is 0.
    // Other encodings leave these unused.
    PixelFormat dxtFormat = PF_DXT1;
    unsigned blockBytes = DXT1_BLOCK_BYTES;
    if (header.encoding == ENCODING_DXT) {
        if (header.alphaDepth == 8) {
            dxtFormat = header.alphaEncoding == 7 ? PF_DXT5 : PF_DXT3;
            blockBytes = DXT35_BLOCK_BYTES;
        } else if (header.hasAlpha == 0) {
            dxtFormat = PF_RGB_DXT1;
        }
    }
    // DXT levels are passed on as stored blocks only while Image::isTextureCompressionValid()
    // allows it; otherwise they are decompressed to 4 bytes a pixel.
    const bool keepCompressed = header.encoding == ENCODING_DXT && Image::isTextureCompressionValid();

    std::uint8_t palette[PALETTE_BYTES];
    // Only palette files carry the 256-entry palette, right after the header and before any level.
    if (header.encoding == ENCODING_PALETTE && stream->read(palette, PALETTE_BYTES) != PALETTE_BYTES) return false;

    // The chain ends at the first level without an offset or a size. A level
    // whose data lie beyond the stream ends it too: the levels before it are
    // a sound, shorter chain. Sizes of huge levels pass 64 bits, so every
    // product is checked: a size that does not fit is data the file lacks.
    const std::uint64_t length = stream->getLength();
    // The first pass fills these per level so the second pass can seek and fill without
    // recomputing. total is the output size, and largestRead sizes the single palette scratch
    // buffer.
    std::uint32_t widths[MAX_LEVELS], heights[MAX_LEVELS];
    std::uint64_t reads[MAX_LEVELS];
    std::uint64_t total = 0;
    std::uint64_t largestRead = 0;
    unsigned levels = 0;
    {
        std::uint32_t w = header.width, h = header.height;
        for (; levels < MAX_LEVELS; ++levels) {
            const std::uint32_t offset = header.offsets[levels], stored = header.sizes[levels];
            if (offset == 0 || stored == 0) break;
            const std::uint64_t pixels = std::uint64_t(w) * h;  // below 2^64: two 32-bit factors
            std::uint64_t expanded, read, out, end;
            // Raw and decompressed output take 4 bytes a pixel; a product past 64 bits ends the
            // chain, as missing data would.
            if (__builtin_mul_overflow(pixels, std::uint64_t(4), &expanded)) break;
            if (header.encoding == ENCODING_RAW) {
                read = expanded;
                out = expanded;
            } else if (header.encoding == ENCODING_DXT) {
                read = dxtLevelBytes(w, h, blockBytes);
                // Kept output is the block bytes themselves; decompressed output is 4 bytes a
                // pixel.
                out = keepCompressed ? read : expanded;
            } else {
                // A palette level must store at least one index per pixel. read takes the indices
                // plus the alpha the depth needs, but never more than the level stored: 16 pixels
                // at depth 4 read 20 bytes when 20 are stored, and 24 when 30 are.
                if (stored < pixels) break;
                read = std::min<std::uint64_t>(stored, pixels + paletteAlphaBytes(pixels, header.alphaDepth));
                out = expanded;
            }
            std::uint64_t sum;
            if (__builtin_add_overflow(std::uint64_t(offset), read, &end) || end > length ||
                __builtin_add_overflow(total, out, &sum))
                break;
            total = sum;
            widths[levels] = w;
            heights[levels] = h;
            reads[levels] = read;
            largestRead = std::max(largestRead, read);
            w = halve(w);
            h = halve(h);
        }
    }
    // record->size is 32 bits, so all levels together must fit. A zero-pixel level gives total 0,
    // which still allocates one byte.
    if (levels == 0 || total > 0xFFFFFFFFu) return false;
    std::uint8_t* data = PixelArrays::allocate(total ? total : 1);
    std::uint8_t* stored = nullptr;
    // One scratch buffer, sized for the largest read, serves every palette level in turn.
    if (data && header.encoding == ENCODING_PALETTE) stored = new (std::nothrow) std::uint8_t[largestRead];
    if (!data || (header.encoding == ENCODING_PALETTE && !stored)) {
        PixelArrays::free(data);
        return false;
    }

    std::uint8_t* out = data;
    bool complete = true;
    // Levels are laid out back to back in header order, largest first, and each one advances out
    // by its output size.
    for (unsigned i = 0; i < levels && complete; ++i) {
        const std::uint32_t w = widths[i], h = heights[i];
        const std::uint32_t read = static_cast<std::uint32_t>(reads[i]);
        if (!stream->seek(static_cast<long>(header.offsets[i]), stolvar::SEEK_ORIGIN_BEGIN)) {
            complete = false;
            break;
        }
        // Raw pixels and kept DXT blocks are copied as stored.
        if (header.encoding == ENCODING_RAW || keepCompressed) {
            complete = stream->read(out, read) == read;
            out += read;
        } else if (header.encoding == ENCODING_DXT) {
            std::uint32_t* pixels = reinterpret_cast<std::uint32_t*>(out);
            switch (dxtFormat) {
            case PF_DXT3: complete = decodeDxt3Level(stream, pixels, w, h); break;
            case PF_DXT5: complete = decodeDxt5Level(stream, pixels, w, h); break;
            // The last argument tells PF_DXT1 from PF_RGB_DXT1.
            default: complete = decodeDxt1Level(stream, pixels, w, h, dxtFormat == PF_DXT1); break;
            }
            out += std::uint64_t(w) * h * 4;
        } else {
            complete = stream->read(stored, read) == read;
            // Expansion runs only after a full read; a short read ends the loop.
            if (complete) expandPaletteLevel(stored, read, std::uint64_t(w) * h, palette, header.alphaDepth, out);
            out += std::uint64_t(w) * h * 4;
        }
    }
    delete[] stored;
    if (!complete) {
        // The stream's length promised these bytes; one that then falls
        // short gives no picture rather than a partly blank one.
        PixelArrays::free(data);
        return false;
    }

    // Width and height are those of the largest level; the smaller levels follow from halving.
    record->height = header.height;
    record->width = header.width;
    record->depth = 1;
    record->numMipmaps = static_cast<std::uint16_t>(levels);
    record->size = static_cast<std::uint32_t>(total);
    record->data = data;
    // Raw and palette output are PF_A8R8G8B8 and decompressed DXT is PF_R8G8B8A8. Only kept DXT
    // carries IF_COMPRESSED.
    if (header.encoding == ENCODING_RAW || header.encoding == ENCODING_PALETTE) {
        record->flags = 0;
        record->format = PF_A8R8G8B8;
    } else if (keepCompressed) {
        record->flags = IF_COMPRESSED;
        record->format = dxtFormat;
    } else {
        record->flags = 0;
        record->format = PF_R8G8B8A8;
    }
    return true;
}

// Both encode entry points trace an error and return false.
bool ImageCodecBlp::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 937, {"Code to BLP Not Implemented Yet!"});
    return false;
}

bool ImageCodecBlp::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 943, {"Code to BLP Not Implemented Yet!"});
    return false;
}

bool ImageCodecBlp::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    if (!stream) return false;
    // A stream of three bytes or fewer cannot hold the magic word.
    if (stream->getLength() <= 3) {
        traceLine(TRACE_ERROR, TRACE_FILE, 506, {"Invalid BLP File - invalid size"});
        return false;
    }
    std::uint32_t magic;
    if (!readU32(stream, magic)) return false;
    if (magic == MAGIC_BLP1) {
        Blp1Header header;
        if (!readBlp1Header(stream, header)) return false;
        width = header.width;
        height = header.height;
    } else if (magic == MAGIC_BLP2) {
        // For BLP2 only the first 16 header bytes are read, since width and height sit at 8 and 12
        // past the magic; the stream is left inside the header.
        std::uint8_t raw[16];
        if (stream->read(raw, sizeof raw) != sizeof raw) return false;
        width = loadLE32(raw + 8);
        height = loadLE32(raw + 12);
    } else {
        return false;
    }
    // Depth is 1 for both kinds.
    depth = 1;
    return true;
}

}  // namespace qel

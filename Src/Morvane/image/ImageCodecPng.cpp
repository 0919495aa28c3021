#include "image/ImageCodecPng.h"

#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <stolvar/Stream.h>

#include <csetjmp>
#include <cstdint>

#include <png.h>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecPng";

// Ends the libpng call in progress at the setjmp of readPng. Only libpng's C
// frames and pngReadCallback lie in between.
void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (a bad ancillary chunk, say) do not stop a decode.
void onPngWarning(png_structp, png_const_charp) {}

void pngReadCallback(png_structp png, png_bytep destination, png_size_t length) {
    stolvar::Stream* stream = static_cast<stolvar::Stream*>(png_get_io_ptr(png));
    // A short read would leave libpng working on bytes that were never there.
    if (length > 0xFFFFFFFFu || stream->read(destination, static_cast<std::uint32_t>(length)) != length) {
        png_error(png, "Read Error");
    }
}

// Ancillary chunks the codec never reads. libpng would otherwise allocate
// (and zero) whatever length such a chunk claims, up to 2 GiB, before it
// finds the file too short: its chunk-size limit only warns. Skipped chunks
// are read through a small buffer and dropped. tRNS stays: it is used.
const png_byte IGNORED_CHUNKS[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                  "sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
const int IGNORED_CHUNK_COUNT = static_cast<int>(sizeof IGNORED_CHUNKS / 5);

// Deflate turns 2 bits into at most 258 bytes, so no PNG of n bytes holds
// more than 1032 * n bytes of image data.
const std::uint64_t MAX_DEFLATE_RATIO = 1032;

// Bits per pixel as the file stores them, before any transformation.
unsigned fileBitsPerPixel(int colorType, int bitDepth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3u * bitDepth;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2u * bitDepth;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4u * bitDepth;
    default: return static_cast<unsigned>(bitDepth);
    }
}

PixelFormat formatOfChannels(png_byte channels) {
    switch (channels) {
    case 4:
        return PF_R8G8B8A8;
    case 3:
        return PF_R8G8B8;
    case 1:
        return PF_A8;
    default:
        return PF_UNKNOWN;
    }
}

// One body for both operations because the setjmp must stay live while
// libpng runs: record null asks for the size only.
bool readPng(stolvar::Stream* stream, CodecImageData* record, std::uint32_t& width, std::uint32_t& height) {
    if (!stream) return false;
    const int initLine = record ? 78 : 29;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) {
        traceLine(TRACE_ERROR, TRACE_FILE, initLine, {"Unable to initialize PNG decoder"});
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        traceLine(TRACE_ERROR, TRACE_FILE, initLine + 8, {"Unable to initialize PNG decoder"});
        return false;
    }
    png_infop endInfo = png_create_info_struct(png);
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, nullptr);
        traceLine(TRACE_ERROR, TRACE_FILE, initLine + 16, {"Unable to initialize PNG decoder"});
        return false;
    }

    std::uint8_t* volatile pixels = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        PixelArrays::free(pixels);
        return false;
    }
    png_set_read_fn(png, stream, pngReadCallback);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED_CHUNKS, IGNORED_CHUNK_COUNT);
    png_read_info(png, info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (!record) {
        png_destroy_read_struct(&png, &info, &endInfo);
        width = w;
        height = h;
        return true;
    }

    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_destroy_read_struct(&png, &info, &endInfo);
        traceLine(TRACE_ERROR, TRACE_FILE, 115, {"Unsupported PNG color type - PNG_COLOR_TYPE_GRAY_ALPHA."});
        return false;
    }
    // A header claiming more pixels than the file's compressed data could
    // ever hold is refused before the picture's memory is taken.
    std::uint64_t imageBits, most;
    if (__builtin_mul_overflow(std::uint64_t(w) * h, std::uint64_t(fileBitsPerPixel(colorType, bitDepth)),
                               &imageBits) ||
        __builtin_mul_overflow(std::uint64_t(stream->getLength()), MAX_DEFLATE_RATIO * 8, &most) ||
        imageBits > most) {
        png_destroy_read_struct(&png, &info, &endInfo);
        return false;
    }
    png_set_swap(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth < 8) png_set_packing(png);

    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows are sized by what libpng will really deliver after the
    // transformations: transparency adds a channel to palette and RGB
    // pictures. Grey with transparency has two and is refused like grey with alpha.
    const png_byte channels = png_get_channels(png, info);
    const PixelFormat format = formatOfChannels(channels);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(w) * channels;
    const std::uint64_t bytes = rowBytes * h;
    if (format == PF_UNKNOWN || png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, &endInfo);
        traceLine(TRACE_ERROR, TRACE_FILE, 179, {"Unsupported PNG bit-depth or type"});
        return false;
    }
    if (bytes > 0xFFFFFFFFu || (pixels = PixelArrays::allocate(bytes ? bytes : 1)) == nullptr) {
        png_destroy_read_struct(&png, &info, &endInfo);
        return false;
    }
    for (int pass = 0; pass < passes; ++pass) {
        png_bytep row = pixels;
        for (png_uint_32 r = 0; r < h; ++r, row += rowBytes) png_read_rows(png, &row, nullptr, 1);
    }
    png_destroy_read_struct(&png, &info, &endInfo);

    record->width = w;
    record->height = h;
    record->depth = 1;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = format;
    record->size = static_cast<std::uint32_t>(bytes);
    record->data = pixels;
    return true;
}

}  // namespace

const char* ImageCodecPng::getExtension() const { return "png"; }

bool ImageCodecPng::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!record) return false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    return readPng(stream, record, width, height);
}

bool ImageCodecPng::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 205, {"Code to PNG Not Implemented Yet!"});
    return false;
}

bool ImageCodecPng::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 211, {"Code to PNG Not Implemented Yet!"});
    return false;
}

bool ImageCodecPng::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (!readPng(stream, nullptr, w, h)) return false;
    width = w;
    height = h;
    depth = 1;
    return true;
}

}  // namespace qel

/*
 * Holds a picture of width x height x depth pixels in one byte array: mipmap levels one after
 * another, with the faces of a cube stored side by side inside each level, plus a flag saying
 * whether the image frees that array. File and stream loads pick an ImageCodec by extension or
 * type; the codec fills a CodecImageData record that adopt takes over. loadDynamicImage and
 * describe wrap arrays the caller already has, and loadRawData reads a stream into a new array.
 * Edits either work in place or build a new array before freeing the old one. Sizes are worked out
 * in saturating 64-bit arithmetic and refused past 32 bits, since the size is kept as a 32-bit
 * value.
 */
#include <morvane/Image.h>

#include <morvane/CodecImageData.h>
#include <morvane/ImageCodec.h>
#include <morvane/PixelUtil.h>
#include <morvane/Rect.h>

#include "core/PixelArrays.h"
#include "core/Trace.h"
#include "image/ImageResampler.h"

#include <stolvar/CStreamHelper.h>
#include <stolvar/FileStream.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace qel {

bool Image::m_sTextureCompressionValid = true;

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Source name passed to traceLine with each trace this file writes.
const char* const kSource = "..\\Src\\Morvane\\Image";
// Largest array an image may hold; it matches the 32-bit size field, so anything larger is refused
// rather than truncated.
constexpr u64 kMaxSize = 0xFFFFFFFFull;
// Sticky ceiling of satMul and satAdd; it is greater than kMaxSize, so an overflowed size fails
// every size check.
constexpr u64 kSaturated = std::numeric_limits<u64>::max();

// Example: a = 2^33 and b = 2^32 would pass 64 bits, so the result is kSaturated; the test on a
// keeps the division from dividing by zero.
u64 satMul(u64 a, u64 b)
{
    if (a && b > kSaturated / a) return kSaturated;
    return a * b;
}

// Once a sum reaches kSaturated, every later sum stays there, so a chain of these calls never
// wraps back to a small value.
u64 satAdd(u64 a, u64 b) { return a > kSaturated - b ? kSaturated : a + b; }

// The arrays images own are pixel arrays the client may also make and free;
// allocation failure is a result, never an exception.
u8* allocateBytes(u64 size)
{
    // Saturated and over-32-bit sizes give nullptr without reaching the allocator, so callers see
    // one kind of failure.
    if (size > kMaxSize) return nullptr;
    return PixelArrays::allocate(static_cast<std::size_t>(size));
}

// Whether aBytes bytes at a and bBytes bytes at b share a byte; an empty run
// counts as its first byte, so a pointer into an array overlaps it.
bool overlaps(const void* a, u64 aBytes, const void* b, u64 bBytes)
{
    // A null run never overlaps anything.
    if (!a || !b) return false;
    const u64 from = reinterpret_cast<std::uintptr_t>(a);
    const u64 to = reinterpret_cast<std::uintptr_t>(b);
    // Unsigned wrap-around makes each side one comparison: to - from is small only when b starts
    // inside a's run. Example: a at 100 with 8 bytes and b at 104 gives 4 < 8, true; b at 96 with
    // 4 bytes gives to - from wrapped huge, and from - to = 4 is not below 4, so false.
    return to - from < std::max<u64>(aBytes, 1) || from - to < std::max<u64>(bBytes, 1);
}

// Whether bytes at p lie in the array image owns, which it frees when its
// data are replaced: a source there must be read before that, or copied.
bool sharesOwnedArray(const Image& image, const void* p, u64 bytes)
{
    // An array the image does not own is never freed by it, so it never counts as shared.
    return image.getOwnsData() && overlaps(image.getData(), image.getSize(), p, bytes);
}

// Bytes from a box's first pixel to one past its last.
u64 boxBytes(const PixelBox& box)
{
    const u64 width = box.getWidth(), height = box.getHeight(), depth = box.getDepth();
    // Any zero extent gives 0, which scale reads as nothing to test for overlap.
    if (!width || !height || !depth) return 0;
    // Compressed boxes are counted as tightly packed blocks; strides play no part.
    if (PixelUtil::isCompressed(box.format))
        return PixelUtil::getMemorySize64(box.getWidth(), box.getHeight(), box.getDepth(), box.format);
    const u64 element = PixelUtil::getNumElemBytes(box.format);
    // Strides count pixels. Example: width 4, height 2, depth 1, rowStride 8 and 4-byte pixels:
    // the last pixel is 1 * 8 + 3 = 11, so the box spans (11 + 1) * 4 = 48 bytes.
    const u64 lastPixel =
        satAdd(satAdd(satMul(depth - 1, box.sliceStride), satMul(height - 1, box.rowStride)), width - 1);
    return satMul(satAdd(lastPixel, 1), element);
}

// Whether resize can resample pictures of format with filter: the nearest
// resampler copies any pixel of known size, the linear ones unpack and pack
// colours, which block-compressed and depth formats do not allow.
bool resamplable(PixelFormat format, Image::Filter filter)
{
    // A format with no per-pixel size is refused for every filter.
    if (PixelUtil::getNumElemBytes(format) == 0) return false;
    return filter == Image::FILTER_NEAREST || PixelUtil::isAccessible(format);
}

// Key channels compare as bytes: trunc(channel * 255), low 8 bits.
u8 keyByte(float channel)
{
    const float scaled = channel * 255.0f;
    // NaN, infinities and values at or past 2^31 fail this test and give 0, which keeps the
    // integer cast defined. Examples: 1.0 gives 255, 0.5 gives 127, 2.0 gives 510 & 0xFF = 254,
    // and -1.0 gives -255 & 0xFF = 1.
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
    return static_cast<u8>(static_cast<std::int64_t>(scaled) & 0xFF);
}

}  // namespace

// Starts empty, with no array and the owning flag set.
Image::Image()
    : m_width(0), m_height(0), m_depth(0), m_size(0), m_numMipmaps(0), m_flags(0), m_format(PF_UNKNOWN),
      m_ddsFormat(PF_UNKNOWN), m_pixelSize(0), m_data(nullptr), m_ownsData(true)
{
}

// Delegating first gives operator= a consistent empty image to release before it copies.
Image::Image(const Image& other) : Image() { *this = other; }

Image::~Image() { freeData(); }

// Only an owned array is freed; a view is just dropped. The owning flag itself stays as it was.
void Image::freeData()
{
    if (m_ownsData) PixelArrays::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

// The bytes are copied whenever the source owns its array, so two images never end up freeing one
// array; a view of someone else's array is shared. Assigning an image to itself does nothing.
Image& Image::operator=(const Image& other)
{
    // A source showing this image's own pixels cannot share them: they are
    // freed below.
    if (this != &other) copyFrom(other, other.m_ownsData || sharesOwnedArray(*this, other.m_data, other.m_size));
    return *this;
}

void Image::copyFrom(const Image& other, bool copyBytes)
{
    u8* bytes = other.m_data;
    // The new array is filled before this image frees its own, so other may lie inside that array.
    // A source with no data needs no allocation.
    if (copyBytes && other.m_data) {
        bytes = allocateBytes(other.m_size);
        if (!bytes) {
            // Nothing sensible can be shared with an owning source; the copy
            // ends empty rather than aliasing a buffer it would later free.
            freeData();
            *this = Image();
            return;
        }
        std::memcpy(bytes, other.m_data, other.m_size);
    }
    freeData();
    m_width = other.m_width;
    m_height = other.m_height;
    m_depth = other.m_depth;
    m_format = other.m_format;
    m_ddsFormat = other.m_ddsFormat;
    m_size = other.m_size;
    m_flags = other.m_flags;
    m_pixelSize = other.m_pixelSize;
    m_numMipmaps = other.m_numMipmaps;
    // Through operator=, copyBytes is true whenever the source owns its array, so a shared array
    // is marked as a view here.
    m_ownsData = copyBytes || other.m_ownsData;
    m_data = bytes;
}

bool Image::getHasAlpha() const { return PixelUtil::hasAlpha(m_format); }

std::string Image::getFileExt(const std::string& file)
{
    // Only the last dot counts: "a.tar.dds" gives "dds", and "dir.v/file" gives "v/file". A name
    // with no dot gives an empty extension, and then no codec is found.
    const std::string::size_type dot = file.rfind('.');
    if (dot == std::string::npos) return std::string();
    return file.substr(dot + 1);
}

void Image::adopt(const CodecImageData& record)
{
    m_ddsFormat = record.ddsFormat;
    m_width = record.width;
    m_height = record.height;
    m_depth = record.depth;
    // A record without a buffer leaves the size at 0, whatever size it reports.
    m_size = record.data ? record.size : 0;
    m_format = record.format;
    m_numMipmaps = record.numMipmaps;
    m_flags = record.flags;
    m_data = record.data;
    // The pixel size comes from the format, not from the record.
    m_pixelSize = static_cast<u8>(PixelUtil::getNumElemBytes(m_format));
    // The codec made this buffer and nobody else holds it: an image that
    // did not own its previous buffer must still free this one.
    m_ownsData = true;
}

bool Image::load(const std::string& file)
{
    // Freed first, so any failure below leaves the image empty.
    freeData();
    ImageCodec* codec = ImageCodec::getCodec(getFileExt(file).c_str());
    if (!codec) return false;

    stolvar::CStreamHelper stream(stolvar::getFileSystem()->open(file.c_str(), 273));
    if (!stream) return false;

    CodecImageData record;
    if (!codec->decode(stream.get(), &record, nullptr, nullptr)) {
        // The line this trace has always carried, wherever the code moves.
        traceLine(TRACE_ERROR, kSource, 153, {"Unable to decode ", file});
        return false;
    }
    adopt(record);
    return true;
}

bool Image::load(stolvar::Stream* stream, const std::string& type, const void* palette, const void* paletteBytes)
{
    ImageCodec* codec = ImageCodec::getCodec(type.c_str());
    // Unlike the file load, an unknown type or a null stream leaves the current data untouched;
    // only a failed decode after this point leaves the image empty.
    if (!codec || !stream) return false;

    freeData();
    CodecImageData record;
    if (!codec->decode(stream, &record, palette, paletteBytes)) return false;
    adopt(record);
    return true;
}

bool Image::save(const std::string& file)
{
    if (!m_data) return false;
    ImageCodec* codec = ImageCodec::getCodec(getFileExt(file).c_str());
    if (!codec) return false;

    CodecImageData record;
    record.height = m_height;
    record.width = m_width;
    record.depth = m_depth;
    record.size = m_size;
    record.format = m_format;
    // The record stores the mipmap count in 16 bits.
    record.numMipmaps = static_cast<u16>(m_numMipmaps);
    record.flags = m_flags;
    record.data = m_data;

    // The codec writes into memory first, so a codec that cannot write (or
    // fails half-way) leaves an existing file as it was.
    stolvar::MemoryStream encoded;
    if (!codec->encodeToFile(&encoded, &record)) return false;

    stolvar::FileStream out;
    // When the file cannot be opened, the encoded bytes are dropped and the result is false.
    if (!out.open(file.c_str(), stolvar::OM_WRITE)) return false;
    const u32 length = encoded.getLength();
    // An empty encoding counts as written without calling write.
    const bool written = length == 0 || out.write(encoded.getBuffer(), length) == length;
    out.close();
    return written;
}

bool Image::getDimension(const std::string& file, u32& width, u32& height, u32& depth)
{
    // Asks the codec picked by the file's extension for the extents; no pixels are decoded into an
    // image.
    ImageCodec* codec = ImageCodec::getCodec(getFileExt(file).c_str());
    if (!codec) return false;
    stolvar::CStreamHelper stream(stolvar::getFileSystem()->open(file.c_str(), 273));
    if (!stream) return false;
    return codec->getDimension(stream.get(), width, height, depth);
}

bool Image::getDimension(stolvar::Stream* stream, const std::string& type, u32& width, u32& height, u32& depth)
{
    ImageCodec* codec = ImageCodec::getCodec(type.c_str());
    if (!codec || !stream) return false;
    return codec->getDimension(stream, width, height, depth);
}

bool Image::loadDynamicImage(u8* data, u32 width, u32 height, u32 depth, PixelFormat format, bool ownsData,
                             u32 numFaces, u32 numMipmaps)
{
    // accepted repeats the checks describe makes, so the copy branch below runs only when describe
    // will take data.
    const u64 size = calculateSize64(numMipmaps, numFaces, width, height, depth, format);
    const bool accepted = (numFaces == 1 || numFaces == 6) && size <= kMaxSize && (data || !size);
    if (sharesOwnedArray(*this, data, 0)) {
        // data lies in the array this image owns. Handed back whole with
        // ownership, the array stays. From a pointer inside it the array
        // could not be freed, so the image keeps a copy of the bytes and
        // frees the array. Otherwise (refused, or without ownership) the
        // image gives the array up and the caller keeps it.
        if (accepted && ownsData && data != m_data) {
            u8* copy = allocateBytes(size);
            if (copy) {
                std::memcpy(copy, data, static_cast<std::size_t>(size));
                freeData();
            } else {
                m_data = nullptr;
                m_size = 0;
            }
            // When the copy fails, data is null, and describe refuses it for any nonzero size.
            data = copy;
        } else if (!accepted || !ownsData) {
            m_data = nullptr;
            m_size = 0;
        }
    }
    return describe(data, width, height, depth, format, ownsData, numFaces, numMipmaps);
}

bool Image::describe(u8* data, u32 width, u32 height, u32 depth, PixelFormat format, bool ownsData, u32 numFaces,
                     u32 numMipmaps)
{
    // describe sets every field even when it refuses. A refused call leaves the new extents,
    // format and flags with a null array and a size of 0.
    if (data && data == m_data) {
        // Re-describing the array already held (with ownership, or a view):
        // it must survive the call.
        m_data = nullptr;
        m_size = 0;
    } else {
        freeData();
    }
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    m_pixelSize = static_cast<u8>(PixelUtil::getNumElemBytes(format));
    m_numMipmaps = numMipmaps;
    m_flags = 0;
    if (PixelUtil::isCompressed(format)) m_flags |= IF_COMPRESSED;
    // Depth 0 also sets the 3D flag; only a depth of exactly 1 leaves it clear.
    if (depth != 1) m_flags |= IF_3D_TEXTURE;
    if (numFaces == 6) m_flags |= IF_CUBEMAP;
    if (numFaces != 1 && numFaces != 6) return false;

    const u64 size = calculateSize64(numMipmaps, numFaces, width, height, depth, format);
    if (size > kMaxSize || (!data && size)) return false;
    m_size = static_cast<u32>(size);
    m_data = data;
    m_ownsData = ownsData;
    return true;
}

bool Image::loadDynamicImage(u8* data, u32 width, u32 height, PixelFormat format)
{
    // A single-face, single-level view; the caller keeps ownership of data.
    return loadDynamicImage(data, width, height, 1, format, false, 1, 0);
}

bool Image::loadRawData(stolvar::Stream* stream, u32 width, u32 height, u32 depth, PixelFormat format, u32 numFaces,
                        u32 numMipmaps)
{
    if (!stream) return false;
    const u64 size = calculateSize64(numMipmaps, numFaces, width, height, depth, format);
    // The stream must hold exactly the computed size, neither more nor less.
    if (size != stream->getLength()) return false;

    u8* buffer = allocateBytes(size);
    // On allocation failure the image keeps its current data.
    if (!buffer) return false;
#ifndef MORVANE_OLDER_BUILD
    // Reading from the start takes the whole stream, whatever position it was left at.
    stream->seekToBegin();
#endif
    // A short read (the older build reads from wherever the stream stands)
    // would leave part of the buffer unset.
    if (stream->read(buffer, static_cast<u32>(size)) != size ||
        !describe(buffer, width, height, depth, format, true, numFaces, numMipmaps)) {
        PixelArrays::free(buffer);
        return false;
    }
    return true;
}

bool Image::loadRawData(stolvar::Stream* stream, u32 width, u32 height, PixelFormat format)
{
    return loadRawData(stream, width, height, 1, format, 1, 0);
}

void Image::flipAroundX()
{
    if (!m_data) throw "Can not flip an unitialized texture";
    // Divided, not multiplied: height x row bytes can pass 64 bits and wrap.
    const std::size_t rowBytes = std::size_t(m_pixelSize) * m_width;
    // Only the first height rows, the top level's first slice, are mirrored. When the array cannot
    // hold them, nothing moves, but the mipmap count is still reset.
    if (rowBytes && m_height <= m_size / rowBytes) {
        // Rows are swapped from the outside in; with an odd height the middle row stays put, and a
        // height of 0 skips the loop.
        for (u32 top = 0, bottom = m_height ? m_height - 1 : 0; top < bottom; ++top, --bottom)
            std::swap_ranges(m_data + top * rowBytes, m_data + (top + 1) * rowBytes, m_data + bottom * rowBytes);
    }
    // The smaller levels were not flipped, so they are no longer counted.
    m_numMipmaps = 0;
}

void Image::flipAroundY()
{
    if (!m_data) throw "Can not flip an unitialized texture";
    const std::size_t pixel = m_pixelSize;
    // Only pixels of 1 to 4 bytes can be flipped; any other size throws before anything changes.
    if (pixel < 1 || pixel > 4) throw "Unknown pixel depth";
    const std::size_t rowBytes = pixel * m_width;
    if (rowBytes && m_height <= m_size / rowBytes) {
        for (u32 y = 0; y < m_height; ++y) {
            u8* row = m_data + y * rowBytes;
            // rowBytes being nonzero guarantees width is at least 1, so right does not wrap.
            // Example: width 5 swaps pixels (0,4) and (1,3) and leaves pixel 2 alone.
            for (u32 left = 0, right = m_width - 1; left < right; ++left, --right)
                std::swap_ranges(row + left * pixel, row + (left + 1) * pixel, row + right * pixel);
        }
    }
    m_numMipmaps = 0;
}

bool Image::subImage(const Image& src, const Rect& rect)
{
    // These checks look at this image's own mipmap count and at src's depth; a refusal here leaves
    // this image unchanged.
    if (m_numMipmaps > 1 || src.m_depth != 1) return false;

    // The cut is made before this image lets its array go: src may be this
    // very image, or show its pixels.
    const std::int64_t left = std::max<std::int64_t>(rect.left, 0);
    const std::int64_t top = std::max<std::int64_t>(rect.top, 0);
    // The edges are inclusive and clamped to src: left 2 and right 5 give a width of 4.
    const std::int64_t right = std::min<std::int64_t>(rect.right, std::int64_t(src.m_width) - 1);
    const std::int64_t bottom = std::min<std::int64_t>(rect.bottom, std::int64_t(src.m_height) - 1);
    // A rectangle that clamps to nothing frees this image's data and fails.
    if (bottom < top || right < left) {
        freeData();
        return false;
    }

    // Read before freeData, because src may be this image.
    const PixelFormat format = src.m_format;
    const u8 pixelSize = src.m_pixelSize;
    const u32 flags = src.m_flags;
    const u32 width = static_cast<u32>(right - left + 1);
    const u32 height = static_cast<u32>(bottom - top + 1);
    const u64 size = PixelUtil::getMemorySize64(width, height, 1, format);
    PixelArray cut;
    if (src.m_data && size <= kMaxSize) {
        if (PixelUtil::isCompressed(format)) {
            if (!(width & 3) && !(height & 3)) {
                // The DXT1 formats use 8-byte blocks; every other compressed format here is taken
                // as 16 bytes.
                const u64 blockBytes = (format == PF_RGB_DXT1 || format == PF_DXT1) ? 8 : 16;
                // Rows of blocks are laid out as the memory size counts them.
                const u64 srcBlocksPerRow = (u64(src.m_width) + 3) / 4;
                const u64 rowBytes = u64(width / 4) * blockBytes;
                const u64 firstBlockRow = u64(top) / 4;
                const u64 firstBlockCol = u64(left) / 4;
                const u64 blockRows = height / 4;
                // The end of the last block row to copy. Example: src 16 pixels wide (4 blocks per
                // row), 16-byte blocks, an 8 x 8 cut at (4, 4): ((1 + 2 - 1) * 4 + 1) * 16 + 32 =
                // 176.
                const u64 lastByte =
                    ((firstBlockRow + blockRows - 1) * srcBlocksPerRow + firstBlockCol) * blockBytes + rowBytes;
                if (lastByte <= src.m_size) cut.reset(allocateBytes(size));
                for (u64 row = 0; cut && row < blockRows; ++row)
                    std::memcpy(cut.get() + row * rowBytes,
                                src.m_data + ((firstBlockRow + row) * srcBlocksPerRow + firstBlockCol) * blockBytes,
                                rowBytes);
            }
        } else {
            const u64 rowBytes = u64(pixelSize) * width;
            const u64 srcRowBytes = u64(src.m_pixelSize) * src.m_width;
            // The end of the cut's last row within src; the cut is made only when src's size
            // covers it.
            const u64 lastByte = u64(bottom) * srcRowBytes + u64(left) * pixelSize + rowBytes;
            if (lastByte <= src.m_size) cut.reset(allocateBytes(size));
            for (u32 row = 0; cut && row < height; ++row)
                std::memcpy(cut.get() + row * rowBytes,
                            src.m_data + (u64(top) + row) * srcRowBytes + u64(left) * pixelSize, rowBytes);
        }
    }

    // The image takes the cut's shape even when no bytes could be cut, and then fails with no
    // data.
    freeData();
    m_pixelSize = pixelSize;
    m_depth = 1;
    m_format = format;
    m_flags = flags;
    m_width = width;
    m_height = height;
    m_numMipmaps = 1;
    m_ownsData = true;
    if (!cut) return false;
    m_data = cut.release();
    m_size = static_cast<u32>(size);
    return true;
}

bool Image::setColorKey(const Color4& key)
{
    if (!m_data || PixelUtil::isCompressed(m_format)) return false;
    const u8 kr = keyByte(key.r), kg = keyByte(key.g), kb = keyByte(key.b);
    const u64 count = u64(m_width) * m_height;
    // Only the first width x height pixels are keyed, and the array must hold them all.
    if (satMul(count, m_pixelSize) > m_size) return false;

    switch (m_format) {
    case PF_R5G6B5: {
        const u64 newSize = PixelUtil::getMemorySize64(m_width, m_height, m_depth, PF_A1R5G5B5);
        // The new format must have room for the two bytes per pixel that the loop writes.
        if (newSize > kMaxSize || newSize < count * 2) return false;
        u8* out = allocateBytes(newSize);
        if (!out) return false;
        // Zeroing covers any bytes of the new array past the keyed pixels.
        std::memset(out, 0, static_cast<std::size_t>(newSize));
        for (u64 i = 0; i < count; ++i) {
            u16 v;
            std::memcpy(&v, m_data + i * 2, 2);
            // Each channel is widened by shifting, leaving its low bits zero. A full 5-bit red
            // becomes 248, so a key red of 1.0 (byte 255) can never match it.
            const u32 red8 = (v & 0xF800u) >> 8, green8 = (v & 0x7E0u) >> 3, blue8 = (v & 0x1Fu) << 3;
            u16 n = static_cast<u16>((red8 >> 3) << 10 | (green8 >> 3) << 5 | (blue8 >> 3));
            // Matching pixels keep alpha bit 0 and become transparent; every other pixel gets the
            // bit set.
            if (!(red8 == kr && green8 == kg && blue8 == kb)) n |= 0x8000u;
            std::memcpy(out + i * 2, &n, 2);
        }
        freeData();
        m_data = out;
        m_ownsData = true;
        m_format = PF_A1R5G5B5;
        m_pixelSize = 2;
        m_size = static_cast<u32>(newSize);
        return true;
    }
    case PF_A4R4G4B4:
    case PF_A1R5G5B5: {
        const bool a4 = m_format == PF_A4R4G4B4;
        for (u64 i = 0; i < count; ++i) {
            u16 v;
            std::memcpy(&v, m_data + i * 2, 2);
            u32 red8, green8, blue8;
            if (a4) {
                // A 4-bit channel of 0xF widens to 240, so it matches only a key byte of 240.
                red8 = (v & 0xF00u) >> 4;
                green8 = v & 0xF0u;
                blue8 = (v & 0xFu) << 4;
            } else {
                red8 = (v & 0x7C00u) >> 7;
                green8 = (v & 0x3E0u) >> 2;
                blue8 = (v & 0x1Fu) << 3;
            }
            if (red8 == kr && green8 == kg && blue8 == kb) {
                // Only matching pixels lose their alpha; every other pixel keeps the alpha it had.
                v &= a4 ? 0x0FFFu : 0x7FFFu;
                std::memcpy(m_data + i * 2, &v, 2);
            }
        }
        return true;
    }
    case PF_R8G8B8:
    case PF_B8G8R8: {
        const u64 newSize = PixelUtil::getMemorySize64(m_width, m_height, m_depth, PF_A8R8G8B8);
        if (newSize > kMaxSize || newSize < count * 4) return false;
        u8* out = allocateBytes(newSize);
        if (!out) return false;
        std::memset(out, 0, static_cast<std::size_t>(newSize));
        // R8G8B8 has its first and third bytes swapped; B8G8R8 is copied as it is. The fourth byte
        // becomes 0 when the first three equal the key's red, green and blue bytes in that order,
        // and 255 otherwise.
        const bool swap = m_format == PF_R8G8B8;
        for (u64 i = 0; i < count; ++i) {
            const u8* s = m_data + i * 3;
            u8* d = out + i * 4;
            d[0] = swap ? s[2] : s[0];
            d[1] = s[1];
            d[2] = swap ? s[0] : s[2];
            d[3] = (d[0] == kr && d[1] == kg && d[2] == kb) ? 0 : 255;
        }
        freeData();
        m_data = out;
        m_ownsData = true;
        m_format = PF_A8R8G8B8;
        m_pixelSize = 4;
        m_size = static_cast<u32>(newSize);
        return true;
    }
    case PF_A8R8G8B8:
    case PF_X8R8G8B8: {
        const bool x = m_format == PF_X8R8G8B8;
        for (u64 i = 0; i < count; ++i) {
            u8* p = m_data + i * 4;
            // Byte 0 is taken as alpha and bytes 1 to 3 are compared. X8R8G8B8 pixels that do not
            // match get 255 there, so they are opaque once relabelled as A8R8G8B8.
            if (p[1] == kr && p[2] == kg && p[3] == kb) p[0] = 0;
            else if (x) p[0] = 255;
        }
        m_format = PF_A8R8G8B8;
        return true;
    }
    case PF_R8G8B8A8:
        for (u64 i = 0; i < count; ++i) {
            u8* p = m_data + i * 4;
            // Here alpha is the last byte, and the first three bytes are compared.
            if (p[0] == kr && p[1] == kg && p[2] == kb) p[3] = 0;
        }
        return true;
    default:
        // Any other format is left untouched.
        return false;
    }
}

void Image::applyGamma(u8* buffer, float gamma, u32 size, u8 bpp)
{
    // Only the first three bytes of each 3- or 4-byte pixel change; a fourth byte and any bytes
    // past the last whole pixel are left as they are.
    if (gamma == 1.0f || (bpp != 24 && bpp != 32) || !buffer) return;
    const u32 stride = bpp / 8;
    const u32 count = size / stride;
    for (u32 i = 0; i < count; ++i) {
        u8* p = buffer + std::size_t(i) * stride;
        float v[3] = {p[0] * gamma, p[1] * gamma, p[2] * gamma};
        float scale = 1.0f;
        for (float c : v) {
            // When a channel would pass 255, all three are scaled by one factor, which keeps their
            // ratio. Example: (200, 100, 50) with gamma 2 gives (400, 200, 100); the scale is
            // 0.6375, so the result is (255, 127, 63).
            if (c > 255.0f) scale = std::min(scale, 255.0f / c);
        }
        for (int c = 0; c < 3; ++c) {
            const float out = scale < 1.0f ? v[c] * scale : v[c];
            // A negative gamma has no meaning; keep the conversion defined.
            p[c] = out <= 0.0f ? 0 : out >= 255.0f ? 255 : static_cast<u8>(out);
        }
    }
}

void Image::resize(u16 width, u16 height, Filter filter)
{
    // An unknown filter throws before anything else is checked.
    if (filter != FILTER_NEAREST && filter != FILTER_LINEAR && filter != FILTER_BILINEAR)
        throw "Scaling algorithm not implemented without DevIL";
    // Images without data, or in formats this filter cannot handle, are left as they are without
    // an error.
    if (!m_data || !resamplable(m_format, filter)) return;
    // Only the top level's first slice is scaled; an array too small to hold it leaves the image
    // unchanged.
    if (PixelUtil::getMemorySize64(m_width, m_height, 1, m_format) > m_size) return;

    const u64 newSize = PixelUtil::getMemorySize64(width, height, 1, m_format);
    PixelArray buffer(allocateBytes(newSize));
    if (!buffer) return;

    // Scale first, commit after: a throw leaves the image as it was.
    const PixelBox source(m_width, m_height, 1, m_format, m_data);
    const PixelBox target(width, height, 1, m_format, buffer.get());
    try {
        scale(source, target, filter);
    } catch (const std::bad_alloc&) {
        return;
    }

    freeData();
    m_data = buffer.release();
    // The new buffer is the image's own even when the old one was the caller's.
    m_ownsData = true;
    m_width = width;
    m_height = height;
    m_depth = 1;
    // The result is a single 2D level, so the cube and volume flags and the mipmap count go.
    m_flags &= ~u32(IF_CUBEMAP | IF_3D_TEXTURE);
    m_size = static_cast<u32>(newSize);
    m_numMipmaps = 0;
}

void Image::scale(const PixelBox& src, const PixelBox& dst, Filter filter)
{
    const u64 srcBytes = boxBytes(src);
    const u64 dstBytes = boxBytes(dst);
    if (srcBytes && dstBytes && overlaps(src.data, srcBytes, dst.data, dstBytes)) {
        // Writing dst would change src under the resampler.
        std::unique_ptr<u8[]> copy(new u8[srcBytes]);
        std::memcpy(copy.get(), src.data, static_cast<std::size_t>(srcBytes));
        PixelBox from = src;
        from.data = copy.get();
        scale(from, dst, filter);
        return;
    }
    switch (filter) {
    case FILTER_NEAREST:
        // With differing formats the pixels are resampled in the source format at the target's
        // extents, then converted.
        if (src.format == dst.format) {
            ImageResampler::nearest(src, dst);
        } else {
            std::unique_ptr<u8[]> temp(
                new u8[PixelUtil::getMemorySize64(dst.getWidth(), dst.getHeight(), dst.getDepth(), src.format)]);
            const PixelBox between(dst.getWidth(), dst.getHeight(), dst.getDepth(), src.format, temp.get());
            ImageResampler::nearest(src, between);
            PixelUtil::bulkPixelConversion(between, dst);
        }
        return;
    case FILTER_LINEAR:
    case FILTER_BILINEAR:
        // Formats with 8-bit channels use the byte resampler, and float RGB or RGBA on both sides
        // uses the float one. Everything else, including a float source with a non-float target,
        // falls through to the general resampler.
        switch (src.format) {
        case PF_L8:
        case PF_A8:
        case PF_BYTE_LA:
        case PF_R8G8B8:
        case PF_B8G8R8:
        case PF_A8R8G8B8:
        case PF_A8B8G8R8:
        case PF_B8G8R8A8:
        case PF_X8R8G8B8:
        case PF_X8B8G8R8:
        case PF_R8G8B8A8:
            if (src.format == dst.format) {
                ImageResampler::linearByte(src, dst);
            } else {
                std::unique_ptr<u8[]> temp(
                    new u8[PixelUtil::getMemorySize64(dst.getWidth(), dst.getHeight(), dst.getDepth(), src.format)]);
                const PixelBox between(dst.getWidth(), dst.getHeight(), dst.getDepth(), src.format, temp.get());
                ImageResampler::linearByte(src, between);
                PixelUtil::bulkPixelConversion(between, dst);
            }
            return;
        case PF_FLOAT32_RGB:
        case PF_FLOAT32_RGBA:
            if (dst.format == PF_FLOAT32_RGB || dst.format == PF_FLOAT32_RGBA) {
                ImageResampler::linearFloat(src, dst);
                return;
            }
            break;
        default:
            break;
        }
        ImageResampler::linearGeneral(src, dst);
        return;
    default:
        throw "Scaling algorithm not implemented without DevIL";
    }
}

Color4 Image::getColorAt(int x, int y, int z) const
{
    // Compressed images return opaque black without any bounds check.
    if (PixelUtil::isCompressed(m_format)) return Color4(0.0f, 0.0f, 0.0f, 1.0f);
    if (x < 0 || y < 0 || z < 0 || u32(x) >= m_width || u32(y) >= m_height || u32(z) >= m_depth || !m_data)
        throw "Bounds out of range";
    // Saturating: three 32-bit extents can pass 64 bits together.
    const u64 offset =
        satMul(m_pixelSize, satAdd(u64(x), satMul(m_width, satAdd(u64(y), satMul(u64(z), m_height)))));
    // The whole pixel must also fit inside the stored size.
    if (satAdd(offset, m_pixelSize) > m_size) throw "Bounds out of range";
    Color4 colour;
    PixelUtil::unpackColor(&colour, m_format, m_data + offset);
    return colour;
}

PixelBox Image::getPixelBox(u32 face, u32 mipmap) const
{
    // An image without data holds no level, not even an empty one.
    if (mipmap > m_numMipmaps || !m_data) throw "Mipmap index out of range";
    const u32 faces = getNumFaces();
    if (face >= faces) throw "Face index out of range";

    u32 width = m_width, height = m_height, depth = m_depth;
    u64 offset = 0;
    for (u32 level = 0; level < mipmap; ++level) {
        // Once every extent reaches 1, the remaining mipmap - level levels all have the same size.
        if (width <= 1 && height <= 1 && depth <= 1) {
            // Every further level has this size: skip the rest at once.
            offset = satAdd(offset, satMul(satMul(mipmap - level, faces),
                                           PixelUtil::getMemorySize64(width, height, depth, m_format)));
            break;
        }
        offset = satAdd(offset, satMul(faces, PixelUtil::getMemorySize64(width, height, depth, m_format)));
        // Stops as soon as the running offset passes the stored data.
        if (offset > m_size) throw "Mipmap index out of range";
        if (width != 1) width /= 2;
        if (height != 1) height /= 2;
        if (depth != 1) depth /= 2;
    }
    const u64 levelBytes = PixelUtil::getMemorySize64(width, height, depth, m_format);
    // The data must hold what the box describes: a level or face the loader
    // counted but never stored is refused rather than addressed.
    if (satAdd(offset, levelBytes) > m_size) throw "Mipmap index out of range";
    // Faces lie one after another within each level. Example: a 4 x 4 RGBA cube at mipmap 1, face
    // 2: 6 * 64 = 384, plus 2 * 16, gives 416.
    offset = satAdd(offset, satMul(face, levelBytes));
    if (satAdd(offset, levelBytes) > m_size) throw "Face index out of range";
    return PixelBox(width, height, depth, m_format, m_data + offset);
}

u64 Image::calculateSize64(u32 numMipmaps, u32 numFaces, u32 width, u32 height, u32 depth, PixelFormat format)
{
    u64 total = 0;
    // The 64-bit counter lets numMipmaps be 0xFFFFFFFF without the loop running forever. Example:
    // 4 x 4 x 1 RGBA with 2 mipmaps and one face gives 64 + 16 + 4 = 84.
    for (u64 level = 0; level <= numMipmaps; ++level) {
        const u64 levelBytes = satMul(numFaces, PixelUtil::getMemorySize64(width, height, depth, format));
        if (width <= 1 && height <= 1 && depth <= 1) {
            // Every level from here to the last has this size, so they are counted with one
            // multiplication.
            total = satAdd(total, satMul(u64(numMipmaps) - level + 1, levelBytes));
            break;
        }
        total = satAdd(total, levelBytes);
        if (width != 1) width /= 2;
        if (height != 1) height /= 2;
        if (depth != 1) depth /= 2;
    }
    return total;
}

u32 Image::calculateSize(u32 numMipmaps, u32 numFaces, u32 width, u32 height, u32 depth, PixelFormat format)
{
    const u64 size = calculateSize64(numMipmaps, numFaces, width, height, depth, format);
    // Clamped, so a result of 0xFFFFFFFF means either exactly that size or too large to count.
    return size > kMaxSize ? 0xFFFFFFFFu : static_cast<u32>(size);
}

}  // namespace qel

#pragma once
// One decoded picture in memory: size, pixel format, flags, mipmap levels and
// faces, and the pixel bytes. Data is laid out level after level and, within
// a level, face after face; each level halves width, height and depth (never
// below 1).
//
// Pixel arrays: every array an image owns, whoever made it, comes from the
// process's global operator new[] and goes back through its operator
// delete[]. The image frees it when its data are replaced or it is destroyed;
// an array the image gives up is the caller's to free with delete[]. An image
// without ownership (a view) never frees its data. A source that shows this
// image's own pixels is read as if it were a copy of them.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/ImageFlags.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelFormat.h>

#include <cstdint>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class ImageCodec;
class Rect;
struct CodecImageData;

class MORVANE_API Image {
public:
    enum Filter : int { FILTER_NEAREST = 0, FILTER_LINEAR = 1, FILTER_BILINEAR = 2 };

    Image();
    Image(const Image& other);
    ~Image();
    // Copies the bytes of an owning source; shares the pointer of one that
    // does not own its buffer, unless that buffer lies in this image's own
    // array: then this image owns a copy of the bytes.
    Image& operator=(const Image& other);

    std::uint8_t* getData() { return m_data; }
    const std::uint8_t* getData() const { return m_data; }
    std::uint32_t getSize() const { return m_size; }
    std::uint32_t getWidth() const { return m_width; }
    std::uint32_t getHeight() const { return m_height; }
    std::uint32_t getDepth() const { return m_depth; }
    std::uint32_t getNumMipmaps() const { return m_numMipmaps; }
    PixelFormat getFormat() const { return m_format; }
    PixelFormat getDdsFormat() const { return m_ddsFormat; }
    std::uint32_t getFlags() const { return m_flags; }
    std::uint8_t getPixelSize() const { return m_pixelSize; }
    bool hasFlag(ImageFlags flag) const { return (m_flags & flag) != 0; }
    std::uint32_t getNumFaces() const { return hasFlag(IF_CUBEMAP) ? 6 : 1; }
    std::uint32_t getLineSize() const { return m_pixelSize * m_width; }
    std::uint32_t getRowSpan() const { return m_pixelSize * m_width; }
    std::uint32_t getBPP() const { return m_pixelSize * 8u; }
    bool getHasAlpha() const;
    bool getOwnsData() const { return m_ownsData; }

    // Decodes with the codec of the text after the last "." of file.
    bool load(const std::string& file);
    // Decodes with the codec of type; the stream stays the caller's.
    bool load(stolvar::Stream* stream, const std::string& type, const void* palette = nullptr,
              const void* paletteBytes = nullptr);
    // Writes through the codec of the file's extension. The file is touched
    // only when that codec produced the whole picture.
    bool save(const std::string& file);
    static bool getDimension(const std::string& file, std::uint32_t& width, std::uint32_t& height,
                             std::uint32_t& depth);
    static bool getDimension(stolvar::Stream* stream, const std::string& type, std::uint32_t& width,
                             std::uint32_t& height, std::uint32_t& depth);

    // Adopts a buffer: with ownsData one the caller made with new[], which
    // the image frees with delete[]; without it the caller keeps the buffer.
    // On false (a face count other than 1 or 6, a size past 32 bits, null
    // data for a nonzero size) the image has no data, frees nothing of the
    // buffer and the caller keeps it. data may be the image's own array:
    // handed back with ownership the image keeps it; without ownership, or
    // refused, the image gives it up and the caller frees it with delete[].
    // From a pointer inside that array with ownership, the image owns a copy
    // of the bytes and frees the array.
    bool loadDynamicImage(std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                          PixelFormat format, bool ownsData, std::uint32_t numFaces, std::uint32_t numMipmaps);
    bool loadDynamicImage(std::uint8_t* data, std::uint32_t width, std::uint32_t height, PixelFormat format);
    // Reads exactly calculateSize(...) bytes of raw pixels.
    bool loadRawData(stolvar::Stream* stream, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                     PixelFormat format, std::uint32_t numFaces, std::uint32_t numMipmaps);
    bool loadRawData(stolvar::Stream* stream, std::uint32_t width, std::uint32_t height, PixelFormat format);

    // Mirror the rows (X) or the pixels of each row (Y) of the first face,
    // slice and level. Throw "Can not flip an unitialized texture" without
    // data; flipAroundY throws "Unknown pixel depth" unless pixels are 1 to 4 bytes.
    void flipAroundX();
    void flipAroundY();
    // Becomes a copy of the inclusive rectangle of src, clamped to src; src
    // may be this image or show its pixels.
    bool subImage(const Image& src, const Rect& rect);
    bool setColorKey(const Color4& key);
    static void applyGamma(std::uint8_t* buffer, float gamma, std::uint32_t size, std::uint8_t bpp);
    // Rescales level 0 of the first face in place; the result is one flat
    // picture without mipmaps. A picture the resamplers cannot read and write
    // (block-compressed, PF_UNKNOWN, PF_DEPTH with a linear filter) is left
    // as it is. Throws only "Scaling algorithm not implemented without DevIL",
    // for a filter other than the three, before anything changes.
    void resize(std::uint16_t width, std::uint16_t height, Filter filter = FILTER_BILINEAR);
    // Boxes over overlapping bytes resample from a copy of src.
    static void scale(const PixelBox& src, const PixelBox& dst, Filter filter = FILTER_BILINEAR);
    // Throws "Bounds out of range" for a pixel outside the data.
    Color4 getColorAt(int x, int y, int z) const;
    // Throws "Mipmap index out of range" or "Face index out of range" for a
    // level or face that the data does not hold.
    PixelBox getPixelBox(std::uint32_t face = 0, std::uint32_t mipmap = 0) const;

    // Bytes of numMipmaps + 1 levels of numFaces faces; 0xFFFFFFFF when the
    // total does not fit 32 bits (calculateSize64 gives the exact figure).
    static std::uint32_t calculateSize(std::uint32_t numMipmaps, std::uint32_t numFaces, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t depth, PixelFormat format);
    static std::uint64_t calculateSize64(std::uint32_t numMipmaps, std::uint32_t numFaces, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t depth, PixelFormat format);

    static void registerCodecs();

    // When false, the BLP and DDS codecs decompress block-compressed pictures.
    static void setTextureCompressionValid(bool valid) { m_sTextureCompressionValid = valid; }
    static bool isTextureCompressionValid() { return m_sTextureCompressionValid; }

private:
    static std::string getFileExt(const std::string& file);
    void freeData();
    void adopt(const CodecImageData& record);
    // Copies other's fields; its bytes into an array of this image's own
    // when copyBytes, else its pointer.
    void copyFrom(const Image& other, bool copyBytes);
    // What loadDynamicImage does once data is known not to lie in this
    // image's own array, or to be that whole array.
    bool describe(std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                  PixelFormat format, bool ownsData, std::uint32_t numFaces, std::uint32_t numMipmaps);

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_depth;
    std::uint32_t m_size;
    std::uint32_t m_numMipmaps;
    std::uint32_t m_flags;
    PixelFormat m_format;
    PixelFormat m_ddsFormat;
    std::uint8_t m_pixelSize;
    std::uint8_t* m_data;
    bool m_ownsData;

    static bool m_sTextureCompressionValid;
};

}  // namespace qel

/*
 * Copies the rest of the stream into memory and hands it to JpegSource, whose Rows sink takes a
 * 3-byte-per-pixel buffer in begin and fills it row by row. rowTarget lets three-byte rows land in
 * the buffer directly, and row converts four-byte and one-byte rows. On success the buffer passes
 * to the record. getDimension reads only the size from the same copy, and both encode calls trace
 * an error and return false.
 */
#include "image/ImageCodecJpg.h"

#include "core/PixelArrays.h"
#include "core/Trace.h"
#include "image/JpegSource.h"

#include <stolvar/Stream.h>

#include <memory>
#include <new>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecJpg";

// libjpeg wants the data in memory. Only the bytes from the current position
// on belong to the picture, so only they are copied.
std::unique_ptr<std::uint8_t[]> copyRest(stolvar::Stream* stream, std::size_t& size) {
    // Reset first so that every failure path leaves size at 0.
    size = 0;
    if (!stream) return nullptr;
    const std::uint32_t length = stream->getLength();
    const std::uint32_t position = stream->getPosition();
    // A position past the end is refused rather than letting the unsigned subtraction wrap.
    if (position > length) return nullptr;
    const std::uint32_t left = length - position;
    // At least one byte is allocated, so an empty rest still gives a buffer, with size 0.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[left ? left : 1]);
    if (!copy) return nullptr;
    // size is what the read delivered, which may be less than left.
    size = stream->read(copy.get(), left);
    return copy;
}

}  // namespace

const char* ImageCodecJpg::getExtension() const { return "jpg"; }

bool ImageCodecJpg::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*) {
    if (!record) return false;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> copy = copyRest(stream, size);
    if (!copy) return false;

    // Colour rows come from libjpeg already as B,G,R and grey rows already
    // tripled, so most rows are decoded straight into the picture.
    class Rows : public JpegSource::Sink {
    public:
        bool begin(const JpegSource::Info& info) override {
            if (info.components != 1 && info.components != 3 && info.components != 4) {
                m_badChannels = true;
                return false;
            }
            // The product is taken in 64 bits: 40000 x 40000 x 3 is 4.8e9, which passes 32 bits
            // and is refused.
            const std::uint64_t bytes = static_cast<std::uint64_t>(info.width) * info.height * 3u;
            if (bytes > 0xFFFFFFFFull) return false;
            // m_pixels owns the buffer, so it is freed if the decode fails before release.
            m_pixels.reset(PixelArrays::allocate(bytes ? bytes : 1));
            if (!m_pixels) return false;
            m_width = info.width;
            m_height = info.height;
            // The input width picks the row path: 3 goes direct, 4 drops the fourth byte, and any
            // other is treated as one grey byte.
            m_inBytes = info.rowBytesPerPixel;
            return true;
        }
        std::uint8_t* rowTarget(std::uint32_t y) override {
            return m_inBytes == 3 ? m_pixels.get() + static_cast<std::size_t>(y) * m_width * 3u : nullptr;
        }
        void row(std::uint32_t y, const std::uint8_t* in) override {
            // Three-byte rows went straight to the picture (rowTarget).
            std::uint8_t* out = m_pixels.get() + static_cast<std::size_t>(y) * m_width * 3u;
            if (m_inBytes == 4) {
                for (std::uint32_t x = 0; x < m_width; ++x, in += 4, out += 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            } else {
                for (std::uint32_t x = 0; x < m_width; ++x, ++in, out += 3) out[0] = out[1] = out[2] = *in;
            }
        }
        PixelArray m_pixels;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        int m_inBytes = 0;
        bool m_badChannels = false;
    } rows;

    const JpegSource::Result result =
        JpegSource::decode(copy.get(), size, JpegSource::FEED_CHUNKS, JpegSource::ROWS_BGR, rows);
    if (result != JpegSource::DECODED) {
        // Only the channel refusal is traced; other failures return quietly.
        if (rows.m_badChannels) traceLine(TRACE_ERROR, TRACE_FILE, 222, {"JPG Channels must be 1,3,4;"});
        return false;
    }
    record->width = rows.m_width;
    record->height = rows.m_height;
    record->depth = 1;
    record->numMipmaps = 1;
    record->format = PF_R8G8B8;
    record->flags = 0;
    // This fits in 32 bits because begin refused any larger product.
    record->size = rows.m_width * rows.m_height * 3u;
    // The record takes ownership of the pixels; the sink no longer frees them.
    record->data = rows.m_pixels.release();
    return true;
}

bool ImageCodecJpg::encode() {
    traceLine(TRACE_ERROR, TRACE_FILE, 327, {"Code to JPG Not Implemented Yet!"});
    return false;
}

bool ImageCodecJpg::encodeToFile(stolvar::Stream*, CodecImageData*) {
    traceLine(TRACE_ERROR, TRACE_FILE, 333, {"Code to JPG Not Implemented Yet!"});
    return false;
}

bool ImageCodecJpg::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth) {
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> copy = copyRest(stream, size);
    if (!copy) return false;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    // Only the dimensions are read; no pixels are decoded.
    if (!JpegSource::readSize(copy.get(), size, JpegSource::FEED_CHUNKS, w, h)) return false;
    width = w;
    height = h;
    depth = 1;
    return true;
}

}  // namespace qel

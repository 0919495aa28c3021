/*
 * Decodes a whole JPEG held in memory into a packed buffer of four bytes per pixel. JpegSource
 * drives the decode and calls the RgbaRows sink: begin with the picture's size, which accepts only
 * 3 or 4 components and sizes the output, then row for each decoded scanline, which copies it into
 * place. Width and height are reported only on success.
 */
#include "image/JpegMemoryCodec.h"

#include "core/Trace.h"
#include "image/ByteBuffer.h"
#include "image/JpegSource.h"

#include <cstring>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageCodecBlp";

class RgbaRows : public JpegSource::Sink {
public:
    explicit RgbaRows(ByteBuffer& out) : m_out(out) {}

    bool begin(const JpegSource::Info& info) override {
        if (info.components != 3 && info.components != 4) {
            traceLine(TRACE_ERROR, TRACE_FILE, 313, {"Nr of channels must be 3 or 4!"});
            return false;
        }
        // Rows carry no padding: width 10 gives 40 bytes a row, and width() gets 10 back by
        // dividing by 4.
        m_rowBytes = std::size_t(info.width) * 4;
        m_height = info.height;
        // A failed resize makes begin fail, which fails the decode.
        return m_out.resize(std::int64_t(info.width) * info.height * 4);
    }

    void row(std::uint32_t y, const std::uint8_t* samples) override {
        // Rows at or past the height from begin are dropped.
        if (y < m_height) std::memcpy(m_out.at(std::int64_t(y) * m_rowBytes), samples, m_rowBytes);
    }

    std::uint32_t width() const { return static_cast<std::uint32_t>(m_rowBytes / 4); }
    std::uint32_t height() const { return m_height; }

private:
    ByteBuffer& m_out;
    std::size_t m_rowBytes = 0;
    std::uint32_t m_height = 0;
};

}  // namespace

bool JpegMemoryCodec::decode(const ByteBuffer& jpeg, ByteBuffer& rgba, int* width, int* height) const {
    rgba.clear();
    if (!jpeg.getData() || jpeg.getSize() <= 0) return false;
    RgbaRows rows(rgba);
    // Colour is asked for as R, G, B, 255 straight from libjpeg, which spares
    // widening three bytes to four afterwards; four components stay as stored.
    const JpegSource::Result result = JpegSource::decode(jpeg.getData(), static_cast<std::size_t>(jpeg.getSize()),
                                                         JpegSource::FEED_WHOLE, JpegSource::ROWS_RGBA, rows);
    if (result != JpegSource::DECODED) {
        // Cleared again so a failed decode leaves no partial pixels.
        rgba.clear();
        return false;
    }
    // Either pointer may be null to skip that dimension.
    if (width) *width = static_cast<int>(rows.width());
    if (height) *height = static_cast<int>(rows.height());
    return true;
}

}  // namespace qel

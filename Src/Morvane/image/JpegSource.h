#pragma once
// Decoding a JPEG that is already in memory, through libjpeg, with its fatal
// errors caught. Shared by every codec that holds JPEG data: the JPG codec
// feeds a copy of its stream in 4096-byte pieces, the BLP codec hands over a
// BLP1 body (shared header plus level data) all at once.
//
// A typical caller:
//
//   class RowsToImage : public qel::JpegSource::Sink {
//       bool begin(const qel::JpegSource::Info& info) override {
//           if (info.components != 3 && info.components != 4) return false;  // refuse
//           m_pixels = new (std::nothrow) std::uint8_t[...];
//           return m_pixels != nullptr;
//       }
//       void row(std::uint32_t y, const std::uint8_t* samples) override { ... }
//   };
//   RowsToImage sink;
//   switch (qel::JpegSource::decode(data, size, qel::JpegSource::FEED_WHOLE,
//                                   qel::JpegSource::ROWS_RGBA, sink)) { ... }
//
// Whatever happens, the decompressor is gone when decode returns; memory the
// sink allocated stays the sink's to keep or free.
#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

namespace qel {

class JpegSource {
public:
    // How the encoded bytes reach libjpeg. Both feeds hand libjpeg an
    // end-of-image marker once the data are used up, so the decoder is never
    // left waiting. A picture whose data end before its last block rows (cut
    // short, or a header claiming far more pixels than the data hold) fails;
    // a complete file that only lacks its end marker decodes.
    enum Feed {
        // Copied piece by piece through a 4096-byte buffer.
        FEED_CHUNKS = 0,
        // The whole buffer in one go.
        FEED_WHOLE = 1
    };

    // Byte layout of the rows given to Sink::row. The layouts are asked of
    // libjpeg itself, so no pass over the pixels is needed to reorder them.
    enum Layout {
        // libjpeg's default output: grey 1 byte, colour R,G,B, CMYK/YCCK as
        // 4 stored components, anything else its components as stored.
        ROWS_NATIVE = 0,
        // Grey and colour pictures as B,G,R (grey repeats its value three
        // times); other pictures as ROWS_NATIVE.
        ROWS_BGR = 1,
        // Colour pictures as R,G,B,255; other pictures as ROWS_NATIVE.
        ROWS_RGBA = 2
    };

    enum Result {
        DECODED = 0,
        // Sink::begin returned false.
        REFUSED = 1,
        // libjpeg gave up (corrupt data, unsupported picture), the data end
        // before the picture does, the picture is too large for 32-bit
        // sizes, or memory ran out.
        FAILED = 2
    };

    struct Info {
        std::uint32_t width;
        std::uint32_t height;
        // The component count of libjpeg's default output, whatever layout
        // was asked for: 1 grey, 3 colour, 4 CMYK/YCCK, else the file's count.
        int components;
        // Bytes per pixel of the rows handed to Sink::row.
        int rowBytesPerPixel;
    };

    class Sink {
    public:
        // Decompression has started. Returning false ends the decode with
        // REFUSED; nothing is read further.
        virtual bool begin(const Info& info) = 0;
        // Row y (0 is the top) of width * rowBytesPerPixel bytes, valid only
        // during the call. Rows arrive once each, top to bottom.
        virtual void row(std::uint32_t y, const std::uint8_t* samples) = 0;
        // Where row y may be decoded straight to, when the rows' layout is
        // already the sink's (width * rowBytesPerPixel bytes of room); row()
        // is then not called for it. Null (the default): decode into a
        // scratch row and hand it to row().
        virtual std::uint8_t* rowTarget(std::uint32_t y) {
            (void)y;
            return nullptr;
        }

    protected:
        ~Sink() = default;
    };

    // Decodes the picture in data[0, size). Rows are read one at a time.
    static Result decode(const std::uint8_t* data, std::size_t size, Feed feed, Layout layout,
                         Sink& sink);

    // Reads only the header: the picture's output size. False when libjpeg
    // cannot read the header.
    static bool readSize(const std::uint8_t* data, std::size_t size, Feed feed, std::uint32_t& width,
                         std::uint32_t& height);

    // Points a created decompressor at data[0, size) (which must outlive the
    // decompressor's use of it). For callers that drive libjpeg themselves;
    // the source's state comes from the decompressor's permanent pool.
    static void install(jpeg_decompress_struct* decompressor, const std::uint8_t* data, std::size_t size,
                        Feed feed);

    // Progressive pictures with more scans than this are refused: each scan
    // walks every block, so a small hostile file could keep the decoder busy
    // for minutes.
    static const int MAX_SCANS = 1000;
};

}  // namespace qel

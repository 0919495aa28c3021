#pragma once
// Reads Windows bitmaps at 1, 4, 8, 24 and 32 bits per pixel uncompressed and
// at 16 bits uncompressed or with 5-6-5, 1-5-5-5 or 4-4-4-4 bit fields, and
// writes 32-bit bitmaps from PF_A8R8G8B8 images (the engine's one encoder,
// used by Image::save).
//
// Byte orders: palette pictures come out R,G,B under PF_R8G8B8, 24-bit pixels
// keep the file's B,G,R under PF_B8G8R8, 32-bit pixels the file's four bytes
// under PF_A8R8G8B8, 16-bit pixels their stored value. Rows come out top to
// bottom whether the file stores them bottom-up (positive height) or
// top-down (negative height).
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecBmp : public ImageCodec {
public:
    ImageCodecBmp() = default;

    const char* getExtension() const override;
    // Reads from the stream's current position; the palette arguments are not used.
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    // Writes a 54-byte header and the rows bottom-up, 4 bytes per pixel. Only
    // PF_A8R8G8B8 pictures are written; others are refused before anything is
    // written. True once the whole file is written.
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;
};

}  // namespace qel

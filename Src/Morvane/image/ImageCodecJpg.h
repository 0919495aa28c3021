#pragma once
// Decodes JPEG pictures into 24-bit PF_R8G8B8 images. Byte order within a
// pixel: grey repeats its value, colour pictures are stored B,G,R, and
// four-component (CMYK/YCCK) pictures keep their first three components as
// stored. Writing JPEG files is saveJpg's job, not the codec's.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecJpg : public ImageCodec {
public:
    ImageCodecJpg() = default;

    const char* getExtension() const override;
    // Copies the rest of the stream into memory and decodes it. The palette
    // arguments are not used.
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;
};

}  // namespace qel

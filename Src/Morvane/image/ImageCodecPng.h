#pragma once
// Decodes PNG pictures through libpng into 8-bit samples: PF_R8G8B8A8 (R,G,B,A)
// for colour with alpha or transparency, PF_R8G8B8 (R,G,B) for colour and
// palette pictures, PF_A8 for grey. Grey pictures with alpha are refused. The
// codec does not write PNG files.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecPng : public ImageCodec {
public:
    ImageCodecPng() = default;

    const char* getExtension() const override;
    // Reads from the stream's current position; the palette arguments are not used.
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;
};

}  // namespace qel

#pragma once
// Run-length encoded PCX files of 8 bits per pixel and plane: one plane of
// palette indices (256-colour palette at the end of the file) or three planes
// of red, green and blue. Output is PF_R8G8B8, bytes R, G, B. Read only.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecPcx : public ImageCodec {
public:
    const char* getExtension() const override;
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;
};

}  // namespace qel

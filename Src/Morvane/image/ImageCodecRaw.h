#pragma once
// Headerless squares of 8-bit values: a stream of N x N bytes is an N x N
// PF_A8 picture, rows top to bottom. Read only.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecRaw : public ImageCodec {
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

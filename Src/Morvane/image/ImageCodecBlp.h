#pragma once
// BLP textures. BLP1: only the JPEG kind, whose first level is decoded to
// PF_R8G8B8A8. BLP2: raw 32-bit pixels, 8-bit palette indices with 0, 1, 4 or
// 8 bits of alpha, or DXT1/DXT3/DXT5 blocks, with up to 16 levels; DXT is
// handed on compressed while texture compression is allowed and decompressed
// to PF_R8G8B8A8 otherwise.
#include <morvane/ImageCodec.h>

namespace qel {

class JpegMemoryCodec;

class ImageCodecBlp : public ImageCodec {
public:
    ImageCodecBlp() = default;

    const char* getExtension() const override;
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;

    // The in-memory JPEG decoder of BLP1 files; constant, so it exists before
    // any code of the library runs.
    static const JpegMemoryCodec& getJpegCodec();

private:
    bool decodeBlp1(stolvar::Stream* stream, CodecImageData* record);
    bool decodeBlp2(stolvar::Stream* stream, CodecImageData* record);
};

}  // namespace qel

#pragma once
// DirectDraw Surface files holding DXT1, DXT3 or DXT5 blocks. While texture
// compression is allowed the blocks are handed on as stored, every level
// included, for the render system to upload; otherwise each level is
// decompressed to PF_R8G8B8A8 and the file's format is kept in ddsFormat.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecDds : public ImageCodec {
public:
    ImageCodecDds() = default;

    const char* getExtension() const override;
    bool decode(stolvar::Stream* stream, CodecImageData* record, const void* palette,
                const void* paletteBytes) override;
    bool encode() override;
    bool encodeToFile(stolvar::Stream* stream, CodecImageData* record) override;
    bool getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                      std::uint32_t& depth) override;
};

}  // namespace qel

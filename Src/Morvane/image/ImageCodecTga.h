#pragma once
// Decodes true-colour Truevision TGA pictures, uncompressed or run-length
// encoded, at 15/16, 24 and 32 bits per pixel. 24-bit pixels keep the file's
// B,G,R order under PF_R8G8B8, 32-bit pixels its B,G,R,A under PF_A8R8G8B8,
// and 15/16-bit pixels widen to R,G,B under PF_R8G8B8. The rows always come
// out in the reverse of the file's order, whatever the descriptor says. The
// codec does not write TGA files.
#include <morvane/ImageCodec.h>

namespace qel {

class ImageCodecTga : public ImageCodec {
public:
    ImageCodecTga() = default;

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

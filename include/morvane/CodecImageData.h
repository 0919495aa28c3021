#pragma once
// What a codec fills when it decodes a picture, and what Image hands a codec
// that writes one. Height comes before width here, the reverse of Image.
#include <morvane/Export.h>
#include <morvane/PixelFormat.h>

#include <cstdint>

namespace qel {

struct MORVANE_API CodecImageData {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t depth = 1;
    std::uint32_t size = 0;
    // Levels held in data: 1 for a single picture.
    std::uint16_t numMipmaps = 0;
    std::uint32_t flags = 0;
    PixelFormat format = PF_UNKNOWN;
    // The file's block-compressed format when the codec had to decompress it.
    PixelFormat ddsFormat = PF_UNKNOWN;
    // Made with new[], the process's global operator new[], by every codec,
    // the engine's and the client's alike. Whoever holds the record frees it
    // with delete[]: the Image that adopts the record, or a caller that
    // decoded through a codec itself. A codec that fails frees what it
    // allocated and leaves null.
    std::uint8_t* data = nullptr;
};

}  // namespace qel

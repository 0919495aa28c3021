#pragma once
// Decodes a JPEG held whole in memory (a BLP1 file's shared header followed
// by one level's body) into 4 bytes per pixel. Stateless: the BLP codec keeps
// one constant instance that exists from the moment the library is loaded.
#include <cstdint>

namespace qel {

class ByteBuffer;

class JpegMemoryCodec {
public:
    constexpr JpegMemoryCodec() = default;

    // Colour pictures come out R, G, B, 255; four-component pictures keep
    // their components as libjpeg delivers them; any other component count
    // is refused. width and height may be null. On failure rgba is empty and
    // the decompressor is gone.
    bool decode(const ByteBuffer& jpeg, ByteBuffer& rgba, int* width, int* height) const;
};

}  // namespace qel

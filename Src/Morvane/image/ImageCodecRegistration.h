#pragma once

namespace qel {

class ImageCodec;

// Whether codec is one of the engine's nine codec objects, whose pictures
// come from the library's own heap; any other was registered by a client.
bool isEngineCodec(const ImageCodec* codec);

}  // namespace qel

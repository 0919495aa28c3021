#pragma once
// The appearance every effect system keeps for the render queue: its own
// shared buffers and queue, the emitter's blend type, and otherwise the same
// fixed state (white, culled, depth-tested without writes, one texture).
#include <morvane/PosColorTex0.h>

#include <cstdint>

namespace qel {

struct Appearance;
class IIndexBuffer;
class ITexture;
class IVertexBuffer;

// Every effect vertex is a PosColorTex0, the render system's vertex format 5.
const int VERTEX_FORMAT_POS_COLOR_TEX = 5;
const unsigned VERTEX_SIZE = sizeof(PosColorTex0);

void fillEffectAppearance(Appearance& a, IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer, std::int32_t queueId,
                          std::int32_t blendType, ITexture* texture);

}  // namespace qel

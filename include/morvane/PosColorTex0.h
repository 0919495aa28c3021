#pragma once
// The vertex of every effect, text and 2-D quad: position, packed colour and
// one set of texture coordinates. Vertex-format code 5 of the render system;
// the buffers are shared with the render modules, so the layout is fixed.
#include <morvane/Export.h>
#include <cstddef>
#include <cstdint>

namespace qel {

struct MORVANE_API PosColorTex0 {
    float x;
    float y;
    float z;
    std::uint32_t color;  // A8R8G8B8, as Color4::getAsARGB packs it
    float u;
    float v;
};

static_assert(sizeof(PosColorTex0) == 24, "the effect vertex is 24 bytes");
static_assert(offsetof(PosColorTex0, color) == 12, "layout");
static_assert(offsetof(PosColorTex0, u) == 16, "layout");
static_assert(offsetof(PosColorTex0, v) == 20, "layout");

}  // namespace qel

#pragma once
#include <morvane/PosColorTex0.h>

#include <cstdint>

namespace qel {

// The quad of a fixed-origin glyph cell, shared by the GDI and pixmap fonts:
// the glyph's top-left corner at the pen, vertices top-left, bottom-left,
// top-right, bottom-right; colours top-left, top-right, bottom-left,
// bottom-right.
class CellLayout {
public:
    static void quad(PosColorTex0 (&v)[4], float x, float y, float z, float w, float h, float uL, float vT,
                     float uR, float vB, const std::uint32_t* colours) {
        v[0] = PosColorTex0{x, y, z, colours[0], uL, vT};
        v[1] = PosColorTex0{x, y + h, z, colours[2], uL, vB};
        v[2] = PosColorTex0{x + w, y, z, colours[1], uR, vT};
        v[3] = PosColorTex0{x + w, y + h, z, colours[3], uR, vB};
    }
};

}  // namespace qel

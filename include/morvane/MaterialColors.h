#pragma once
#include <morvane/Export.h>
#include <morvane/Color4.h>

namespace qel {

// Material colours exchanged whole with the render system. The engine writes
// only the first two colours; the rest travel back unchanged.
struct MORVANE_API MaterialColors {
    Color4 diffuse;
    Color4 ambient;
    Color4 specular;
    Color4 emissive;
    float power;  // left unset: the render system fills it

    MaterialColors()
        : diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(1.0f, 1.0f, 1.0f, 1.0f), specular(1.0f, 1.0f, 1.0f, 1.0f),
          emissive(1.0f, 1.0f, 1.0f, 1.0f) {}
};

static_assert(sizeof(MaterialColors) == 68, "four colours and a float");

}  // namespace qel

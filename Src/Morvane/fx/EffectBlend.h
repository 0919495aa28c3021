#pragma once
// The blend types of particle and ribbon emitters: scene-blend factors and
// whether the alpha test is on. Shared by both effect systems.
#include "core/RenderStateCodes.h"

#include <cstdint>

namespace qel {

struct EffectBlend {
    std::int32_t src;
    std::int32_t dst;
    bool alphaTest;
};

// False for a type outside 0 to 5, which leaves the state as it was.
inline bool effectBlend(std::int32_t type, EffectBlend& out)
{
    static const EffectBlend table[6] = {
        {BLEND_ONE, BLEND_ZERO, false},
        {BLEND_SOURCE_ALPHA, BLEND_ONE_MINUS_SOURCE_ALPHA, true},
        {BLEND_SOURCE_ALPHA, BLEND_ONE_MINUS_SOURCE_ALPHA, false},
        {BLEND_SOURCE_ALPHA, BLEND_ONE, false},
        {BLEND_SOURCE_ALPHA, BLEND_ONE, false},
        {BLEND_ZERO, BLEND_SOURCE_COLOUR, false},
    };
    if (type < 0 || type > 5) return false;
    out = table[type];
    return true;
}

// Drawn by itself, an alpha-tested effect keeps texels above this reference.
const int EFFECT_ALPHA_FUNCTION = 7;
const unsigned char EFFECT_ALPHA_REFERENCE = 190;

}  // namespace qel

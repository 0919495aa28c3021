#pragma once
// The render-system state an effect system keeps while it draws itself, so
// that it can hand the state back as it found it.
#include <morvane/Color4.h>

#include <cstdint>

namespace qel {

struct EffectSavedState {
    std::int32_t srcBlend = 0;
    std::int32_t dstBlend = 0;
    std::uint8_t alphaTest = 0;
    std::int32_t alphaRef = 0;
    std::int32_t cullMode = 0;
    std::int32_t alphaFunc = 0;
    std::uint8_t depthCheck = 0;
    std::uint8_t depthWrite = 0;
    std::uint8_t lighting = 0;
    std::uint8_t fog = 0;
    Color4 color = Color4(1.0f, 1.0f, 1.0f, 1.0f);
};

}  // namespace qel

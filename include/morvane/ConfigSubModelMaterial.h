#pragma once
// Layer-0 overrides for one sub-model of a node built by ModelNodeCreater.
#include <morvane/Export.h>
#include <morvane/Color4.h>

#include <cstdint>
#include <string>

namespace qel {

struct MORVANE_API ConfigSubModelMaterial {
    std::string subModelName;
    // Loaded in place of the layer's main texture when not empty.
    std::string texture;
    // LayerBlendMode.
    std::int32_t blendMode = 0;
    std::uint8_t twoSided = 0;
    Color4 color;
    std::uint8_t unlit = 0;
    std::uint8_t noFog = 0;
    std::uint8_t noDepthWrite = 0;
    std::uint8_t noDepthCheck = 0;
    std::uint8_t texCoordGeneration = 0;
    std::uint8_t clampU = 0;
    std::uint8_t clampV = 0;
};

}  // namespace qel

#pragma once
// The material animation of one sub-model: six tracks that the sub-model
// instance applies to every layer of its material on each update.
#include <morvane/Export.h>
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>

#include <cstdint>

namespace qel {

struct MORVANE_API SubModelTracks {
    SubModelTracks();

    KeyFrames<float> alpha;          // multiplies each layer's alpha; static 1
    KeyFrames<Color3> color;         // multiplies each layer's colour; static white
    KeyFrames<float> scrollSpeedU;   // static 1
    KeyFrames<float> scrollSpeedV;   // static 1
    KeyFrames<float> rotationSpeed;  // static 1, as every material gives
    KeyFrames<std::uint16_t> tileMode;  // each layer's frame order; static 0
};

}  // namespace qel

#pragma once
// A child node of modelFile hung from boneName of a node built by
// ModelNodeCreater, playing animation in a loop.
#include <morvane/Export.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>

namespace qel {

struct MORVANE_API ConfigBoneAttachment {
    std::string boneName;
    std::string modelFile;
    Vector3 scale = Vector3::UNIT_SCALE;
    // Kept for the client; the engine does not read it.
    std::uint8_t reserved[16] = {};
    std::string animation;
};

}  // namespace qel

#pragma once
// A ribbon emitter as read from the model file; the ribbon system reads it
// directly. The model owns it.
#include <morvane/Export.h>
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/LibraryHeap.h>

#include <cstdint>

namespace qel {

struct MORVANE_API RibbonEmitterData {
    RibbonEmitterData();

    KeyFrames<float> heightAbove;        // static 0
    KeyFrames<float> heightBelow;        // static 0
    KeyFrames<float> alpha;              // static 1
    KeyFrames<Color3> color;             // static white
    KeyFrames<std::int32_t> textureSlot;  // static 0, stepped
    KeyFrames<float> visibility;         // static 1, stepped
    float edgesPerSecond;
    float lifespan;
    float gravity;
    std::int32_t tileCount0;             // 1
    std::int32_t tileCount1;             // 1
    std::int32_t spareValue;             // -1, not read from files
    std::int32_t blendType;
    LibraryString texturePath;
    std::int32_t boneId;                 // object id of the bone holding the emitter; -1 none
};

}  // namespace qel

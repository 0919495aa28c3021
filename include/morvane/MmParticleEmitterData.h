#pragma once
// The emitter record behind an emitter-driven particle system. Models of the
// kinds that have such emitters own their records and hand them out through
// IModel::getMmParticleEmitter; MZ models have none. The fields are those the
// system reads, in record order.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/KeyFrames.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

struct MORVANE_API MmParticleEmitterData {
    // The texture coordinates of the four quad corners of one tile.
    struct TileRect {
        float uv[4][2];
    };

    MmParticleEmitterData();

    std::int32_t billboard;           // non-zero: quads face the camera
    Vector3 origin;                   // birth centre in the bone's space
    std::int16_t boneId;              // -1: no bone
    LibraryString texturePath;
    std::int16_t blendType;           // 0 to 5
    std::int16_t emitterType;         // factory type: 1 plane, 2 sphere
    std::int16_t orientationMode;     // 0 or 2 square quads, 1 streaks
    std::int16_t tileCounts[2];       // their product is the number of tiles; 1 x 1
    KeyFrames<float> speed;           // tracks: static 0 unless noted
    KeyFrames<float> speedVariation;  // the speed times 1 + [-variation, variation]
    KeyFrames<float> gravity;         // along the particle's fall direction
    KeyFrames<float> lifespan;        // seconds
    KeyFrames<float> emissionRate;    // particles per second
    KeyFrames<float> zExtent;         // full extent of the birth area along z
    KeyFrames<float> xExtent;         // and along x
    float middleTime;                 // life fraction of size and colour key 1; 0.5
    Color4 segmentColors[3];          // white
    float segmentSizes[3];            // 1
    float drag;                       // above 0: speed decays as exp(-drag x age)
    LibraryVector<TileRect> tileRects;  // empty: the whole texture
};

}  // namespace qel

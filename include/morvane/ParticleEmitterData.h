#pragma once
// A particle emitter as read from the model file; the particle system reads it
// directly. The model owns it.
#include <morvane/Export.h>
#include <morvane/Color3.h>
#include <morvane/KeyFrames.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Vector3.h>

#include <cstdint>

namespace qel {

struct MORVANE_API ParticleEmitterData {
    ParticleEmitterData();

    std::int32_t blendType;
    KeyFrames<float> speed;               // tracks: static 0 unless noted
    KeyFrames<float> speedVariation;
    KeyFrames<float> latitude;            // degrees
    KeyFrames<float> gravity;
    KeyFrames<float> attraction;
    KeyFrames<float> visibility;          // static 1; emits while above 0; stepped
    KeyFrames<float> emissionRate;        // particles per second
    KeyFrames<float> boxX;                // half extents of the birth box
    KeyFrames<float> boxZ;
    KeyFrames<float> boxY;
    Color3 segmentColors[3];              // over the particle's life; white
    float segmentAlphas[3];               // 255
    float segmentSizes[3];                // 1
    float sizeVariations[3];              // 0
    std::uint8_t sharedVariation;         // one variation for all three sizes
    Vector3 intervals[4];                 // (0, 0, 1) each; carried, not used
    std::int32_t tileColumns;             // 1
    std::int32_t tileRows;                // 1
    std::int16_t tileMode;                // 0 sequential, 1 random frames
    std::int16_t tileInterval;            // 1000 ms
    std::int32_t spareValue;              // -1, not read from files
    float spareFloats[2];
    float middleTime;
    float lifespan;
    float lifespanVariation;
    float spareScalar;
    float headAspect;                     // 1
    float spinMin;
    float spinMax;
    float spinStep;
    float spinStepVariation;
    std::int16_t emissionStart;           // initial emission accumulator
    std::uint16_t maxParticles;           // 32
    std::uint8_t atPivot;
    std::uint8_t follow;
    std::uint8_t alignedHead;
    float alignedHeadRotation;
    std::uint8_t pathMode;
    float pathRadius;
    float pathRate;
    std::uint8_t spareBytes[4];
    std::uint8_t lightingOff;
    std::uint8_t fogOff;
    std::uint8_t spareFlag;
    std::uint8_t spareBytes2[2];
    std::uint8_t head;                    // draw head quads
    std::uint8_t tail;                    // draw tail quads
    LibraryString texturePath;
    std::int32_t boneId;                  // -1 none
};

}  // namespace qel

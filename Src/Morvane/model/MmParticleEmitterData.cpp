/*
 * Sets the emitter defaults: no bone (-1), one tile each way, middle time 0.5, and zero drag. The
 * seven float tracks get a static value of 0, and all three segments get white colours and unit
 * sizes.
 */
#include <morvane/MmParticleEmitterData.h>

namespace qel {

MmParticleEmitterData::MmParticleEmitterData()
    : billboard(0),
      origin(0.0f, 0.0f, 0.0f),
      boneId(-1),
      blendType(0),
      emitterType(1),
      orientationMode(0),
      tileCounts{1, 1},
      middleTime(0.5f),
      drag(0.0f)
{
    for (KeyFrames<float>* track : {&speed, &speedVariation, &gravity, &lifespan, &emissionRate, &zExtent, &xExtent})
        track->staticValue = 0.0f;
    for (int i = 0; i < 3; ++i) {
        segmentColors[i] = Color4(1.0f, 1.0f, 1.0f, 1.0f);
        segmentSizes[i] = 1.0f;
    }
}

}  // namespace qel

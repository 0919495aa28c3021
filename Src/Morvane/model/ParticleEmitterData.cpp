/*
 * Sets the default state of a particle emitter's data: scalar fields in the initializer list, then
 * the static values of its key-frame tracks and the entries of its three segment arrays.
 */
#include <morvane/ParticleEmitterData.h>

namespace qel {

ParticleEmitterData::ParticleEmitterData()
    : blendType(0),
      sharedVariation(0),
      tileColumns(1),
      tileRows(1),
      tileMode(0),
      tileInterval(1000),
      spareValue(-1),
      middleTime(0.0f),
      lifespan(0.0f),
      lifespanVariation(0.0f),
      spareScalar(0.0f),
      headAspect(1.0f),
      spinMin(0.0f),
      spinMax(0.0f),
      spinStep(0.0f),
      spinStepVariation(0.0f),
      emissionStart(0),
      maxParticles(32),
      atPivot(0),
      follow(0),
      alignedHead(0),
      alignedHeadRotation(0.0f),
      pathMode(0),
      pathRadius(0.0f),
      pathRate(0.0f),
      lightingOff(0),
      fogOff(0),
      spareFlag(0),
      head(0),
      tail(0),
      boneId(-1)
{
    // These nine tracks default to a static 0, while visibility alone starts at 1.
    for (KeyFrames<float>* track :
         {&speed, &speedVariation, &latitude, &gravity, &attraction, &emissionRate, &boxX, &boxZ, &boxY})
        track->staticValue = 0.0f;
    visibility.staticValue = 1.0f;
    // Each of the three segments starts white, with alpha 255, size 1 and no size variation.
    for (int i = 0; i < 3; ++i) {
        segmentColors[i] = Color3(1.0f, 1.0f, 1.0f);
        segmentAlphas[i] = 255.0f;
        segmentSizes[i] = 1.0f;
        sizeVariations[i] = 0.0f;
    }
    for (Vector3& interval : intervals) interval = Vector3(0.0f, 0.0f, 1.0f);
    // The spare fields are zeroed too, so no member is left unset.
    spareFloats[0] = spareFloats[1] = 0.0f;
    for (std::uint8_t& b : spareBytes) b = 0;
    spareBytes2[0] = spareBytes2[1] = 0;
}

}  // namespace qel

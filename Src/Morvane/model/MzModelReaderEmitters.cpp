// MzModelReader: the ribbon and particle emitters that a bone record of the
// model file may carry.
#include "model/MzModelReader.h"

#include "model/ModelCodecMz.h"
#include "model/MzDecodeStaging.h"
#include "model/MzReader.h"

#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>

#include <algorithm>
#include <memory>
#include <string>

namespace qel {

// Reads one ribbon block in file order: the static values, the texture name, then the key tracks.
// Fields read past the chunk's end are not trusted; the record is only kept when the reader is not
// exhausted afterwards.
void MzModelReader::readRibbon(MzReader& r, std::int32_t boneId)
{
    // Held by unique_ptr so that a block cut short is freed on the early return.
    std::unique_ptr<RibbonEmitterData> e(new RibbonEmitterData);
    e->visibility.staticValue = static_cast<float>(r.u8());
    e->heightAbove.staticValue = r.f32();
    e->heightBelow.staticValue = r.f32();
    e->edgesPerSecond = static_cast<float>(r.i16());
    e->lifespan = r.f32();
    e->gravity = r.f32();
    // Tile counts are clamped to at least 1, so a stored 0 or -3 becomes 1.
    e->tileCount0 = std::max<std::int32_t>(1, r.i16());
    e->tileCount1 = std::max<std::int32_t>(1, r.i16());
    e->textureSlot.staticValue = r.i16();
    e->color.staticValue = r.color3();
    e->alpha.staticValue = r.f32();
    e->blendType = r.i16();
    std::string texture;
    r.name(texture);
    // The name is resolved against the model file's directory: for a model d\m.mz and the name
    // fx.tga, the result is d\fx.tga.
    e->texturePath = texturePath(m_model.m_fileName, texture);
    // The key tracks follow the texture name, in the same order as their static values were read.
    // Changing this order misreads every later field.
    r.byteAsFloatKeys(e->visibility);
    r.floatKeys(e->heightAbove);
    r.floatKeys(e->heightBelow);
    r.i16Keys(e->textureSlot);
    r.colorKeys(e->color);
    r.floatKeys(e->alpha);
    // Visibility and texture slot hold each key's value until the next key; the other tracks blend
    // between keys.
    e->visibility.interpolation = KEY_INTERPOLATION_STEP;
    e->textureSlot.interpolation = KEY_INTERPOLATION_STEP;
    e->heightAbove.interpolation = KEY_INTERPOLATION_LINEAR;
    e->heightBelow.interpolation = KEY_INTERPOLATION_LINEAR;
    e->color.interpolation = KEY_INTERPOLATION_LINEAR;
    e->alpha.interpolation = KEY_INTERPOLATION_LINEAR;
    e->boneId = boneId;
    // A block cut by the end of the chunk is not an emitter.
    if (r.exhausted()) return;
    // Only the staging gets the emitter, so the model shows nothing until the completion publishes
    // it.
    m_staging->ribbonEmitters.push_back(std::move(e));
}

void MzModelReader::readParticle(MzReader& r, std::int32_t boneId)
{
    // This is the MVER value seen so far. A particle block read before MVER sees 0 and takes the
    // oldest layout. At version 16, for example, attraction is skipped but boxY is read.
    const std::uint32_t v = m_version;
    std::unique_ptr<ParticleEmitterData> e(new ParticleEmitterData);
    e->visibility.staticValue = static_cast<float>(r.u8());
    e->speed.staticValue = r.f32();
    e->speedVariation.staticValue = r.f32();
    e->latitude.staticValue = r.f32();
    e->gravity.staticValue = r.f32();
    if (v >= 17) e->attraction.staticValue = r.f32();
    e->lifespan = r.f32();
    if (v >= 5) e->lifespanVariation = r.f32();
    e->emissionRate.staticValue = r.f32();
    if (v >= 17) e->emissionStart = r.i16();
    // Below version 11, maxParticles keeps what the new record was built with.
    if (v >= 11) e->maxParticles = r.u16();
    if (v >= 13) e->atPivot = r.u8();
    if (v >= 18) e->follow = r.u8();
    if (v >= 23) e->alignedHead = r.u8();
    if (v >= 24) e->alignedHeadRotation = r.f32();
    if (v >= 25) {
        e->pathMode = r.u8();
        e->pathRadius = r.f32();
        e->pathRate = r.f32();
    }
    if (v >= 5) e->headAspect = r.f32();
    if (v >= 6) {
        e->spinMin = r.f32();
        e->spinMax = r.f32();
        e->spinStep = r.f32();
    }
    if (v >= 15) e->spinStepVariation = r.f32();
    e->boxX.staticValue = r.f32();
    e->boxZ.staticValue = r.f32();
    if (v >= 16) e->boxY.staticValue = r.f32();
    e->blendType = r.i16();
    e->tileColumns = std::max<std::int32_t>(1, r.i16());
    e->tileRows = std::max<std::int32_t>(1, r.i16());
    if (v >= 6) {
        e->tileMode = r.i16();
        e->tileInterval = r.i16();
    }
    e->spareScalar = r.f32();
    e->middleTime = r.f32();
    // The array sizes come from ParticleEmitterData. They are read in order: segment colours, then
    // alphas, then sizes.
    for (Color3& c : e->segmentColors) c = r.color3();
    for (float& a : e->segmentAlphas) a = r.f32();
    for (float& s : e->segmentSizes) s = r.f32();
    if (v >= 5)
        for (float& s : e->sizeVariations) s = r.f32();
    if (v >= 21) e->sharedVariation = r.u8();
    // Each interval is stored as three 16-bit integers, which are converted to floats.
    for (Vector3& interval : e->intervals) {
        const float x = r.i16();
        const float y = r.i16();
        const float z = r.i16();
        interval = Vector3(x, y, z);
    }
    e->head = r.u8();
    e->tail = r.u8();
    e->lightingOff = r.u8();
    e->fogOff = r.u8();
    if (v >= 22) e->spareFlag = r.u8();
    std::string texture;
    r.name(texture);
    e->texturePath = texturePath(m_model.m_fileName, texture);

    r.byteAsFloatKeys(e->visibility);
    r.floatKeys(e->speed);
    r.floatKeys(e->speedVariation);
    r.floatKeys(e->latitude);
    r.floatKeys(e->gravity);
    if (v >= 17) r.floatKeys(e->attraction);
    r.floatKeys(e->emissionRate);
    r.floatKeys(e->boxX);
    r.floatKeys(e->boxZ);
    if (v >= 16) r.floatKeys(e->boxY);
    e->visibility.interpolation = KEY_INTERPOLATION_STEP;
    // Attraction and boxY are set to linear even when the version skipped their keys.
    for (KeyFrames<float>* track : {&e->speed, &e->speedVariation, &e->latitude, &e->gravity, &e->attraction,
                                    &e->emissionRate, &e->boxX, &e->boxZ, &e->boxY})
        track->interpolation = KEY_INTERPOLATION_LINEAR;
    e->boneId = boneId;
    // A block cut by the chunk's end is dropped, as it is for ribbons.
    if (r.exhausted()) return;
    m_staging->particleEmitters.push_back(std::move(e));
}

}  // namespace qel

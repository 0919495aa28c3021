// Model data records: the values a new record holds before a file fills it,
// and the memory sizes the model reports to the cache.
#include <gtest/gtest.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/SubModelTracks.h>

#include "model/SubModel.h"

#include <cstring>

namespace {

using qel::AnimationTime;
using qel::Color3;
using qel::Quaternion;
using qel::Vector3;

// Compares exactly, with no tolerance, since a new record's matrices must be the exact identity.
bool isIdentity(const qel::Matrix4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

bool isWhite(const Color3& c) { return c.r == 1.0f && c.g == 1.0f && c.b == 1.0f; }

TEST(RecordsTest, BoneWithoutKeysKeepsItsStaticPose)
{
    qel::BoneData bone;
    EXPECT_EQ(bone.name[0], '\0');
    EXPECT_EQ(bone.objectId, -1);
    EXPECT_EQ(bone.parentId, -1);
    for (std::uint8_t flag : bone.flags) EXPECT_EQ(flag, 0);
    EXPECT_EQ(bone.pivot, Vector3(0, 0, 0));
    EXPECT_TRUE(isIdentity(bone.initialMatrix));
    EXPECT_TRUE(isIdentity(bone.extraMatrix));
    EXPECT_EQ(bone.initialMatrixFlag, 0);

    const AnimationTime t{0, 1000, 500, 0};
    // Tracks without keys evaluate to their defaults: zero translation, identity rotation and unit
    // scale.
    EXPECT_EQ(bone.translation.evaluate(t), Vector3(0, 0, 0));
    EXPECT_EQ(bone.rotation.evaluate(t), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(bone.scaling.evaluate(t), Vector3(1, 1, 1));
    EXPECT_TRUE(bone.translation.isStatic && bone.rotation.isStatic && bone.scaling.isStatic);
}

TEST(RecordsTest, BoneMemorySizeCountsTheTracksTwice)
{
    qel::BoneData bone;
    const std::uint32_t empty = bone.getMemorySize();
    // The three tracks live inside BoneData, so sizeof already counts them, and getMemorySize adds
    // their sizes once more.
    EXPECT_EQ(empty, sizeof(qel::BoneData) + sizeof(qel::KeyFrames<Vector3>) * 2 +
                         sizeof(qel::KeyFrames<Quaternion>));
    bone.rotation.keys.push_back({0, Quaternion(0, 0, 0, 1)});
    bone.translation.keys.push_back({0, Vector3(0, 0, 0)});
    bone.translation.ranges.push_back({0, 0});
    // Each entry adds its stored size: 20 for the rotation key, 16 for the translation key and 8
    // for the range.
    EXPECT_EQ(bone.getMemorySize(), empty + 20 + 16 + 8);
}

TEST(RecordsTest, SubModelTracksDefaults)
{
    qel::SubModelTracks tracks;
    // Alpha, colour, both scroll speeds and rotation speed start at 1 or white, so a sub-model
    // with no tracks draws unchanged; the tile mode starts at 0.
    EXPECT_EQ(tracks.alpha.staticValue, 1.0f);
    EXPECT_TRUE(isWhite(tracks.color.staticValue));
    EXPECT_EQ(tracks.scrollSpeedU.staticValue, 1.0f);
    EXPECT_EQ(tracks.scrollSpeedV.staticValue, 1.0f);
    EXPECT_EQ(tracks.rotationSpeed.staticValue, 1.0f);
    EXPECT_EQ(tracks.tileMode.staticValue, 0);
}

TEST(RecordsTest, RibbonDefaults)
{
    qel::RibbonEmitterData r;
    EXPECT_EQ(r.heightAbove.staticValue, 0.0f);
    EXPECT_EQ(r.heightBelow.staticValue, 0.0f);
    EXPECT_EQ(r.alpha.staticValue, 1.0f);
    EXPECT_TRUE(isWhite(r.color.staticValue));
    EXPECT_EQ(r.textureSlot.staticValue, 0);
    EXPECT_EQ(r.visibility.staticValue, 1.0f);
    EXPECT_EQ(r.edgesPerSecond, 0.0f);
    EXPECT_EQ(r.lifespan, 0.0f);
    EXPECT_EQ(r.gravity, 0.0f);
    // Both tile counts start at 1 while the bone id and spare value start at -1, unlike the zeroed
    // heights, lifespan and gravity.
    EXPECT_EQ(r.tileCount0, 1);
    EXPECT_EQ(r.tileCount1, 1);
    EXPECT_EQ(r.spareValue, -1);
    EXPECT_EQ(r.blendType, 0);
    EXPECT_TRUE(r.texturePath.empty());
    EXPECT_EQ(r.boneId, -1);
}

TEST(RecordsTest, RibbonVisibilitySteps)
{
    // Visibility keys come from bytes 0 and 1 and are never blended.
    qel::RibbonEmitterData r;
    r.visibility.keys = {{0, 0.0f}, {1000, 1.0f}, {2000, 0.0f}};
    r.visibility.isStatic = 0;
    // Time 999 still gives the key at 0, value 0, and 1500 gives exactly 1. The value steps at
    // each key instead of blending between keys.
    EXPECT_EQ(r.visibility.evaluate(AnimationTime{0, 2000, 999, 0}), 0.0f);
    EXPECT_EQ(r.visibility.evaluate(AnimationTime{0, 2000, 1500, 0}), 1.0f);
}

TEST(RecordsTest, ParticleDefaults)
{
    qel::ParticleEmitterData p;
    EXPECT_EQ(p.blendType, 0);
    // Every float track of a new emitter is static and zero. Visibility is the one float track
    // that starts at 1.
    for (const qel::KeyFrames<float>* t :
         {&p.speed, &p.speedVariation, &p.latitude, &p.gravity, &p.attraction, &p.emissionRate, &p.boxX, &p.boxZ,
          &p.boxY}) {
        EXPECT_EQ(t->staticValue, 0.0f);
        EXPECT_EQ(t->isStatic, 1);
    }
    EXPECT_EQ(p.visibility.staticValue, 1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(isWhite(p.segmentColors[i]));
        // Segment alphas start at 255 while segment sizes start at 1.
        EXPECT_EQ(p.segmentAlphas[i], 255.0f);
        EXPECT_EQ(p.segmentSizes[i], 1.0f);
        EXPECT_EQ(p.sizeVariations[i], 0.0f);
    }
    EXPECT_EQ(p.sharedVariation, 0);
    for (const Vector3& interval : p.intervals) EXPECT_EQ(interval, Vector3(0, 0, 1));
    EXPECT_EQ(p.tileColumns, 1);
    EXPECT_EQ(p.tileRows, 1);
    EXPECT_EQ(p.tileMode, 0);
    EXPECT_EQ(p.tileInterval, 1000);
    EXPECT_EQ(p.spareValue, -1);
    EXPECT_EQ(p.spareFloats[0], 0.0f);
    EXPECT_EQ(p.spareFloats[1], 0.0f);
    EXPECT_EQ(p.middleTime, 0.0f);
    EXPECT_EQ(p.lifespan, 0.0f);
    EXPECT_EQ(p.lifespanVariation, 0.0f);
    EXPECT_EQ(p.spareScalar, 0.0f);
    EXPECT_EQ(p.headAspect, 1.0f);
    EXPECT_EQ(p.spinMin, 0.0f);
    EXPECT_EQ(p.spinMax, 0.0f);
    EXPECT_EQ(p.spinStep, 0.0f);
    EXPECT_EQ(p.spinStepVariation, 0.0f);
    EXPECT_EQ(p.emissionStart, 0);
    // A new emitter allows 32 particles before a file sets another limit.
    EXPECT_EQ(p.maxParticles, 32);
    // Summing the flags checks all four for zero in one assertion; the same holds for the sum two
    // lines below.
    EXPECT_EQ(p.atPivot + p.follow + p.alignedHead + p.pathMode, 0);
    EXPECT_EQ(p.alignedHeadRotation, 0.0f);
    EXPECT_EQ(p.pathRadius, 0.0f);
    EXPECT_EQ(p.pathRate, 0.0f);
    for (std::uint8_t b : p.spareBytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(p.lightingOff + p.fogOff + p.spareFlag + p.spareBytes2[0] + p.spareBytes2[1] + p.head + p.tail, 0);
    EXPECT_TRUE(p.texturePath.empty());
    EXPECT_EQ(p.boneId, -1);
}

TEST(RecordsTest, AnimationDefaults)
{
    qel::Animation a;
    EXPECT_EQ(a.timeStart, 0u);
    EXPECT_EQ(a.timeEnd, 0u);
    EXPECT_TRUE(a.name.empty());
    EXPECT_EQ(a.loaded, 0);
}

TEST(RecordsTest, SubModelCopiesCarryTracksAndRanges)
{
    qel::SubModel part;
    part.setName("Body");
    part.setMaterialIndex(3);
    part.setIndexRange(12, 30);
    part.setVertexRange(4, 9);
    part.setSkinned(true);
    part.getBonePalette() = {2, 5};
    part.tracks().alpha.keys.push_back({100, 0.5f});
    part.tracks().alpha.isStatic = 0;

    // The copy constructor and copy assignment must both carry the name, ranges, skinning flag,
    // bone palette and animation tracks.
    qel::SubModel copy = part;
    qel::SubModel assigned;
    assigned = part;
    for (qel::SubModel* s : {&copy, &assigned}) {
        EXPECT_STREQ(s->getName(), "Body");
        EXPECT_EQ(s->getMaterialIndex(), 3u);
        EXPECT_EQ(s->getIndexStart(), 12);
        EXPECT_EQ(s->getIndexCount(), 30);
        EXPECT_EQ(s->getVertexStart(), 4);
        EXPECT_EQ(s->getVertexEnd(), 9);
        EXPECT_TRUE(s->isSkinned());
        EXPECT_EQ(s->getBonePalette(), (std::vector<std::int32_t>{2, 5}));
        ASSERT_EQ(s->getAnimation()->alpha.keys.size(), 1u);
        EXPECT_EQ(s->getAnimation()->alpha.keys[0].value, 0.5f);
    }
    // The copy is independent of the original.
    part.tracks().alpha.keys.clear();
    // Clearing the original's keys leaves the copy's key in place, so the copy holds its own
    // tracks.
    EXPECT_EQ(copy.getAnimation()->alpha.keys.size(), 1u);
}

}  // namespace

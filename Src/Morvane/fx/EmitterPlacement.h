#pragma once
// What the plane and sphere emitters share: the record's values of one birth,
// carrying a point and a direction from the emitter's space into the world
// (bone, then scene node), and the fields every birth ends with.
#include "fx/EffectHost.h"

#include <morvane/AnimationTime.h>
#include <morvane/Bone.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/MmParticle.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/MmParticleSystem.h>

namespace qel {

struct EmitterBirth {
    float halfZ;
    float halfX;
    float speed;
    float variation;
};

inline EmitterBirth emitterBirth(const MmParticleEmitterData& d, int animationIndex, const AnimationTime& time)
{
    EmitterBirth b;
    b.halfZ = d.zExtent.evaluateAnimation(animationIndex, time) * 0.5f;
    b.halfX = d.xExtent.evaluateAnimation(animationIndex, time) * 0.5f;
    b.speed = d.speed.evaluateAnimation(animationIndex, time);
    b.variation = d.speedVariation.evaluateAnimation(animationIndex, time);
    return b;
}

// origin + offset through the bone's and then the node's full transform.
inline Vector3 emitterPosition(const MmParticleSystem& system, const Vector3& offset)
{
    Vector3 p = system.getEmitterData()->origin + offset;
    if (const Bone* bone = system.getBone()) p = bone->getFullTransform() * p;
    if (ModelNode* node = system.getModelNode()) p = EffectHost::fullTransform(node) * p;
    return p;
}

// direction turned by the bone's and then the node's rotation, normalised.
inline Vector3 emitterDirection(const MmParticleSystem& system, const Vector3& direction)
{
    Vector3 d = direction;
    if (const Bone* bone = system.getBone()) d = bone->getFullRotation() * d;
    if (ModelNode* node = system.getModelNode()) {
        // The node's rotation without its scale: a quaternion read straight
        // off a scaled matrix turns directions by the wrong angle.
        Vector3 translation, scale;
        Quaternion rotation;
        EffectHost::fullTransform(node).resolve(translation, rotation, scale);
        d = rotation * d;
    }
    d.normalize();
    return d;
}

// Age, life, birth position and tile, drawn last.
inline void emitterFinish(MmParticle& p, const MmParticleEmitterData& d, int animationIndex,
                          const AnimationTime& time)
{
    p.m_age = 0.0f;
    p.m_life = d.lifespan.evaluateAnimation(animationIndex, time);
    p.m_birthPosition = p.m_position;
    // Both counts are 16-bit: the product and the drawn value fit an int.
    const int tiles = static_cast<int>(d.tileCounts[0]) * static_cast<int>(d.tileCounts[1]);
    p.m_tile = static_cast<int>(Math::RangeRandom(0.0f, static_cast<float>(tiles - 1)));
}

}  // namespace qel

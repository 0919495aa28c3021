/*
 * Builds one object of each listed engine value class in this client code, filling strings,
 * vectors and key tracks so that copying them needs heap blocks. Each object is then
 * copy-constructed and assigned over a default-built one through copyAndAssign, and a per-class
 * predicate decides whether both results match the original. Because these copies, assignments and
 * destructions are compiled here from the headers, their blocks come from the program's global
 * operators. copyEach returns the number of matching classes; classCount gives how many it should
 * reach, and heldMembers keeps one member's address in the program.
 */
#include "InlineClassCopies.h"

#include <morvane/Animation.h>
#include <morvane/Bone.h>
#include <morvane/BoneData.h>
#include <morvane/ConfigModelNode.h>
#include <morvane/KeyFrames.h>
#include <morvane/Light.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/MmParticleEmitterData.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/PerfGraph.h>
#include <morvane/PlaneBoundedVolume.h>
#include <morvane/Quaternion.h>
#include <morvane/Ray.h>
#include <morvane/RenderQueueMpw.h>
#include <morvane/RenderSystemCapabilities.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/SubModelInstance.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clientheap {

namespace {

// Longer than any small-string buffer, so that every copy allocates.
const std::string kLong = "a name the client made, longer than a small string holds";

// Copy-constructs and assigns original; 1 when both copies pass same().
template <class T, class Same>
std::size_t copyAndAssign(const T& original, T assignedOver, Same same) {
    // assignedOver is taken by value, so its default-built contents are freed by the assignment
    // and the assigned copy by the return. The result is 1 only if both the constructed and the
    // assigned copy pass same.
    T copy(original);
    assignedOver = copy;
    return same(copy, original) && same(assignedOver, original) ? 1 : 0;
}

// Each name is derived from texture with a suffix, so all stay longer than a small-string buffer.
// The alpha name is set only outside MORVANE_OLDER_BUILD, and kSameLayer compares only the three
// names set in both builds.
qel::MaterialLayer layer(const std::string& texture) {
    qel::MaterialLayer l;
    l.setTextureName(texture);
    l.setReplaceTextureName(texture + " replaced");
    l.setFlowTextureName(texture + " flowing");
#ifndef MORVANE_OLDER_BUILD
    l.setAlphaTextureName(texture + " alpha");
#endif
    l.setBlendMode(qel::LAYER_BLEND_ALPHA);
    return l;
}

// Two keys at times 0 and 1000 with one range covering key 0 to key 1, linearly interpolated and
// not static, so the track owns two heap vectors.
template <class T>
qel::KeyFrames<T> track(const T& a, const T& b) {
    qel::KeyFrames<T> k;
    k.keys.push_back({0, a});
    k.keys.push_back({1000, b});
    k.ranges.push_back({0, 1});
    k.isStatic = 0;
    k.interpolation = qel::KEY_INTERPOLATION_LINEAR;
    return k;
}

// Compares only the sizes of keys and ranges and the static flag, not the key values.
template <class T>
bool sameKeys(const qel::KeyFrames<T>& x, const qel::KeyFrames<T>& y) {
    return x.keys.size() == y.keys.size() && x.ranges.size() == y.ranges.size() && x.isStatic == y.isStatic;
}

const auto kSameLayer = [](const qel::MaterialLayer& x, const qel::MaterialLayer& y) {
    return x.getTextureName() == y.getTextureName() && x.getFlowTextureName() == y.getFlowTextureName() &&
           x.getReplaceTextureName() == y.getReplaceTextureName();
};

// Equals the 21 copyAndAssign calls in copyEach, so a full pass makes copyEach return classCount.
constexpr std::size_t kClasses = 21;

}  // namespace

std::size_t InlineClassCopies::classCount() { return kClasses; }

std::size_t InlineClassCopies::copyEach() {
    std::size_t equal = 0;

    equal += copyAndAssign(layer(kLong), qel::MaterialLayer(), kSameLayer);

    qel::Material material;
    material.setName(kLong);
    material.addLayer(layer(kLong));
    material.addLayer(layer(kLong + " again"));
    // getLayer(1) is the second layer added, named kLong + " again", so the check reaches past the
    // first layer.
    equal += copyAndAssign(material, qel::Material(), [](const qel::Material& x, const qel::Material& y) {
        return x.getName() == y.getName() && x.numLayers() == y.numLayers() &&
               x.getLayer(1)->getTextureName() == y.getLayer(1)->getTextureName();
    });

    // Lists of them, as a client keeps its own materials.
    const std::vector<qel::Material> materials(3, material);
    // Assigning three materials over a vector of one makes the vector grow and copy each element
    // through the client's code.
    equal += copyAndAssign(materials, std::vector<qel::Material>(1), [](const std::vector<qel::Material>& x,
                                                                       const std::vector<qel::Material>& y) {
        return x.size() == y.size() && x.back().getName() == y.back().getName();
    });
    // Three copies of one layer, assigned over a vector of a single default layer.
    const std::vector<qel::MaterialLayer> layers(3, layer(kLong));
    equal += copyAndAssign(layers, std::vector<qel::MaterialLayer>(1),
                           [](const std::vector<qel::MaterialLayer>& x, const std::vector<qel::MaterialLayer>& y) {
                               return x.size() == y.size() && kSameLayer(x.back(), y.back());
                           });

    qel::Animation clip;
    clip.name = kLong;
    clip.timeEnd = 1000;
    equal += copyAndAssign(clip, qel::Animation(), [](const qel::Animation& x, const qel::Animation& y) {
        return x.getName() == y.getName() && x.getTimeEnd() == y.getTimeEnd();
    });

    qel::Bone bone;
    bone.setBoneIndex(7);
    equal += copyAndAssign(bone, qel::Bone(),
                           [](const qel::Bone& x, const qel::Bone& y) { return x.getBoneIndex() == y.getBoneIndex(); });

    qel::Light light;
    light.setPosition(1, 2, 3);
    equal += copyAndAssign(light, qel::Light(), [](const qel::Light& x, const qel::Light& y) {
        return x.getName() == y.getName() && x.getPosition() == y.getPosition();
    });

    // An empty queue: only emptiness and entry count are compared.
    qel::RenderQueueMpw queue;
    equal += copyAndAssign(queue, qel::RenderQueueMpw(), [](const qel::RenderQueueMpw& x, const qel::RenderQueueMpw& y) {
        return x.empty() == y.empty() && x.getEntries().size() == y.getEntries().size();
    });

    qel::RenderSystemCapabilities caps;
    caps.setMaxVertexProgramVersion(kLong);
    caps.setMaxFragmentProgramVersion(kLong + " fragment");
    equal += copyAndAssign(caps, qel::RenderSystemCapabilities(),
                           [](const qel::RenderSystemCapabilities& x, const qel::RenderSystemCapabilities& y) {
                               return x.getMaxVertexProgramVersion() == y.getMaxVertexProgramVersion() &&
                                      x.getMaxFragmentProgramVersion() == y.getMaxFragmentProgramVersion();
                           });

    // The record is filled with a nested material, attachment and replacement, each holding long
    // strings, so copying it copies vectors of records that each allocate.
    qel::ConfigModelNode config;
    config.name = kLong;
    config.modelFile = kLong + ".mz";
    qel::ConfigSubModelMaterial dress;
    dress.subModelName = kLong;
    dress.texture = kLong + ".tga";
    config.materials.push_back(dress);
    qel::ConfigBoneAttachment attachment;
    attachment.boneName = kLong;
    attachment.modelFile = kLong + ".mz";
    attachment.animation = kLong;
    config.attachments.push_back(attachment);
    // Brace-initialized replacement entry, read back through its texture field by the predicate.
    config.replaces.push_back({kLong, kLong + ".mz", kLong + ".tga"});
    equal += copyAndAssign(config, qel::ConfigModelNode(), [](const qel::ConfigModelNode& x, const qel::ConfigModelNode& y) {
        return x.name == y.name && x.materials.size() == y.materials.size() &&
               x.attachments.back().modelFile == y.attachments.back().modelFile &&
               x.replaces.back().texture == y.replaces.back().texture;
    });

    // One instantiation each for float, Vector3 and Quaternion keys, since KeyFrames is a template
    // and each element type is compiled separately.
    equal += copyAndAssign(track(0.5f, 1.5f), qel::KeyFrames<float>(), sameKeys<float>);
    equal += copyAndAssign(track(qel::Vector3(0, 1, 2), qel::Vector3(3, 4, 5)), qel::KeyFrames<qel::Vector3>(),
                           sameKeys<qel::Vector3>);
    equal += copyAndAssign(track(qel::Quaternion::IDENTITY, qel::Quaternion(0, 1, 0, 0)),
                           qel::KeyFrames<qel::Quaternion>(), sameKeys<qel::Quaternion>);

    qel::PlaneBoundedVolume volume;
    // Six copies of the same plane fill the vector; the predicate compares the count and the
    // outside flag.
    volume.planes.assign(6, qel::Plane(qel::Vector3(0, 0, 1), 1.0f));
    equal += copyAndAssign(volume, qel::PlaneBoundedVolume(),
                           [](const qel::PlaneBoundedVolume& x, const qel::PlaneBoundedVolume& y) {
                               return x.planes.size() == y.planes.size() && x.outside == y.outside;
                           });

    qel::ParticleEmitterData particles;
    particles.texturePath = kLong + ".tga";
    equal += copyAndAssign(particles, qel::ParticleEmitterData(),
                           [](const qel::ParticleEmitterData& x, const qel::ParticleEmitterData& y) {
                               return x.texturePath == y.texturePath;
                           });

    qel::RibbonEmitterData ribbon;
    ribbon.texturePath = kLong + ".tga";
    equal += copyAndAssign(ribbon, qel::RibbonEmitterData(),
                           [](const qel::RibbonEmitterData& x, const qel::RibbonEmitterData& y) {
                               return x.texturePath == y.texturePath;
                           });

    qel::MmParticleEmitterData mm;
    mm.texturePath = kLong + ".tga";
    mm.tileRects.resize(4);
    // The speed track is assigned from a built track, so this record holds strings, the tile
    // vector and key vectors together.
    mm.speed = track(1.0f, 2.0f);
    equal += copyAndAssign(mm, qel::MmParticleEmitterData(),
                           [](const qel::MmParticleEmitterData& x, const qel::MmParticleEmitterData& y) {
                               return x.texturePath == y.texturePath && x.tileRects.size() == y.tileRects.size() &&
                                      sameKeys(x.speed, y.speed);
                           });

    qel::BoneData boneData;
    // Translation and rotation tracks are both filled so that the record's copy must duplicate two
    // sets of key vectors.
    boneData.translation = track(qel::Vector3(0, 0, 0), qel::Vector3(1, 1, 1));
    boneData.rotation = track(qel::Quaternion::IDENTITY, qel::Quaternion::IDENTITY);
    equal += copyAndAssign(boneData, qel::BoneData(), [](const qel::BoneData& x, const qel::BoneData& y) {
        return sameKeys(x.translation, y.translation) && sameKeys(x.rotation, y.rotation);
    });

    // Both sides are default-built; only the current channel is compared.
    equal += copyAndAssign(qel::PerfGraph(), qel::PerfGraph(), [](const qel::PerfGraph& x, const qel::PerfGraph& y) {
        return x.getCurrentChannel() == y.getCurrentChannel();
    });

    equal += copyAndAssign(qel::Ray(qel::Vector3(1, 2, 3), qel::Vector3(0, 0, 1)), qel::Ray(),
                           [](const qel::Ray& x, const qel::Ray& y) { return x.getOrigin() == y.getOrigin(); });

    // Only current is set and compared; the rest keeps its defaults.
    qel::AnimationTime time;
    time.current = 500;
    equal += copyAndAssign(time, qel::AnimationTime(),
                           [](const qel::AnimationTime& x, const qel::AnimationTime& y) { return x.current == y.current; });
    return equal;
}

std::size_t InlineClassCopies::heldMembers() {
    // The parts of an instance are the engine's: a client that assigns one
    // to another is not what this program does, but its code is here.
    using PartAssign = qel::SubModelInstance& (qel::SubModelInstance::*)(const qel::SubModelInstance&);
    // Stored in a static volatile so that the compiler cannot fold the test below and drop the
    // address. A pointer to a named member function is never null, so the function returns 1.
    static volatile PartAssign assign = &qel::SubModelInstance::operator=;
    return assign ? 1 : 0;
}

}  // namespace clientheap

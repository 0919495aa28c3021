#pragma once
// What a decode found for a model whose information pass has run. Instances
// build their sub-model instances and skeleton from such a model before it is
// ready, so the render thread may be reading its sub-model, bone and
// animation lists (and asking for animations, which reads the Fb-mode flag)
// while the decode runs on the loader thread. The decode leaves all of that
// alone and puts its results here: records completing those the pass built,
// and whole records for lists the pass left empty. The completion applies
// them on the render thread.
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/SubModelTracks.h>

#include "model/SubModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

struct MzDecodeStaging {
    // The MMTX chunk was read: every sub-model gets its material and a copy
    // of that material's six tracks (materialTracks, indexed by material).
    bool assignMaterials = false;
    std::vector<SubModelTracks> materialTracks;

    // Bones whose name or ids in the model file differ from the information
    // file's.
    struct BoneIdentity {
        std::uint32_t bone;
        std::string name;
        std::int32_t objectId;
        std::int32_t parentId;
    };
    std::vector<BoneIdentity> boneIdentities;

    // The model file confirmed the information pass's animations.
    bool markAnimationsLoaded = false;

    // Lists the information pass left empty, as the model file fills them;
    // appended in file order at completion.
    std::vector<SubModel> subModels;
    bool skinned = false;  // one of those sub-models is skinned
    std::vector<std::unique_ptr<BoneData>> bones;
    std::vector<std::unique_ptr<Animation>> animations;
    bool fbMode = false;  // the model file's animation chunk was empty
    std::vector<std::unique_ptr<RibbonEmitterData>> ribbonEmitters;
    std::vector<std::unique_ptr<ParticleEmitterData>> particleEmitters;

    // Hardware skinning's bone palette of every sub-model (the model's own,
    // then those above), when the remap ran.
    bool hasBonePalettes = false;
    std::vector<std::vector<std::int32_t>> bonePalettes;
};

}  // namespace qel

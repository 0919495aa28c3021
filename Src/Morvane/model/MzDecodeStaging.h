#pragma once
// What a decode found for records that the information pass built and the
// render thread may already be reading (instances hold the sub-models, bones
// and animations of an information pass before the model is ready). The
// decode, possibly on the loader thread, leaves those records alone and puts
// its results here; the completion applies them on the render thread.
#include <morvane/SubModelTracks.h>

#include <cstdint>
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

    bool empty() const { return !assignMaterials && boneIdentities.empty() && !markAnimationsLoaded; }
};

}  // namespace qel

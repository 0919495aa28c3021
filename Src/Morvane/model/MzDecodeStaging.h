#pragma once
// Everything a decode found, kept apart from the model until the completion
// publishes it on the render thread. Instances may hold a model (and, after
// an information pass, its sub-model, bone and animation records) while the
// decode runs on the loader thread, and every public call may be made then:
// so the decode writes nothing the model shows, with or without an
// information pass. Records that complete what the pass built are applied to
// those records; records for lists the model has not got are appended.
#include <morvane/AABB.h>
#include <morvane/Animation.h>
#include <morvane/BoneData.h>
#include <morvane/ParticleEmitterData.h>
#include <morvane/RibbonEmitterData.h>
#include <morvane/Sphere.h>
#include <morvane/SubModelTracks.h>

#include "model/ModelVertex.h"
#include "model/SubModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class MaterialLayer;

struct MzDecodeStaging {
    // MVER.
    bool hasVersion = false;
    std::uint32_t version = 0;

    // MVTX: the vertex array, its colour flag and bounds.
    bool hasVertices = false;
    std::uint32_t numVertices = 0;
    std::unique_ptr<ModelVertex[]> vertices;
    std::uint8_t vertexColor = 0;
    bool hasBounds = false;
    AABB aabb;
    Sphere boundingSphere;
    // In several-stream mode, the position and texture-coordinate streams
    // the completion copies into its two buffers (mzvertices::Streams), so
    // it need not gather them from the vertex array; null otherwise. Freed
    // once the buffers are filled.
    std::unique_ptr<float[]> positionStream;
    std::unique_ptr<std::uint8_t[]> texcoordStream;

    // MFAC, as read.
    bool hasFaces = false;
    std::unique_ptr<std::uint8_t[]> faceData;
    std::uint32_t faceDataSize = 0;

    // Sub-models for a model that has none yet, in file order.
    std::vector<SubModel> subModels;
    bool skinned = false;  // one of those sub-models is skinned

    // MMTX. What the file gives a layer; the rest of a layer (its "_a"
    // name, the big-texture flag, textures) stays as the model has it.
    struct LayerValues {
        bool twoSided = false;
        bool scrollU = false, scrollV = false;
        bool rotate = false, resetRotation = false, resetScroll = false;
        bool noShadow = false, unlit = false, noDepthCheck = false, noDepthWrite = false, forceBlend = false;
        float scrollSpeedU = 1.0f, scrollSpeedV = 1.0f;
        std::int16_t frameColumns = 1, frameRows = 1, frameOrder = 0, frameInterval = 30;
        std::string textureName;
        int blendMode = 0;

        void applyTo(MaterialLayer& layer) const;
    };
    struct MaterialRecord {
        std::string name;
        std::vector<LayerValues> layers;
    };
    // Read at all; and whether the records complete the model's materials
    // (the information pass made them) or are whole new materials. A later
    // chunk goes on with the same records, one per material index: each of
    // its records sets its material's name and tracks again and its layers'
    // values in place; a layer it does not reach keeps what an earlier chunk
    // gave it, and none is removed.
    bool hasMaterials = false;
    bool completesMaterials = false;
    std::vector<MaterialRecord> materials;
    // Every sub-model gets its material and a copy of that material's six
    // tracks (indexed by material).
    std::vector<SubModelTracks> materialTracks;

    // MANM: the model file confirmed the information pass's animations, or
    // brought animations of its own.
    bool markAnimationsLoaded = false;
    std::vector<std::unique_ptr<Animation>> animations;
    bool fbMode = false;  // the model file's animation chunk was empty

    // MBON: one record per bone index, in file order; a later chunk sets its
    // records' identity and bind pose again and appends to their tracks.
    // Those below the model's bone count complete the bones the information
    // pass made (the records stay where instances hold them); the rest are
    // appended. Every emitter record of every chunk is a new emitter.
    std::vector<std::unique_ptr<BoneData>> bones;
    std::vector<std::unique_ptr<RibbonEmitterData>> ribbonEmitters;
    std::vector<std::unique_ptr<ParticleEmitterData>> particleEmitters;

    // Hardware skinning's bone palette of every sub-model (the model's own,
    // then those above), when the remap ran.
    bool hasBonePalettes = false;
    std::vector<std::vector<std::int32_t>> bonePalettes;
};

}  // namespace qel

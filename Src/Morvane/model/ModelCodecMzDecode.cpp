// ModelCodecMz: the information pass, the decode step and the publishing of
// what the decode found. The reading itself is MzModelReader's.
#include "model/ModelCodecMz.h"

#include "model/MzModelReader.h"

#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/RenderSystemParams.h>

#include <algorithm>
#include <cstring>

namespace qel {

// Each call builds a temporary MzModelReader bound to this model and forwards to it, so the reader
// lasts only for that one pass.
bool ModelCodecMz::loadInfo(stolvar::Stream* info)
{
    return MzModelReader(*this).loadInfo(info);
}

bool ModelCodecMz::decode(stolvar::Stream* stream)
{
    return MzModelReader(*this).decode(stream);
}

void ModelCodecMz::computeBounds(const ModelVertex* vertices, std::uint32_t count, AABB& aabb, Sphere& sphere)
{
    // Null or empty input leaves aabb and sphere untouched, so the caller keeps whatever bounds
    // they held before.
    if (!vertices || count == 0) return;
    // The extents start from vertex 0 rather than from infinities, so the loop starts at 1 and
    // each axis widens independently.
    Vector3 lo(vertices[0].position[0], vertices[0].position[1], vertices[0].position[2]);
    Vector3 hi = lo;
    for (std::uint32_t i = 1; i < count; ++i) {
        const float* p = vertices[i].position;
        lo.x = std::min(lo.x, p[0]);
        lo.y = std::min(lo.y, p[1]);
        lo.z = std::min(lo.z, p[2]);
        hi.x = std::max(hi.x, p[0]);
        hi.y = std::max(hi.y, p[1]);
        hi.z = std::max(hi.z, p[2]);
    }
    boundsFromExtents(lo, hi, aabb, sphere);
}

void ModelCodecMz::boundsFromExtents(const Vector3& lo, const Vector3& hi, AABB& aabb, Sphere& sphere)
{
    // The sphere is centred on the box midpoint with radius half the diagonal, so it encloses the
    // box; e.g. lo (0,0,0), hi (2,2,1) gives centre (1,1,0.5), diagonal 3, radius 1.5.
    aabb.setExtents(lo, hi);
    sphere.setCenter(lo.midPoint(hi));
    sphere.setRadius((hi - lo).length() * 0.5f);
}

void ModelCodecMz::takeDecodeParams()
{
    // Without render system parameters both flags are stored false, so the decode assumes neither
    // hardware skinning nor several streams.
    const RenderSystemParams* params = MzModelReader::renderSystemParams();
    m_decodeHardwareSkinning.store(params && params->hardwareSkinning, std::memory_order_relaxed);
    m_decodeSeveralStreams.store(params && !params->singleStreamGeometry, std::memory_order_relaxed);
}

namespace {

// A bone record of the model file completes the information pass's bone in
// place: instances may hold that record already.
void completeBone(BoneData& bone, BoneData& read)
{
    std::memcpy(bone.name, read.name, sizeof bone.name);
    bone.objectId = read.objectId;
    bone.parentId = read.parentId;
    bone.pivot = read.pivot;
    bone.initialMatrix = read.initialMatrix;
    bone.initialMatrixFlag = read.initialMatrixFlag;
    bone.translation = std::move(read.translation);
    bone.rotation = std::move(read.rotation);
    bone.scaling = std::move(read.scaling);
}

}  // namespace

void ModelCodecMz::applyDecodeStaging()
{
    // Moving the staging out leaves m_decodeStaging null, so a second call returns at once; each
    // has-flag guards one group, so only what the decode found replaces current members.
    std::unique_ptr<MzDecodeStaging> staging = std::move(m_decodeStaging);
    if (!staging) return;
    if (staging->hasVersion) m_version = staging->version;
    if (staging->hasVertices) {
        m_vertices = std::move(staging->vertices);
        m_numVertices = staging->numVertices;
        m_bVertexColor = staging->vertexColor;
        // New vertices reset m_maxSkinBone to -2, so no value derived from the previous vertices
        // is kept.
        m_maxSkinBone = -2;
    }
    if (staging->hasBounds) {
        m_aabb = staging->aabb;
        m_boundingSphere = staging->boundingSphere;
    }
    if (staging->hasFaces) {
        m_faceData = std::move(staging->faceData);
        m_faceDataSize = staging->faceDataSize;
    }

    // Whole records first, so that what follows sees every list complete.
    for (SubModel& subModel : staging->subModels) m_subModels.push_back(std::move(subModel));
    if (staging->skinned) m_bSkinned = 1;
    if (staging->hasMaterials) {
        for (std::size_t i = 0; i < staging->materials.size(); ++i) {
            const MzDecodeStaging::MaterialRecord& record = staging->materials[i];
            // In completing mode, records fill existing materials by index: records past the
            // current count are dropped, and a layer value is applied only where the material
            // already has that layer.
            if (staging->completesMaterials) {
                if (i >= m_materials.size()) break;
                Material& material = m_materials[i];
                material.setName(record.name);
                for (std::size_t j = 0; j < record.layers.size(); ++j)
                    if (MaterialLayer* layer = material.getLayer(static_cast<int>(j))) record.layers[j].applyTo(*layer);
            } else {
                Material material;
                material.setName(record.name);
                for (const MzDecodeStaging::LayerValues& values : record.layers) {
                    MaterialLayer layer;
                    values.applyTo(layer);
                    material.addLayer(layer);
                }
                m_materials.push_back(material);
            }
        }
    }
    for (std::size_t i = 0; i < staging->bones.size(); ++i) {
        // Bones within the current count are completed in place, keeping their pointers; extra
        // bones pass ownership into m_bones through release.
        if (i < m_bones.size())
            completeBone(*m_bones[i], *staging->bones[i]);
        else
            m_bones.push_back(staging->bones[i].release());
    }
    for (std::unique_ptr<Animation>& animation : staging->animations) {
        // The map and the list hold the same pointer; ownership moves to m_animations through
        // release.
        m_animationMap.emplace(animation->name, animation.get());
        m_animations.push_back(animation.release());
    }
    if (staging->fbMode) m_bFbMode = 1;
    for (std::unique_ptr<RibbonEmitterData>& e : staging->ribbonEmitters) m_ribbonEmitters.push_back(e.release());
    for (std::unique_ptr<ParticleEmitterData>& e : staging->particleEmitters) m_particleEmitters.push_back(e.release());

    // This marks every animation in m_animations, including any that were present before this
    // staging.
    if (staging->markAnimationsLoaded)
        for (Animation* animation : m_animations) animation->loaded = 1;
    if (staging->hasMaterials) MzModelReader::assignMaterials(m_subModels, m_materials, staging->materialTracks);
    // Palettes pair with submodels by index up to the shorter list, so palettes beyond the
    // submodel count are left unused.
    if (staging->hasBonePalettes)
        for (std::size_t i = 0; i < m_subModels.size() && i < staging->bonePalettes.size(); ++i)
            m_subModels[i].getBonePalette() = std::move(staging->bonePalettes[i]);
}

}  // namespace qel

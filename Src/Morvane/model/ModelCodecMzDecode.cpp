// ModelCodecMz: the information pass, the decode step and what the decode
// leaves for the completion. The reading itself is MzModelReader's.
#include "model/ModelCodecMz.h"

#include "model/MzModelReader.h"

#include <algorithm>
#include <cstring>

namespace qel {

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
    if (!vertices || count == 0) return;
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
    aabb.setExtents(lo, hi);
    sphere.setCenter(lo.midPoint(hi));
    sphere.setRadius((hi - lo).length() * 0.5f);
}

void ModelCodecMz::applyDecodeStaging()
{
    std::unique_ptr<MzDecodeStaging> staging = std::move(m_decodeStaging);
    if (!staging) return;
    // Whole records first, so that what follows sees every list complete.
    for (SubModel& subModel : staging->subModels) m_subModels.push_back(std::move(subModel));
    if (staging->skinned) m_bSkinned = 1;
    for (std::unique_ptr<BoneData>& bone : staging->bones) m_bones.push_back(bone.release());
    for (std::unique_ptr<Animation>& animation : staging->animations) {
        m_animationMap.emplace(animation->name, animation.get());
        m_animations.push_back(animation.release());
    }
    if (staging->fbMode) m_bFbMode = 1;
    for (std::unique_ptr<RibbonEmitterData>& e : staging->ribbonEmitters) m_ribbonEmitters.push_back(e.release());
    for (std::unique_ptr<ParticleEmitterData>& e : staging->particleEmitters) m_particleEmitters.push_back(e.release());

    for (const MzDecodeStaging::BoneIdentity& identity : staging->boneIdentities) {
        if (identity.bone >= m_bones.size()) continue;
        BoneData* bone = m_bones[identity.bone];
        std::memset(bone->name, 0, sizeof bone->name);
        std::memcpy(bone->name, identity.name.data(), std::min<std::size_t>(identity.name.size(), 80));
        bone->objectId = identity.objectId;
        bone->parentId = identity.parentId;
    }
    if (staging->markAnimationsLoaded)
        for (Animation* animation : m_animations) animation->loaded = 1;
    if (staging->assignMaterials) MzModelReader::assignMaterials(m_subModels, m_materials, staging->materialTracks);
    if (staging->hasBonePalettes)
        for (std::size_t i = 0; i < m_subModels.size() && i < staging->bonePalettes.size(); ++i)
            m_subModels[i].getBonePalette() = std::move(staging->bonePalettes[i]);
}

}  // namespace qel

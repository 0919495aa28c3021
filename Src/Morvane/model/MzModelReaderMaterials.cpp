// MzModelReader: materials and their layers, from the information pass and
// from the model file, the texture paths they name, and the assignment of
// materials to sub-models.
#include "model/MzModelReader.h"

#include "model/ModelCodecMz.h"
#include "model/MzDecodeStaging.h"
#include "model/MzReader.h"

#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/PathName.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/FileSystem.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qel {

namespace {

const int LINE_MATERIAL_COUNT = 1288;

}  // namespace

std::string MzModelReader::texturePath(const std::string& modelFile, const std::string& textureName)
{
    PathName path(modelFile, true);
    const std::string dir = path.getParentDir();
    return dir.empty() ? textureName : dir + "\\" + textureName;
}

std::string MzModelReader::alphaTexturePath(const std::string& path)
{
    const std::string ext = PathName(path, true).getExtension();
    if (ext.empty()) return std::string();
    std::string alpha = path;
    replaceAll(alpha, "." + ext, "_a." + ext);
    return alpha;
}

void MzModelReader::assignMaterials(std::vector<SubModel>& subModels, const std::vector<Material>& materials,
                                    const std::vector<SubModelTracks>& tracks)
{
    for (SubModel& subModel : subModels) {
        const std::uint32_t index = subModel.getMaterialIndex();
        if (index >= materials.size()) continue;
        subModel.setMaterial(materials[index]);
        subModel.tracks() = index < tracks.size() ? tracks[index] : SubModelTracks();
    }
}

bool MzModelReader::infoMaterials(MzReader& r)
{
#ifndef MORVANE_OLDER_BUILD
    const RenderSystemParams* params = renderSystemParams();
    const bool probe = !(params && params->skipAlphaTextureProbe);
#endif
    const std::uint32_t count = r.u32();
    m_model.m_materials.reserve(m_model.m_materials.size() + r.boundedCount(count, 5));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        Material material;
        std::string name;
        if (!r.name(name)) break;
        material.setName(name);
        const std::uint32_t layers = r.u32();
        for (std::uint32_t j = 0; j < layers && !r.exhausted(); ++j) {
            std::string texture;
            if (!r.name(texture)) break;
            MaterialLayer layer;
            layer.setTextureName(texturePath(m_model.m_fileName, texture));
#ifndef MORVANE_OLDER_BUILD
            if (probe) {
                const std::string alpha = alphaTexturePath(layer.getTextureName());
                if (!alpha.empty() && stolvar::getFileSystem()->isExist(alpha.c_str()))
                    layer.setAlphaTextureName(alpha);
            }
#endif
            material.addLayer(layer);
        }
        if (r.exhausted()) break;
        m_model.m_materials.push_back(material);
    }
    for (SubModel& subModel : m_model.m_subModels)
        if (subModel.getMaterialIndex() < m_model.m_materials.size())
            subModel.setMaterial(m_model.m_materials[subModel.getMaterialIndex()]);
    return true;
}

bool MzModelReader::readMaterials(MzReader& r)
{
    const std::uint32_t count = r.u32();
    std::vector<Material>& materials = m_model.m_materials;
    const bool existing = m_model.m_bInfoLoaded || !materials.empty();
    if (existing && count != materials.size()) {
        error(LINE_MATERIAL_COUNT, "mz info error, reason: materials number do not match, ", m_model.m_fileName);
        return false;
    }

    std::vector<SubModelTracks> tracks;
    // A material record is at least its name length, four bytes of flags,
    // 64 unused bytes and the layer count.
    tracks.reserve(r.boundedCount(count, 71));
    if (!existing) materials.reserve(materials.size() + r.boundedCount(count, 71));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        std::unique_ptr<Material> fresh;
        Material* material = existing ? &materials[i] : (fresh.reset(new Material), fresh.get());
        std::string name;
        r.name(name);
        material->setName(name);

        r.u8();
        r.skip(64);
        r.u8();
        const std::uint8_t twoSided = r.u8();

        SubModelTracks t;
        std::uint8_t scrollU = 0, scrollV = 0, rotate = 0, resetRotation = 0, resetScroll = 0;
        float speedU = 1.0f, speedV = 1.0f;
        std::uint8_t noShadow = 0, unlit = 0, noDepthCheck = 0, noDepthWrite = 0, forceBlend = 0;
        std::uint16_t columns = 1, rows = 1, order = 0, interval = 30;
        if (m_version >= 4) {
            scrollU = r.u8();
            scrollV = r.u8();
        }
        if (m_version >= 29) {
            rotate = r.u8();
            resetRotation = r.u8();
            resetScroll = r.u8();
        }
        if (m_version >= 4) speedU = r.f32();
        t.scrollSpeedU.staticValue = speedU;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedU);
        if (m_version >= 4) speedV = r.f32();
        t.scrollSpeedV.staticValue = speedV;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedV);
        if (m_version >= 28) r.skip(2);
        t.rotationSpeed.staticValue = 1.0f;
        if (m_version >= 29) r.floatKeys(t.rotationSpeed);
        if (m_version >= 9) noShadow = r.u8();
        if (m_version >= 12) unlit = r.u8();
        if (m_version >= 14) {
            noDepthCheck = r.u8();
            noDepthWrite = r.u8();
        }
        if (m_version >= 27) forceBlend = r.u8();
        if (m_version >= 7) {
            t.alpha.staticValue = r.f32();
            r.floatKeys(t.alpha);
        }
        if (m_version >= 10) {
            t.color.staticValue = r.color3();
            r.colorKeys(t.color);
        }
        if (m_version >= 7) {
            columns = r.u16();
            rows = r.u16();
            order = r.u16();
        }
        t.tileMode.staticValue = order;
        if (m_version >= 26) r.u16Keys(t.tileMode);
        if (m_version >= 7) interval = r.u16();

        // A sprite sheet has at least one row and one column.
        const std::int16_t frameColumns = std::max<std::int16_t>(1, static_cast<std::int16_t>(columns));
        const std::int16_t frameRows = std::max<std::int16_t>(1, static_cast<std::int16_t>(rows));

        const std::uint32_t layers = r.u32();
        for (std::uint32_t j = 0; j < layers && !r.exhausted(); ++j) {
            std::string texture;
            r.name(texture);
            const std::uint8_t blendMode = r.u8();
            if (r.exhausted()) break;
            MaterialLayer* target = material->getLayer(static_cast<int>(j));
            // More layers than the information pass gave: read and dropped.
            if (!target && existing) continue;
            MaterialLayer added;
            MaterialLayer& layer = target ? *target : added;
            layer.setTwoSided(twoSided != 0);
            layer.setScrollU(scrollU != 0);
            layer.setScrollV(scrollV != 0);
            layer.setRotate(rotate != 0);
            layer.setResetRotation(resetRotation != 0);
            layer.setResetScroll(resetScroll != 0);
            layer.setNoShadow(noShadow != 0);
            layer.setUnlit(unlit != 0);
            layer.setNoDepthCheck(noDepthCheck != 0);
            layer.setNoDepthWrite(noDepthWrite != 0);
            layer.setForceBlend(forceBlend != 0);
            layer.setScrollSpeedU(speedU);
            layer.setScrollSpeedV(speedV);
            layer.setFrameColumns(frameColumns);
            layer.setFrameRows(frameRows);
            layer.setFrameOrder(static_cast<std::int16_t>(order));
            layer.setFrameInterval(static_cast<std::int16_t>(interval));
            layer.setTextureName(texturePath(m_model.m_fileName, texture));
            layer.setBlendMode(blendMode);
            if (!target) material->addLayer(added);
        }
        if (fresh) {
            if (r.exhausted()) break;
            materials.push_back(*fresh);
        }
        tracks.push_back(t);
    }

    if (MzDecodeStaging* staging = m_model.m_decodeStaging.get()) {
        staging->assignMaterials = true;
        staging->materialTracks = std::move(tracks);
    } else {
        assignMaterials(m_model.m_subModels, materials, tracks);
    }
    return true;
}

}  // namespace qel

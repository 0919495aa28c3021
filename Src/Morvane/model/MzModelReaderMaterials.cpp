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

void MzDecodeStaging::LayerValues::applyTo(MaterialLayer& layer) const
{
    layer.setTwoSided(twoSided);
    layer.setScrollU(scrollU);
    layer.setScrollV(scrollV);
    layer.setRotate(rotate);
    layer.setResetRotation(resetRotation);
    layer.setResetScroll(resetScroll);
    layer.setNoShadow(noShadow);
    layer.setUnlit(unlit);
    layer.setNoDepthCheck(noDepthCheck);
    layer.setNoDepthWrite(noDepthWrite);
    layer.setForceBlend(forceBlend);
    layer.setScrollSpeedU(scrollSpeedU);
    layer.setScrollSpeedV(scrollSpeedV);
    layer.setFrameColumns(frameColumns);
    layer.setFrameRows(frameRows);
    layer.setFrameOrder(frameOrder);
    layer.setFrameInterval(frameInterval);
    layer.setTextureName(textureName);
    layer.setBlendMode(blendMode);
}

bool MzModelReader::readMaterials(MzReader& r)
{
    const std::uint32_t count = r.u32();
    // Only the sizes of the model's lists are read here: the render thread
    // changes none of them before completion.
    const std::vector<Material>& materials = m_model.m_materials;
    const bool informed = m_model.m_bInfoLoaded || !materials.empty();
    MzDecodeStaging& staging = *m_staging;
    std::vector<MzDecodeStaging::MaterialRecord>& records = staging.materials;
    std::vector<SubModelTracks>& tracks = staging.materialTracks;
    // A chunk meets the materials that exist by then: the information
    // pass's, or those an earlier chunk of this file made.
    const std::size_t made = informed ? materials.size() : records.size();
    const bool existing = informed || made != 0;
    if (existing && count != made) {
        error(LINE_MATERIAL_COUNT, "mz info error, reason: materials number do not match, ", m_model.m_fileName);
        return false;
    }

    staging.hasMaterials = true;
    staging.completesMaterials = informed;
    // A material record is at least its name length, four bytes of flags,
    // 64 unused bytes and the layer count.
    tracks.reserve(std::max<std::size_t>(tracks.size(), r.boundedCount(count, 71)));
    records.reserve(std::max<std::size_t>(records.size(), r.boundedCount(count, 71)));
    for (std::uint32_t i = 0; i < count && !r.exhausted(); ++i) {
        // An earlier chunk's record of the same index is the same material:
        // this one sets its name, values and tracks again and its layers in
        // place, and removes none. Records and tracks grow together, one
        // index at a time, so only the next index can be new.
        const bool staged = i < records.size();
        MzDecodeStaging::MaterialRecord fresh;
        MzDecodeStaging::MaterialRecord& material = staged ? records[i] : fresh;
        r.name(material.name);
        // Layers past those an existing material has are read and dropped.
        std::size_t layerLimit = static_cast<std::size_t>(-1);
        if (informed)
            layerLimit = static_cast<std::size_t>(materials[i].numLayers());
        else if (staged)
            layerLimit = material.layers.size();

        r.u8();
        r.skip(64);
        r.u8();
        MzDecodeStaging::LayerValues values;
        values.twoSided = r.u8() != 0;

        SubModelTracks t;
        std::uint16_t columns = 1, rows = 1, order = 0, interval = 30;
        if (m_version >= 4) {
            values.scrollU = r.u8() != 0;
            values.scrollV = r.u8() != 0;
        }
        if (m_version >= 29) {
            values.rotate = r.u8() != 0;
            values.resetRotation = r.u8() != 0;
            values.resetScroll = r.u8() != 0;
        }
        if (m_version >= 4) values.scrollSpeedU = r.f32();
        t.scrollSpeedU.staticValue = values.scrollSpeedU;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedU);
        if (m_version >= 4) values.scrollSpeedV = r.f32();
        t.scrollSpeedV.staticValue = values.scrollSpeedV;
        if (m_version >= 26) r.floatKeys(t.scrollSpeedV);
        if (m_version >= 28) r.skip(2);
        t.rotationSpeed.staticValue = 1.0f;
        if (m_version >= 29) r.floatKeys(t.rotationSpeed);
        if (m_version >= 9) values.noShadow = r.u8() != 0;
        if (m_version >= 12) values.unlit = r.u8() != 0;
        if (m_version >= 14) {
            values.noDepthCheck = r.u8() != 0;
            values.noDepthWrite = r.u8() != 0;
        }
        if (m_version >= 27) values.forceBlend = r.u8() != 0;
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
        values.frameColumns = std::max<std::int16_t>(1, static_cast<std::int16_t>(columns));
        values.frameRows = std::max<std::int16_t>(1, static_cast<std::int16_t>(rows));
        values.frameOrder = static_cast<std::int16_t>(order);
        values.frameInterval = static_cast<std::int16_t>(interval);

        const std::uint32_t layers = r.u32();
        for (std::uint32_t j = 0; j < layers && !r.exhausted(); ++j) {
            std::string texture;
            r.name(texture);
            values.blendMode = r.u8();
            if (r.exhausted()) break;
            if (j >= layerLimit) continue;
            values.textureName = texturePath(m_model.m_fileName, texture);
            if (j < material.layers.size())
                material.layers[j] = values;
            else
                material.layers.push_back(values);
        }
        // A new material is whole only with all its layers.
        if (!existing && r.exhausted()) break;
        if (staged) {
            tracks[i] = t;
        } else {
            records.push_back(std::move(fresh));
            tracks.push_back(t);
        }
    }
    return true;
}

}  // namespace qel

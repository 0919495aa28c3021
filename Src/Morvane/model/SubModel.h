#pragma once
// One mesh part of a model, held by value in the model's list. Copies carry
// every member, the material and the six material tracks included.
#include <morvane/ISubModel.h>
#include <morvane/SubModelTracks.h>

#include <morvane/Material.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class SubModel final : public ISubModel {
public:
    SubModel();

    const char* getName() override { return m_name.c_str(); }
    std::uint16_t getIndexStart() override { return m_indexStart; }
    std::uint16_t getIndexCount() override { return m_indexCount; }
    std::uint16_t getVertexStart() override { return m_vertexStart; }
    std::uint16_t getVertexEnd() override { return m_vertexEnd; }
    Material* getMaterial() override;
    SubModelTracks* getAnimation() override { return &m_tracks; }
    bool isSkinned() override { return m_bSkinned != 0; }
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on) override;
#endif

    // Takes the material's layers and name into the part's own copy.
    void setMaterial(const Material& material);

    // Filled by the model's readers.
    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    std::uint32_t getMaterialIndex() const { return m_materialIndex; }
    void setMaterialIndex(std::uint32_t index) { m_materialIndex = index; }
    void setIndexRange(std::uint16_t start, std::uint16_t count)
    {
        m_indexStart = start;
        m_indexCount = count;
    }
    void setVertexRange(std::uint16_t start, std::uint16_t end)
    {
        m_vertexStart = start;
        m_vertexEnd = end;
    }
    void setSkinned(bool on) { m_bSkinned = on ? 1 : 0; }
    std::vector<std::int32_t>& getBonePalette() { return m_bonePalette; }
    SubModelTracks& tracks() { return m_tracks; }
    const SubModelTracks& tracks() const { return m_tracks; }

private:
    Material m_material;
    std::string m_name;
    std::uint32_t m_materialIndex;
    std::vector<std::int32_t> m_bonePalette;
    std::uint16_t m_indexStart;
    std::uint16_t m_indexCount;
    std::uint16_t m_vertexStart;
    std::uint16_t m_vertexEnd;
    std::uint8_t m_bSkinned;
    SubModelTracks m_tracks;
};

}  // namespace qel

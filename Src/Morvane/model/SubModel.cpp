#include "model/SubModel.h"

namespace qel {

SubModel::SubModel()
    : m_materialIndex(0), m_indexStart(0), m_indexCount(0), m_vertexStart(0), m_vertexEnd(0), m_bSkinned(0)
{
}

Material* SubModel::getMaterial()
{
    return &m_material;
}

#ifndef MORVANE_OLDER_BUILD
void SubModel::setIsBigTexture(bool on)
{
    m_material.setIsBigTexture(on);
}
#endif

void SubModel::setMaterial(const Material& material)
{
    // A material is its layers and its name; the copy takes both.
    m_material = material;
}

}  // namespace qel

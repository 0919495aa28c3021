#include "model/SubModel.h"

namespace qel {

SubModel::SubModel()
    : m_materialIndex(0), m_indexStart(0), m_indexCount(0), m_vertexStart(0), m_vertexEnd(0), m_bSkinned(0)
{
}

Material* SubModel::getMaterial()
{
#ifdef QEL_MODEL_HAS_MATERIAL
    return &m_material;
#else
    return nullptr;
#endif
}

#ifndef MORVANE_OLDER_BUILD
void SubModel::setIsBigTexture(bool on)
{
#ifdef QEL_MODEL_HAS_MATERIAL
    m_material.setIsBigTexture(on);
#else
    (void)on;
#endif
}
#endif

#ifdef QEL_MODEL_HAS_MATERIAL
void SubModel::setMaterial(const Material& material)
{
    // A material is its layers and its name; the copy takes both.
    m_material = material;
}
#endif

}  // namespace qel

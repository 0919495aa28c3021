/*
 * Holds a material's name and its ordered layers, and manages the textures those layers use.
 * initialize loads each layer's textures at a given priority, and finalize unloads them.
 * setTexture and setReplaceTexture rename one layer's texture and reload it immediately. A name
 * that matches the current one, ignoring case, causes no reload. A bad layer index is reported
 * through QEL_ASSERT and then ignored, so m_layers is never indexed out of range.
 */
#include <morvane/Material.h>

#include "core/NameCompare.h"
#include "core/Trace.h"

#include <morvane/ITexture.h>

namespace qel {

namespace {

// Identifiers passed with each QEL_ASSERT, so a failed index check in the trace can be told apart
// from the others.
const char* const TRACE_FILE = "..\\Src\\Morvane\\Material";
const int LINE_SET_TEXTURE = 96;
const int LINE_SET_REPLACE_TEXTURE = 118;
const int LINE_GET_TEXTURE = 141;

[[maybe_unused]] const int MIP_FILTER_NONE = 0;
[[maybe_unused]] const int MIP_FILTER_LINEAR = 2;
const int REPLACE_PRIORITY = 400;

// Compares without regard to case and with explicit lengths; zero means equal. Because of this,
// "Wall.dds" against "wall.DDS" counts as the same name and triggers no reload.
bool sameName(const std::string& a, const std::string& b)
{
    return compareNameNoCase(a.data(), a.size(), b.data(), b.size()) == 0;
}

}  // namespace

Material::Material() = default;
Material::Material(const Material& other) = default;
Material& Material::operator=(const Material& other) = default;
Material::~Material() = default;

void Material::setName(const std::string& name) { m_name = name; }

void Material::addLayer(const MaterialLayer& layer) { m_layers.push_back(layer); }

MaterialLayer* Material::getLayer(int index)
{
    return index >= 0 && index < numLayers() ? &m_layers[static_cast<std::size_t>(index)] : nullptr;
}

const MaterialLayer* Material::getLayer(int index) const
{
    return index >= 0 && index < numLayers() ? &m_layers[static_cast<std::size_t>(index)] : nullptr;
}

// For each layer, a non-empty replace name wins over the base texture name for the main texture,
// and an empty name loads nothing. The flow texture always uses MIP_FILTER_NONE, while the main
// and alpha textures take the build's mipFilter.
void Material::initialize(int priority)
{
#ifndef MORVANE_OLDER_BUILD
    const int mipFilter = MIP_FILTER_LINEAR;
#else
    const int mipFilter = MIP_FILTER_NONE;
#endif
    for (MaterialLayer& layer : m_layers) {
        const std::string& main =
            !layer.getReplaceTextureName().empty() ? layer.getReplaceTextureName() : layer.getTextureName();
        if (!main.empty()) MaterialLayer::loadTexture(layer.getMainTexture(), main, mipFilter, priority);
#ifndef MORVANE_OLDER_BUILD
        if (!layer.getAlphaTextureName().empty())
            MaterialLayer::loadTexture(layer.getAlphaTexture(), layer.getAlphaTextureName(), mipFilter, priority);
#endif
        if (!layer.getFlowTextureName().empty())
            MaterialLayer::loadTexture(layer.getFlowTexture(), layer.getFlowTextureName(), MIP_FILTER_NONE, priority);
    }
}

// Unloads all of every layer's textures, whether or not initialize loaded them.
void Material::finalize()
{
    for (MaterialLayer& layer : m_layers) {
        layer.getMainTexture().unload();
#ifndef MORVANE_OLDER_BUILD
        layer.getAlphaTexture().unload();
#endif
        layer.getFlowTexture().unload();
    }
}

// A null name is ignored. The texture loads at priority 0 into the same main texture slot that a
// replace texture uses, so it takes that slot's place until a later call changes it.
void Material::setTexture(int layer, const char* name)
{
    if (!name) return;
    const bool valid = layer >= 0 && layer < numLayers();
    // The assert reports the bad index, and the separate check below still returns, so an invalid
    // layer never reaches m_layers.
    QEL_ASSERT(layer >= 0 && layer < numLayers(), TRACE_FILE, LINE_SET_TEXTURE);
    if (!valid) return;
    MaterialLayer& target = m_layers[static_cast<std::size_t>(layer)];
    if (sameName(name, target.getTextureName())) return;
    target.setTextureName(name);
    MaterialLayer::loadTexture(target.getMainTexture(), target.getTextureName(), MIP_FILTER_NONE, 0);
}

void Material::setReplaceTexture(int layer, const std::string& name)
{
    if (name.empty()) return;
    const bool valid = layer >= 0 && layer < numLayers();
    QEL_ASSERT(layer >= 0 && layer < numLayers(), TRACE_FILE, LINE_SET_REPLACE_TEXTURE);
    if (!valid) return;
    MaterialLayer& target = m_layers[static_cast<std::size_t>(layer)];
    // Skipped when the name is either the current replace name or the base name, since the main
    // texture then already shows it.
    if (sameName(name, target.getReplaceTextureName()) || sameName(name, target.getTextureName())) return;
    target.setReplaceTextureName(name);
    MaterialLayer::loadTexture(target.getMainTexture(), name, MIP_FILTER_NONE, REPLACE_PRIORITY);
}

// Returns null for a bad index, otherwise the main texture's current ITexture.
ITexture* Material::getTexture(int layer)
{
    const bool valid = layer >= 0 && layer < numLayers();
    QEL_ASSERT(layer >= 0 && layer < numLayers(), TRACE_FILE, LINE_GET_TEXTURE);
    if (!valid) return nullptr;
    return m_layers[static_cast<std::size_t>(layer)].getMainTexture().getTexture();
}

#ifndef MORVANE_OLDER_BUILD
void Material::setIsBigTexture(bool on)
{
    for (MaterialLayer& layer : m_layers) layer.setIsBigTexture(on);
}
#endif

// Counts only the object and its layer structs. Three layers give sizeof(Material) + 3 *
// sizeof(MaterialLayer); string and texture data are not included.
std::uint32_t Material::getMemorySize() const
{
    return static_cast<std::uint32_t>(sizeof(Material) + m_layers.size() * sizeof(MaterialLayer));
}

}  // namespace qel

#pragma once
// A named list of layers (texture passes). Each sub-model of a model has one;
// each sub-model instance works on its own copy, so texture loads and layer
// animation belong to that instance.
#include <morvane/Export.h>
#include <morvane/MaterialLayer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class ITexture;

class MORVANE_API Material {
public:
    // Out of line, like every member that grows or frees the name and the
    // layers: in the older build they belong to the library's heap.
    Material();
    Material(const Material& other);
    Material& operator=(const Material& other);
    ~Material();

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name);

    int numLayers() const { return static_cast<int>(m_layers.size()); }
    // Null for a negative index or one at or past the count.
    MaterialLayer* getLayer(int index);
    const MaterialLayer* getLayer(int index) const;
    void addLayer(const MaterialLayer& layer);

    // Loads every layer's textures: the replacement name (or else the main
    // name), the "_a" name and the flow name, at priority.
    void initialize(int priority);
    // Unloads every layer's textures.
    void finalize();

    // Layer index's main texture from name (a null name does nothing; the
    // same name in other letter case changes nothing).
    void setTexture(int layer, const char* name);
    // Layer index's main texture from name in place of the main name, at
    // priority 400. An empty name, the current replacement name or the main
    // name change nothing.
    void setReplaceTexture(int layer, const std::string& name);
    // Layer index's main texture, null while not loaded. A bad index writes
    // an ASSERT line and gives null.
    ITexture* getTexture(int layer);

#ifndef MORVANE_OLDER_BUILD
    // The big-texture flag of every layer.
    void setIsBigTexture(bool on);
#endif

    // The material object and one layer object per layer (no strings, no
    // textures).
    std::uint32_t getMemorySize() const;

private:
    std::vector<MaterialLayer> m_layers;
    std::string m_name;
};

}  // namespace qel

#pragma once
// One mesh part of a model: a range of the model's indices and vertices drawn
// with one material.
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

class Material;
struct SubModelTracks;

class MORVANE_API ISubModel {
public:
    virtual const char* getName() = 0;
    virtual std::uint16_t getIndexStart() = 0;
    virtual std::uint16_t getIndexCount() = 0;
    virtual std::uint16_t getVertexStart() = 0;
    // The last vertex of the part (start + count - 1).
    virtual std::uint16_t getVertexEnd() = 0;
    virtual Material* getMaterial() = 0;
    // The part's material animation.
    virtual SubModelTracks* getAnimation() = 0;
    virtual bool isSkinned() = 0;
#ifndef MORVANE_OLDER_BUILD
    virtual void setIsBigTexture(bool on) = 0;
#endif

protected:
    ~ISubModel() = default;
};

}  // namespace qel

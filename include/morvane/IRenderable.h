#pragma once
// Anything the render queue draws: sub-model instances, particle systems,
// ribbons. The queue owns none of them.
#include <morvane/Export.h>
#include <morvane/Appearance.h>
#include <morvane/Matrix4.h>

namespace qel {

class IRenderSystem;
class IModel;

class MORVANE_API IRenderable {
public:
    // Draws with the object's own state handling (queue 7 passes true).
    virtual void render(IRenderSystem* rs, bool ownState) = 0;
    // Draws only the geometry: the queue has already set the state and the
    // world matrix.
    virtual void renderGeometry(IRenderSystem* rs) = 0;
    virtual const Appearance& getAppearance() const = 0;
    virtual const Matrix4& getWorldTransform() const = 0;
    // Set when the object is queued as a shadow, read when the shadow draws.
    virtual void setShadowAlpha(float alpha) = 0;
    virtual float getShadowAlpha() const = 0;
    // The model the object belongs to; part of the particle batch key.
    virtual IModel* getModle() const = 0;

protected:
    // Owners delete their renderables through their own types.
    ~IRenderable() = default;
};

}  // namespace qel

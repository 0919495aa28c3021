#pragma once
// The trail a bone of a model instance leaves behind while it moves: at a
// fixed rate it records a short edge through the bone's pivot, ages the
// edges, lets them drift under gravity and joins consecutive edges into a
// textured strip of render queue 6, at most 63 quads per draw through the
// shared ribbon buffers.
//
// The instance creates one per ribbon emitter record and sets record, bone
// and node; it updates it every frame and queues it when renderable. Render
// thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Appearance.h>
#include <morvane/Color4.h>
#include <morvane/EffectSavedState.h>
#include <morvane/IRenderable.h>
#include <morvane/TextureResource.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <vector>

namespace qel {

class Bone;
class ModelNode;
struct AnimationTime;
struct RibbonEmitterData;

class MORVANE_API RibbonSystem : public IRenderable {
public:
    // Clients make effect systems with new and delete them.
    MORVANE_LIBRARY_HEAP

    // One edge of the strip, in the model's space.
    struct RibbonPoint {
        Vector3 top;
        Vector3 bottom;
        float topU, topV;        // v is 0
        float bottomU, bottomV;  // v is 1
        Color4 color;
        float life;              // milliseconds left
        std::uint8_t discontinuity;  // the clock went back before this point
        Vector3 velocity;        // model units per second
    };

    RibbonSystem();
    RibbonSystem(const RibbonSystem& other);
    RibbonSystem& operator=(const RibbonSystem& other);
    virtual ~RibbonSystem();

    // IRenderable, in slot order.
    void render(IRenderSystem* rs, bool flag) override;
    void renderGeometry(IRenderSystem* rs) override;
    const Appearance& getAppearance() const override { return m_appearance; }
    const Matrix4& getWorldTransform() const override;
    void setShadowAlpha(float) override {}
    float getShadowAlpha() const override { return 0.3f; }
    IModel* getModle() const override;

    void update(const AnimationTime* time, float ms, IRenderSystem* rs, bool emit);
    bool renderable() const;
    // Drops every point.
    void reset() { m_points.clear(); }
    void setColor(const Color4& colour) { m_tint = colour; }

    // Set up by the owning instance.
    void setEmitterData(RibbonEmitterData* data) { m_pData = data; }
    RibbonEmitterData* getEmitterData() const { return m_pData; }
    void setBone(Bone* bone) { m_pBone = bone; }
    Bone* getBone() const { return m_pBone; }
    void setModelNode(ModelNode* node) { m_pNode = node; }
    ModelNode* getModelNode() const { return m_pNode; }
    const Color4& getColor() const { return m_tint; }
    // Points, oldest first.
    const std::vector<RibbonPoint>& getPoints() const { return m_points; }
    std::size_t numPoints() const { return m_points.size(); }
    float getEmissionTimer() const { return m_emissionTimer; }
    // The most points a ribbon keeps (1,023 quads: seventeen draws through
    // the shared ribbon buffers). A newer point beyond it pushes the oldest
    // out.
    static const std::size_t MAX_POINTS = 1024;
    const TextureResource& getTexture() const { return m_texture; }

private:
    void makePoint(const AnimationTime& time);
    void updateAppearance();
    void saveContext(IRenderSystem* rs);
    void loadContext(IRenderSystem* rs);
    // Joins the points into quads of the locked ribbon buffer; selfDrawn
    // chooses the draw calls and lock options of render.
    void join(IRenderSystem* rs, void* locked, bool selfDrawn);
    void drawQuads(IRenderSystem* rs, unsigned quads, bool selfDrawn);
    // Made under the engine that is running now; otherwise the system is
    // inert and touches nothing of any engine.
    bool live() const;
    // Made under an engine that has been released since.
    bool ended() const;
    // A system made while no engine ran belongs to the first engine it runs
    // under.
    void bindToEngine();

    RibbonEmitterData* m_pData;
    Bone* m_pBone;
    ModelNode* m_pNode;
    TextureResource m_texture;
    std::uint8_t m_bTextureRequested;
    float m_emissionTimer;
    std::uint32_t m_lastEmissionTime;
    Color4 m_tint;
    Appearance m_appearance;
    std::vector<RibbonPoint> m_points;
    EffectSavedState m_saved;
    unsigned m_generation;  // of the engine the system was made under
};

}  // namespace qel

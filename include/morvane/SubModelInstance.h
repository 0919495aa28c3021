#pragma once
// The drawable part of a model instance (or of a cloak) for one sub-model of
// its model. It keeps its own copy of the sub-model's material, so textures
// can be replaced and the material animated per instance; it turns layer 0 of
// that copy into the Appearance the render queue reads; and it draws its
// index range with the skinned buffer its owner hands it every frame
// (software skinning) or with the model's buffers and the skinning effect
// (hardware skinning).
//
// The skinning effect receives "g_WVP" (projection x view x world),
// "g_matTransform" (61 matrices: the sub-model's bone palette, at most 60,
// padded with the identity; entry 60 always the identity), "g_texmat" (the
// stage-0 texture matrix) and the technique "Skinning", or "Skinning_c" for
// vertices with a colour.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/AnimationTime.h>
#include <morvane/Appearance.h>
#include <morvane/IRenderable.h>
#include <morvane/Material.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {

class Color4;
class IModel;
class IRenderSystem;
class ISubModel;
class ITexture;
class IVertexBuffer;
class MaterialLayer;
class ModelInstance;
class RenderQueue;
struct SubModelTracks;

class MORVANE_API SubModelInstance : public IRenderable {
public:
    // Clients may make a part with new; instances and cloaks delete theirs.
    MORVANE_LIBRARY_HEAP

    // Copies the sub-model's material and starts its texture requests.
    SubModelInstance(ModelInstance* owner, IModel* model, ISubModel* subModel, int priority);
    // Copies hold their own texture uses and their own pending replacements;
    // the older build counts a copy as one more live sub-model instance.
    SubModelInstance(const SubModelInstance& other);
    SubModelInstance& operator=(const SubModelInstance& other);

    // IRenderable
    void render(IRenderSystem* rs, bool ownState) override;
    void renderGeometry(IRenderSystem* rs) override;
    // The record as it may be drawn now: with the model's current index and
    // texture-coordinate buffers (see takeCurrentBuffers).
    const Appearance& getAppearance() const override;
    const Matrix4& getWorldTransform() const override;
    void setShadowAlpha(float alpha) override { m_shadowAlpha = alpha; }
    float getShadowAlpha() const override { return m_shadowAlpha; }
    IModel* getModle() const override { return m_pModel; }

    virtual bool isVisible() const { return m_visible != 0; }
    virtual void setVisible(bool visible) { m_visible = visible ? 1 : 0; }
    virtual void renderSWVertexBlending(IRenderSystem* rs);
    virtual void renderHWVertexBlending(IRenderSystem* rs);
    virtual ~SubModelInstance();

    // Once the model has loaded: takes the sub-model's material again and
    // applies the replacements asked for meanwhile.
    void init(ISubModel* subModel, int priority);
    // Per frame: material animation and appearance. usePrivateClock runs the
    // part's own clock (cloak parts) in place of time.
    void update(bool usePrivateClock, const AnimationTime* time, const Color4& colour);
#ifndef MORVANE_OLDER_BUILD
    void updateByColor(const Color4& colour);
#else
    void updateColor(const Color4& colour);
#endif
    void updateRenderQueue(RenderQueue* queue, bool normalPass, float shadowAlpha);

    // Has its layer-0 texture and a vertex buffer.
    bool renderable() const;
    // Layer 0's main texture has been found or has come back; false for a
    // material without layers.
    bool textureLoaded() const;
    // The skinned buffer; null forgets it (and keeps it from being drawn).
    void setVertexBuffer(IVertexBuffer* buffer);
    // The owner's hit test may read this part from the buffers the owner
    // skinned it with: its model's buffers are those its skinned buffer was
    // taken with.
    bool pickable() const;
    IVertexBuffer* getVertexBuffer() const { return m_pVertexBuffer; }

    void setTexture(int stage, const char* name);
    // Before init the replacement waits and init applies it; after, at once.
    void setReplaceTexture(int stage, const char* name);
    // Back to the stage's own texture: the replacement (applied or still
    // waiting for init) is dropped and the main texture loaded again.
    void restoreTexture(int stage);
    ITexture* getTexture(int stage);
    void setTextureFlow(bool enable, float speed, const std::string& texture);
#ifndef MORVANE_OLDER_BUILD
    void setIsBigTexture(bool on);
#endif

    Material* getMaterial() { return &m_material; }
    Material* getOriginalMaterial() { return &m_originalMaterial; }
    const std::string& getName() const { return m_name; }
    std::uint16_t getIndexStart() const { return m_indexStart; }
    std::uint16_t getIndexCount() const { return m_indexCount; }
    std::uint16_t numIndices() const { return m_indexCount; }
    std::uint16_t getVertexStart() const { return m_vertexStart; }
    std::uint16_t getVertexEnd() const { return m_vertexEnd; }
    bool isInitialised() const { return m_initialised != 0; }
    ModelInstance* getOwner() const { return m_pOwner; }
    ISubModel* getSubModel() const { return m_pSubModel; }
    // The track alpha of the last update.
    float getTrackAlpha() const { return m_trackAlpha; }

    // The render state of a blend mode, as the render queue applies it.
    static void convert(int effectiveMode, int layerMode, Appearance& appearance);

private:
    // Queue, effective blend mode, colour and blend state from one layer.
    void applyLayerBlend(const MaterialLayer& layer);
    void fillAppearance(const MaterialLayer& layer);
    // The record's textures from layer 0 as it is now, after a retexture.
    void refreshTextures();
    void animateTextureCoordinates(MaterialLayer& layer, const AnimationTime& clock);
    void takeSubModel(ISubModel* subModel);
    // The model makes its buffers anew at some device resets and lets the
    // old ones go without a word to its observers. A record filled before
    // that takes the model's current index and texture-coordinate buffers,
    // and forgets its skinned buffer (which may have been the model's static
    // position buffer, made anew with them) until an update hands it one.
    void takeCurrentBuffers() const;
    bool hardwareSkinning() const;
    bool singleStream() const;
    void drawRange(IRenderSystem* rs, int vertexFormat);

    std::string m_name;
    IModel* m_pModel;
    ISubModel* m_pSubModel;
    ModelInstance* m_pOwner;
    std::uint8_t m_visible;
    std::uint16_t m_indexStart;
    std::uint16_t m_indexCount;
    std::uint16_t m_vertexStart;
    std::uint16_t m_vertexEnd;
    Material m_material;
    Material m_originalMaterial;
    SubModelTracks* m_pTracks;
    float m_trackAlpha;
    float m_trackColorR;
    float m_trackColorG;
    float m_trackColorB;
    float m_trackSpeedU;
    float m_trackSpeedV;
    float m_trackThirdSpeed;
    std::int16_t m_trackTileMode;
    mutable IVertexBuffer* m_pVertexBuffer;
    std::vector<std::pair<std::int32_t, std::string>> m_pendingReplacements;
    std::uint8_t m_initialised;
    // RECORD_* bits (in the padding before the record, so the layout stays
    // as it was).
    mutable std::uint8_t m_recordState;
    // Mutable: reading the record brings its buffers up to date.
    mutable Appearance m_appearance;
    std::uint32_t m_lastTextureTick;
    float m_shadowAlpha;
    AnimationTime m_privateTime;
    std::uint32_t m_privateLastTick;
    // The bone indices the sub-model's vertices refer to, kept here because
    // ISubModel does not hand them out; null for sub-models of other kinds.
    const std::vector<std::int32_t>* m_pBonePalette;
    // The engine the part was made under (EngineGeneration): only that one
    // counts it.
    unsigned m_generation;
};

}  // namespace qel

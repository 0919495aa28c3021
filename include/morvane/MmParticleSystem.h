#pragma once
// An emitter-driven particle system: where its particles are born is decided
// by an emitter object of a registered kind (ParticleSystemEmitterFactory,
// the record's emitter type); they fly with gravity and drag, blend their
// size and colour over three keys, and are drawn as square quads or streaks
// with the system's own render state (render queue 7) through the shared
// buffers FX::m_pVB and FX::m_pIB.
//
//   system->setColor(colour);
//   system->update(&clock, ms, -1, emitting);   // once per frame
//   if (system->renderable()) queue->add(system, true, 0.3f, false);
//
// The model instance makes one per emitter record and sets record, bone and
// node. Render thread only. Not counted by the engine's statistics.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Appearance.h>
#include <morvane/Color4.h>
#include <morvane/EffectSavedState.h>
#include <morvane/IRenderable.h>
#include <morvane/MmParticle.h>
#include <morvane/TextureResource.h>

#include <cstdint>
#include <vector>

namespace qel {

class Bone;
class ModelNode;
class ParticleSystemEmitter;
struct AnimationTime;
struct MmParticleEmitterData;

class MORVANE_API MmParticleSystem : public IRenderable {
public:
    // Clients make effect systems with new and delete them.
    MORVANE_LIBRARY_HEAP

    MmParticleSystem();
    // A copy takes the particles, record, bone and node but not the emitter:
    // it makes its own at its next update.
    MmParticleSystem(const MmParticleSystem& other);
    MmParticleSystem& operator=(const MmParticleSystem& other);
    virtual ~MmParticleSystem();

    // IRenderable, in slot order.
    void render(IRenderSystem* rs, bool flag) override;
    void renderGeometry(IRenderSystem* rs) override;
    // One record shared by every emitter-driven system: queue 7, white.
    const Appearance& getAppearance() const override;
    const Matrix4& getWorldTransform() const override;
    void setShadowAlpha(float) override {}
    float getShadowAlpha() const override { return 0.3f; }
    IModel* getModle() const override;

    void update(const AnimationTime* time, float ms, int animationIndex, bool emit);
    bool renderable() const;
    unsigned numParticles() const { return static_cast<unsigned>(m_particles.size()); }
    // Destroys every particle; the accumulator stays.
    void reset() { m_particles.clear(); }
    // Kept only: particles are drawn in their own colours.
    void setColor(const Color4& colour) { m_tint = colour; }
    const Color4& getColor() const { return m_tint; }

    // Set up by the owning instance.
    void setBone(Bone* bone) { m_pBone = bone; }
    Bone* getBone() const { return m_pBone; }
    void setEmitterData(MmParticleEmitterData* data) { m_pData = data; }
    MmParticleEmitterData* getEmitterData() const { return m_pData; }
    void setModelNode(ModelNode* node) { m_pNode = node; }
    ModelNode* getModelNode() const { return m_pNode; }

    ParticleSystemEmitter* getEmitter() const { return m_pEmitter; }
    float getAccumulator() const { return m_accumulator; }
    void setAccumulator(float value) { m_accumulator = value; }
    // Live particles, oldest first. Drawing takes at most FX::FX_QUADS_NUM
    // quads per draw, however many there are.
    // The client may change the list in place: in the older build its blocks
    // come from the library's heap, whichever side grows or frees them.
    const LibraryVector<MmParticle>& getParticles() const { return m_particles; }
    LibraryVector<MmParticle>& getParticles() { return m_particles; }
    const TextureResource& getTexture() const { return m_texture; }
    // The appearance kept by updateAppearance: the sign that the system is
    // ready to draw (queue id not 0). The render queue never sees it.
    const Appearance& getKeptAppearance() const { return m_appearance; }

    static void set25d(bool on) { m_b25d = on; }
    // Square billboard quads face the fixed 2.5-D view direction.
    static bool m_b25d;

    // At most this many particles live at once (FX::FX_QUADS_NUM).
    static const unsigned MAX_PARTICLES = 1024;

private:
    void updateAppearance();
    void saveContext(IRenderSystem* rs);
    void loadContext(IRenderSystem* rs);
    // Writes and draws every particle's quad through FX::m_pVB; own state
    // (render) or geometry only (renderGeometry).
    void drawQuads(IRenderSystem* rs, bool ownState);
    // Made under the engine that is running now; otherwise the system is
    // inert and touches nothing of any engine.
    bool live() const;
    // Made under an engine that has been released since.
    bool ended() const;
    // A system made while no engine ran belongs to the first engine it runs
    // under.
    void bindToEngine();

    Bone* m_pBone;
    MmParticleEmitterData* m_pData;
    ModelNode* m_pNode;
    ParticleSystemEmitter* m_pEmitter;
    LibraryVector<MmParticle> m_particles;
    std::uint8_t m_bTextureRequested;
    TextureResource m_texture;
    float m_accumulator;
    Appearance m_appearance;
    Color4 m_tint;
    EffectSavedState m_saved;
    unsigned m_generation;  // of the engine the system was made under
};

}  // namespace qel

#pragma once
// One particle emitter of a model brought to life on a model instance: it
// sits on a bone of the instance's skeleton, emits particles at the rate of
// the emitter's tracks, ages and removes them, and draws them as quads of
// render queue 5 through the shared particle ring (or by itself, render).
//
//   system->setColor(colour);
//   system->update(&clock, ms, rs, emitting);   // once per frame
//   if (system->renderable()) queue->add(system, true, 0.3f, false);
//
// The instance creates one per emitter record when its model has loaded and
// sets record, accumulator, bone and node. Render thread only.
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Appearance.h>
#include <morvane/Color4.h>
#include <morvane/EffectSavedState.h>
#include <morvane/IRenderable.h>
#include <morvane/Particle.h>
#include <morvane/PosColorTex0.h>
#include <morvane/TextureResource.h>

#include <cstdint>
#include <vector>

namespace qel {

class Bone;
class ModelNode;
struct AnimationTime;
struct ParticleEmitterData;

class MORVANE_API ParticleSystem : public IRenderable {
public:
    // Clients make effect systems with new and delete them.
    MORVANE_LIBRARY_HEAP

    ParticleSystem();
    // Copies take their own particles, which then belong to the copy.
    ParticleSystem(const ParticleSystem& other);
    ParticleSystem& operator=(const ParticleSystem& other);
    virtual ~ParticleSystem();

    // IRenderable, in slot order.
    void render(IRenderSystem* rs, bool flag) override;
    void renderGeometry(IRenderSystem* rs) override;
    const Appearance& getAppearance() const override { return m_appearance; }
    const Matrix4& getWorldTransform() const override { return m_appearance.worldTransform; }
    void setShadowAlpha(float) override {}
    float getShadowAlpha() const override { return 0.3f; }
    IModel* getModle() const override;

    void update(const AnimationTime* time, float ms, IRenderSystem* rs, bool emit);
    bool renderable() const;
    unsigned numParticles() const { return static_cast<unsigned>(m_particles.size()); }
    // Drops every particle; the accumulator stays.
    void reset();
    void setColor(const Color4& colour) { m_tint = colour; }

    // Set up by the owning instance.
    void setModelNode(ModelNode* node) { m_pNode = node; }
    ModelNode* getModelNode() const { return m_pNode; }
    void setBone(Bone* bone) { m_pBone = bone; }
    Bone* getBone() const { return m_pBone; }
    void setEmitterData(ParticleEmitterData* data) { m_pData = data; }
    ParticleEmitterData* getEmitterData() const { return m_pData; }
    void setAccumulator(float value) { m_accumulator = value; }
    float getAccumulator() const { return m_accumulator; }
    const Color4& getColor() const { return m_tint; }
    // Live particles, oldest first.
    const std::vector<Particle>& getParticles() const { return m_particles; }
    const TextureResource& getTexture() const { return m_texture; }

    // What every particle of this system reads in one update.
    void makeFrame(IRenderSystem* rs, Particle::Frame& frame) const;

    static float getLod() { return m_lod; }
    // Clamped to [0, 1].
    static void setLod(float lod);
    static void set25dMode(bool on);
    static float getInterval() { return 0.0f; }
    static void setInterval(float) {}

    // Scales every system's emission rate; below 0.001 systems stand still.
    static float m_lod;
    // Particle quads face a fixed 2.5-D view direction instead of the camera.
    static bool m_b25d;

private:
    void innerUpdate(const AnimationTime* time, float ms, IRenderSystem* rs, bool emit);
    void birth(const AnimationTime& time, float ms, const Particle::Frame& frame, const Matrix4& emitter,
               const Matrix4& rotation);
    void updateAppearance();
    void saveContext(IRenderSystem* rs);
    void loadContext(IRenderSystem* rs);
    // One pass of render: every particle's head (or tail) quad.
    void drawPass(IRenderSystem* rs, bool head);
    void repointParticles();
    // The finished vertices of particle i's quads, kept beside the particles.
    void storeQuads(std::size_t i);
    void sizeQuads(std::size_t particles);
    // Copies the kept quads into the ring, as many per ring step as the
    // segment has room for; false when the ring could not move on.
    static bool copyQuads(IRenderSystem* rs, const std::vector<PosColorTex0>& quads);
    // Made under the engine that is running now; otherwise the system is
    // inert and touches nothing of any engine.
    bool live() const;
    // Made under an engine that has been released since.
    bool ended() const;
    // A system made while no engine ran belongs to the first engine it runs
    // under, and is counted there.
    void bindToEngine();

    ModelNode* m_pNode;
    Bone* m_pBone;
    ParticleEmitterData* m_pData;
    std::vector<Particle> m_particles;
    TextureResource m_texture;
    std::uint8_t m_bTextureRequested;
    float m_accumulator;
    Color4 m_tint;
    Appearance m_appearance;
    EffectSavedState m_saved;
    // The kept quads and the engine tie come after the members whose layout
    // is fixed.
    // The head and tail quads of every live particle as the ring takes them,
    // made while the update has the particle at hand, so that drawing reads
    // 96 bytes per quad in a row instead of three scattered parts of each
    // particle. Each holds four vertices per particle, in the particles'
    // order, while its flag is set (the kind was built by the last update).
    std::vector<PosColorTex0> m_headQuads;
    std::vector<PosColorTex0> m_tailQuads;
    bool m_bHeadQuads;
    bool m_bTailQuads;
    unsigned m_generation;  // of the engine the system was made under
};

}  // namespace qel

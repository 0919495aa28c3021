#pragma once
// What every effect system sets for drawing: the appearance it keeps for the
// render queue (its own shared buffers and queue, the emitter's blend type,
// otherwise the same fixed state), and the state it draws itself with.
#include <morvane/EffectSavedState.h>
#include <morvane/PosColorTex0.h>

#include <cstdint>

namespace qel {

struct Appearance;
class IIndexBuffer;
class IRenderSystem;
class ITexture;
class IVertexBuffer;

// Every effect vertex is a PosColorTex0, the render system's vertex format 5.
const int VERTEX_FORMAT_POS_COLOR_TEX = 5;
const unsigned VERTEX_SIZE = sizeof(PosColorTex0);

// Every field zero, the matrices too: the appearance of a system that has
// not been ready to draw yet (queue 0).
void zeroEffectAppearance(Appearance& a);

void fillEffectAppearance(Appearance& a, IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer, std::int32_t queueId,
                          std::int32_t blendType, ITexture* texture);

// The emitter's blend type as scene blending and alpha test; a type the
// table does not know leaves the state as it was.
void setEffectBlend(IRenderSystem* rs, std::int32_t blendType);

// The state an effect draws itself with: unlit, culled, its one texture, its
// blend, depth-tested without writes, render path 2.
void setEffectRenderState(IRenderSystem* rs, ITexture* texture, std::int32_t blendType);

// The three systems keep the same state but read and set it in their own
// order: the particle system keeps fog too, between depth test and depth
// writes; the emitter-driven system takes the render system's colour last,
// the ribbon first. The order of the calls is what the render system sees,
// so it is the one difference kept.
enum class EffectStateOrder {
    FOG_BEFORE_DEPTH_WRITE,  // ParticleSystem
    COLOUR_LAST,             // MmParticleSystem
    COLOUR_FIRST,            // RibbonSystem
};

void saveEffectState(IRenderSystem* rs, EffectSavedState& saved, EffectStateOrder order);
// Sets the saved state back, with no texture on stage 0.
void loadEffectState(IRenderSystem* rs, const EffectSavedState& saved, EffectStateOrder order);

}  // namespace qel

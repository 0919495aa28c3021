/*
 * Sets up how particle and ribbon effects draw. Two functions fill an Appearance record for the
 * render queue, two put the same fixed effect state straight on a render system, and a save/load
 * pair keeps and restores the render system's state around an effect's own drawing. Blend types go
 * through effectBlend's table on both paths, so the queued state and the direct state match.
 */
#include "fx/EffectAppearance.h"

#include "fx/EffectBlend.h"

#include <morvane/Appearance.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Matrix4.h>

namespace qel {

void zeroEffectAppearance(Appearance& a)
{
    // All sixteen entries are zero, not identity, so the zeroed record's texture matrices and
    // world transform are zero matrices.
    const Matrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    a.indexBuffer = nullptr;
    a.texcoordBuffer = nullptr;
    a.vertexFormat = 0;
    a.vertexBuffer = nullptr;
    a.indexStart = a.indexCount = a.vertexStart = a.vertexEnd = 0;
    a.texcoordStride = a.vertexStride = 0;
    a.queueId = 0;
    a.blendMode = 0;
    a.color = Color4(0.0f, 0.0f, 0.0f, 0.0f);
    a.cullMode = a.srcBlend = a.dstBlend = 0;
    a.alphaTest = a.depthWrite = a.depthCheck = 0;
    a.addressU = a.addressV = a.texCoordGeneration = 0;
    a.uvAnimated = a.secondStage = 0;
    a.textureMatrix0 = a.textureMatrix1 = zero;
    a.texture0 = a.texture1 = nullptr;
    a.renderPath = 0;
    a.worldTransform = zero;
}

void fillEffectAppearance(Appearance& a, IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer, std::int32_t queueId,
                          std::int32_t blendType, ITexture* texture)
{
    // Leaves indexStart, indexCount, vertexStart and vertexEnd untouched.
    a.indexBuffer = indexBuffer;
    a.texcoordBuffer = nullptr;
    a.vertexFormat = VERTEX_FORMAT_POS_COLOR_TEX;
    a.vertexBuffer = vertexBuffer;
    a.texcoordStride = 0;
    a.vertexStride = static_cast<std::int32_t>(VERTEX_SIZE);
    a.queueId = queueId;
    a.blendMode = blendType;
    a.color = Color4(1.0f, 1.0f, 1.0f, 1.0f);
    a.cullMode = 1;
    EffectBlend blend;
    // A type outside 0 to 5 leaves srcBlend, dstBlend and alphaTest as they were; type 1, for
    // example, gives source alpha over one minus source alpha with the alpha test on.
    if (effectBlend(blendType, blend)) {
        a.srcBlend = blend.src;
        a.dstBlend = blend.dst;
        a.alphaTest = blend.alphaTest ? 1 : 0;
    }
    // Culling 1, depth test on without writes, and render path 2 are the same values that
    // setEffectRenderState puts on the render system.
    a.depthCheck = 1;
    a.depthWrite = 0;
    a.addressU = 0;
    a.addressV = 0;
    a.texCoordGeneration = 0;
    a.uvAnimated = 0;
    a.secondStage = 0;
    a.textureMatrix0 = Matrix4::IDENTITY;
    a.textureMatrix1 = Matrix4::IDENTITY;
    a.texture0 = texture;
    a.texture1 = nullptr;
    a.renderPath = 2;
    a.worldTransform = Matrix4::IDENTITY;
}

void setEffectBlend(IRenderSystem* rs, std::int32_t blendType)
{
    EffectBlend blend;
    if (effectBlend(blendType, blend)) {
        rs->setSceneBlending(blend.src, blend.dst);
        // Only the alpha-tested types set the comparison, EFFECT_ALPHA_FUNCTION against
        // EFFECT_ALPHA_REFERENCE; the others switch the test off and keep whatever function was
        // set before.
        if (blend.alphaTest) {
            rs->setAlphaTestEnabled(true);
            rs->setAlphaFunction(EFFECT_ALPHA_FUNCTION, EFFECT_ALPHA_REFERENCE);
        } else {
            rs->setAlphaTestEnabled(false);
        }
    }
}

void setEffectRenderState(IRenderSystem* rs, ITexture* texture, std::int32_t blendType)
{
    rs->setLightingEnabled(false);
    rs->setCullingMode(1);
    rs->setTexture(0, texture);
    setEffectBlend(rs, blendType);
    rs->setDepthCheckEnabled(true);
    rs->setDepthWriteEnabled(false);
    rs->setRenderPath(2);
}

void saveEffectState(IRenderSystem* rs, EffectSavedState& saved, EffectStateOrder order)
{
    // Fog is read only in the FOG_BEFORE_DEPTH_WRITE order, and colour only in the two colour
    // orders; fields an order skips keep whatever the record held.
    if (order == EffectStateOrder::COLOUR_FIRST) saved.color = rs->getColor();
    saved.lighting = rs->getLightingEnabled() ? 1 : 0;
    int src = 0, dst = 0;
    rs->getSceneBlending(src, dst);
    saved.srcBlend = src;
    saved.dstBlend = dst;
    saved.alphaTest = rs->getAlphaTestEnabled() ? 1 : 0;
    int func = 0;
    unsigned char ref = 0;
    rs->getAlphaFunction(func, ref);
    saved.alphaFunc = func;
    saved.alphaRef = ref;
    saved.cullMode = rs->getCullingMode();
    saved.depthCheck = rs->getDepthCheckEnabled() ? 1 : 0;
    if (order == EffectStateOrder::FOG_BEFORE_DEPTH_WRITE) saved.fog = rs->getFogEnabled() ? 1 : 0;
    saved.depthWrite = rs->getDepthWriteEnabled() ? 1 : 0;
    if (order == EffectStateOrder::COLOUR_LAST) saved.color = rs->getColor();
}

void loadEffectState(IRenderSystem* rs, const EffectSavedState& saved, EffectStateOrder order)
{
    // Must get the same order the state was saved with, or colour or fog is set from a field that
    // was never read.
    if (order == EffectStateOrder::COLOUR_FIRST) rs->setColor(saved.color);
    rs->setLightingEnabled(saved.lighting != 0);
    rs->setTexture(0, nullptr);
    rs->setSceneBlending(saved.srcBlend, saved.dstBlend);
    rs->setAlphaTestEnabled(saved.alphaTest != 0);
    rs->setAlphaFunction(saved.alphaFunc, static_cast<unsigned char>(saved.alphaRef));
    rs->setCullingMode(saved.cullMode);
    rs->setDepthCheckEnabled(saved.depthCheck != 0);
    if (order == EffectStateOrder::FOG_BEFORE_DEPTH_WRITE) rs->setFogEnabled(saved.fog != 0);
    rs->setDepthWriteEnabled(saved.depthWrite != 0);
    if (order == EffectStateOrder::COLOUR_LAST) rs->setColor(saved.color);
}

}  // namespace qel

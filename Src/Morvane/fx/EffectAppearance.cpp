#include "fx/EffectAppearance.h"

#include "fx/EffectBlend.h"

#include <morvane/Appearance.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Matrix4.h>

namespace qel {

void fillEffectAppearance(Appearance& a, IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer, std::int32_t queueId,
                          std::int32_t blendType, ITexture* texture)
{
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
    if (effectBlend(blendType, blend)) {
        a.srcBlend = blend.src;
        a.dstBlend = blend.dst;
        a.alphaTest = blend.alphaTest ? 1 : 0;
    }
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

}  // namespace qel

#pragma once
// The render state and draw range of one renderable. Its owner fills it; the
// render queue only reads it, to sort, to set the state and to draw shadows.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/Matrix4.h>
#include <morvane/RenderQueueId.h>

#include <cstdint>

namespace qel {

class IIndexBuffer;
class IVertexBuffer;
class ITexture;

struct MORVANE_API Appearance {
    IIndexBuffer* indexBuffer;
    IVertexBuffer* texcoordBuffer;  // stream 1
    std::int32_t vertexFormat;
    IVertexBuffer* vertexBuffer;  // stream 0
    std::uint16_t indexStart;
    std::uint16_t indexCount;
    std::uint16_t vertexStart;
    std::uint16_t vertexEnd;
    std::int32_t texcoordStride;
    std::int32_t vertexStride;
    std::int32_t queueId;  // RenderQueueId
    // The layer blend mode or emitter blend type; 2 lowers the alpha-test
    // reference so that soft edges survive.
    std::int32_t blendMode;
    Color4 color;
    std::int32_t cullMode;
    std::int32_t srcBlend;
    std::int32_t dstBlend;
    std::uint8_t alphaTest;
    std::uint8_t depthWrite;
    std::uint8_t depthCheck;
    std::int32_t addressU;
    std::int32_t addressV;
    std::int32_t texCoordGeneration;
    std::uint8_t uvAnimated;   // stage 0 uses textureMatrix0
    std::uint8_t secondStage;  // stage 1 is used, with texture1 and textureMatrix1
    Matrix4 textureMatrix0;
    Matrix4 textureMatrix1;
    ITexture* texture0;  // also the sort key
    ITexture* texture1;
    std::int32_t renderPath;
    Matrix4 worldTransform;

    // An opaque, depth-tested, untextured draw of nothing. Matrix4::IDENTITY
    // is constant-initialised, so owners built during static initialisation
    // get it too.
    Appearance()
        : indexBuffer(nullptr), texcoordBuffer(nullptr), vertexFormat(0), vertexBuffer(nullptr), indexStart(0),
          indexCount(0), vertexStart(0), vertexEnd(0), texcoordStride(0), vertexStride(0),
          queueId(RENDER_QUEUE_OPAQUE), blendMode(0), color(1.0f, 1.0f, 1.0f, 1.0f), cullMode(0), srcBlend(0),
          dstBlend(1), alphaTest(0), depthWrite(1), depthCheck(1), addressU(0), addressV(0), texCoordGeneration(0),
          uvAnimated(0), secondStage(0), textureMatrix0(Matrix4::IDENTITY), textureMatrix1(Matrix4::IDENTITY),
          texture0(nullptr), texture1(nullptr), renderPath(0), worldTransform(Matrix4::IDENTITY)
    {
    }
};

}  // namespace qel

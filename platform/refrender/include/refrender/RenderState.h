/*
 * Holds the state a reference render system answers with. This covers the transforms, texture
 * settings for each of eight stages, fixed-function flags, the bound index buffer and eight vertex
 * streams, the shaders and the device-lost flag. The field initialisers and the constructor give
 * the values a fresh render system reports before any setter runs.
 */
#pragma once
// The render state a reference render system keeps and answers with.
#include <morvane/Color4.h>
#include <morvane/MaterialColors.h>
#include <morvane/Matrix4.h>

namespace qel {
class ITexture;
class IIndexBuffer;
class IVertexBuffer;
}  // namespace qel

namespace refrender {

struct RenderState {
    static constexpr unsigned STAGES = 8;
    static constexpr unsigned STREAMS = 8;

    struct StreamSource {
        qel::IVertexBuffer* buffer = nullptr;
        unsigned offset = 0;
        unsigned stride = 0;
    };

    // Control::initState overwrites view, projection and cameraView with the matrices the control
    // holds, so only world starts as plain identity for certain.
    qel::Matrix4 world, view, projection, cameraView;
    qel::Matrix4 textureMatrix[STAGES];
    // Every stage starts with its texture matrix off, no texture, and address and
    // coordinate-generation codes of zero.
    bool textureMatrixEnabled[STAGES] = {};
    int addressU[STAGES] = {};
    int addressV[STAGES] = {};
    int texCoordGeneration[STAGES] = {};
    qel::ITexture* textures[STAGES] = {};

    bool depthWrite = true;
    bool depthCheck = true;
    bool lighting = false;
    bool fog = false;
    bool alphaTest = false;
    int depthFunction = 4;  // less or equal
    int alphaFunction = 8;  // always
    unsigned char alphaRef = 0;
    int cullMode = 2;
    int srcBlend = 0;  // one
    int dstBlend = 1;  // zero
    qel::Color4 color;          // white
    qel::Color4 constantColor;  // white
    qel::MaterialColors material;

    qel::IIndexBuffer* indexBuffer = nullptr;
    // Each stream starts unbound, with a null buffer and zero offset and stride.
    StreamSource streams[STREAMS];
    int vertexFormat = 0;
    int renderPath = 0;
    void* vertexShader = nullptr;
    void* pixelShader = nullptr;
    bool deviceLost = false;

    // Every matrix, including all eight texture matrices, is set to identity explicitly rather
    // than relying on the Matrix4 default.
    RenderState() {
        const qel::Matrix4 identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        world = view = projection = cameraView = identity;
        for (qel::Matrix4& m : textureMatrix) m = identity;
        material.power = 0.0f;
    }
};

}  // namespace refrender

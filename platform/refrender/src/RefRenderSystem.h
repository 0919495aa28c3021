/*
 * Declares the render system that the engine talks to. Its settings live in a RenderState, which
 * state() exposes, and it keeps the latest parameter record as raw bytes. It owns its buffer,
 * texture and effect managers by value, so they are built with it and die with it. Every one of
 * them shares the same Control. The indexed draw entry points fill a Draw description for the
 * private draw step, which checks each stream of the draw through drawStream. A Call is given only
 * when the draw's data should be copied.
 */
#pragma once
#include "RefBufferManager.h"
#include "RefEffectManager.h"
#include "RefObject.h"
#include "RefTextureManager.h"

#include <refrender/Call.h>
#include <refrender/RenderState.h>

#include <morvane/IRenderSystem.h>

#include <string>
#include <vector>

namespace refrender {

class Control;
class RefIndexBuffer;
class RefVertexBuffer;

// A render system that keeps its state in memory, answers with it, and
// records every call. Draws check their buffers and ranges and, while
// recording, copy the indices and vertices they use.
class RefRenderSystem final : public qel::IRenderSystem, public RefObject {
public:
    RefRenderSystem(Control& control, const qel::RenderSystemParams* params);
    ~RefRenderSystem() = default;

    // Returns the IRenderSystem base address rather than this. With two bases the two sub-object
    // addresses differ, and the interface pointer is the one callers hold.
    const void* handle() const override { return static_cast<const qel::IRenderSystem*>(this); }
    // Mutable and const overloads of the same RenderState, so read-only code can inspect settings
    // without a non-const system.
    RenderState& state() { return m_state; }
    const RenderState& state() const { return m_state; }

    void release() override;
    const qel::RenderSystemCapabilities* getCapabilities() override;
    void setWorldMatrix(const qel::Matrix4& matrix) override;
    void setTextureMatrix(unsigned stage, const qel::Matrix4& matrix) override;
    qel::Matrix4 getTextureMatrix(unsigned stage) override;
    qel::Matrix4 getProjectionMatrix() override;
    qel::Matrix4 getViewMatrix() override;
    qel::Matrix4 getWorldMatrix() override;
    qel::Matrix4 getCameraViewMatrix() override;
    void setDepthWriteEnabled(bool on) override;
    bool getDepthWriteEnabled() override;
    void setLightingEnabled(bool on) override;
    bool getLightingEnabled() override;
    void setDepthCheckEnabled(bool on) override;
    bool getDepthCheckEnabled() override;
    void setDepthFunction(int func) override;
    int getDepthFunction() override;
    void getAlphaFunction(int& func, unsigned char& ref) override;
    void setAlphaFunction(int func, unsigned char ref) override;
    bool getAlphaTestEnabled() override;
    void setAlphaTestEnabled(bool on) override;
    void setCullingMode(int mode) override;
    int getCullingMode() override;
    void setSceneBlending(int src, int dst) override;
    void getSceneBlending(int& src, int& dst) override;
    int setRenderSystemParams(const qel::RenderSystemParams& params) override;
    qel::IBufferManager* getBufferManager() override;
    qel::ITextureManager* getTextureManager() override;
    qel::IEffectManager* getEffectManager() override;
    void setColor(const qel::Color4& color) override;
    qel::Color4 getColor() override;
    void setTextureAddressingModeU(unsigned stage, int mode) override;
    void setTextureAddressingModeV(unsigned stage, int mode) override;
    void setTextureCoordGeneration(unsigned stage, int code) override;
    void setTexture(unsigned stage, qel::ITexture* texture) override;
    void setIndexBuffer(qel::IIndexBuffer* buffer) override;
    void drawIndexed(int primitive, unsigned indexCount, unsigned startIndex, unsigned vertexCount) override;
    void drawIndexedRange(int primitive, int indexType, unsigned indexStart, unsigned indexCount,
                          unsigned vertexStart, unsigned vertexEnd) override;
    void drawUserPrimitives(int primitive, unsigned vertexSize, unsigned vertexCount, const void* vertices) override;
    void drawIndexedBuffers(int primitive, unsigned indexCount, unsigned startIndex, unsigned vertexCount,
                            unsigned vertexSize, qel::IIndexBuffer* indices, qel::IVertexBuffer* vertices) override;
    void drawIndexedRangeBuffers(int primitive, int indexType, unsigned indexStart, unsigned indexCount,
                                 unsigned vertexStart, unsigned vertexEnd, unsigned vertexSize,
                                 qel::IIndexBuffer* indices, qel::IVertexBuffer* vertices) override;
    void setFogEnabled(bool on) override;
    bool getFogEnabled() override;
    void setMaterialColors(const qel::MaterialColors& colors) override;
    void getMaterialColors(qel::MaterialColors& colors) override;
    void setVertexFormat(int format) override;
    void setVertexShader(void* shader) override;
    void setPixelShader(void* shader) override;
    void setStreamSource(unsigned stream, qel::IVertexBuffer* buffer, unsigned offset, unsigned stride) override;
    void setRenderPath(int path) override;
    void setConstantColor(const qel::Color4& color) override;
    void setTextureMatrixEnabled(unsigned stage, bool on) override;
    bool isTextureMatrixEnabled(unsigned stage) override;
    qel::ISurface* createSurfaceFromMemory(const void* data, unsigned size) override;
    qel::ISurface* createSurfaceFromFile(const char* file) override;
    int onDeviceLost() override;
    int onDeviceReset() override;
    bool useManagedTextures() override;

private:
    // One indexed draw: the index source, the drawn index and vertex ranges
    // (vertexLast inclusive) and, for the draws that pass their buffer, the
    // vertex buffer and stride (else the bound streams are used).
    struct Draw {
        // Name of the interface call that produced this draw, carried along for any message the
        // checks produce.
        const char* operation;
        qel::IIndexBuffer* indexBuffer;
        int indexType;  // -1: not given
        unsigned indexStart, indexCount;
        unsigned vertexFirst, vertexLast;
        bool passedBuffer;
        // Read only when passedBuffer is true; otherwise the streams bound through setStreamSource
        // describe the vertices.
        qel::IVertexBuffer* vertexBuffer;
        unsigned vertexSize;
    };

    bool stageOk(unsigned stage, const char* operation);
    // Args are taken by value so callers can pass braced lists of strings; result defaults to
    // empty when the call returns nothing worth recording.
    void note(const char* operation, std::vector<std::string> args, std::string result = std::string());
    // The call is a pointer so it can be absent, matching drawStream, which copies vertices only
    // when one is given.
    void draw(const Draw& d, Call* call);
    // Checks one stream of a draw; with a call, copies its vertices.
    void drawStream(const Draw& d, unsigned stream, qel::IVertexBuffer* buffer, unsigned offset, unsigned stride,
                    bool strict, Call* call);

    // A reference, so the Control must outlive this system and every object it hands out.
    Control& m_control;
    RenderState m_state;
    std::vector<unsigned char> m_params;  // the latest record received
    // The managers are declared after m_control, and members are built in declaration order, so
    // the Control reference is already bound when each manager receives it.
    RefBufferManager m_bufferManager;
    RefTextureManager m_textureManager;
    RefEffectManager m_effectManager;
};

}  // namespace refrender

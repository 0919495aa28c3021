/*
 * Declares every operation the engine needs from a render-system module: matrix access,
 * render-state setters with matching getters, the buffer, texture and effect managers, draw calls,
 * and device-loss handling. Because each state setter has a getter, a caller can read the current
 * state, change it to draw, and restore it afterwards. The engine's saved-state record does this
 * for blending, alpha, culling, depth, lighting, fog and colour.
 */
#pragma once
// The render-system module interface. The engine draws only through it. The
// slot order is shared with the render-system modules and must not change.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/Matrix4.h>

namespace qel {

// Only forward declarations are needed for types passed by pointer or reference; Color4 and
// Matrix4 are included because they are returned by value.
class RenderSystemCapabilities;
struct MaterialColors;
struct RenderSystemParams;
class IBufferManager;
class ITextureManager;
class IEffectManager;
class IIndexBuffer;
class IVertexBuffer;
class ITexture;
class ISurface;

// Primitive types.
enum PrimitiveType { PRIM_LINE_LIST = 0, PRIM_LINE_STRIP = 1, PRIM_TRIANGLE_LIST = 2, PRIM_TRIANGLE_STRIP = 3 };

class MORVANE_API IRenderSystem {
public:
    virtual void release() = 0;
    virtual const RenderSystemCapabilities* getCapabilities() = 0;
    virtual void setWorldMatrix(const Matrix4& matrix) = 0;
    virtual void setTextureMatrix(unsigned stage, const Matrix4& matrix) = 0;
    virtual Matrix4 getTextureMatrix(unsigned stage) = 0;
    virtual Matrix4 getProjectionMatrix() = 0;
    virtual Matrix4 getViewMatrix() = 0;
    virtual Matrix4 getWorldMatrix() = 0;
    virtual Matrix4 getCameraViewMatrix() = 0;
    virtual void setDepthWriteEnabled(bool on) = 0;
    virtual bool getDepthWriteEnabled() = 0;
    virtual void setLightingEnabled(bool on) = 0;
    virtual bool getLightingEnabled() = 0;
    virtual void setDepthCheckEnabled(bool on) = 0;
    virtual bool getDepthCheckEnabled() = 0;
    virtual void setDepthFunction(int func) = 0;
    virtual int getDepthFunction() = 0;
    // Reads the alpha function and its reference value through the two out-parameters; the
    // reference is a byte, so it lies between 0 and 255.
    virtual void getAlphaFunction(int& func, unsigned char& ref) = 0;
    virtual void setAlphaFunction(int func, unsigned char ref) = 0;
    virtual bool getAlphaTestEnabled() = 0;
    virtual void setAlphaTestEnabled(bool on) = 0;
    virtual void setCullingMode(int mode) = 0;
    virtual int getCullingMode() = 0;
    virtual void setSceneBlending(int src, int dst) = 0;
    virtual void getSceneBlending(int& src, int& dst) = 0;
    virtual int setRenderSystemParams(const RenderSystemParams& params) = 0;
    virtual IBufferManager* getBufferManager() = 0;
    virtual ITextureManager* getTextureManager() = 0;
    virtual IEffectManager* getEffectManager() = 0;
    virtual void setColor(const Color4& color) = 0;
    virtual Color4 getColor() = 0;
    virtual void setTextureAddressingModeU(unsigned stage, int mode) = 0;
    virtual void setTextureAddressingModeV(unsigned stage, int mode) = 0;
    virtual void setTextureCoordGeneration(unsigned stage, int code) = 0;
    virtual void setTexture(unsigned stage, ITexture* texture) = 0;
    virtual void setIndexBuffer(IIndexBuffer* buffer) = 0;
    // Takes no buffer arguments, so it draws from buffers bound beforehand, such as through
    // setIndexBuffer and setStreamSource.
    virtual void drawIndexed(int primitive, unsigned indexCount, unsigned startIndex, unsigned vertexCount) = 0;
    virtual void drawIndexedRange(int primitive, int indexType, unsigned indexStart, unsigned indexCount,
                                  unsigned vertexStart, unsigned vertexEnd) = 0;
    // Draws straight from caller memory with no buffer object; vertexSize is the size of one
    // vertex, so vertices must span vertexCount times vertexSize bytes.
    virtual void drawUserPrimitives(int primitive, unsigned vertexSize, unsigned vertexCount,
                                    const void* vertices) = 0;
    // Like drawIndexed, but the index and vertex buffers are passed in, so nothing needs binding
    // first.
    virtual void drawIndexedBuffers(int primitive, unsigned indexCount, unsigned startIndex, unsigned vertexCount,
                                    unsigned vertexSize, IIndexBuffer* indices, IVertexBuffer* vertices) = 0;
    // The ranged form with buffers passed in; indexType gives the index width, with 0 meaning
    // 16-bit as IIndexBuffer states.
    virtual void drawIndexedRangeBuffers(int primitive, int indexType, unsigned indexStart, unsigned indexCount,
                                         unsigned vertexStart, unsigned vertexEnd, unsigned vertexSize,
                                         IIndexBuffer* indices, IVertexBuffer* vertices) = 0;
    virtual void setFogEnabled(bool on) = 0;
    virtual bool getFogEnabled() = 0;
    virtual void setMaterialColors(const MaterialColors& colors) = 0;
    virtual void getMaterialColors(MaterialColors& colors) = 0;
    virtual void setVertexFormat(int format) = 0;
    virtual void setVertexShader(void* shader) = 0;
    virtual void setPixelShader(void* shader) = 0;
    virtual void setStreamSource(unsigned stream, IVertexBuffer* buffer, unsigned offset, unsigned stride) = 0;
    virtual void setRenderPath(int path) = 0;
    virtual void setConstantColor(const Color4& color) = 0;
    virtual void setTextureMatrixEnabled(unsigned stage, bool on) = 0;
    virtual bool isTextureMatrixEnabled(unsigned stage) = 0;
    virtual ISurface* createSurfaceFromMemory(const void* data, unsigned size) = 0;
    virtual ISurface* createSurfaceFromFile(const char* file) = 0;
    // Device loss and reset reach the render system here; the buffer, font and model interfaces
    // carry the same pair of calls.
    virtual int onDeviceLost() = 0;
    virtual int onDeviceReset() = 0;
    virtual bool useManagedTextures() = 0;

protected:
    // Protected and non-virtual, so no caller can delete the render system through this interface.
    ~IRenderSystem() = default;
};

// The module's one export.
extern "C" typedef IRenderSystem* (*CreateRenderSystemFn)(RenderSystemParams* params);

}  // namespace qel

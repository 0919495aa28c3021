/*
 * Declares the buffer manager that the render system owns and hands out. It holds references to
 * the Control and to that render system, not copies, so both must outlive it. Two private helpers
 * take the same sizes, usage and pool as the public creators, plus an operation name: the text
 * under which a creation is recorded.
 */
#pragma once
#include <morvane/IBufferManager.h>

namespace refrender {

class Control;
class RefRenderSystem;

// Hands out memory-backed buffers. The single-stream creators make the same
// buffers; the record tells them apart.
class RefBufferManager final : public qel::IBufferManager {
public:
    RefBufferManager(Control& control, RefRenderSystem& owner) : m_control(control), m_owner(owner) {}
    ~RefBufferManager() = default;

    qel::IVertexBuffer* createVertexBuffer(unsigned vertexSize, unsigned vertexCount, int usage, int pool) override;
    qel::IIndexBuffer* createIndexBuffer(int indexType, unsigned indexCount, int usage, int pool) override;
    qel::IVertexBuffer* createSingleStreamVertexBuffer(unsigned vertexSize, unsigned vertexCount, int usage,
                                                       int pool) override;
    qel::IIndexBuffer* createSingleStreamIndexBuffer(int indexType, unsigned indexCount, int usage,
                                                     int pool) override;

private:
    qel::IVertexBuffer* makeVertexBuffer(const char* operation, unsigned vertexSize, unsigned vertexCount, int usage,
                                         int pool);
    qel::IIndexBuffer* makeIndexBuffer(const char* operation, int indexType, unsigned indexCount, int usage,
                                       int pool);

    Control& m_control;
    RefRenderSystem& m_owner;
};

}  // namespace refrender

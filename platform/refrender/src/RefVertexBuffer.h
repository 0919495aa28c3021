/*
 * Declares the reference renderer's vertex buffer, which implements the engine's vertex-buffer
 * interface, is a RefObject of kind VertexBuffer, and reports its calls to a Control it holds.
 */
#pragma once
#include "RefObject.h"

#include <morvane/IVertexBuffer.h>

namespace refrender {

class Control;

// A vertex buffer in plain memory.
class RefVertexBuffer final : public qel::IVertexBuffer, public RefObject {
public:
    RefVertexBuffer(Control& control, unsigned vertexSize, unsigned vertexCount, int usage, int pool);
    ~RefVertexBuffer() = default;

    // The handle is the object's address seen through the interface base, not through RefObject.
    const void* handle() const override { return static_cast<const qel::IVertexBuffer*>(this); }

    void release() override;
    unsigned getVertexSize() override;
    unsigned getVertexCount() override;
    void* lock(unsigned offset, unsigned length, unsigned options) override;
    void unlock() override;
    bool isLocked() override;
    void onDeviceLost() override;
    void onDeviceReset() override;

private:
    // A reference, so the Control must outlive the buffer.
    Control& m_control;
};

}  // namespace refrender

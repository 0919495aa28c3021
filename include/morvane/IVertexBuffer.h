#pragma once
#include <morvane/Export.h>


namespace qel {

// A vertex buffer handed out by the render system. Slot order is part of the
// module interface.
class MORVANE_API IVertexBuffer {
public:
    virtual void release() = 0;
    virtual unsigned getVertexSize() = 0;
    virtual unsigned getVertexCount() = 0;
    // offset and length in bytes; (0, 0) locks the whole buffer. Null on failure.
    virtual void* lock(unsigned offset, unsigned length, unsigned options) = 0;
    virtual void unlock() = 0;
    virtual bool isLocked() = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;

protected:
    ~IVertexBuffer() = default;
};

}  // namespace qel

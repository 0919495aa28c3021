#pragma once
#include <morvane/Export.h>


namespace qel {

// An index buffer handed out by the render system. Index type 0 is 16-bit.
class MORVANE_API IIndexBuffer {
public:
    virtual int getIndexType() = 0;
    virtual unsigned getIndexCount() = 0;
    // offset and length in bytes; (0, 0) locks the whole buffer. Null on failure.
    virtual void* lock(unsigned offset, unsigned length, unsigned options) = 0;
    virtual void unlock() = 0;
    virtual void release() = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;

protected:
    ~IIndexBuffer() = default;
};

}  // namespace qel

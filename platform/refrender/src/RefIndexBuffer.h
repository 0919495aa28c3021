#pragma once
#include "RefObject.h"

#include <morvane/IIndexBuffer.h>

namespace refrender {

class Control;

// An index buffer in plain memory: index type 0 holds 16-bit indices, 1
// holds 32-bit ones.
class RefIndexBuffer final : public qel::IIndexBuffer, public RefObject {
public:
    RefIndexBuffer(Control& control, int indexType, unsigned indexCount, int usage, int pool);
    ~RefIndexBuffer() = default;

    static unsigned indexBytes(int indexType) { return indexType == 1 ? 4 : 2; }
    // The index at position i; i must lie inside the buffer.
    unsigned indexAt(unsigned i) const;

    const void* handle() const override { return static_cast<const qel::IIndexBuffer*>(this); }

    int getIndexType() override;
    unsigned getIndexCount() override;
    void* lock(unsigned offset, unsigned length, unsigned options) override;
    void unlock() override;
    void release() override;
    void onDeviceLost() override;
    void onDeviceReset() override;

private:
    Control& m_control;
};

}  // namespace refrender

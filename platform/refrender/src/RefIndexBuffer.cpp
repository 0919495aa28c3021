/*
 * Implements an index buffer whose indices live in a byte vector sized once from type and count.
 * Lock and unlock go through shared buffer helpers, while accessors and device events go through
 * the control, each recorded when recording is on. indexAt lets the render system read indices
 * while drawing.
 */
#include "RefIndexBuffer.h"

#include "BufferAccess.h"
#include "Control.h"

#include <cstdint>
#include <cstring>

namespace refrender {

RefIndexBuffer::RefIndexBuffer(Control& control, int indexType, unsigned indexCount, int usage, int pool)
    : RefObject(Kind::IndexBuffer), m_control(control) {
    m_info.indexType = indexType;
    m_info.indexCount = indexCount;
    m_info.usage = usage;
    m_info.pool = pool;
    // Type 1 uses 4 bytes per index and any other type 2, so 100 indices of type 0 take 200 bytes.
    m_info.bytes.resize(static_cast<std::size_t>(indexBytes(indexType)) * indexCount);
}

unsigned RefIndexBuffer::indexAt(unsigned i) const {
    const unsigned char* p = m_info.bytes.data();
    // Any index type other than 1 is read as 16-bit.
    if (m_info.indexType == 1) {
        std::uint32_t v;
        // memcpy reads the index without needing aligned storage. No bounds check is made here.
        std::memcpy(&v, p + 4 * static_cast<std::size_t>(i), 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, p + 2 * static_cast<std::size_t>(i), 2);
    return v;
}

int RefIndexBuffer::getIndexType() {
    m_control.enter(this, "getIndexType");
    if (m_control.recording()) m_control.record(this, true, "getIndexType", {});
    return m_info.indexType;
}

unsigned RefIndexBuffer::getIndexCount() {
    m_control.enter(this, "getIndexCount");
    if (m_control.recording()) m_control.record(this, true, "getIndexCount", {});
    return m_info.indexCount;
}

void* RefIndexBuffer::lock(unsigned offset, unsigned length, unsigned options) {
    return lockBuffer(m_control, *this, offset, length, options, "lockIndexBuffer");
}

void RefIndexBuffer::unlock() { unlockBuffer(m_control, *this); }

void RefIndexBuffer::release() {
    m_control.count();
    m_control.release(this, "release");
    if (m_control.recording()) m_control.record(this, true, "release", {});
}

void RefIndexBuffer::onDeviceLost() {
    // Device loss only sets a flag; the index bytes are kept.
    if (m_control.enter(this, "onDeviceLost")) m_info.lost = true;
    if (m_control.recording()) m_control.record(this, true, "onDeviceLost", {});
}

void RefIndexBuffer::onDeviceReset() {
    if (m_control.enter(this, "onDeviceReset")) m_info.lost = false;
    if (m_control.recording()) m_control.record(this, true, "onDeviceReset", {});
}

}  // namespace refrender

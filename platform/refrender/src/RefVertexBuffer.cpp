/*
 * Implements a vertex buffer held in a plain byte array of vertexSize × vertexCount bytes, where
 * every call reports to the shared Control. Most calls first pass through enter and, when
 * recording is on, are logged with record. Lock and unlock go to the shared buffer helpers under
 * the call name passed in. Device loss and reset only toggle a flag, since the bytes stay in
 * memory.
 */
#include "RefVertexBuffer.h"

#include "BufferAccess.h"
#include "Control.h"

namespace refrender {

RefVertexBuffer::RefVertexBuffer(Control& control, unsigned vertexSize, unsigned vertexCount, int usage, int pool)
    : RefObject(Kind::VertexBuffer), m_control(control) {
    m_info.vertexSize = vertexSize;
    m_info.vertexCount = vertexCount;
    m_info.usage = usage;
    m_info.pool = pool;
    // Widening to size_t before multiplying makes the product in size_t, not unsigned: 32-byte
    // vertices × 1000 give 32000 bytes, and a zero size or count gives an empty array.
    m_info.bytes.resize(static_cast<std::size_t>(vertexSize) * vertexCount);
}

void RefVertexBuffer::release() {
    m_control.count();
    m_control.release(this, "release");
    if (m_control.recording()) m_control.record(this, true, "release", {});
}

unsigned RefVertexBuffer::getVertexSize() {
    m_control.enter(this, "getVertexSize");
    if (m_control.recording()) m_control.record(this, true, "getVertexSize", {});
    return m_info.vertexSize;
}

unsigned RefVertexBuffer::getVertexCount() {
    m_control.enter(this, "getVertexCount");
    if (m_control.recording()) m_control.record(this, true, "getVertexCount", {});
    return m_info.vertexCount;
}

void* RefVertexBuffer::lock(unsigned offset, unsigned length, unsigned options) {
    return lockBuffer(m_control, *this, offset, length, options, "lockVertexBuffer");
}

void RefVertexBuffer::unlock() { unlockBuffer(m_control, *this); }

bool RefVertexBuffer::isLocked() {
    m_control.enter(this, "isLocked");
    if (m_control.recording()) m_control.record(this, true, "isLocked", {});
    return m_info.locked;
}

void RefVertexBuffer::onDeviceLost() {
    // The memory survives a lost device; only the flag tells.
    if (m_control.enter(this, "onDeviceLost")) m_info.lost = true;
    if (m_control.recording()) m_control.record(this, true, "onDeviceLost", {});
}

void RefVertexBuffer::onDeviceReset() {
    // The flag is cleared only when enter lets the call through; otherwise the buffer stays marked
    // lost.
    if (m_control.enter(this, "onDeviceReset")) m_info.lost = false;
    if (m_control.recording()) m_control.record(this, true, "onDeviceReset", {});
}

}  // namespace refrender

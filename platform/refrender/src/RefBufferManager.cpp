/*
 * Creates vertex and index buffers on behalf of the manager's owner object. The four public entry
 * points differ only in the operation name they pass on, which keys the failure rules and the call
 * records and is stored as the creator. Each creation first checks that the owner is not released,
 * then consumes one failure-rule call. It then bounds the byte size by the per-object limit and by
 * the module's remaining budget before handing the new buffer to Control, which owns it.
 */
#include "RefBufferManager.h"

#include "CallText.h"
#include "Control.h"
#include "Limits.h"
#include "RefIndexBuffer.h"
#include "RefRenderSystem.h"
#include "RefVertexBuffer.h"

#include <memory>

namespace refrender {

qel::IVertexBuffer* RefBufferManager::createVertexBuffer(unsigned vertexSize, unsigned vertexCount, int usage,
                                                         int pool) {
    return makeVertexBuffer("createVertexBuffer", vertexSize, vertexCount, usage, pool);
}

qel::IIndexBuffer* RefBufferManager::createIndexBuffer(int indexType, unsigned indexCount, int usage, int pool) {
    return makeIndexBuffer("createIndexBuffer", indexType, indexCount, usage, pool);
}

qel::IVertexBuffer* RefBufferManager::createSingleStreamVertexBuffer(unsigned vertexSize, unsigned vertexCount,
                                                                     int usage, int pool) {
    return makeVertexBuffer("createSingleStreamVertexBuffer", vertexSize, vertexCount, usage, pool);
}

qel::IIndexBuffer* RefBufferManager::createSingleStreamIndexBuffer(int indexType, unsigned indexCount, int usage,
                                                                   int pool) {
    return makeIndexBuffer("createSingleStreamIndexBuffer", indexType, indexCount, usage, pool);
}

qel::IVertexBuffer* RefBufferManager::makeVertexBuffer(const char* operation, unsigned vertexSize,
                                                       unsigned vertexCount, int usage, int pool) {
    RefVertexBuffer* vb = nullptr;
    // Widened to 64 bits before multiplying, so 65536 x 65536 gives 2^32 instead of wrapping to 0
    // in a 32-bit unsigned.
    const unsigned long long bytes = static_cast<unsigned long long>(vertexSize) * vertexCount;
    // The order matters: shouldFail runs only once enter has accepted the owner, so a failure rule
    // counts only those calls. A zero or oversized request still consumes one rule call before it
    // is refused.
    if (m_control.enter(&m_owner, operation) && !m_control.shouldFail(operation) && bytes > 0 &&
        bytes <= MAX_OBJECT_BYTES && m_control.canHold(bytes))
        vb = m_control.adopt(std::make_unique<RefVertexBuffer>(m_control, vertexSize, vertexCount, usage, pool),
                             operation);
    // Refused and failed creations are recorded too, with the result "null".
    if (m_control.recording())
        m_control.record(&m_owner, false, operation, {num(vertexSize), num(vertexCount), num(usage), num(pool)},
                         vb ? vb->label() : "null");
    return vb;
}

qel::IIndexBuffer* RefBufferManager::makeIndexBuffer(const char* operation, int indexType, unsigned indexCount,
                                                     int usage, int pool) {
    RefIndexBuffer* ib = nullptr;
    const unsigned long long bytes =
        static_cast<unsigned long long>(RefIndexBuffer::indexBytes(indexType)) * indexCount;
    // Index types other than 0 and 1 are refused whatever byte count indexBytes reports for them.
    const bool knownType = indexType == 0 || indexType == 1;
    if (m_control.enter(&m_owner, operation) && !m_control.shouldFail(operation) && knownType && bytes > 0 &&
        bytes <= MAX_OBJECT_BYTES && m_control.canHold(bytes))
        ib = m_control.adopt(std::make_unique<RefIndexBuffer>(m_control, indexType, indexCount, usage, pool),
                             operation);
    if (m_control.recording())
        m_control.record(&m_owner, false, operation, {num(indexType), num(indexCount), num(usage), num(pool)},
                         ib ? ib->label() : "null");
    return ib;
}

}  // namespace refrender

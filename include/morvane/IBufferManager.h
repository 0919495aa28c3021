/*
 * Declares the render system's buffer factory: each call takes an element size or index type, a
 * count, a usage code and a pool, and returns a new buffer or null.
 */
#pragma once
#include <morvane/Export.h>


namespace qel {

class IVertexBuffer;
class IIndexBuffer;

// Creates buffers. usage codes 1, 5, 6; pool 0 or 1. Null on failure.
class MORVANE_API IBufferManager {
public:
    virtual IVertexBuffer* createVertexBuffer(unsigned vertexSize, unsigned vertexCount, int usage, int pool) = 0;
    virtual IIndexBuffer* createIndexBuffer(int indexType, unsigned indexCount, int usage, int pool) = 0;
    virtual IVertexBuffer* createSingleStreamVertexBuffer(unsigned vertexSize, unsigned vertexCount, int usage, int pool) = 0;
    virtual IIndexBuffer* createSingleStreamIndexBuffer(int indexType, unsigned indexCount, int usage, int pool) = 0;

protected:
    ~IBufferManager() = default;
};

}  // namespace qel

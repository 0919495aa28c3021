/*
 * Owns the vertex buffer that the batchers draw from and tracks it through device loss and reset.
 * createBatchBuffer() makes the buffer or brings it back, releaseBatchBuffer() parks it on loss,
 * and giveBackBatchBuffer() or forgetBatchBuffer() end it. Subclasses write quads into it and call
 * drawQuads(), which draws a range of quads against the font index buffer.
 */
#include "text2d/ImageRender.h"

#include "core/SingleStreamGeometry.h"

#include <morvane/FX.h>
#include <morvane/IBufferManager.h>
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/PosColorTex0.h>

namespace qel {

namespace {
const int VB_USAGE = 6;
#ifdef MORVANE_OLDER_BUILD
const int VB_POOL = 1;
#else
const int VB_POOL = 0;
#endif
}  // namespace

// Storage for the in-class constants, for uses that need them as objects and not only as values.
const unsigned ImageRender::CHUNK_QUADS;
const unsigned ImageRender::QUAD_BYTES;

ImageRender::ImageRender() : m_pVB(nullptr), m_pLostVB(nullptr) {}

ImageRender::~ImageRender() { giveBackBatchBuffer(); }

// Under the current build both the live and the parked buffer are released; the pointers are then
// cleared, so a second call does nothing.
void ImageRender::giveBackBatchBuffer() {
#ifndef MORVANE_OLDER_BUILD
    if (m_pVB) m_pVB->release();
    if (m_pLostVB) m_pLostVB->release();
#endif
    // The older build leaves its pool-1 buffer to the render system.
    forgetBatchBuffer();
}

void ImageRender::forgetBatchBuffer() {
    m_pVB = nullptr;
    m_pLostVB = nullptr;
}

IRenderSystem* ImageRender::renderSystem() {
    IMorvane* engine = getMorvane();
    return engine ? engine->getRenderSystem() : nullptr;
}

bool ImageRender::singleStreamGeometry() { return qel::singleStreamGeometry(); }

void ImageRender::createBatchBuffer() {
    // A buffer parked by releaseBatchBuffer() comes back first, so the reset revives it instead of
    // making a second one.
    if (!m_pVB && m_pLostVB) {
        m_pVB = m_pLostVB;
        m_pLostVB = nullptr;
    }
    // Called on a live buffer, this only resets it.
    if (m_pVB) {
        m_pVB->onDeviceReset();
        return;
    }
    IRenderSystem* rs = renderSystem();
    if (!rs) return;
    IBufferManager* bm = rs->getBufferManager();
    if (!bm) return;
    // Four vertices per quad, so the buffer holds FX::VB_IMAGE_NUM quads.
    const unsigned vertices = FX::VB_IMAGE_NUM * 4;
    if (singleStreamGeometry())
        m_pVB = bm->createSingleStreamVertexBuffer(sizeof(PosColorTex0), vertices, VB_USAGE, VB_POOL);
    else
        m_pVB = bm->createVertexBuffer(sizeof(PosColorTex0), vertices, VB_USAGE, VB_POOL);
}

void ImageRender::releaseBatchBuffer() {
    if (!m_pVB) return;
    m_pVB->onDeviceLost();
#ifndef MORVANE_OLDER_BUILD
    // A client may tell the fonts alone of the loss and go on drawing: a lost
    // buffer must not be locked until the reset.
    m_pLostVB = m_pVB;
#endif
    // The older render systems drop the buffer with the device: the next reset
    // makes a new one.
    m_pVB = nullptr;
}

// Vertices go top-left, bottom-left, top-right, bottom-right, while colours come top-left,
// top-right, bottom-left, bottom-right, so the second vertex takes colours[2].
void ImageRender::addRect(float x, float y, float z, ITexture* texture, float width, float height,
                          const float* uvTopLeft, const float* uvBottomRight, const std::uint32_t* colours) {
    if (!texture || !uvTopLeft || !uvBottomRight || !colours) return;
    const float uL = uvTopLeft[0], vT = uvTopLeft[1];
    const float uR = uvBottomRight[0], vB = uvBottomRight[1];
    const PosColorTex0 quad[4] = {
        {x, y, z, colours[0], uL, vT},
        {x, y + height, z, colours[2], uL, vB},
        {x + width, y, z, colours[1], uR, vT},
        {x + width, y + height, z, colours[3], uR, vB},
    };
    addQuad(quad, texture);
}

// Each quad takes six indices and four vertices. Offset 256 with count 3 draws 18 indices starting
// at index 1536, over vertices 1024 to 1035.
void ImageRender::drawQuads(IRenderSystem* rs, unsigned offset, unsigned count, bool singleStream) {
    const unsigned firstIndex = offset * 6;
    const unsigned indexCount = count * 6;
    const unsigned firstVertex = offset * 4;
    const unsigned lastVertex = (offset + count) * 4 - 1;
    // The single-stream call names its buffers itself; the other path draws from whatever stream
    // and index buffer the caller has bound.
    if (singleStream) {
        rs->drawIndexedRangeBuffers(PRIM_TRIANGLE_LIST, 0, firstIndex, indexCount, firstVertex, lastVertex,
                                    sizeof(PosColorTex0), FX::m_pIBFont, m_pVB);
    } else {
        rs->drawIndexedRange(PRIM_TRIANGLE_LIST, 0, firstIndex, indexCount, firstVertex, lastVertex);
    }
}

}  // namespace qel

/*
 * Writes each run of one texture straight into a locked CHUNK_QUADS slice of the batch buffer at
 * m_runOffset. A run is drawn when its texture changes, when the slice fills or when flush() is
 * called. m_pData holds the lock's pointer while a run is open. flushRun() unlocks, draws and
 * moves the offset on to the next slice, wrapping at FX::VB_IMAGE_NUM.
 */
#include "text2d/ImageRenderSort.h"

#include <morvane/FX.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/PosColorTex0.h>

#include <cstring>

namespace qel {

ImageRenderSort::ImageRenderSort() : m_pTexture(nullptr), m_quadCount(0), m_pData(nullptr), m_runOffset(0) {}

// Runs before the base destructor, so the buffer is unlocked before it is released.
ImageRenderSort::~ImageRenderSort() { abandonRun(); }

unsigned char* ImageRenderSort::lockRun() {
    // A slice is 256 quads of 96 bytes, so offset 256 locks 24576 bytes starting at byte 24576; a
    // slice at the buffer's start uses a different flag.
    void* p = m_pVB->lock(m_runOffset * QUAD_BYTES, CHUNK_QUADS * QUAD_BYTES, m_runOffset == 0 ? 1 : 3);
    return static_cast<unsigned char*>(p);
}

void ImageRenderSort::addQuad(const void* vertices, ITexture* texture) {
    if (!vertices) return;
    unsigned room;
    PosColorTex0* to = beginRun(texture, room);
    if (!to) return;
    std::memcpy(to, vertices, QUAD_BYTES);
    // endRun() may draw at once, because the 256th quad closes the run.
    endRun(1);
}

PosColorTex0* ImageRenderSort::openRun(ITexture* texture) {
    // Without the font index buffer (device lost) or a batch buffer nothing
    // could ever draw the quad.
    if (!m_pVB || !FX::m_pIBFont) return nullptr;
    // A held pointer means the run's lock is ours and still open.
    if (!m_pData && !m_pVB->isLocked()) m_pData = lockRun();
    // A buffer that is locked but not by this run, or a failed lock, keeps no quad.
    if (!m_pData) return nullptr;
    if (texture != m_pTexture) {
        // Drawing the old texture's run unlocks the buffer and clears m_pData, so the new run
        // locks the next slice; a first run keeps the lock taken above.
        if (m_pTexture) flushRun();
        if (!m_pVB->isLocked()) m_pData = lockRun();
        m_quadCount = 0;
        // With no texture set, the next call tries the lock again.
        if (!m_pData) {
            m_pTexture = nullptr;
            return nullptr;
        }
        m_pTexture = texture;
    }
    return nextQuad();
}

void ImageRenderSort::closeFullRun() {
    flushRun();
    m_quadCount = 0;
    m_pTexture = nullptr;
}

void ImageRenderSort::flushRun() {
    if (m_pVB && m_pVB->isLocked()) m_pVB->unlock();
    m_pData = nullptr;
    // An empty run leaves the offset where it is, so the next run reuses the slice.
    if (m_quadCount == 0) return;
    IRenderSystem* rs = renderSystem();
    if (rs && m_pVB && FX::m_pIBFont) {
        const bool singleStream = singleStreamGeometry();
        rs->setVertexFormat(5);
        rs->setRenderPath(2);
        rs->setTexture(0, m_pTexture);
        if (singleStream) {
            drawQuads(rs, m_runOffset, m_quadCount, true);
        } else {
            rs->setIndexBuffer(FX::m_pIBFont);
            rs->setStreamSource(0, m_pVB, 0, sizeof(PosColorTex0));
            drawQuads(rs, m_runOffset, m_quadCount, false);
            rs->setStreamSource(0, nullptr, 0, 0);
            rs->setIndexBuffer(nullptr);
        }
        rs->setVertexFormat(0);
        rs->setRenderPath(0);
        rs->setTexture(0, nullptr);
    }
    m_pTexture = nullptr;
    // The offset moves on even when nothing could draw; with 512 quads it goes 0, 256, 0.
    m_runOffset += CHUNK_QUADS;
    if (m_runOffset >= FX::VB_IMAGE_NUM) m_runOffset = 0;
}

void ImageRenderSort::flush() {
    flushRun();
    m_pTexture = nullptr;
    m_quadCount = 0;
}

void ImageRenderSort::abandonRun() {
    if (m_pVB && m_pVB->isLocked()) m_pVB->unlock();
    forgetRun();
}

void ImageRenderSort::forgetRun() {
    m_pData = nullptr;
    m_quadCount = 0;
    m_pTexture = nullptr;
}

}  // namespace qel

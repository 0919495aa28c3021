#include <morvane/FX.h>

#include "core/SingleStreamGeometry.h"
#include "fx/EffectAppearance.h"
#include "fx/ParticleRingTurns.h"

#include <morvane/IBufferManager.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IRenderSystem.h>
#include <morvane/IVertexBuffer.h>

#include <cstdint>

namespace qel {

const unsigned int FX::FX_QUADS_NUM;
const unsigned int FX::FX_SEG_NUM;
const unsigned int FX::FX_AE_NUM;
const unsigned int FX::VB_IMAGE_NUM;
const unsigned int FX::FX_PS_NUM;
const unsigned int FX::FX_PS_SEG_NUM;

IVertexBuffer* FX::m_pVBPS = nullptr;
IIndexBuffer* FX::m_pIBPS = nullptr;
IVertexBuffer* FX::m_pVB = nullptr;
IIndexBuffer* FX::m_pIB = nullptr;
IVertexBuffer* FX::m_pVBRS = nullptr;
IIndexBuffer* FX::m_pIBRS = nullptr;
IVertexBuffer* FX::m_pVBAE = nullptr;
IIndexBuffer* FX::m_pIBAE = nullptr;
IIndexBuffer* FX::m_pIBFont = nullptr;

unsigned int FX::m_currentPS = 0;
unsigned int FX::m_indexVB = 0;
PosColorTex0* FX::m_pVBData = nullptr;

#ifndef MORVANE_OLDER_BUILD
bool FX::m_bFX = true;
#endif

namespace {
unsigned s_ringTurns = 0;
}  // namespace

unsigned particleRingTurns() { return s_ringTurns; }

namespace {

const int VB_USAGE = 6;
const int IB_USAGE = 5;
const int INDEX_TYPE_16 = 0;
#ifdef MORVANE_OLDER_BUILD
const int POOL = 1;
#else
const int POOL = 0;
#endif

IVertexBuffer* createVertexBuffer(IRenderSystem* rs, unsigned count) {
    IBufferManager* bm = rs->getBufferManager();
    if (!bm) return nullptr;
    if (singleStreamGeometry()) return bm->createSingleStreamVertexBuffer(VERTEX_SIZE, count, VB_USAGE, POOL);
    return bm->createVertexBuffer(VERTEX_SIZE, count, VB_USAGE, POOL);
}

IIndexBuffer* createIndexBuffer(IRenderSystem* rs, unsigned count) {
    IBufferManager* bm = rs->getBufferManager();
    if (!bm) return nullptr;
    if (singleStreamGeometry()) return bm->createSingleStreamIndexBuffer(INDEX_TYPE_16, count, IB_USAGE, POOL);
    return bm->createIndexBuffer(INDEX_TYPE_16, count, IB_USAGE, POOL);
}

enum Pattern { QUADS, STRIPS };

// Fills quads 0 to quads - 1. A buffer that cannot be locked is given back
// rather than kept unfilled: drawing through stale indices reads any vertex.
// The pointer is left null, so the next initialize tries again.
bool fillIndices(IIndexBuffer*& ib, unsigned quads, Pattern pattern) {
    auto* p = static_cast<std::uint16_t*>(ib->lock(0, 0, 0));
    if (!p) {
        ib->release();
        ib = nullptr;
        return false;
    }
    for (unsigned i = 0; i < quads; ++i) {
        const auto v = static_cast<std::uint16_t>(4 * i);
        if (pattern == QUADS) {
            p[0] = v; p[1] = v + 1; p[2] = v + 3; p[3] = v + 3; p[4] = v + 1; p[5] = v + 2;
        } else {
            p[0] = v; p[1] = v + 1; p[2] = v + 2; p[3] = v + 3; p[4] = v + 2; p[5] = v + 1;
        }
        p += 6;
    }
    ib->unlock();
    return true;
}

template <class Buffer>
void releaseBuffer(Buffer*& buffer) {
    if (buffer) {
        buffer->release();
        buffer = nullptr;
    }
}

void giveUpVertexBuffer(IVertexBuffer*& buffer) {
#ifdef MORVANE_OLDER_BUILD
    // The older modules expect the device-loss call on these buffers; the
    // release after it keeps them from piling up, four per device loss.
    if (buffer) buffer->onDeviceLost();
#endif
    releaseBuffer(buffer);
}

}  // namespace

bool FX::initialize(IRenderSystem* rs) {
    if (!rs) return false;
    const unsigned ringQuads = FX_PS_NUM * FX_PS_SEG_NUM;

    // The ring is not required: without it particle systems stay idle.
    if (!m_pVBPS) {
        m_currentPS = 0;
        m_pVBPS = createVertexBuffer(rs, FX_PS_NUM * 4 * FX_PS_SEG_NUM);
    }
    if (!m_pIBPS) {
        m_pIBPS = createIndexBuffer(rs, FX_PS_NUM * 6 * FX_PS_SEG_NUM);
        if (!m_pIBPS || !fillIndices(m_pIBPS, ringQuads, QUADS)) return false;
    }
    if (!m_pVB) m_pVB = createVertexBuffer(rs, FX_QUADS_NUM * 4);
    if (!m_pVB) return false;
    if (!m_pIB) {
        m_pIB = createIndexBuffer(rs, FX_QUADS_NUM * 6);
        if (!m_pIB || !fillIndices(m_pIB, FX_QUADS_NUM, QUADS)) return false;
    }
    if (!m_pVBRS) {
        m_pVBRS = createVertexBuffer(rs, FX_SEG_NUM * 4 - 4);
        if (!m_pVBRS) return false;
    }
    if (!m_pIBRS) {
        m_pIBRS = createIndexBuffer(rs, FX_SEG_NUM * 6 - 6);
        if (!m_pIBRS || !fillIndices(m_pIBRS, FX_SEG_NUM - 1, STRIPS)) return false;
    }
    // The spare pair and the font indices are not required.
    if (!m_pVBAE) m_pVBAE = createVertexBuffer(rs, FX_AE_NUM * 4 - 4);
    if (!m_pIBAE) {
        m_pIBAE = createIndexBuffer(rs, FX_AE_NUM * 6 - 6);
        if (m_pIBAE) fillIndices(m_pIBAE, FX_AE_NUM - 1, STRIPS);
    }
    if (!m_pIBFont) {
        m_pIBFont = createIndexBuffer(rs, VB_IMAGE_NUM * 6);
        if (m_pIBFont) fillIndices(m_pIBFont, VB_IMAGE_NUM, STRIPS);
    }
    return true;
}

void FX::finalize() {
    // Whatever was locked goes with its buffer.
    m_pVBData = nullptr;
    releaseBuffer(m_pIB);
    releaseBuffer(m_pIBRS);
    releaseBuffer(m_pIBAE);
    releaseBuffer(m_pIBFont);
    releaseBuffer(m_pIBPS);
    giveUpVertexBuffer(m_pVB);
    giveUpVertexBuffer(m_pVBRS);
    giveUpVertexBuffer(m_pVBAE);
    giveUpVertexBuffer(m_pVBPS);
}

bool FX::lockSegment() {
    if (!m_pVBPS) {
        m_pVBData = nullptr;
        return false;
    }
    const unsigned segmentBytes = FX_PS_NUM * 4 * VERTEX_SIZE;
    // Segment 0 starts a new pass over the ring and may discard its old
    // contents; later segments promise not to touch what was drawn before.
    const unsigned options = m_currentPS == 0 ? 1 : 3;
    m_pVBData = static_cast<PosColorTex0*>(m_pVBPS->lock(m_currentPS * segmentBytes, segmentBytes, options));
    return m_pVBData != nullptr;
}

bool FX::beginBatch() {
    ++s_ringTurns;
    m_indexVB = 0;
    m_currentPS = 0;
    return lockSegment();
}

bool FX::quadWritten(IRenderSystem* rs) {
    if (!m_pVBData) return false;
    ++m_indexVB;
    if (m_indexVB < FX_PS_NUM) return true;
    return nextSegment(rs);
}

bool FX::nextSegment(IRenderSystem* rs) {
    // Nothing was written into a ring that is not locked.
    if (!m_pVBData || !m_pVBPS) {
        m_pVBData = nullptr;
        return false;
    }
    m_pVBPS->unlock();
    m_pVBData = nullptr;
    drawSegment(rs);
    ++s_ringTurns;
    ++m_currentPS;
    if (m_currentPS >= FX_PS_SEG_NUM) m_currentPS = 0;
    m_indexVB = 0;
    return lockSegment();
}

void FX::endBatch(IRenderSystem* rs) {
    if (!m_pVBData || !m_pVBPS) {
        m_pVBData = nullptr;
        return;
    }
    m_pVBPS->unlock();
    m_pVBData = nullptr;
    // An empty segment is not drawn: its range would end before it starts.
    drawSegment(rs);
}

void FX::drawSegment(IRenderSystem* rs) {
    const unsigned q = m_indexVB;
    if (q == 0 || !rs || !m_pVBPS || !m_pIBPS) return;
    const unsigned s = m_currentPS;
    const unsigned firstIndex = s * 6 * FX_PS_NUM;
    const unsigned firstVertex = s * 4 * FX_PS_NUM;
    if (singleStreamGeometry()) {
        rs->drawIndexedRangeBuffers(PRIM_TRIANGLE_LIST, INDEX_TYPE_16, firstIndex, q * 6, firstVertex,
                                    firstVertex + q * 4 - 1, VERTEX_SIZE, m_pIBPS, m_pVBPS);
    } else {
        rs->setIndexBuffer(m_pIBPS);
        rs->setStreamSource(0, m_pVBPS, 0, VERTEX_SIZE);
        rs->drawIndexedRange(PRIM_TRIANGLE_LIST, INDEX_TYPE_16, firstIndex, q * 6, firstVertex,
                             firstVertex + q * 4 - 1);
    }
}

}  // namespace qel

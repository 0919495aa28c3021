#pragma once
// The vertex and index buffers shared by every particle system, ribbon and the
// text batcher, their sizes, the switch for all effects, and the particle
// ring: one dynamic vertex buffer of FX_PS_SEG_NUM segments of FX_PS_NUM
// quads, which the render queue's particle batch opens, moves on and closes
// and into which the particle systems write their quads.
//
// A particle writer inside a batch does, per quad:
//
//   if (!FX::m_pVBData) return;                      // the ring is not locked
//   PosColorTex0* v = FX::m_pVBData + 4 * FX::m_indexVB;
//   ... fill v[0] to v[3] ...
//   if (!FX::quadWritten(rs)) return;                // moving on failed
//
// The engine creates the buffers at start-up and after a device reset and
// releases them at shut-down and on device loss.
#include <morvane/Export.h>
#include <morvane/PosColorTex0.h>

namespace qel {

class IRenderSystem;
class IVertexBuffer;
class IIndexBuffer;

class MORVANE_API FX {
public:
    // Quads of the emitter-driven particle buffer m_pVB / m_pIB.
    static const unsigned int FX_QUADS_NUM = 1024;
    // Points of a ribbon; the ribbon buffers hold FX_SEG_NUM - 1 segments.
    static const unsigned int FX_SEG_NUM = 64;
    // Points of the spare strip pair m_pVBAE / m_pIBAE.
    static const unsigned int FX_AE_NUM = 64;
    // Quads of the text batch and of m_pIBFont.
    static const unsigned int VB_IMAGE_NUM = 512;
    // Quads per segment of the particle ring.
    static const unsigned int FX_PS_NUM = 512;
    // Segments of the particle ring.
    static const unsigned int FX_PS_SEG_NUM = 16;

    // Every vertex buffer holds PosColorTex0; every index buffer 16-bit indices.
    static IVertexBuffer* m_pVBPS;  // the particle ring
    static IIndexBuffer* m_pIBPS;   // quad pattern for every quad of the ring
    static IVertexBuffer* m_pVB;    // emitter-driven particles, rewritten per draw
    static IIndexBuffer* m_pIB;     // quad pattern for FX_QUADS_NUM quads
    static IVertexBuffer* m_pVBRS;  // ribbons, rewritten per draw
    static IIndexBuffer* m_pIBRS;   // strip pattern for FX_SEG_NUM - 1 quads
    static IVertexBuffer* m_pVBAE;  // spare, never written
    static IIndexBuffer* m_pIBAE;   // spare strip pattern
    static IIndexBuffer* m_pIBFont; // strip pattern for VB_IMAGE_NUM quads

    // The particle ring: current segment, quads written into it, and the
    // start of its locked vertices, null whenever the ring is not locked
    // (between batches, after finalize, after a failed lock).
    static unsigned int m_currentPS;
    static unsigned int m_indexVB;
    static PosColorTex0* m_pVBData;

#ifndef MORVANE_OLDER_BUILD
    // Effects on. With it off, effect systems stop reporting themselves
    // renderable; the buffers stay.
    static bool m_bFX;
#endif

    // Creates whatever buffer is missing and fills new index buffers. False
    // when a required buffer cannot be made; those made so far stay, and a
    // later call completes the set.
    static bool initialize(IRenderSystem* rs);
    // Releases every buffer and nulls the pointers. The ring state stays.
    static void finalize();

    // The particle ring's steps. Each gives false when the ring is left
    // unlocked (m_pVBData null), which ends the batch: nothing may be written.
    //
    // Locks the current segment into m_pVBData.
    static bool lockSegment();
    // Starts a frame's batch at segment 0 with no quads written.
    static bool beginBatch();
    // A writer has filled the quad at m_indexVB: counts it and, when the
    // segment is full, draws it and locks the next one.
    static bool quadWritten(IRenderSystem* rs);
    // Unlocks and draws the current segment, then locks the next (segment 0
    // again after the last).
    static bool nextSegment(IRenderSystem* rs);
    // Unlocks the ring and draws what the current segment holds.
    static void endBatch(IRenderSystem* rs);
    // Draws the m_indexVB quads of the current segment; nothing when there
    // are none or a ring buffer is missing.
    static void drawSegment(IRenderSystem* rs);

    FX& operator=(const FX&) { return *this; }
};

}  // namespace qel

#pragma once
#include "text2d/ImageRender.h"

#include <morvane/FX.h>
#include <morvane/PosColorTex0.h>

namespace qel {

// Writes quads straight into the locked batch buffer in submission order and
// draws a run whenever the texture changes or 256 quads are full. Runs use
// the two 256-quad halves of the buffer in turn.
class ImageRenderSort : public ImageRender {
public:
    ImageRenderSort();
    // An open run is given up: the buffer is not released while locked.
    ~ImageRenderSort() override;

    void addQuad(const void* vertices, ITexture* texture) override;

    // Room for up to `room` quads of one texture from the returned place on,
    // in the open run, for the caller to write there and then count with
    // endRun(); null (and no room) when no quad can be kept. Text writes its
    // vertices in place: building them elsewhere and copying them over costs
    // more than the writes themselves.
    PosColorTex0* beginRun(ITexture* texture, unsigned& room) {
        PosColorTex0* to =
            m_pData && texture == m_pTexture && m_pVB && FX::m_pIBFont ? nextQuad() : openRun(texture);
        room = to ? CHUNK_QUADS - m_quadCount : 0;
        return to;
    }
    // Counts the quads written since beginRun(); a full run is drawn at once.
    void endRun(unsigned quads) {
        m_quadCount += quads;
        if (m_quadCount == CHUNK_QUADS) closeFullRun();
    }
    // Draws the open run and closes it.
    void flush() override;
    // Unlocks and draws the open run; the run offset moves on when it drew.
    void flushRun();
    // Device loss: the open run is given up without drawing.
    void abandonRun();
    // The open run is given up without a call into the buffer: its render
    // system is gone.
    void forgetRun();

    unsigned getRunOffset() const { return m_runOffset; }
    unsigned getQuadCount() const { return m_quadCount; }
    const ITexture* getTexture() const { return m_pTexture; }

private:
    // Locks the half the next run starts in; null when that fails.
    unsigned char* lockRun();
    // beginRun() when the quad does not simply go on the open run.
    PosColorTex0* openRun(ITexture* texture);
    void closeFullRun();
    PosColorTex0* nextQuad() { return reinterpret_cast<PosColorTex0*>(m_pData + m_quadCount * QUAD_BYTES); }

    ITexture* m_pTexture;
    unsigned m_quadCount;
    unsigned char* m_pData;
    unsigned m_runOffset;
};

}  // namespace qel

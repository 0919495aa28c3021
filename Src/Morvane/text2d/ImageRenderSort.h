#pragma once
#include "text2d/ImageRender.h"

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

    ITexture* m_pTexture;
    unsigned m_quadCount;
    unsigned char* m_pData;
    unsigned m_runOffset;
};

}  // namespace qel

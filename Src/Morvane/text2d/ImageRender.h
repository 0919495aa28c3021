#pragma once
#include <cstdint>

namespace qel {

class IRenderSystem;
class ITexture;
class IVertexBuffer;

// A batcher of textured quads: four 24-byte PosColorTex0 vertices each, in
// the order top-left, bottom-left, top-right, bottom-right, drawn from a
// dynamic vertex buffer of FX::VB_IMAGE_NUM quads with the shared font index
// buffer FX::m_pIBFont.
class ImageRender {
public:
    // Quads per run or chunk, and bytes of one quad.
    static const unsigned CHUNK_QUADS = 256;
    static const unsigned QUAD_BYTES = 96;

    ImageRender();
    virtual ~ImageRender();
    ImageRender(const ImageRender&) = delete;
    ImageRender& operator=(const ImageRender&) = delete;

    virtual void addQuad(const void* vertices, ITexture* texture) = 0;
    virtual void flush() = 0;

    // Creates the batch buffer, or brings it back after a device reset.
    void createBatchBuffer();
    // Gives the batch buffer up on device loss: nothing locks or draws it
    // until a reset brings it back.
    void releaseBatchBuffer();
    // Forgets the buffer without a call into it: its render system is gone.
    void forgetBatchBuffer();
    // The engine is going and its render system still exists: the buffer goes
    // back as at destruction.
    void giveBackBatchBuffer();

    // A quad of width x height at (x, y, z) with texture coordinates from two
    // (u, v) pairs and the packed colours top-left, top-right, bottom-left,
    // bottom-right. Nothing without a texture.
    void addRect(float x, float y, float z, ITexture* texture, float width, float height, const float* uvTopLeft,
                 const float* uvBottomRight, const std::uint32_t* colours);

    IVertexBuffer* getBatchBuffer() const { return m_pVB; }

protected:
    // The engine's render system, or null without an engine.
    static IRenderSystem* renderSystem();
    // The client's current choice, read before each creation and each draw.
    static bool singleStreamGeometry();
    // Draws count quads from quad offset of the batch buffer with the font
    // index buffer, as one indexed range.
    void drawQuads(IRenderSystem* rs, unsigned offset, unsigned count, bool singleStream);

    IVertexBuffer* m_pVB;  // null while none can be drawn

private:
    // The current build keeps a lost buffer here until the reset, so that
    // the same buffer comes back and is released with the batcher.
    IVertexBuffer* m_pLostVB;
};

}  // namespace qel

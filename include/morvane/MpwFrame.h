#pragma once
// One decoded frame of an Mpw animation: the frame's picture in one or more
// textures (pieces), each with the quad that shows it, and, when frames are
// decoded through Image (MpwFrame::setLoadTransparentBits(true)), a one-bit
// transparency mask for hit-testing. Frames draw 2-D quads in their own
// pixel space; the caller sets the world matrix, blending and depth state.
//
// A frame owns its textures and its mask, so it can be moved but not copied.
// When the engine whose render system made its textures is released, the
// frame gives them back and draws nothing from then on; the mask and the
// sizes stay.
#include <morvane/Export.h>
#include <morvane/Vector2.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class IRenderSystem;
class ISurface;
class ITexture;
class ITextureManager;
class Image;

class MORVANE_API MpwFrame {
public:
    // One piece: its texture (null when the texture manager could not make
    // it: the piece then draws untextured) and its corners top-left,
    // bottom-left, bottom-right, top-right, with their texture coordinates.
    struct MpwFrameSub {
        ITexture* texture = nullptr;
        Vector3 corners[4];
        Vector2 uv[4];
    };

    MpwFrame();
    ~MpwFrame();
    MpwFrame(const MpwFrame&) = delete;
    MpwFrame& operator=(const MpwFrame&) = delete;
    // Moving hands the textures and the mask over; the source is left new.
    MpwFrame(MpwFrame&& other) noexcept;
    MpwFrame& operator=(MpwFrame&& other) noexcept;

    // From the encoded bytes of an image of the named codec type.
    bool initialize(IRenderSystem* rs, const std::uint8_t* data, std::uint32_t size, const std::string& type,
                    bool split);
    bool initialize(IRenderSystem* rs, const std::string& file, bool split);
    bool initialize(IRenderSystem* rs, Image& image, bool split);
    bool initialize(IRenderSystem* rs, ISurface* surface, bool split);
    // Frees the mask and releases the textures.
    void finalize();

    void render(float alpha);
#ifndef MORVANE_OLDER_BUILD
    // Draws without setting up or resetting the render path, vertex format
    // and texture stage (the Mpw render queue does that). With corners
    // (top-left, bottom-left, bottom-right, top-right) every piece is drawn
    // on those four points.
    void renderWithoutMaterial(float alpha, Vector3* corners);
#else
    void renderWithoutMaterial(float alpha);
#endif

    // True outside the frame and for transparent pixels of the mask.
    bool isTransparent(int x, int y);
    std::uint32_t getWidth() const { return m_width; }
    std::uint32_t getHeight() const { return m_height; }
    std::uint32_t getMemorySize() const { return m_memorySize; }
    const std::vector<MpwFrameSub>& getPieces() const { return m_pieces; }

    static void setLoadTransparentBits(bool on) { s_loadTransparentBits = on; }
    static bool s_loadTransparentBits;

private:
    // Gives back the textures while the render system of the engine being
    // released still exists, and forgets that render system.
    static void releaseEngineObjects(void* frame);
    bool build(IRenderSystem* rs, const Image* image, ISurface* surface, std::uint32_t width, std::uint32_t height,
               bool split);
    void drawPieces(float alpha, const Vector3* corners);

    std::vector<MpwFrameSub> m_pieces;
    IRenderSystem* m_pRenderSystem;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint8_t* m_pTransparentBits;
    std::uint32_t m_maskRowBytes;
    std::uint32_t m_memorySize;
};

}  // namespace qel

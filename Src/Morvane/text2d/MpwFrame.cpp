/*
 * Turns one still image into textured pieces and draws them. Each initialize() path ends in
 * build(), which hands the whole image to PowerOfTwoTiler; PieceMaker turns every rectangle the
 * tiler reports into a texture, four corners and four texture coordinates. With
 * s_loadTransparentBits set, frames are decoded into an Image so a transparency mask can be
 * filled; otherwise they go through a render-system surface. Textures are given back by
 * finalize(), or by releaseEngineObjects() when EngineGeneration calls it as the engine goes;
 * build() registers that call, and the destructor and moves drop or pass on the registration.
 */
#include <morvane/MpwFrame.h>

#include "core/EngineGeneration.h"
#include "text2d/PowerOfTwoTiler.h"
#include "text2d/TransparencyMask.h"

#include <morvane/Color4.h>
#include <morvane/IRenderSystem.h>
#include <morvane/ISurface.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/Image.h>
#include <morvane/PosColorTex0.h>
#include <morvane/Rect.h>
#include <stolvar/MemoryStream.h>

#include <utility>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

namespace qel {

// Chooses the decode path of every initialize(): true goes through Image and fills the
// transparency mask, false goes through a surface.
bool MpwFrame::s_loadTransparentBits = false;

namespace {

using u32 = std::uint32_t;

#ifndef MORVANE_OLDER_BUILD
#define MPW_PROFILE_SAMPLE(label) stolvar::ppSample profileSample_(label)
#else
#define MPW_PROFILE_SAMPLE(label) ((void)0)
#endif

const int PATH_2D = 2;
const int FORMAT_POS_COLOR_TEX = 5;
const int FILTER1 = 1, FILTER2 = 1, FILTER3 = 0;
const int ADDRESS_CLAMP = 3;

// Pieces keep their corners top-left, bottom-left, bottom-right, top-right;
// quads are drawn top-left, bottom-left, top-right, bottom-right.
const int QUAD_TO_CORNER[4] = {0, 1, 3, 2};

// The tiler's sink. It builds from the Image when one was given, else from the surface, and
// appends each piece to the frame's own list, held by reference.
class PieceMaker : public PowerOfTwoTiler::ISink {
public:
    PieceMaker(ITextureManager* tm, const Image* image, ISurface* surface, std::vector<MpwFrame::MpwFrameSub>& pieces)
        : m_tm(tm), m_image(image), m_surface(surface), m_pieces(pieces)
    {
    }

    // A textureWidth of 0 gives the rectangle a texture of its own, drawn with coordinates up to
    // 1. Otherwise the rectangle is placed in a texture of the given size, and the coordinates
    // cover only its part: a width() of 100 in a texture 128 wide gives u = 100/128 = 0.78125.
    void piece(const Rect& rect, u32 textureWidth, u32 textureHeight) override
    {
        MpwFrame::MpwFrameSub sub;
        float u = 1.0f, v = 1.0f;
        if (textureWidth == 0) {
            sub.texture = m_image ? m_tm->createTextureFromImage(m_image, &rect, FILTER1, FILTER2, FILTER3,
                                                                 ADDRESS_CLAMP, ADDRESS_CLAMP)
                                  : m_tm->createTextureFromSurface(m_surface, &rect, FILTER1, FILTER2, FILTER3,
                                                                   ADDRESS_CLAMP, ADDRESS_CLAMP);
        } else {
            sub.texture = m_image ? m_tm->createTextureFromImageRect(m_image, &rect, textureWidth, textureHeight,
                                                                     FILTER1, FILTER2, FILTER3, ADDRESS_CLAMP,
                                                                     ADDRESS_CLAMP)
                                  : m_tm->createTextureFromSurfaceRect(m_surface, &rect, textureWidth, textureHeight,
                                                                       FILTER1, FILTER2, FILTER3, ADDRESS_CLAMP,
                                                                       ADDRESS_CLAMP);
            u = float(rect.width()) / float(textureWidth);
            v = float(rect.height()) / float(textureHeight);
        }
        const float l = float(rect.left), t = float(rect.top);
        // Right and bottom are inclusive, so the far edges lie one past them: a rectangle from 0
        // to 99 spans corners 0 to 100.
        const float r = float(rect.right) + 1.0f, b = float(rect.bottom) + 1.0f;
        sub.corners[0] = Vector3(l, t, 0.0f);
        sub.corners[1] = Vector3(l, b, 0.0f);
        sub.corners[2] = Vector3(r, b, 0.0f);
        sub.corners[3] = Vector3(r, t, 0.0f);
        sub.uv[0] = Vector2(0.0f, 0.0f);
        sub.uv[1] = Vector2(0.0f, v);
        sub.uv[2] = Vector2(u, v);
        sub.uv[3] = Vector2(u, 0.0f);
        m_pieces.push_back(sub);
    }

private:
    ITextureManager* m_tm;
    const Image* m_image;
    ISurface* m_surface;
    std::vector<MpwFrame::MpwFrameSub>& m_pieces;
};

}  // namespace

MpwFrame::MpwFrame()
    : m_pRenderSystem(nullptr),
      m_width(0),
      m_height(0),
      m_pTransparentBits(nullptr),
      m_maskRowBytes(0),
      m_memorySize(0)
{
}

// Dropping the registration first means the engine's release call cannot reach a frame that is
// half destroyed.
MpwFrame::~MpwFrame()
{
    EngineGeneration::letGo(this);
    finalize();
}

MpwFrame::MpwFrame(MpwFrame&& other) noexcept : MpwFrame() { *this = std::move(other); }

// Textures and mask move to this frame and the other is left empty, so exactly one of the two
// releases them.
MpwFrame& MpwFrame::operator=(MpwFrame&& other) noexcept
{
    if (this == &other) return *this;
    finalize();
    m_pieces.swap(other.m_pieces);
    m_pRenderSystem = other.m_pRenderSystem;
    m_width = other.m_width;
    m_height = other.m_height;
    m_pTransparentBits = other.m_pTransparentBits;
    m_maskRowBytes = other.m_maskRowBytes;
    m_memorySize = other.m_memorySize;
    other.m_pieces.clear();
    other.m_pRenderSystem = nullptr;
    other.m_width = other.m_height = 0;
    other.m_pTransparentBits = nullptr;
    other.m_maskRowBytes = 0;
    other.m_memorySize = 0;
    // The render system goes with the textures.
    EngineGeneration::letGo(&other);
    // Only a frame that holds a render system stays registered for the engine's release call.
    if (m_pRenderSystem)
        EngineGeneration::hold(this, &MpwFrame::releaseEngineObjects);
    else
        EngineGeneration::letGo(this);
    return *this;
}

// Called by EngineGeneration as the engine goes. Forgetting the render system makes render() draw
// nothing from then on. The mask stays, so isTransparent() keeps working.
void MpwFrame::releaseEngineObjects(void* object)
{
    MpwFrame& frame = *static_cast<MpwFrame*>(object);
    for (MpwFrameSub& piece : frame.m_pieces)
        if (piece.texture) piece.texture->release();
    frame.m_pieces.clear();
    frame.m_memorySize = 0;
    frame.m_pRenderSystem = nullptr;
}

// Whether the build succeeds or not, the surface is released once build() returns; the textures
// are made during build().
bool MpwFrame::initialize(IRenderSystem* rs, const std::uint8_t* data, u32 size, const std::string& type, bool split)
{
    MPW_PROFILE_SAMPLE("MpwFrame::initialize1");
    if (!rs || !data || size == 0) return false;
    if (s_loadTransparentBits) {
        stolvar::MemoryStream stream(static_cast<const void*>(data), size);
        Image image;
        if (!image.load(&stream, type, nullptr, nullptr)) return false;
        return initialize(rs, image, split);
    }
    ISurface* surface = rs->createSurfaceFromMemory(data, size);
    if (!surface) return false;
    const bool done = initialize(rs, surface, split);
    surface->release();
    return done;
}

// Builds the frame the same way, but from a file instead of bytes in memory.
bool MpwFrame::initialize(IRenderSystem* rs, const std::string& file, bool split)
{
    if (!rs) return false;
    if (s_loadTransparentBits) {
        Image image;
        if (!image.load(file)) return false;
        return initialize(rs, image, split);
    }
    ISurface* surface = rs->createSurfaceFromFile(file.c_str());
    if (!surface) return false;
    const bool done = initialize(rs, surface, split);
    surface->release();
    return done;
}

// An Image without data is refused before anything is released or built.
bool MpwFrame::initialize(IRenderSystem* rs, Image& image, bool split)
{
    MPW_PROFILE_SAMPLE("MpwFrame::initialize2");
    if (!image.getData()) return false;
    return build(rs, &image, nullptr, image.getWidth(), image.getHeight(), split);
}

bool MpwFrame::initialize(IRenderSystem* rs, ISurface* surface, bool split)
{
    MPW_PROFILE_SAMPLE("MpwFrame::initialize2");
    if (!surface) return false;
    return build(rs, nullptr, surface, surface->getWidth(), surface->getHeight(), split);
}

// Bad sizes, or a missing render system or texture manager, return false before finalize(), so an
// earlier build stays as it was. Past that point the result is always true.
bool MpwFrame::build(IRenderSystem* rs, const Image* image, ISurface* surface, u32 width, u32 height, bool split)
{
    // Sides above 2^31 have no power of two to pad to.
    if (!rs || width == 0 || height == 0 || width > 0x80000000u || height > 0x80000000u) return false;
    ITextureManager* tm = rs->getTextureManager();
    if (!tm) return false;
    // A frame initialized twice would otherwise lose its first textures.
    finalize();

    // The release call is registered before any texture exists, so every texture made below is
    // covered by it.
    m_pRenderSystem = rs;
    EngineGeneration::hold(this, &MpwFrame::releaseEngineObjects);
    m_width = width;
    m_height = height;
    // The mask is allocated on both paths, but it is filled only from an Image.
    m_pTransparentBits = TransparencyMask::allocate(width, height, m_maskRowBytes);
    if (image) TransparencyMask::build(*image, m_pTransparentBits, m_maskRowBytes);

    PieceMaker maker(tm, image, surface, m_pieces);
    const PowerOfTwoTiler tiler(rs->getCapabilities());
    // The whole image as one inclusive rectangle: 640 by 480 gives right 639 and bottom 479.
    tiler.split(maker, Rect(0, 0, int32_t(width - 1), int32_t(height - 1)), width, height, 0, split);

    std::uint64_t memory = 0;
    for (const MpwFrameSub& piece : m_pieces)
        if (piece.texture) memory += piece.texture->getMemorySize();
    // The sum is kept in 64 bits and clamped: pieces adding up to 6 GiB report 0xFFFFFFFF.
    m_memorySize = memory > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(memory);
    return true;
}

// Leaves the render system and the EngineGeneration registration in place; a later release call
// then finds no pieces left to release.
void MpwFrame::finalize()
{
    delete[] m_pTransparentBits;
    m_pTransparentBits = nullptr;
    for (MpwFrameSub& piece : m_pieces)
        if (piece.texture) piece.texture->release();
    m_pieces.clear();
    m_memorySize = 0;
}

// Each piece is drawn as its own four-vertex strip with its own texture, white with the given
// alpha. Corners given by the caller replace the corners of every piece alike, while each piece
// keeps its own texture coordinates.
void MpwFrame::drawPieces(float alpha, const Vector3* corners)
{
    IRenderSystem* rs = m_pRenderSystem;
    const std::uint32_t colour = Color4(1.0f, 1.0f, 1.0f, alpha).getAsARGB();
    for (const MpwFrameSub& piece : m_pieces) {
        const Vector3* points = corners ? corners : piece.corners;
        PosColorTex0 quad[4];
        for (int i = 0; i < 4; ++i) {
            const int c = QUAD_TO_CORNER[i];
            quad[i] = PosColorTex0{points[c].x, points[c].y, points[c].z, colour, piece.uv[c].x, piece.uv[c].y};
        }
        rs->setTexture(0, piece.texture);
        rs->drawUserPrimitives(PRIM_TRIANGLE_STRIP, sizeof(PosColorTex0), 4, quad);
    }
}

// Path, vertex format and texture are set to 0 afterwards, so drawing that follows does not
// inherit them.
void MpwFrame::render(float alpha)
{
    if (!m_pRenderSystem || m_pieces.empty()) return;
    IRenderSystem* rs = m_pRenderSystem;
    rs->setRenderPath(PATH_2D);
    rs->setVertexFormat(FORMAT_POS_COLOR_TEX);
    drawPieces(alpha, nullptr);
    rs->setTexture(0, nullptr);
    rs->setVertexFormat(0);
    rs->setRenderPath(0);
}

#ifndef MORVANE_OLDER_BUILD
// Leaves path and vertex format to the caller, which is expected to have set them.
void MpwFrame::renderWithoutMaterial(float alpha, Vector3* corners)
{
    if (!m_pRenderSystem || m_pieces.empty()) return;
    drawPieces(alpha, corners);
}
#else
void MpwFrame::renderWithoutMaterial(float alpha)
{
    if (!m_pRenderSystem || m_pieces.empty()) return;
    drawPieces(alpha, nullptr);
}
#endif

// Reads the mask with the frame's own width and height.
bool MpwFrame::isTransparent(int x, int y)
{
    return TransparencyMask::test(m_pTransparentBits, m_maskRowBytes, m_width, m_height, x, y);
}

}  // namespace qel

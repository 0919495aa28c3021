/*
 * Loads an image into textures, either one texture padded to power-of-two sides or tiles cut by
 * PowerOfTwoTiler, and draws them as textured triangle-strip quads. Drawing can be in place with a
 * vertex alpha, translated by a position, or stretched across four 3D corners. initialize drops
 * any earlier textures and registers releaseEngineObjects with EngineGeneration for this object;
 * the move operations carry that registration along with the textures. Every draw saves the
 * alpha-test or blending state its mode changes, sets it, draws, then restores it. Drawing a
 * sub-rectangle works only on an unsplit image, through partialTile.
 */
#include <morvane/ImageRect.h>

#include "core/EngineGeneration.h"
#include "core/RenderStateCodes.h"
#include "core/Trace.h"
#include "text2d/PowerOfTwoTiler.h"
#include "text2d/TransparencyMask.h"

#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/Image.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/PosColorTex0.h>
#include <morvane/RenderSystemCapabilities.h>

#include <utility>

namespace qel {

// initialize always allocates the transparency mask but fills it only when this is set.
bool ImageRect::s_loadTransparentBits = false;

namespace {

using u32 = std::uint32_t;

// The file and line values under which each render entry point traces its partial-render refusal.
const char* const TRACE_FILE = "..\\Src\\Morvane\\ImageRect";
const int LINE_PARTIAL_ALPHA = 302;
const int LINE_PARTIAL_MOVED = 371;
const int LINE_PARTIAL_CORNERS = 437;

// Opaque changes no render state; colour key turns on the alpha test; alpha turns on source-alpha
// blending with depth writes off.
const int MODE_OPAQUE = 0;
const int MODE_COLOR_KEY = 1;
const int MODE_ALPHA = 2;

// Colour-keyed drawing runs the alpha test against reference 190, with the comparison given by
// ALPHA_GREATER_EQUAL.
const int ALPHA_GREATER_EQUAL = 7;
const unsigned char ALPHA_REFERENCE = 190;

const int PATH_2D = 2;
// Format 4 matches PosTex below; format 5 is used with PosColorTex0.
const int FORMAT_POS_TEX = 4;
const int FORMAT_POS_COLOR_TEX = 5;

// Position, then texture coordinates: vertex format 4.
struct PosTex {
    float x, y, z, u, v;
};
static_assert(sizeof(PosTex) == 20, "vertex format 4 is 20 bytes");

// The quad of a rectangle, vertices top-left, bottom-left, top-right,
// bottom-right. The current build reaches half a pixel beyond the right and
// bottom edges.
void quadPositions(const Rect& r, float xy[4][2])
{
#ifndef MORVANE_OLDER_BUILD
    // Rect right and bottom are the last pixel's index, so +1 reaches that pixel's far edge. A
    // rect 0..63 spans 0 to 64.5 here and 0 to 64 in the older build.
    const float extra = 1.5f;
#else
    const float extra = 1.0f;
#endif
    const float l = float(r.left), t = float(r.top), rr = float(r.right) + extra, b = float(r.bottom) + extra;
    xy[0][0] = l, xy[0][1] = t;
    xy[1][0] = l, xy[1][1] = b;
    xy[2][0] = rr, xy[2][1] = t;
    xy[3][0] = rr, xy[3][1] = b;
}

// Tile corners are stored top-left, bottom-left, bottom-right, top-right;
// quads are drawn top-left, bottom-left, top-right, bottom-right.
const int QUAD_TO_CORNER[4] = {0, 1, 3, 2};

// The tiler's sink: each piece it reports becomes a texture plus a tile record appended to the
// list.
class TileMaker : public PowerOfTwoTiler::ISink {
public:
    TileMaker(ITextureManager* tm, const Image& image, std::vector<ImageRect::ImageRect2N>& list, int f1, int f2,
              int f3, int u, int v)
        : m_tm(tm), m_image(image), m_list(list), m_f1(f1), m_f2(f2), m_f3(f3), m_u(u), m_v(v)
    {
    }

    void piece(const Rect& rect, u32 textureWidth, u32 textureHeight) override
    {
        ITexture* texture;
        float u = 1.0f, v = 1.0f;
        // A texture width of 0 means a texture made at the rect's own size, with coordinates up to
        // 1. Otherwise the rect sits in a larger texture and the coordinates cover only the used
        // part: a width() of 100 in a 128-wide texture gives u 0.78125.
        if (textureWidth == 0) {
            texture = m_tm->createTextureFromImage(&m_image, &rect, m_f2, m_f1, m_f3, m_u, m_v);
        } else {
            texture = m_tm->createTextureFromImageRect(&m_image, &rect, textureWidth, textureHeight, m_f2, m_f1,
                                                       m_f3, m_u, m_v);
            u = float(rect.width()) / float(textureWidth);
            v = float(rect.height()) / float(textureHeight);
        }
        // If texture creation fails, the piece gets no tile, while the tiles already made are
        // kept.
        if (!texture) return;
        ImageRect::ImageRect2N tile;
        tile.rect = rect;
        // Stored in corner order: top-left, bottom-left, bottom-right, top-right.
        const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, v}, {u, v}, {u, 0.0f}};
        for (int i = 0; i < 4; ++i) tile.uv[i][0] = uv[i][0], tile.uv[i][1] = uv[i][1];
        tile.texture = texture;
        m_list.push_back(tile);
    }

private:
    ITextureManager* m_tm;
    const Image& m_image;
    std::vector<ImageRect::ImageRect2N>& m_list;
    int m_f1, m_f2, m_f3, m_u, m_v;
};

}  // namespace

ImageRect::ImageRect()
    : m_pRenderSystem(nullptr),
      m_mode(MODE_OPAQUE),
      m_width(0),
      m_height(0),
      m_textureWidth(0),
      m_textureHeight(0),
      m_pTransparentBits(nullptr),
      m_maskRowBytes(0),
      m_addressingU(3),
      m_addressingV(3),
      m_filter1(1),
      m_filter2(1),
      m_filter3(0)
{
}

// The registration is dropped before finalize releases the textures.
ImageRect::~ImageRect()
{
    EngineGeneration::letGo(this);
    finalize();
}

// Delegating to the default constructor leaves this empty, so the finalize inside the assignment
// has nothing to release.
ImageRect::ImageRect(ImageRect&& other) noexcept : ImageRect() { *this = std::move(other); }

ImageRect& ImageRect::operator=(ImageRect&& other) noexcept
{
    // Without this check, finalize would release the very textures about to be taken.
    if (this == &other) return *this;
    // After finalize this list is empty, so the swap leaves other with an empty list and the clear
    // below is harmless.
    finalize();
    m_imageList.swap(other.m_imageList);
    m_pRenderSystem = other.m_pRenderSystem;
    m_mode = other.m_mode;
    m_width = other.m_width;
    m_height = other.m_height;
    m_textureWidth = other.m_textureWidth;
    m_textureHeight = other.m_textureHeight;
    // The mask pointer moves and other's is set to null, so only one object deletes it.
    m_pTransparentBits = other.m_pTransparentBits;
    m_maskRowBytes = other.m_maskRowBytes;
    m_addressingU = other.m_addressingU;
    m_addressingV = other.m_addressingV;
    m_filter1 = other.m_filter1;
    m_filter2 = other.m_filter2;
    m_filter3 = other.m_filter3;
    other.m_imageList.clear();
    other.m_pRenderSystem = nullptr;
    other.m_mode = MODE_OPAQUE;
    other.m_width = other.m_height = 0;
    other.m_textureWidth = other.m_textureHeight = 0;
    other.m_pTransparentBits = nullptr;
    other.m_maskRowBytes = 0;
    other.m_addressingU = other.m_addressingV = 3;
    other.m_filter1 = other.m_filter2 = 1;
    other.m_filter3 = 0;
    // The render system goes with the textures.
    EngineGeneration::letGo(&other);
    if (m_pRenderSystem)
        EngineGeneration::hold(this, &ImageRect::releaseEngineObjects);
    else
        EngineGeneration::letGo(this);
    return *this;
}

// The registered callback. It releases every tile's texture and empties the list, and the null
// render system makes every render call return at once. The mask is kept.
void ImageRect::releaseEngineObjects(void* object)
{
    ImageRect& rect = *static_cast<ImageRect*>(object);
    for (ImageRect2N& tile : rect.m_imageList)
        if (tile.texture) tile.texture->release();
    rect.m_imageList.clear();
    rect.m_pRenderSystem = nullptr;
}

// A failed load returns false with this object left as it was.
bool ImageRect::initialize(IRenderSystem* rs, const std::string& file, bool split, const Color4* colorKey,
                           TextureAddressingMode u, TextureAddressingMode v, FilterOptions f1, FilterOptions f2,
                           FilterOptions f3)
{
    Image image;
    if (!image.load(file)) return false;
    return initialize(rs, image, split, colorKey, u, v, f1, f2, f3);
}

bool ImageRect::initialize(IRenderSystem* rs, stolvar::Stream* stream, const std::string& type, bool split,
                           const Color4* colorKey, TextureAddressingMode u, TextureAddressingMode v,
                           FilterOptions f1, FilterOptions f2, FilterOptions f3)
{
    if (!stream) return false;
    Image image;
    if (!image.load(stream, type, nullptr, nullptr)) return false;
    return initialize(rs, image, split, colorKey, u, v, f1, f2, f3);
}

// When any of these checks fails, the earlier textures and mask stay in place.
bool ImageRect::initialize(IRenderSystem* rs, Image& image, bool split, const Color4* colorKey,
                           TextureAddressingMode u, TextureAddressingMode v, FilterOptions f1, FilterOptions f2,
                           FilterOptions f3)
{
    // Sides above 2^31 have no power of two to pad to.
    if (!rs || !image.getData() || image.getWidth() == 0 || image.getHeight() == 0 ||
        image.getWidth() > 0x80000000u || image.getHeight() > 0x80000000u)
        return false;
    ITextureManager* tm = rs->getTextureManager();
    if (!tm) return false;
    // A second initialize would otherwise lose the first one's textures and
    // mask.
    finalize();

    // splitImageTo2N's TileMaker reads these, so they are set before it runs.
    m_addressingU = u;
    m_addressingV = v;
    m_filter1 = f1;
    m_filter2 = f2;
    m_filter3 = f3;
    m_pRenderSystem = rs;
    // Registered before any texture exists, so a callback can reach every tile made below.
    EngineGeneration::hold(this, &ImageRect::releaseEngineObjects);

    // A colour key takes precedence over the image's own alpha.
    if (colorKey) {
        image.setColorKey(*colorKey);
        m_mode = MODE_COLOR_KEY;
    } else if (image.getHasAlpha()) {
        m_mode = MODE_ALPHA;
    }

    // The mask has the image's size; its row length comes back through m_maskRowBytes.
    m_pTransparentBits = TransparencyMask::allocate(image.getWidth(), image.getHeight(), m_maskRowBytes);
    if (s_loadTransparentBits) TransparencyMask::build(image, m_pTransparentBits, m_maskRowBytes);

    m_width = image.getWidth();
    m_height = image.getHeight();
    const RenderSystemCapabilities* caps = rs->getCapabilities();
    const PowerOfTwoTiler tiler(caps);
    // When the tiler accepts any size, textures match the image. Otherwise the sides are padded:
    // 100 x 60 gives 128 x 64.
    if (tiler.anySize()) {
        m_textureWidth = m_width;
        m_textureHeight = m_height;
    } else {
        m_textureWidth = Math::NextP2(m_width);
        m_textureHeight = Math::NextP2(m_height);
    }
    // The rect is inclusive, so a 100-pixel-wide image spans 0..99.
    splitImageTo2N(tm, image, m_imageList, Rect(0, 0, int32_t(m_width - 1), int32_t(m_height - 1)), m_width,
                   m_height, 0, split);
    return true;
}

void ImageRect::splitImageTo2N(ITextureManager* tm, const Image& image, std::vector<ImageRect2N>& list,
                               const Rect& rect, u32 imageWidth, u32 imageHeight, u32 depth, bool split)
{
    TileMaker maker(tm, image, list, m_filter1, m_filter2, m_filter3, m_addressingU, m_addressingV);
    // Without a render system the tiler is given null capabilities.
    const PowerOfTwoTiler tiler(m_pRenderSystem ? m_pRenderSystem->getCapabilities() : nullptr);
    tiler.split(maker, rect, imageWidth, imageHeight, depth, split);
}

void ImageRect::finalize()
{
    // Leaves m_pRenderSystem and the EngineGeneration registration untouched; only the textures
    // and mask go.
    delete[] m_pTransparentBits;
    m_pTransparentBits = nullptr;
    for (ImageRect2N& tile : m_imageList) {
        if (tile.texture) tile.texture->release();
        tile.texture = nullptr;
    }
    m_imageList.clear();
}

// Gives the single tile to draw, cropped to part when part differs from the tile's rect. An empty
// list fails silently, and a split image fails with a trace. A null part, or one equal to the
// tile's rect, uses the tile unchanged.
bool ImageRect::partialTile(const Rect* part, const char* refusal, int line, ImageRect2N& out)
{
    if (m_imageList.empty()) return false;
    if (m_imageList.size() > 1) {
        traceLine(TRACE_ERROR, TRACE_FILE, line, {refusal});
        return false;
    }
    out = m_imageList.front();
    if (!part || *part == out.rect) return true;
    Rect clipped;
    if (!out.rect.intersect(*part, clipped)) return false;
    // A zero texture size would divide by zero below.
    if (m_textureWidth == 0 || m_textureHeight == 0) return false;
    const float tw = float(m_textureWidth), th = float(m_textureHeight);
    const float l = float(clipped.left) / tw, t = float(clipped.top) / th;
    // Coordinates run from the clipped pixels' outer edges: left 32 and right 63 in a 128-wide
    // texture give u from 0.25 to 0.5.
    const float r = float(clipped.right + 1) / tw, b = float(clipped.bottom + 1) / th;
    // Same corner order as TileMaker's tiles.
    const float uv[4][2] = {{l, t}, {l, b}, {r, b}, {r, t}};
    for (int i = 0; i < 4; ++i) out.uv[i][0] = uv[i][0], out.uv[i][1] = uv[i][1];
    clipped.moveTo00();
    out.rect = clipped;
    return true;
}

// Saves only the state the mode changes, so endState must get the same saved record to restore
// exactly that set. Opaque saves and changes nothing.
void ImageRect::beginState(SavedState& saved, int mode)
{
    IRenderSystem* rs = m_pRenderSystem;
    saved.mode = mode;
    if (mode == MODE_COLOR_KEY) {
        saved.alphaTest = rs->getAlphaTestEnabled();
        rs->getAlphaFunction(saved.alphaFunc, saved.alphaRef);
        rs->setAlphaTestEnabled(true);
        rs->setAlphaFunction(ALPHA_GREATER_EQUAL, ALPHA_REFERENCE);
    } else if (mode == MODE_ALPHA) {
        rs->getSceneBlending(saved.srcBlend, saved.dstBlend);
        saved.depthWrite = rs->getDepthWriteEnabled();
        rs->setSceneBlending(BLEND_SOURCE_ALPHA, BLEND_ONE_MINUS_SOURCE_ALPHA);
        rs->setDepthWriteEnabled(false);
    }
}

void ImageRect::endState(const SavedState& saved)
{
    IRenderSystem* rs = m_pRenderSystem;
    if (saved.mode == MODE_COLOR_KEY) {
        rs->setAlphaTestEnabled(saved.alphaTest);
        rs->setAlphaFunction(saved.alphaFunc, saved.alphaRef);
    } else if (saved.mode == MODE_ALPHA) {
        rs->setSceneBlending(saved.srcBlend, saved.dstBlend);
        rs->setDepthWriteEnabled(saved.depthWrite);
    }
}

// Draws in the current world transform. Any alpha other than 1 forces alpha blending whatever the
// image's mode, and the alpha reaches the pixels through each vertex's colour.
void ImageRect::render(float alpha, const Rect* part)
{
    if (!m_pRenderSystem) return;
    ImageRect2N single;
    if (part) {
        if (!partialTile(part, "Can't do partial render for the image that had split", LINE_PARTIAL_ALPHA, single))
            return;
    } else if (m_imageList.empty()) {
        return;
    }
    IRenderSystem* rs = m_pRenderSystem;
    SavedState saved;
    beginState(saved, alpha != 1.0f ? MODE_ALPHA : m_mode);

    const std::uint32_t colour = Color4(1.0f, 1.0f, 1.0f, alpha).getAsARGB();
    // Path and format are set once for all tiles and reset to 0 afterwards, along with the
    // texture.
    rs->setRenderPath(PATH_2D);
    rs->setVertexFormat(FORMAT_POS_COLOR_TEX);
    auto draw = [&](const ImageRect2N& tile) {
        float xy[4][2];
        quadPositions(tile.rect, xy);
        PosColorTex0 quad[4];
        for (int i = 0; i < 4; ++i) {
            const int c = QUAD_TO_CORNER[i];
            quad[i] = PosColorTex0{xy[i][0], xy[i][1], 0.0f, colour, tile.uv[c][0], tile.uv[c][1]};
        }
        rs->setTexture(0, tile.texture);
        rs->drawUserPrimitives(PRIM_TRIANGLE_STRIP, sizeof(PosColorTex0), 4, quad);
    };
    if (part)
        draw(single);
    else
        for (const ImageRect2N& tile : m_imageList) draw(tile);
    rs->setVertexFormat(0);
    rs->setRenderPath(0);
    rs->setTexture(0, nullptr);

    endState(saved);
}

// The world matrix is changed only after the partial check passes, so an early return leaves it
// untouched. It is restored after endState.
void ImageRect::render(int x, int y, float z, const Rect* part)
{
    if (!m_pRenderSystem) return;
    IRenderSystem* rs = m_pRenderSystem;
    const Matrix4 savedWorld = rs->getWorldMatrix();
    Matrix4 translation;
    translation.makeTrans(float(x), float(y), z);

    ImageRect2N single;
    if (part) {
        if (!partialTile(part, "ImageRect::render split image can't use partial Blt", LINE_PARTIAL_MOVED, single))
            return;
    } else if (m_imageList.empty()) {
        return;
    }
    // The translation is composed with the saved world matrix for this draw only.
    rs->setWorldMatrix(savedWorld * translation);
    SavedState saved;
    beginState(saved, m_mode);

    auto draw = [&](const ImageRect2N& tile) {
        float xy[4][2];
        quadPositions(tile.rect, xy);
        PosTex quad[4];
        for (int i = 0; i < 4; ++i) {
            const int c = QUAD_TO_CORNER[i];
            quad[i] = PosTex{xy[i][0], xy[i][1], 0.0f, tile.uv[c][0], tile.uv[c][1]};
        }
        // The format is set for each tile and reset after its draw.
        rs->setVertexFormat(FORMAT_POS_TEX);
        rs->setTexture(0, tile.texture);
        rs->drawUserPrimitives(PRIM_TRIANGLE_STRIP, sizeof(PosTex), 4, quad);
        rs->setVertexFormat(0);
    };
    if (part)
        draw(single);
    else
        for (const ImageRect2N& tile : m_imageList) draw(tile);
    rs->setTexture(0, nullptr);

    endState(saved);
    rs->setWorldMatrix(savedWorld);
}

#ifndef MORVANE_OLDER_BUILD
// Corners run top-left, bottom-left, top-right, bottom-right, matching at(s, t): corners[0] at s 0
// t 0, corners[1] at s 0 t 1, corners[2] at s 1 t 0, corners[3] at s 1 t 1.
void ImageRect::render3D(const Vector3* corners, const Rect* part)
{
    if (!m_pRenderSystem || !corners) return;
    IRenderSystem* rs = m_pRenderSystem;
    ImageRect2N single;
    if (part) {
        if (!partialTile(part, "ImageRect::render split image can't use partial Blt", LINE_PARTIAL_CORNERS, single))
            return;
    } else if (m_imageList.empty()) {
        return;
    }
    SavedState saved;
    beginState(saved, m_mode);

    // One tile (or a part) covers the four corners. The tiles of a split
    // image each take their share of the quad, interpolated bilinearly from
    // the corners by where the tile lies in the image.
    const bool whole = part || m_imageList.size() == 1;
    auto at = [&](float s, float t) {
        const Vector3& c0 = corners[0];
        const Vector3& c1 = corners[1];
        const Vector3& c2 = corners[2];
        const Vector3& c3 = corners[3];
        const float w0 = (1.0f - s) * (1.0f - t), w1 = (1.0f - s) * t, w2 = s * (1.0f - t), w3 = s * t;
        return Vector3(c0.x * w0 + c1.x * w1 + c2.x * w2 + c3.x * w3, c0.y * w0 + c1.y * w1 + c2.y * w2 + c3.y * w3,
                       c0.z * w0 + c1.z * w1 + c2.z * w2 + c3.z * w3);
    };
    auto draw = [&](const ImageRect2N& tile) {
        Vector3 p[4];
        if (whole) {
            for (int i = 0; i < 4; ++i) p[i] = corners[i];
        } else {
            // Tile edges in image fractions, with right and bottom taken as +1 because they are
            // inclusive. In a 300-wide image, a tile from 256 to 299 gives s 0.853 to 1.
            const float w = float(m_width), h = float(m_height);
            const float s0 = float(tile.rect.left) / w, s1 = float(tile.rect.right + 1) / w;
            const float t0 = float(tile.rect.top) / h, t1 = float(tile.rect.bottom + 1) / h;
            p[0] = at(s0, t0);
            p[1] = at(s0, t1);
            p[2] = at(s1, t0);
            p[3] = at(s1, t1);
        }
        PosTex quad[4];
        for (int i = 0; i < 4; ++i) {
            const int c = QUAD_TO_CORNER[i];
            quad[i] = PosTex{p[i].x, p[i].y, p[i].z, tile.uv[c][0], tile.uv[c][1]};
        }
        rs->setVertexFormat(FORMAT_POS_TEX);
        rs->setTexture(0, tile.texture);
        rs->drawUserPrimitives(PRIM_TRIANGLE_STRIP, sizeof(PosTex), 4, quad);
        rs->setVertexFormat(0);
    };
    if (part)
        draw(single);
    else
        for (const ImageRect2N& tile : m_imageList) draw(tile);
    rs->setTexture(0, nullptr);

    endState(saved);
}

// The first tile's texture, or null when nothing is loaded.
ITexture* ImageRect::getFirstImage() { return m_imageList.empty() ? nullptr : m_imageList.front().texture; }
#endif

// Hands the mask, its row length and the image size to TransparencyMask::test.
bool ImageRect::isTransparent(int x, int y)
{
    return TransparencyMask::test(m_pTransparentBits, m_maskRowBytes, m_width, m_height, x, y);
}

}  // namespace qel

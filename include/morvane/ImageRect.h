#pragma once
// One decoded image drawn as a rectangle of pixels: on screen with a
// transparency factor, moved through the world matrix, or stretched over four
// corners. Where the render system needs power-of-two textures the image is
// cut into power-of-two tiles (split on) or padded into one texture of the
// next power-of-two size. A colour-keyed image draws with alpha testing, an
// image with alpha with blending.
//
//   ImageRect rect;
//   rect.initialize(rs, "Data\\UI\\Button.tga", true);
//   rect.render(1.0f, nullptr);            // whole image at the origin
//   Rect part(0, 0, 31, 15);
//   rect.render(10, 20, 0.0f, &part);      // the part, drawn at (10, 20)
//
// With ImageRect::setLoadTransparentBits(true) at initialize, a one-bit mask
// of the image's transparent pixels is kept for isTransparent.
//
// An ImageRect owns its textures and its mask, so it can be moved but not
// copied. When the engine whose render system made its textures is released,
// it gives them back and draws nothing until it is initialized again; the
// mask and the sizes stay.
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/FilterOptions.h>
#include <morvane/Rect.h>
#include <morvane/TextureAddressingMode.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stolvar {
class Stream;
}

namespace qel {

class IRenderSystem;
class ITexture;
class ITextureManager;
class Image;

class MORVANE_API ImageRect {
public:
    // One tile: its pixels in the image (inclusive), the texture coordinates
    // of its corners top-left, bottom-left, bottom-right, top-right, and its
    // texture.
    struct ImageRect2N {
        Rect rect;
        float uv[4][2];
        ITexture* texture;
    };

    ImageRect();
    ~ImageRect();
    ImageRect(const ImageRect&) = delete;
    ImageRect& operator=(const ImageRect&) = delete;
    // Moving hands the textures and the mask over; the source is left new.
    ImageRect(ImageRect&& other) noexcept;
    ImageRect& operator=(ImageRect&& other) noexcept;

    // Builds the tiles (and the mask while the class switch is on) from an
    // image; the image may be changed by the colour key. An earlier
    // initialization is finalized first. True also when the texture manager
    // could make no texture; false without a render system or without
    // pixels.
    bool initialize(IRenderSystem* rs, Image& image, bool split, const Color4* colorKey = nullptr,
                    TextureAddressingMode u = 3, TextureAddressingMode v = 3, FilterOptions f1 = 1,
                    FilterOptions f2 = 1, FilterOptions f3 = 0);
    // Decodes the file (or the stream, with the codec of type) first; false,
    // with the object unchanged, when that fails.
    bool initialize(IRenderSystem* rs, const std::string& file, bool split, const Color4* colorKey = nullptr,
                    TextureAddressingMode u = 3, TextureAddressingMode v = 3, FilterOptions f1 = 1,
                    FilterOptions f2 = 1, FilterOptions f3 = 0);
    bool initialize(IRenderSystem* rs, stolvar::Stream* stream, const std::string& type, bool split,
                    const Color4* colorKey = nullptr, TextureAddressingMode u = 3, TextureAddressingMode v = 3,
                    FilterOptions f1 = 1, FilterOptions f2 = 1, FilterOptions f3 = 0);
    // Releases the textures and the mask; the sizes and settings stay.
    void finalize();

    // part (in image pixels) draws only that part, at the origin; only an
    // image of one tile can be drawn in part.
    void render(float alpha, const Rect* part);
    void render(int x, int y, float z, const Rect* part);
#ifndef MORVANE_OLDER_BUILD
    // corners: top-left, bottom-left, top-right, bottom-right.
    void render3D(const Vector3* corners, const Rect* part);
#endif

    // True outside the image and for transparent pixels of the mask.
    bool isTransparent(int x, int y);
    std::uint32_t getWidth() const { return m_width; }
    std::uint32_t getHeight() const { return m_height; }
#ifndef MORVANE_OLDER_BUILD
    std::vector<ImageRect2N>* getImageList() { return &m_imageList; }
    // Null when there is no tile.
    ITexture* getFirstImage();
#endif

    static void setLoadTransparentBits(bool on) { s_loadTransparentBits = on; }
    static bool s_loadTransparentBits;

private:
    // Gives back the textures while the render system of the engine being
    // released still exists, and forgets that render system.
    static void releaseEngineObjects(void* rect);
    void splitImageTo2N(ITextureManager* tm, const Image& image, std::vector<ImageRect2N>& list, const Rect& rect,
                        std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t depth, bool split);
    void addTile(std::vector<ImageRect2N>& list, ITexture* texture, const Rect& rect, float u, float v);
    // The one tile a partial draw shows, clipped, with its coordinates;
    // false (after the ERROR line for a split image) when nothing is drawn.
    bool partialTile(const Rect* part, const char* refusal, int line, ImageRect2N& out);
    // The render state a draw changes, put back when it ends.
    struct SavedState {
        int mode;
        bool alphaTest;
        int alphaFunc;
        unsigned char alphaRef;
        int srcBlend;
        int dstBlend;
        bool depthWrite;
    };
    void beginState(SavedState& saved, int mode);
    void endState(const SavedState& saved);

    std::vector<ImageRect2N> m_imageList;
    IRenderSystem* m_pRenderSystem;
    std::int32_t m_mode;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_textureWidth;
    std::uint32_t m_textureHeight;
    std::uint8_t* m_pTransparentBits;
    std::uint32_t m_maskRowBytes;
    TextureAddressingMode m_addressingU;
    TextureAddressingMode m_addressingV;
    FilterOptions m_filter1;
    FilterOptions m_filter2;
    FilterOptions m_filter3;
};

}  // namespace qel

#pragma once
// Cuts a rectangle of an image into the pieces its textures are made of, for
// render systems that need power-of-two textures or limit their size. Image
// rectangles and Mpw frames cut the same way; each makes its own textures.
//
// Pieces come out in drawing order. A piece with texture size 0 x 0 is a
// texture of exactly its rectangle (full coordinates); otherwise the
// rectangle goes to the top-left of a texture of that size.
#include <morvane/Rect.h>

#include <cstdint>

namespace qel {

class RenderSystemCapabilities;

class PowerOfTwoTiler {
public:
    class ISink {
    public:
        virtual void piece(const Rect& rect, std::uint32_t textureWidth, std::uint32_t textureHeight) = 0;

    protected:
        ~ISink() = default;
    };

    // A maximum texture size of 0 means no limit.
    PowerOfTwoTiler(std::uint32_t maxTextureSize, bool anySize) : m_max(maxTextureSize), m_anySize(anySize) {}
    // From the render system's capabilities (null: no limit, powers of two).
    explicit PowerOfTwoTiler(const RenderSystemCapabilities* caps);

    // rect lies in an image of imageWidth x imageHeight pixels.
    void split(ISink& sink, const Rect& rect, std::uint32_t imageWidth, std::uint32_t imageHeight,
               std::uint32_t depth, bool split) const;

    bool anySize() const { return m_anySize; }

private:
    std::uint32_t m_max;
    bool m_anySize;
};

}  // namespace qel

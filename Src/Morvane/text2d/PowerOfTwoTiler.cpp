/*
 * Cuts an image rectangle into texture pieces and reports each one to a sink. split tries three
 * cases in order. A rectangle wider or taller than the maximum texture size makes the whole image
 * be tiled into maximum-size squares, with the leftover strips recursed. A rectangle whose padded
 * size is acceptable goes out whole. Otherwise, within MAX_SPLIT_DEPTH, the largest power-of-two
 * block at its top-left is split off and the up to three remainders recurse; a rectangle past that
 * depth is padded to a power-of-two texture.
 */
#include "text2d/PowerOfTwoTiler.h"

#include <morvane/Math.h>
#include <morvane/RenderSystemCapabilities.h>

namespace qel {

namespace {
using u32 = std::uint32_t;
// Pieces are cut at most this deep into power-of-two parts; what is left
// is padded.
const u32 MAX_SPLIT_DEPTH = 3;
}  // namespace

// Null capabilities give m_max 0, meaning no limit, and no non-power-of-two support.
PowerOfTwoTiler::PowerOfTwoTiler(const RenderSystemCapabilities* caps)
    : m_max(caps ? caps->getMaxTextureSize() : 0),
      m_anySize(caps && caps->hasCapability(RSC_NON_POWER_OF_2_TEXTURES))
{
}

void PowerOfTwoTiler::split(ISink& sink, const Rect& rect, u32 imageWidth, u32 imageHeight, u32 depth,
                            bool split) const
{
    // An inverted rectangle produces no pieces.
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    const u32 w = u32(rect.width()), h = u32(rect.height());
    const u32 M = m_max;

    // This tiling starts from the image origin and covers the whole image, not just rect. For
    // example, with M 1024 on a 2500 x 1100 image, there are 2 columns and 1 row of full tiles,
    // then rw 452 and rh 76 give one right strip, two bottom strips and one corner, each recursed
    // at depth + 1.
    if (M != 0 && (w > M || h > M)) {
        // Square tiles of the maximum size from the origin; the remainders
        // are cut on their own.
        const u32 columns = imageWidth / M, rows = imageHeight / M;
        for (u32 i = 0; i < columns; ++i)
            for (u32 j = 0; j < rows; ++j)
                sink.piece(Rect(int32_t(i * M), int32_t(j * M), int32_t(i * M + M - 1), int32_t(j * M + M - 1)), 0,
                           0);
        const u32 rw = imageWidth - columns * M, rh = imageHeight - rows * M;
        if (rw != 0)
            for (u32 j = 0; j < rows; ++j)
                this->split(sink,
                            Rect(int32_t(columns * M), int32_t(j * M), int32_t(columns * M + rw - 1),
                                 int32_t(j * M + M - 1)),
                            imageWidth, imageHeight, depth + 1, split);
        if (rh != 0)
            for (u32 i = 0; i < columns; ++i)
                this->split(sink,
                            Rect(int32_t(i * M), int32_t(rows * M), int32_t(i * M + M - 1),
                                 int32_t(rows * M + rh - 1)),
                            imageWidth, imageHeight, depth + 1, split);
        if (rw != 0 && rh != 0)
            this->split(sink,
                        Rect(int32_t(columns * M), int32_t(rows * M), int32_t(columns * M + rw - 1),
                             int32_t(rows * M + rh - 1)),
                        imageWidth, imageHeight, depth + 1, split);
        return;
    }

    const u32 cw = Math::NextP2(w), ch = Math::NextP2(h);
    // A rectangle goes out unpadded when any size is allowed, or when the image is exactly the
    // size NextP2 gives for the rectangle.
    if (m_anySize || (imageWidth == cw && imageHeight == ch)) {
        sink.piece(rect, 0, 0);
        return;
    }
    // Passing split as false skips cutting altogether, so the rectangle is padded at once.
    if (depth < MAX_SPLIT_DEPTH && split) {
        const u32 fw = Math::LastP2(w), fh = Math::LastP2(h);
        // The block holds inclusive coordinates, so it spans fw x fh pixels from the rectangle's
        // top-left. The parts below are to its right, beneath it, and diagonal, in that order.
        const Rect first(rect.left, rect.top, int32_t(rect.left + fw - 1), int32_t(rect.top + fh - 1));
        sink.piece(first, 0, 0);
        const Rect parts[3] = {
            Rect(first.right + 1, rect.top, rect.right, first.bottom),
            Rect(rect.left, first.bottom + 1, first.right, rect.bottom),
            Rect(first.right + 1, first.bottom + 1, rect.right, rect.bottom),
        };
        // A dimension that is already a power of two leaves empty parts; these are skipped here.
        for (const Rect& part : parts)
            if (part.right >= part.left && part.bottom >= part.top)
                this->split(sink, part, imageWidth, imageHeight, depth + 1, split);
        return;
    }
    // The rectangle goes to the top-left of a texture of the padded size.
    sink.piece(rect, cw, ch);
}

}  // namespace qel

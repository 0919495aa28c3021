#pragma once
#include <cstdint>

namespace qel {

class ITexture;

// Where a FreeType glyph's image lies on its page and how it is placed.
struct FreetypeGlyph {
    ITexture* texture = nullptr;  // the page
    float uL = 0, vT = 0, uR = 0, vB = 0;
    float advance = 0;
    float bearingX = 0;
    float bearingY = 0;  // up from the reference line
    float width = 0;     // of the glyph's cell, in pixels
    float height = 0;
    // The advance as a whole number of pixels, while it is one within 2^23;
    // else NO_STEP.
    std::int32_t step = NO_STEP;
#if defined(__SSE2__)
    // The placement and texture coordinates as the vector quad writer takes
    // them, set by GlyphQuad::prepare once the rest is final: bearing x and
    // bearing y times -1, twice; width and height, twice; 0, 0, uL, vB;
    // 0, 0, uR, vB.
    alignas(16) float lanes[4][4] = {};
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // The texture coordinates as the AVX2 writer takes them:
    // uR, vT, uL, vB, uL, vT, uR, vB.
    alignas(32) float wideCoords[8] = {};
#endif

    static constexpr std::int32_t NO_STEP = INT32_MIN;
};

}  // namespace qel

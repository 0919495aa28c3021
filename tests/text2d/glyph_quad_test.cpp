// The quad of a queued FreeType glyph: the vector paths write the bytes of
// the plain one, whatever the pen, line and glyph metrics, NaNs and
// infinities included.
#include "text2d/GlyphQuad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using qel::FreetypeGlyph;
using qel::GlyphQuad;
using qel::PosColorTex0;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// A glyph record made as the font makes it: fields first, then the vector
// path's lanes.
FreetypeGlyph glyph(float bearingX, float bearingY, float width, float height,
                    const float (&uv)[4] = {0.125f, 0.25f, 0.375f, 0.5f}) {
    FreetypeGlyph g;
    g.uL = uv[0];
    g.vT = uv[1];
    g.uR = uv[2];
    g.vB = uv[3];
    g.advance = 9;
    g.bearingX = bearingX;
    g.bearingY = bearingY;
    g.width = width;
    g.height = height;
    GlyphQuad::prepare(g);
    return g;
}

TEST(GlyphQuad, PlainQuadPlacesTheCellAtThePen) {
    const std::uint32_t colours[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    const GlyphQuad quad(26.0f, colours);
    PosColorTex0 v[4];
    quad.writePlain(v, -5, glyph(1, 12, 10, 13));
    const PosColorTex0 want[4] = {{-4, 14, 0, 0x11111111u, 0.125f, 0.25f},
                                  {-4, 27, 0, 0x33333333u, 0.125f, 0.5f},
                                  {6, 14, 0, 0x22222222u, 0.375f, 0.25f},
                                  {6, 27, 0, 0x44444444u, 0.375f, 0.5f}};
    EXPECT_EQ(std::memcmp(v, want, sizeof want), 0);
}

// Each vector path the target and the processor have, held to the plain
// path's bytes.
TEST(GlyphQuad, TheVectorPathsWriteThePlainPathsBytes) {
    struct Path {
        const char* name;
        GlyphQuad::Writer write;
    };
    std::vector<Path> paths;
#if MORVANE_GLYPH_QUAD_SSE
    paths.push_back({"SSE2", &GlyphQuad::writeSse});
#endif
#if MORVANE_GLYPH_QUAD_AVX2
    if (GlyphQuad::bestPath() >= GlyphQuad::Path::Avx2) paths.push_back({"AVX2", &GlyphQuad::writeAvx2});
#endif
    if (paths.empty()) GTEST_SKIP() << "no vector path on this target";
    struct Case {
        int pen;
        float top;
        FreetypeGlyph g;
    };
    const Case cases[] = {
        {0, 16, glyph(1, 12, 10, 13)},
        {-5, 26, glyph(-2, -3, 0, 0)},
        {16777217, 0.1f, glyph(0.3f, 0.7f, 1e-40f, -1e-40f)},
        {-2147483647 - 1, -0.0f, glyph(0.0f, -0.0f, -0.0f, 0.0f)},
        {0, -0.0f, glyph(-0.0f, 0.0f, 0.0f, -0.0f)},
        {2147483647, 3e38f, glyph(3e38f, -3e38f, 3e38f, 3e38f)},
        {7, NaN, glyph(1, 2, 3, 4)},
        {7, 10, glyph(NaN, 2, NaN, 4)},
        {3, 5, glyph(1, 2, 3, 4, {-0.0f, NaN, 1e-40f, -INF})},
        {3, 5, glyph(1, 2, 3, 4, {NaN, -0.0f, -NaN, 0.0f})},
        {7, 10, glyph(1, NaN, 3, NaN)},
        {7, INF, glyph(-INF, INF, INF, -INF)},
        {7, -INF, glyph(1, -INF, 3, 4)},
    };
    const std::uint32_t colours[4] = {0xFF0000FFu, 0x80FFFFFFu, 0u, 0x7FC00000u};
    for (const Path& path : paths) {
        for (const Case& c : cases) {
            const GlyphQuad quad(c.top, colours);
            PosColorTex0 plain[4], vector[4];
            std::memset(plain, 0xAB, sizeof plain);
            std::memset(vector, 0xCD, sizeof vector);
            quad.writePlain(plain, c.pen, c.g);
            (quad.*path.write)(vector, c.pen, c.g);
            EXPECT_EQ(std::memcmp(plain, vector, sizeof plain), 0)
                << path.name << " pen " << c.pen << " top " << c.top;
        }
    }
}

// Queued text takes the path asked for, or the best one below it where the
// processor lacks it, and hands back the one taken before.
TEST(GlyphQuad, SetPathNeverGoesAboveTheBestPath) {
    const GlyphQuad::Path best = GlyphQuad::bestPath();
    const GlyphQuad::Path before = GlyphQuad::setPath(GlyphQuad::Path::Plain);
    EXPECT_EQ(before, best);
    EXPECT_EQ(GlyphQuad::path(), GlyphQuad::Path::Plain);
    for (GlyphQuad::Path asked : {GlyphQuad::Path::Sse, GlyphQuad::Path::Avx2}) {
        GlyphQuad::setPath(asked);
        EXPECT_EQ(GlyphQuad::path(), asked > best ? best : asked);
    }
    EXPECT_EQ(GlyphQuad::setPath(before), best);
    EXPECT_EQ(GlyphQuad::path(), best);
}

}  // namespace

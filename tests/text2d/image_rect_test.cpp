// Image rectangles: tiling, drawing state, partial draws, corners, masks and
// hit-testing, checked against what the reference render module recorded.
#include "DrawTestSupport.h"
#include "support/DdsWriter.h"
#include "support/MpwWriter.h"

#include <morvane/ITexture.h>
#include <morvane/ImageRect.h>
#include <stolvar/MemoryStream.h>

#include <type_traits>

using namespace text2dtest;
using qel::Image;
using qel::ImageRect;
using qel::Rect;

// Copying is ruled out at compile time, so a handover of textures can only be a move; the move
// case near the end of this file checks that each texture is then released once.
static_assert(!std::is_copy_constructible<ImageRect>::value, "an ImageRect owns its textures");
static_assert(!std::is_copy_assignable<ImageRect>::value, "an ImageRect owns its textures");

namespace {

// Adds nothing of its own; the render system rs, the recorder rr and helpers such as capabilities,
// makeImage, creations and quads come from DrawFixture.
class ImageRectTest : public DrawFixture {};

// Formats a source rectangle the way the expected creation strings write it, with inclusive right
// and bottom edges: rectText(0, 0, 255, 127) gives "[0,0,255,127]", a 256 x 128 tile.
std::string rectText(int l, int t, int r, int b) {
    return "[" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) + "]";
}

#ifndef MORVANE_OLDER_BUILD
// What is added to the last pixel coordinate to reach the far edge of a drawn quad. A
// 300-pixel-wide tile ends at x 299 + EDGE, that is 300.5 here and 300 in the older build.
const float EDGE = 1.5f;
#else
const float EDGE = 1.0f;
#endif

}  // namespace

// With power-of-two tiles and a 2048 maximum, 300 breaks into 256 + 32 + 8 + 4 columns and 200
// into 128 + 64 + 8 rows, giving 4 x 3 = 12 tiles. The expected order is not row by row: after the
// first 128-high row comes the 256-wide column's 64 and 8 strips, and only then the 32, 8 and 4
// columns below. The 4-wide strips reach the manager through the rectangle call with an explicit
// size.
TEST_F(ImageRectTest, SplitsA300By200ImageIntoPowerOfTwoTilesDepthFirst) {
    // A 2048 maximum side and no sizes other than powers of two, so an image of 300 x 200 has to
    // be split.
    capabilities(2048, false);
    Image image;
    makeImage(image, 300, 200);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, image, true));
    const std::string I = "createTextureFromImage ", R = "createTextureFromImageRect ";
    EXPECT_EQ(creations(), (std::vector<std::string>{
                               I + rectText(0, 0, 255, 127),
                               I + rectText(256, 0, 287, 127),
                               I + rectText(288, 0, 295, 127),
                               R + rectText(296, 0, 299, 127) + " 4x128",
                               I + rectText(0, 128, 255, 191),
                               I + rectText(0, 192, 255, 199),
                               I + rectText(256, 128, 287, 191),
                               I + rectText(288, 128, 295, 191),
                               R + rectText(296, 128, 299, 191) + " 4x64",
                               I + rectText(256, 192, 287, 199),
                               I + rectText(288, 192, 295, 199),
                               R + rectText(296, 192, 299, 199) + " 4x8",
                           }));
    // The filter options reach the manager second, first, third.
    for (const refrender::Call* c : refrender::find(rr->calls(), "createTextureFromImage"))
        EXPECT_EQ(std::vector<std::string>(c->args.end() - 5, c->args.end()),
                  (std::vector<std::string>{"1", "1", "0", "3", "3"}));
#ifndef MORVANE_OLDER_BUILD
    // The tile list exists only in the newer build. Each entry pairs a texture with its corner
    // coordinates, and uv[2] is the corner whose far values are checked below.
    const std::vector<ImageRect::ImageRect2N>& tiles = *rect.getImageList();
    ASSERT_EQ(tiles.size(), 12u);
    for (const ImageRect::ImageRect2N& t : tiles) {
        EXPECT_FLOAT_EQ(t.uv[2][0], 1.0f);  // full coordinates, padded ones included
        EXPECT_FLOAT_EQ(t.uv[2][1], 1.0f);
    }
    // The first image is the texture of the first tile in list order, the 256 x 128 one at the
    // origin.
    EXPECT_EQ(rect.getFirstImage(), tiles[0].texture);
#endif
}

// Each case gives the manager's single creation and the far corner's texture coordinates. Without
// splitting and without any-size support, 300 x 200 is padded into 512 x 256, so u = 300 / 512 ≈
// 0.586 and v = 200 / 256 = 0.78125. A 256 x 128 image is already a power of two and is kept whole
// either way. With any-size support, the whole image is one texture at coordinates 1, 1.
TEST_F(ImageRectTest, PadsOrKeepsWholeImagesByTheirSizeAndTheCapabilities) {
    struct Case {
        unsigned w, h, max;
        bool anySize, split;
        std::string creation;
        float u, v;
    } cases[] = {
        {300, 200, 2048, false, false, "createTextureFromImageRect [0,0,299,199] 512x256", 300.0f / 512, 200.0f / 256},
        {256, 128, 2048, false, true, "createTextureFromImage [0,0,255,127]", 1.0f, 1.0f},
        {256, 128, 2048, false, false, "createTextureFromImage [0,0,255,127]", 1.0f, 1.0f},
        {300, 200, 2048, true, true, "createTextureFromImage [0,0,299,199]", 1.0f, 1.0f},
        // No maximum from the render system: one tile, never a division by 0.
        {300, 200, 0, true, true, "createTextureFromImage [0,0,299,199]", 1.0f, 1.0f},
    };
    // Each case sets its own capabilities and clears the recorded calls, so creations() and
    // quads() show only that case's work.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.max));
        capabilities(c.max, c.anySize);
        rr->clearCalls();
        Image image;
        makeImage(image, c.w, c.h);
        ImageRect rect;
        ASSERT_TRUE(rect.initialize(rs, image, c.split));
        EXPECT_EQ(creations(), std::vector<std::string>{c.creation});
        rect.render(1.0f, nullptr);
        const std::vector<DrawnQuad> q = quads();
        ASSERT_EQ(q.size(), 1u);
        // Index 3 is the bottom-right vertex; the vertex order is top-left, bottom-left,
        // top-right, bottom-right.
        EXPECT_FLOAT_EQ(q[0].u(3), c.u);
        EXPECT_FLOAT_EQ(q[0].v(3), c.v);
        // The far edge is the last pixel plus EDGE: 300 wide gives 299 + EDGE, whatever the
        // texture's padded size.
        EXPECT_FLOAT_EQ(q[0].x(3), float(c.w - 1) + EDGE);
        EXPECT_FLOAT_EQ(q[0].y(3), float(c.h - 1) + EDGE);
    }
}

// 4096 is twice the 2048 maximum each way, so the image becomes four 2048 squares. They are made
// one column at a time: x 0 with y 0 then y 2048, then x 2048 likewise.
TEST_F(ImageRectTest, TilesImagesLargerThanTheMaximumInSquaresFromTheOrigin) {
    capabilities(2048, false);
    Image image;
    auto* data = new unsigned char[4096u * 4096u];
    image.loadDynamicImage(data, 4096, 4096, 1, qel::PF_L8, true, 1, 0);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, image, true));
    EXPECT_EQ(creations(), (std::vector<std::string>{
                               "createTextureFromImage [0,0,2047,2047]",
                               "createTextureFromImage [0,2048,2047,4095]",
                               "createTextureFromImage [2048,0,4095,2047]",
                               "createTextureFromImage [2048,2048,4095,4095]",
                           }));
}

// 96 x 64 splits into a 64 x 64 tile and a 32 x 64 tile. The expected calls set blending and depth
// writes only because this image has alpha. Each tile then gets its own setTexture and one
// four-vertex draw with a 24-byte stride. Afterwards every state is put back in reverse order,
// texture unset included.
TEST_F(ImageRectTest, DrawsEachTileAtItsOwnRectWithWhiteAndTheAlpha) {
    capabilities(2048, false);
    Image image;
    makeImage(image, 96, 64);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, image, true));
    rr->clearCalls();
    rect.render(1.0f, nullptr);
    EXPECT_EQ(unlabelled(refrender::withoutGetters(rr->calls())),
              (std::vector<std::string>{"setSceneBlending(7,9)", "setDepthWriteEnabled(false)",  // it has alpha
                                        "setRenderPath(2)", "setVertexFormat(5)", "setTexture(0,tex)",
                                        "drawUserPrimitives(3,24,4,data)", "setTexture(0,tex)",
                                        "drawUserPrimitives(3,24,4,data)", "setVertexFormat(0)", "setRenderPath(0)",
                                        "setTexture(0,null)", "setSceneBlending(0,1)", "setDepthWriteEnabled(true)"}));
    const std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // top-left, bottom-left, top-right, bottom-right
    const float want[4][2] = {{64, 0}, {64, 63 + EDGE}, {95 + EDGE, 0}, {95 + EDGE, 63 + EDGE}};
    // The second tile starts at x 64, where the first ends, and reaches 95 + EDGE; both tiles span
    // y 0 to 63 + EDGE.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[1].x(i), want[i][0]);
        EXPECT_FLOAT_EQ(q[1].y(i), want[i][1]);
    }
    // The colour sits in the fourth float slot of a vertex, after x, y and z, so its bits are
    // copied out rather than converted. Alpha 1 gives opaque white, 0xFFFFFFFF.
    std::uint32_t colour;
    std::memcpy(&colour, &q[0].vertices[0][3], 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
}

// The right half of a 64 x 32 single tile is drawn from screen x 0, not from x 32: the part's
// position moves into the texture coordinates (u 0.5 to 1), and the quad is only 32 wide (0 to 31
// + EDGE).
TEST_F(ImageRectTest, PartialDrawOfTheRightHalfStartsAtTheOrigin) {
    Image image;
    makeImage(image, 64, 32);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, image, true));
    rr->clearCalls();
    const Rect right(32, 0, 63, 31);
    rect.render(1.0f, &right);
    std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 1u);
    const float want[4][4] = {{0, 0, 0.5f, 0}, {0, 31 + EDGE, 0.5f, 1}, {31 + EDGE, 0, 1, 0}, {31 + EDGE, 31 + EDGE, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[0].x(i), want[i][0]);
        EXPECT_FLOAT_EQ(q[0].y(i), want[i][1]);
        EXPECT_FLOAT_EQ(q[0].u(i), want[i][2]);
        EXPECT_FLOAT_EQ(q[0].v(i), want[i][3]);
    }

    // The same part moved through the world matrix, 20-byte vertices.
    rr->clearCalls();
    // The positioned overload moves the quad through a world matrix instead of its vertices, so
    // the vertices stay at the origin with the 20-byte stride. The translation 5, 6, 0.25 appears
    // as the 13th to 15th matrix entries, and the identity is restored after the draw.
    rect.render(5, 6, 0.25f, &right);
    q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].stride, 20u);
    EXPECT_FLOAT_EQ(q[0].u(0), 0.5f);
    EXPECT_FLOAT_EQ(q[0].x(3), 31 + EDGE);
    const std::vector<std::string> world = refrender::select(rr->calls(), {"setWorldMatrix"});
    ASSERT_EQ(world.size(), 2u);
    EXPECT_EQ(world[0], "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,5,6,0.25,1])");
    EXPECT_EQ(world[1], "setWorldMatrix(identity)");

    // A part equal to the tile draws it whole, where it lies.
    rr->clearCalls();
    // A part covering the whole tile draws it in place with full coordinates, just as a draw
    // without a part would.
    const Rect whole(0, 0, 63, 31);
    rect.render(1.0f, &whole);
    q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].x(3), 63 + EDGE);
    EXPECT_FLOAT_EQ(q[0].u(3), 1.0f);
}

// A split image cannot draw a part, since the part may cross tiles; each overload logs an error
// and returns. The older build lacks render3D and the tag prefix, so it expects two lines.
TEST_F(ImageRectTest, PartialDrawsThatCannotBeMadeDrawNothing) {
    testsupport::TraceCapture trace;
    capabilities(2048, false);
    Image split;
    makeImage(split, 96, 64);
    ImageRect two;
    ASSERT_TRUE(two.initialize(rs, split, true));
    const Rect part(0, 0, 10, 10);
    rr->clearCalls();
    two.render(1.0f, &part);
    two.render(0, 0, 0.0f, &part);
#ifndef MORVANE_OLDER_BUILD
    const qel::Vector3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    two.render3D(corners, &part);
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{
                                 "[Eng]ERROR: Can't do partial render for the image that had split\n",
                                 "[Eng]ERROR: ImageRect::render split image can't use partial Blt\n",
                                 "[Eng]ERROR: ImageRect::render split image can't use partial Blt\n"}));
    // Each trace line also records the source it came from, the same for all three errors.
    for (const stolvar::TraceLine& l : trace.lines()) EXPECT_EQ(l.file, "..\\Src\\Morvane\\ImageRect");
#else
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{
                                 "ERROR: Can't do partial render for the image that had split\n",
                                 "ERROR: ImageRect::render split image can't use partial Blt\n"}));
#endif
    // Refused before anything is set: not even the world matrix.
    EXPECT_EQ(refrender::withoutGetters(rr->calls()), std::vector<std::string>());

    // No tile at all (the manager made no texture), or a part beside the tile.
    rr->failNth("createTextureFromImage", 1, 0);
    // The first texture creation is made to fail, so "none" ends up with no tiles at all. "one" is
    // made after the failures are cleared and gets its single tile.
    Image image;
    makeImage(image, 64, 32);
    ImageRect none;
    // Initialisation still reports success when the manager made no texture; the rectangle simply
    // has nothing to draw.
    EXPECT_TRUE(none.initialize(rs, image, true));
    rr->clearFailures();
    ImageRect one;
    ASSERT_TRUE(one.initialize(rs, image, true));
    rr->clearCalls();
    // This part lies wholly right of the 64-wide tile, so no quad can be cut from it.
    const Rect beside(100, 0, 120, 10);
    none.render(1.0f, &part);
    none.render(1.0f, nullptr);
    one.render(1.0f, &beside);
    one.render(3, 3, 0.0f, &beside);
    // None of the four calls reaches a draw: two have no tile, and two have no overlap.
    EXPECT_TRUE(refrender::find(rr->calls(), "drawUserPrimitives").empty());
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(none.getFirstImage(), nullptr);
    EXPECT_TRUE(none.getImageList()->empty());
#endif
}

// The state is preset to values other than the ones a draw uses, so the checks below can tell
// putting back apart from resetting to defaults.
TEST_F(ImageRectTest, DrawingStateFollowsTheModeAndIsPutBack) {
    Image keyed;
    makeImage(keyed, 8, 8, qel::PF_X8R8G8B8);
    const qel::Color4 key(0.0f, 0.0f, 0.0f, 1.0f);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, keyed, true, &key));
    rs->setSceneBlending(1, 0);
    rs->setDepthWriteEnabled(true);
    rs->setAlphaTestEnabled(false);
    rs->setAlphaFunction(6, 10);

    rr->clearCalls();
    // Any alpha below 1 turns on blending and turns off depth writes, even for an image with a
    // colour key.
    rect.render(0.5f, nullptr);  // any alpha but 1 blends
    std::vector<std::string> calls = refrender::withoutGetters(rr->calls());
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "setSceneBlending(7,9)");
    EXPECT_EQ(calls[1], "setDepthWriteEnabled(false)");
    // The last two calls restore the preset blending (1, 0) and depth writes on, not any default
    // values.
    EXPECT_EQ(calls[calls.size() - 2], "setSceneBlending(1,0)");
    EXPECT_EQ(calls.back(), "setDepthWriteEnabled(true)");

    rr->clearCalls();
    // At alpha 1 the colour key is handled by alpha testing instead of blending; on return, the
    // preset test-off and function (6, 10) come back.
    rect.render(1.0f, nullptr);  // colour key: alpha testing
    calls = refrender::withoutGetters(rr->calls());
    EXPECT_EQ(calls[0], "setAlphaTestEnabled(true)");
    EXPECT_EQ(calls[1], "setAlphaFunction(7,190)");
    EXPECT_EQ(calls[calls.size() - 2], "setAlphaTestEnabled(false)");
    EXPECT_EQ(calls.back(), "setAlphaFunction(6,10)");

    // The getters confirm the render system itself holds the preset values again, not merely that
    // restoring calls were recorded.
    int src = -1, dst = -1, func = -1;
    unsigned char ref = 0;
    rs->getSceneBlending(src, dst);
    rs->getAlphaFunction(func, ref);
    EXPECT_EQ(src, 1);
    EXPECT_EQ(dst, 0);
    EXPECT_TRUE(rs->getDepthWriteEnabled());
    EXPECT_FALSE(rs->getAlphaTestEnabled());
    EXPECT_EQ(func, 6);
    EXPECT_EQ(ref, 10);

    // An opaque image changes no state.
    Image opaque;
    // Three bytes per pixel and no key give an image without alpha. Its draw starts straight with
    // the render path, with no blending or alpha-test calls.
    opaque.loadDynamicImage(new unsigned char[8 * 8 * 3], 8, 8, 1, qel::PF_R8G8B8, true, 1, 0);
    ImageRect plain;
    ASSERT_TRUE(plain.initialize(rs, opaque, true));
    rr->clearCalls();
    plain.render(1.0f, nullptr);
    EXPECT_EQ(refrender::withoutGetters(rr->calls()).front(), "setRenderPath(2)");
}

#ifndef MORVANE_OLDER_BUILD
// The corners are taken in vertex order (top-left, bottom-left, top-right, bottom-right) and used
// as given, with no world matrix set.
TEST_F(ImageRectTest, Render3DPutsCornersInVertexOrderAndSharesTheQuadAmongTiles) {
    const qel::Vector3 corners[4] = {{0, 0, 1}, {0, 100, 1}, {300, 0, 3}, {300, 100, 3}};
    Image image;
    makeImage(image, 64, 32);
    ImageRect one;
    ASSERT_TRUE(one.initialize(rs, image, true));
    rr->clearCalls();
    one.render3D(corners, nullptr);
    std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[0].x(i), corners[i].x);
        EXPECT_FLOAT_EQ(q[0].y(i), corners[i].y);
        EXPECT_FLOAT_EQ(q[0].z(i), corners[i].z);
    }
    EXPECT_TRUE(refrender::find(rr->calls(), "setWorldMatrix").empty());

    // A split 300 x 200 image: each tile covers its share of the corners.
    capabilities(2048, false);
    Image big;
    makeImage(big, 300, 200);
    ImageRect split;
    ASSERT_TRUE(split.initialize(rs, big, true));
    rr->clearCalls();
    // For a split image each tile's corners are interpolated from the four by its pixel share.
    // Tile 1 ends at x 256 of 300, so x = 256 and y = 100 · 128 / 200 = 64, and z = 1 + 2 · 256 /
    // 300 ≈ 2.707. Tile 12 starts at pixel (296, 192), giving y = 100 · 192 / 200 = 96, and ends
    // on the far corner (300, 100, 3).
    split.render3D(corners, nullptr);
    q = quads();
    ASSERT_EQ(q.size(), 12u);
    // Tile 1 (0,0)-(255,127): x to 256, y to 128 / 200 of the height.
    EXPECT_FLOAT_EQ(q[0].x(0), 0.0f);
    EXPECT_NEAR(q[0].x(3), 256.0f, 1e-3);
    EXPECT_NEAR(q[0].y(3), 64.0f, 1e-3);
    EXPECT_NEAR(q[0].z(3), 1.0f + 2.0f * 256.0f / 300.0f, 1e-5);
    // Tile 12 (296,192)-(299,199) ends at the far corner.
    EXPECT_NEAR(q[11].x(0), 296.0f, 1e-3);
    EXPECT_NEAR(q[11].y(0), 96.0f, 1e-3);
    EXPECT_NEAR(q[11].x(3), 300.0f, 1e-3);
    EXPECT_NEAR(q[11].y(3), 100.0f, 1e-3);
    EXPECT_NEAR(q[11].z(3), 3.0f, 1e-5);
}
#endif

// Transparency bits are read only if the switch is on when initialize runs, so the first rectangle
// reports its alpha-0 pixels as opaque. Column 9 and pixel (2, 1) are the transparent ones.
TEST_F(ImageRectTest, HitTestsAgainstTheMaskBuiltWhileTheSwitchIsOn) {
    Image image;
    auto alpha = [](unsigned x, unsigned y) -> unsigned char { return (x == 2 && y == 1) || x == 9 ? 0 : 255; };
    makeImage(image, 10, 3, qel::PF_A8R8G8B8, 3, alpha);
    ImageRect off;
    ASSERT_TRUE(off.initialize(rs, image, true));
    EXPECT_FALSE(off.isTransparent(2, 1));
    EXPECT_FALSE(off.isTransparent(9, 0));

    ImageRect::setLoadTransparentBits(true);
    ImageRect on;
    ASSERT_TRUE(on.initialize(rs, image, true));
    struct Point {
        int x, y;
        bool transparent;
    } points[] = {{2, 1, true}, {9, 0, true}, {9, 2, true}, {1, 1, false}, {8, 2, false}, {10, 0, true},
                  {0, 3, true}, {-1, 0, true}, {0, -1, true}};
    // Points outside the 10 x 3 image, on either side, count as transparent, as does any point of
    // a rectangle never initialised.
    for (const Point& p : points) EXPECT_EQ(on.isTransparent(p.x, p.y), p.transparent) << p.x << "," << p.y;
    ImageRect empty;
    EXPECT_TRUE(empty.isTransparent(0, 0));
}

// Both pixels have R = 0, so a mask that read the first byte as alpha would mark both transparent.
// Only the second pixel's fourth byte is 0.
TEST_F(ImageRectTest, RgbaBytesHaveTheirAlphaInTheFourthByte) {
    ImageRect::setLoadTransparentBits(true);
    // R = 0 everywhere; only pixel (1, 0) has its fourth byte 0.
    auto* data = new unsigned char[2 * 1 * 4]{0, 9, 9, 255, 0, 9, 9, 0};
    Image image;
    image.loadDynamicImage(data, 2, 1, 1, qel::PF_R8G8B8A8, true, 1, 0);
    ImageRect rect;
    ASSERT_TRUE(rect.initialize(rs, image, true));
    EXPECT_FALSE(rect.isTransparent(0, 0));
    EXPECT_TRUE(rect.isTransparent(1, 0));
}

TEST_F(ImageRectTest, BlockMasksFollowTheDxtRules) {
    ImageRect::setLoadTransparentBits(true);
    using testsupport::Bytes;
    auto masked = [&](qel::PixelFormat format, const Bytes& blocks, unsigned w, unsigned h) {
        auto* data = new unsigned char[blocks.size()];
        std::memcpy(data, blocks.data(), blocks.size());
        Image image;
        image.loadDynamicImage(data, w, h, 1, format, true, 1, 0);
        EXPECT_EQ(image.getSize(), blocks.size());
        ImageRect rect;
        EXPECT_TRUE(rect.initialize(rs, image, true));
        std::vector<std::string> rows;
        for (unsigned y = 0; y < h; ++y) {
            std::string row;
            for (unsigned x = 0; x < w; ++x) row += rect.isTransparent(int(x), int(y)) ? 'T' : '.';
            rows.push_back(row);
        }
        return rows;
    };
    // Code 3 on the diagonal, code 1 elsewhere.
    const std::uint32_t diagonal = 0x55555555u | 3u << 0 | 3u << 10 | 3u << 20 | 3u << 30;
    const std::vector<std::string> none(4, "....");
    const std::vector<std::string> diag = {"T...", ".T..", "..T.", "...T"};
    // With colour0 > colour1 the block has four colours and code 3 is a colour, so nothing is
    // transparent. With colour0 <= colour1, equal colours included, the block has three colours
    // and code 3 is transparent.
    EXPECT_EQ(masked(qel::PF_DXT1, testsupport::dxtColourBlock(0xF800, 0x001F, diagonal), 4, 4), none);
    EXPECT_EQ(masked(qel::PF_DXT1, testsupport::dxtColourBlock(0x001F, 0xF800, diagonal), 4, 4), diag);
    EXPECT_EQ(masked(qel::PF_DXT1, testsupport::dxtColourBlock(0x1234, 0x1234, diagonal), 4, 4), diag);

    // DXT3 carries an explicit 4-bit alpha per pixel ahead of the colour block. Pixels whose alpha
    // is zero come out transparent and full ones opaque; the colour block's codes play no part.
    Bytes dxt3 = testsupport::dxt3AlphaBlock(0xFFFFFFFFFFFF0FF0ull);
    Bytes colour = testsupport::dxtColourBlock(0, 0, 0);
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    EXPECT_EQ(masked(qel::PF_DXT3, dxt3, 4, 4), (std::vector<std::string>{"T..T", "....", "....", "...."}));

    // a0 = a1 = 0: only code 7 (255) stays opaque. Code 7 at pixel 5.
    Bytes dxt5 = testsupport::dxt5AlphaBlock(0, 0, 7ull << 15 | 2ull << 18 | 6ull << 21);
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    EXPECT_EQ(masked(qel::PF_DXT5, dxt5, 4, 4), (std::vector<std::string>{"TTTT", "T.TT", "TTTT", "TTTT"}));
    // a0 > a1 interpolates: code 7 of (255, 0) is 1/7 of 255, still visible;
    // code 1 gives a1 = 0.
    Bytes dxt5b = testsupport::dxt5AlphaBlock(255, 0, 0x249249249249ull);  // code 1 everywhere
    dxt5b.insert(dxt5b.end(), colour.begin(), colour.end());
    EXPECT_EQ(masked(qel::PF_DXT5, dxt5b, 4, 4), (std::vector<std::string>(4, "TTTT")));
    Bytes dxt5c = testsupport::dxt5AlphaBlock(255, 0, 0xFFFFFFFFFFFFull);  // code 7 everywhere
    dxt5c.insert(dxt5c.end(), colour.begin(), colour.end());
    EXPECT_EQ(masked(qel::PF_DXT5, dxt5c, 4, 4), none);

    // 6 x 5 reads 2 x 2 blocks, each row of blocks 2 long; pixels of the
    // partial blocks outside the image set nothing.
    Bytes four;
    for (int i = 0; i < 4; ++i) {
        Bytes b = testsupport::dxtColourBlock(0, 0, 0xFFFFFFFFu);
        four.insert(four.end(), b.begin(), b.end());
    }
    EXPECT_EQ(masked(qel::PF_DXT1, four, 6, 5), std::vector<std::string>(5, "TTTTTT"));
}

// A 96 x 64 split image holds two textures. Initialising again releases the old pair first, so the
// live count stays at before + 2 rather than growing.
TEST_F(ImageRectTest, FinalizeAndReinitializeReleaseEveryTexture) {
    capabilities(2048, false);
    const unsigned before = rr->live(refrender::Kind::Texture);
    Image image;
    makeImage(image, 96, 64);
    {
        ImageRect rect;
        ASSERT_TRUE(rect.initialize(rs, image, true));
        EXPECT_EQ(rr->live(refrender::Kind::Texture), before + 2);
        ASSERT_TRUE(rect.initialize(rs, image, true));
        EXPECT_EQ(rr->live(refrender::Kind::Texture), before + 2);
        rect.finalize();
        EXPECT_EQ(rr->live(refrender::Kind::Texture), before);
        EXPECT_EQ(rect.getWidth(), 96u);  // sizes stay
        ASSERT_TRUE(rect.initialize(rs, image, true));

        // A move hands the textures over; each is released once.
        ImageRect moved(std::move(rect));
        EXPECT_EQ(moved.getWidth(), 96u);
        EXPECT_EQ(rect.getWidth(), 0u);
        rr->clearCalls();
        rect.render(1.0f, nullptr);
        EXPECT_TRUE(refrender::find(rr->calls(), "drawUserPrimitives").empty());
        ImageRect target;
        ASSERT_TRUE(target.initialize(rs, image, false));
        target = std::move(moved);
        EXPECT_EQ(rr->live(refrender::Kind::Texture), before + 2);
    }
    // Leaving the scope destroys rect, moved and target; only target still owned textures, and the
    // count is back where it started.
    EXPECT_EQ(rr->live(refrender::Kind::Texture), before);
}

TEST_F(ImageRectTest, LoadsFilesAndStreamsAndRefusesWhatDoesNotDecode) {
    const testsupport::Bytes tga = testsupport::mpwTga(5, 3);
    ImageRect rect;
    stolvar::MemoryStream good(static_cast<const void*>(tga.data()), stolvar::u32(tga.size()));
    ASSERT_TRUE(rect.initialize(rs, &good, "tga", true));
    EXPECT_EQ(rect.getWidth(), 5u);
    EXPECT_EQ(rect.getHeight(), 3u);

    // Ten bytes cut the image short, so decoding fails. The missing file, the empty image and the
    // null render system fail as well, and each failure leaves the earlier 5 x 3 size in place.
    stolvar::MemoryStream bad(static_cast<const void*>(tga.data()), 10);
    EXPECT_FALSE(rect.initialize(rs, &bad, "tga", true));
    EXPECT_FALSE(rect.initialize(rs, "Data\\missing.tga", true));
    EXPECT_EQ(rect.getWidth(), 5u);  // unchanged
    Image empty;
    EXPECT_FALSE(rect.initialize(rs, empty, true));
    EXPECT_FALSE(rect.initialize(nullptr, empty, true));
}

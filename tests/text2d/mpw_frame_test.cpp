// Mpw frames: pieces and their coordinates, drawing, corners and masks.
#include "DrawTestSupport.h"
#include "support/DdsWriter.h"
#include "support/MpwWriter.h"

#include <morvane/MpwFrame.h>
#include <morvane/ITexture.h>
#include <morvane/Vector3.h>

#include <type_traits>

using namespace text2dtest;
using qel::Image;
using qel::MpwFrame;

// The frame owns its pieces' textures, so copying is ruled out at compile time; the last test
// moves frames instead.
static_assert(!std::is_copy_constructible<MpwFrame>::value, "a frame owns its textures");
static_assert(!std::is_copy_assignable<MpwFrame>::value, "a frame owns its textures");

namespace {

class MpwFrameTest : public DrawFixture {};

}  // namespace

TEST_F(MpwFrameTest, PiecesFollowTheCapabilitiesAndTheSplitFlag) {
    // Worked cases: 100 x 60 without any-size support is padded to one 128 x 64 texture, so its
    // far corner sits at u = 100/128 = 0.78125 and v = 60/64 = 0.9375. With splitting, 96 x 64
    // becomes pieces 64 and 32 wide. With any size allowed, 100 x 60 stays as it is. With any size
    // allowed, 3000 wide is still cut at 2048, into 2048 and 952.
    struct Case {
        unsigned w, h;
        bool anySize, split;
        std::vector<std::string> creations;
        float u, v;  // bottom-right coordinates of the first piece
    } cases[] = {
        {100, 60, false, false, {"createTextureFromImageRect [0,0,99,59] 128x64"}, 0.78125f, 0.9375f},
        {96, 64, false, true, {"createTextureFromImage [0,0,63,63]", "createTextureFromImage [64,0,95,63]"}, 1, 1},
        {100, 60, true, false, {"createTextureFromImage [0,0,99,59]"}, 1, 1},
        {3000, 10, true, false,
         {"createTextureFromImage [0,0,2047,9]", "createTextureFromImage [2048,0,2999,9]"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The cases show the first argument is the largest texture side and the second whether any
        // size is allowed: 3000 splits at 2048, and 100 x 60 is padded only when the second is
        // false.
        capabilities(2048, c.anySize);
        // Cleared after capabilities so that creations() sees only what initialize makes.
        rr->clearCalls();
        Image image;
        makeImage(image, c.w, c.h);
        MpwFrame frame;
        // The last argument asks for splitting, yet the 3000-wide case splits with it false
        // because it is over the 2048 limit.
        ASSERT_TRUE(frame.initialize(rs, image, c.split));
        EXPECT_EQ(creations(), c.creations);
        ASSERT_EQ(frame.getPieces().size(), c.creations.size());
        const MpwFrame::MpwFrameSub& first = frame.getPieces()[0];
        // In these cases only the padded single texture has its far corner below 1.
        EXPECT_FLOAT_EQ(first.uv[2].x, c.u);
        EXPECT_FLOAT_EQ(first.uv[2].y, c.v);
        // Width and height are the image's, not the texture's: the padded case reports 100 x 60 on
        // a 128 x 64 texture.
        EXPECT_EQ(frame.getWidth(), c.w);
        EXPECT_EQ(frame.getHeight(), c.h);
        unsigned memory = 0;
        // The frame's memory size must equal the sum over its pieces' textures.
        for (const MpwFrame::MpwFrameSub& p : frame.getPieces()) memory += p.texture->getMemorySize();
        EXPECT_EQ(frame.getMemorySize(), memory);
    }
}

TEST_F(MpwFrameTest, PiecesHaveCornersOneBeyondTheirLastPixel) {
    capabilities(2048, false);
    Image image;
    // Splitting 96 x 64 gives two pieces, covering columns 0 to 63 and 64 to 95.
    makeImage(image, 96, 64);
    MpwFrame frame;
    ASSERT_TRUE(frame.initialize(rs, image, true));
    const MpwFrame::MpwFrameSub& second = frame.getPieces()[1];
    // The second piece ends at column 95 and row 63, so its far corners sit at 96 and 64, in the
    // order top-left, bottom-left, bottom-right, top-right.
    const qel::Vector3 want[4] = {{64, 0, 0}, {64, 64, 0}, {96, 64, 0}, {96, 0, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(second.corners[i], want[i]) << i;

    rr->clearCalls();
    // render sets path and format once, binds and draws each piece in turn, then unbinds the
    // texture and resets format and path in reverse order.
    frame.render(0.5f);
    EXPECT_EQ(unlabelled(refrender::withoutGetters(rr->calls())),
              (std::vector<std::string>{"setRenderPath(2)", "setVertexFormat(5)", "setTexture(0,tex)",
                                        "drawUserPrimitives(3,24,4,data)", "setTexture(0,tex)",
                                        "drawUserPrimitives(3,24,4,data)", "setTexture(0,null)",
                                        "setVertexFormat(0)", "setRenderPath(0)"}));
    const std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // Drawn top-left, bottom-left, top-right, bottom-right.
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[1].x(i), want[order[i]].x);
        EXPECT_FLOAT_EQ(q[1].y(i), want[order[i]].y);
    }
    std::uint32_t colour;
    // The colour is stored as packed bits in a float slot, so it is copied bytewise; alpha 0.5
    // must reach the packed ARGB with white RGB.
    std::memcpy(&colour, &q[0].vertices[0][3], 4);
    EXPECT_EQ(colour, qel::Color4(1, 1, 1, 0.5f).getAsARGB());
}

TEST_F(MpwFrameTest, RenderWithoutMaterialLeavesTheStateToTheQueue) {
    capabilities(2048, false);
    Image image;
    makeImage(image, 96, 64);
    MpwFrame frame;
    ASSERT_TRUE(frame.initialize(rs, image, true));
    // Cleared so that only renderWithoutMaterial's own calls are compared at the end.
    rr->clearCalls();
#ifndef MORVANE_OLDER_BUILD
    qel::Vector3 corners[4] = {{0, 0, 5}, {0, 10, 5}, {20, 10, 5}, {20, 0, 5}};  // TL, BL, BR, TR
    // With corners given, every piece is stretched onto the same four points instead of its own,
    // so both quads match them and keep z = 5.
    frame.renderWithoutMaterial(1.0f, corners);
    const std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // Drawn vertex 2 is corner 3 at (20, 0) and vertex 3 is corner 2 at (20, 10).
    for (const DrawnQuad& quad : q) {
        // Vertices c0, c1, c3, c2.
        EXPECT_EQ(quad.x(0), 0.0f);
        EXPECT_EQ(quad.y(1), 10.0f);
        EXPECT_EQ(quad.x(2), 20.0f);
        EXPECT_EQ(quad.y(2), 0.0f);
        EXPECT_EQ(quad.x(3), 20.0f);
        EXPECT_EQ(quad.y(3), 10.0f);
        EXPECT_EQ(quad.z(3), 5.0f);
    }
#else
    // The older build takes no corners, so only the quad count is checked.
    frame.renderWithoutMaterial(1.0f);
    EXPECT_EQ(quads().size(), 2u);
#endif
    // No render path, vertex format or final unbind appears: as the test name says, that state is
    // left to the queue.
    EXPECT_EQ(unlabelled(refrender::withoutGetters(rr->calls())),
              (std::vector<std::string>{"setTexture(0,tex)", "drawUserPrimitives(3,24,4,data)", "setTexture(0,tex)",
                                        "drawUserPrimitives(3,24,4,data)"}));
}

TEST_F(MpwFrameTest, EncodedBytesGoThroughASurfaceOrThroughImageWithAMask) {
    // Column 1 is fully transparent and every other column is opaque.
    auto alpha = [](unsigned x, unsigned) -> std::uint8_t { return x == 1 ? 0 : 255; };
    const testsupport::Bytes tga = testsupport::mpwTga(4, 2, alpha);

    MpwFrame surfaceFrame;
    // With transparent bits off, the bytes go through a surface, which gives the frame its size
    // and no mask.
    ASSERT_TRUE(surfaceFrame.initialize(rs, tga.data(), std::uint32_t(tga.size()), "tga", false));
    EXPECT_EQ(refrender::count(rr->calls(), "createSurfaceFromMemory"), 1u);
    EXPECT_EQ(refrender::count(rr->calls(), "createTextureFromSurface"), 1u);
    // The frame takes the surface's size (the reference module cannot size
    // TGA bytes, which have no signature, and makes them 1 x 1); no pixel
    // inside is transparent.
    EXPECT_EQ(surfaceFrame.getWidth(), 1u);
    // On this 1 x 1 frame, (0, 0) is the only pixel and reads as opaque, while (1, 0) lies outside
    // and reads as transparent.
    EXPECT_FALSE(surfaceFrame.isTransparent(0, 0));
    EXPECT_TRUE(surfaceFrame.isTransparent(1, 0));
    // The surface is released once the texture exists.
    EXPECT_EQ(rr->live(refrender::Kind::Surface), 0u);

    // The switch is static, so it affects every later initialize until it is turned off again
    // further down.
    MpwFrame::setLoadTransparentBits(true);
    rr->clearCalls();
    MpwFrame imageFrame;
    ASSERT_TRUE(imageFrame.initialize(rs, tga.data(), std::uint32_t(tga.size()), "tga", false));
    // This path decodes the bytes into an Image with a per-pixel mask, and no surface is made.
    EXPECT_EQ(refrender::count(rr->calls(), "createSurfaceFromMemory"), 0u);
    EXPECT_TRUE(imageFrame.isTransparent(1, 0));
    // Points outside 4 x 2, such as row 2 or column -1, count as transparent, just like the masked
    // column.
    EXPECT_TRUE(imageFrame.isTransparent(1, 1));
    EXPECT_FALSE(imageFrame.isTransparent(0, 0));
    EXPECT_TRUE(imageFrame.isTransparent(0, 2));
    EXPECT_TRUE(imageFrame.isTransparent(-1, 0));

    // What does not decode leaves the frame as it was.
    EXPECT_FALSE(imageFrame.initialize(rs, tga.data(), 12, "tga", false));
    EXPECT_FALSE(imageFrame.initialize(rs, tga.data(), std::uint32_t(tga.size()), "nope", false));
    // Width 4 and the mask show that the two refused calls, twelve bytes that cut the image short
    // and the unknown type "nope", left the earlier decode in place.
    EXPECT_EQ(imageFrame.getWidth(), 4u);
    EXPECT_TRUE(imageFrame.isTransparent(1, 0));
    MpwFrame::setLoadTransparentBits(false);
    // When the first surface creation fails, the surface path returns false and keeps the old
    // single piece.
    rr->failNth("createSurfaceFromMemory", 1);
    EXPECT_FALSE(imageFrame.initialize(rs, tga.data(), std::uint32_t(tga.size()), "tga", false));
    EXPECT_EQ(imageFrame.getPieces().size(), 1u);
}

TEST_F(MpwFrameTest, HostileDdsFramesNeitherOverreadNorWrap) {
    MpwFrame::setLoadTransparentBits(true);
    // Declares 1024 x 1024 DXT1 but holds one block.
    testsupport::DdsFile dds;
    // At 8 bytes per 4 x 4 block, 1024 x 1024 DXT1 needs 256 x 256 blocks, 524288 bytes, against
    // the 8 held, so initialize must refuse.
    dds.width = dds.height = 1024;
    dds.data = testsupport::dxtColourBlock(0, 1, 0xFFFFFFFFu);
    const testsupport::Bytes big = testsupport::writeDds(dds);
    MpwFrame frame;
    EXPECT_FALSE(frame.initialize(rs, big.data(), std::uint32_t(big.size()), "dds", false));
    // Shorter than its 128-byte header.
    EXPECT_FALSE(frame.initialize(rs, big.data(), 100, "dds", false));

    // A whole 8 x 4 DXT1 frame decodes with its mask: the second block has
    // three-colour mode and code 3 everywhere.
    dds.width = 8;
    dds.height = 4;
    // Colour 0 above colour 1 gives four-colour mode, so the first block, columns 0 to 3, is
    // opaque.
    dds.data = testsupport::dxtColourBlock(0xFFFF, 0, 0xFFFFFFFFu);
    // The second block covers columns 4 to 7.
    const testsupport::Bytes second = testsupport::dxtColourBlock(0, 0xFFFF, 0xFFFFFFFFu);
    dds.data.insert(dds.data.end(), second.begin(), second.end());
    const testsupport::Bytes small = testsupport::writeDds(dds);
    ASSERT_TRUE(frame.initialize(rs, small.data(), std::uint32_t(small.size()), "dds", false));
    // (3, 3) is the last pixel of the opaque block, and (4, 0) and (7, 3) are corners of the
    // transparent one.
    EXPECT_FALSE(frame.isTransparent(3, 3));
    EXPECT_TRUE(frame.isTransparent(4, 0));
    EXPECT_TRUE(frame.isTransparent(7, 3));
}

TEST_F(MpwFrameTest, PiecesWithoutATextureStayAndDrawUntextured) {
    capabilities(2048, false);
    Image image;
    makeImage(image, 96, 64);
    // The second texture creation, the second piece's, fails.
    rr->failNth("createTextureFromImage", 2);
    MpwFrame frame;
    // initialize still succeeds and keeps that piece with a null texture.
    ASSERT_TRUE(frame.initialize(rs, image, true));
    ASSERT_EQ(frame.getPieces().size(), 2u);
    EXPECT_EQ(frame.getPieces()[1].texture, nullptr);
    // Memory counts only pieces that have a texture.
    EXPECT_EQ(frame.getMemorySize(), frame.getPieces()[0].texture->getMemorySize());
    rr->clearCalls();
    frame.render(1.0f);
    const std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // The textureless piece is still drawn, with no texture bound.
    EXPECT_EQ(q[1].texture, "null");

    // The live count is noted so that the moves can be shown to neither leak nor release a
    // texture.
    const unsigned live = rr->live(refrender::Kind::Texture);
    MpwFrame moved(std::move(frame));
    EXPECT_TRUE(frame.getPieces().empty());
    EXPECT_EQ(moved.getPieces().size(), 2u);
    // Move assignment back into the emptied frame leaves the live count unchanged.
    frame = std::move(moved);
    EXPECT_EQ(rr->live(refrender::Kind::Texture), live);
    // finalize releases the one real texture, one less and not two, and clears the pieces.
    frame.finalize();
    EXPECT_EQ(rr->live(refrender::Kind::Texture), live - 1);
    EXPECT_TRUE(frame.getPieces().empty());
    rr->clearCalls();
    frame.render(1.0f);
    // After finalize, render may still set state, so only draw calls are ruled out.
    EXPECT_TRUE(rr->calls().empty() || refrender::find(rr->calls(), "drawUserPrimitives").empty());
}

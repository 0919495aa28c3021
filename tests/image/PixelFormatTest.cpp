// The format table, single-pixel packing and unpacking, memory sizes and
// pixel boxes.
#include <gtest/gtest.h>

#include <morvane/Color4.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Expected values for one format; bits, masks and shifts are in red, green, blue, alpha order, and
// flags is the raw bit set whose meaning the checks on flags spell out one bit at a time.
struct Row {
    PixelFormat format;
    const char* name;
    std::uint32_t bytes, flags;
    std::uint32_t bits[4], masks[4], shifts[4];
};

// The table written out once more, independently of the engine's copy.
const Row kRows[] = {
    {PF_UNKNOWN, "PF_UNKNOWN", 0, 0x00, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_L8, "PF_L8", 1, 0x30, {8, 0, 0, 0}, {0xFF, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_L16, "PF_L16", 2, 0x30, {16, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_A8, "PF_A8", 1, 0x11, {0, 0, 0, 8}, {0, 0, 0, 0xFF}, {0, 0, 0, 0}},
    {PF_A4L4, "PF_A4L4", 1, 0x31, {4, 0, 0, 4}, {0xF, 0, 0, 0xF0}, {0, 0, 0, 4}},
    {PF_BYTE_LA, "PF_BYTE_LA", 2, 0x21, {8, 0, 0, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_R5G6B5, "PF_R5G6B5", 2, 0x10, {5, 6, 5, 0}, {0xF800, 0x7E0, 0x1F, 0}, {11, 5, 0, 0}},
    {PF_B5G6R5, "PF_B5G6R5", 2, 0x10, {5, 6, 5, 0}, {0x1F, 0x7E0, 0xF800, 0}, {0, 5, 11, 0}},
    {PF_A4R4G4B4, "PF_A4R4G4B4", 2, 0x11, {4, 4, 4, 4}, {0xF00, 0xF0, 0xF, 0xF000}, {8, 4, 0, 12}},
    {PF_A1R5G5B5, "PF_A1R5G5B5", 2, 0x11, {5, 5, 5, 1}, {0x7C00, 0x3E0, 0x1F, 0x8000}, {10, 5, 0, 15}},
    {PF_R8G8B8, "PF_R8G8B8", 3, 0x10, {8, 8, 8, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}},
    {PF_B8G8R8, "PF_B8G8R8", 3, 0x10, {8, 8, 8, 0}, {0xFF, 0xFF00, 0xFF0000, 0}, {0, 8, 16, 0}},
    {PF_A8R8G8B8, "PF_A8R8G8B8", 4, 0x11, {8, 8, 8, 8}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}},
    {PF_A8B8G8R8, "PF_A8B8G8R8", 4, 0x11, {8, 8, 8, 8}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0, 8, 16, 24}},
    {PF_B8G8R8A8, "PF_B8G8R8A8", 4, 0x11, {8, 8, 8, 8}, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, {8, 16, 24, 0}},
    {PF_A2R10G10B10, "PF_A2R10G10B10", 4, 0x11, {10, 10, 10, 2}, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
     {20, 10, 0, 30}},
    {PF_A2B10G10R10, "PF_A2B10G10R10", 4, 0x11, {10, 10, 10, 2}, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
     {0, 10, 20, 30}},
    {PF_RGB_DXT1, "PF_RGB_DXT1", 0, 0x02, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_DXT1, "PF_DXT1", 0, 0x03, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_DXT2, "PF_DXT2", 0, 0x03, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_DXT3, "PF_DXT3", 0, 0x03, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_DXT4, "PF_DXT4", 0, 0x03, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_DXT5, "PF_DXT5", 0, 0x03, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_FLOAT16_RGB, "PF_FLOAT16_RGB", 6, 0x04, {16, 16, 16, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_FLOAT16_RGBA, "PF_FLOAT16_RGBA", 8, 0x04, {16, 16, 16, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_FLOAT32_RGB, "PF_FLOAT32_RGB", 12, 0x04, {32, 32, 32, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_FLOAT32_RGBA, "PF_FLOAT32_RGBA", 16, 0x04, {32, 32, 32, 32}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_X8R8G8B8, "PF_X8R8G8B8", 4, 0x10, {8, 8, 8, 0}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}},
    {PF_X8B8G8R8, "PF_X8B8G8R8", 4, 0x10, {8, 8, 8, 0}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0, 8, 16, 24}},
    {PF_R8G8B8A8, "PF_R8G8B8A8", 4, 0x11, {8, 8, 8, 8}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {24, 16, 8, 0}},
    {PF_DEPTH, "PF_DEPTH", 4, 0x08, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_SHORT_RGBA, "PF_SHORT_RGBA", 8, 0x01, {16, 16, 16, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_R3G3B2, "PF_R3G3B2", 1, 0x10, {3, 3, 2, 0}, {0xE0, 0x1C, 0x3, 0}, {5, 2, 0, 0}},
    {PF_FLOAT16_R, "PF_FLOAT16_R", 2, 0x04, {16, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {PF_FLOAT32_R, "PF_FLOAT32_R", 4, 0x04, {32, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// Returns the text of a thrown std::string, or a marker for any other exception or for none; the
// pack and unpack errors are thrown as std::string.
template <class F>
std::string thrownString(F f)
{
    try {
        f();
    } catch (const std::string& s) {
        return s;
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

// Catches const char* instead, which is what getSubVolume throws.
template <class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const char* s) {
        return s;
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace

TEST(PixelFormatTable, EveryRowMatches)
{
    // Together with the check that each row's format equals its index, this holds the table in
    // enum order with no gaps.
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), 35u);
    for (std::size_t i = 0; i < 35; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<std::size_t>(row.format), i);
        EXPECT_EQ(PixelUtil::getFormatName(row.format), row.name);
        EXPECT_EQ(PixelUtil::getNumElemBytes(row.format), row.bytes);
        // Bits are always bytes times eight, so compressed formats with zero bytes report zero
        // bits.
        EXPECT_EQ(PixelUtil::getNumElemBits(row.format), row.bytes * 8);
        EXPECT_EQ(PixelUtil::getFlags(row.format), row.flags);
        int bits[4];
        std::uint32_t masks[4];
        PixelUtil::getBitDepths(row.format, bits);
        PixelUtil::getBitMasks(row.format, masks);
        const PixelFormatInfo& info = PixelUtil::getFormatInfo(row.format);
        // Shifts have no getter of their own and are read from the info record.
        const std::uint32_t shifts[4] = {info.redShift, info.greenShift, info.blueShift, info.alphaShift};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(static_cast<std::uint32_t>(bits[c]), row.bits[c]) << "channel " << c;
            EXPECT_EQ(masks[c], row.masks[c]) << "channel " << c;
            EXPECT_EQ(shifts[c], row.shifts[c]) << "channel " << c;
        }
        // Flag bits: 0x01 alpha, 0x02 compressed, 0x04 floating point, 0x08 depth, 0x10 native
        // endian, 0x20 luminance; PF_L8's 0x30 is native endian plus luminance.
        EXPECT_EQ(PixelUtil::hasAlpha(row.format), (row.flags & 0x01) != 0);
        EXPECT_EQ(PixelUtil::isCompressed(row.format), (row.flags & 0x02) != 0);
        EXPECT_EQ(PixelUtil::isFloatingPoint(row.format), (row.flags & 0x04) != 0);
        EXPECT_EQ(PixelUtil::isDepth(row.format), (row.flags & 0x08) != 0);
        EXPECT_EQ(PixelUtil::isNativeEndian(row.format), (row.flags & 0x10) != 0);
        EXPECT_EQ(PixelUtil::isLuminance(row.format), (row.flags & 0x20) != 0);
        // Accessible means neither compressed nor depth, so PF_DXT1 with 0x03 and PF_DEPTH with
        // 0x08 both read false.
        EXPECT_EQ(PixelUtil::isAccessible(row.format), (row.flags & 0x0A) == 0);
    }
}

TEST(PixelFormatTable, MemorySizeAndExtent)
{
    // A 5 x 5 extent rounds up to 2 x 2 blocks of 8 bytes, giving 32.
    EXPECT_EQ(PixelUtil::getMemorySize(5, 5, 3, PF_DXT1), 32u);  // depth not counted
    // One 4 x 4 DXT5 block is 16 bytes.
    EXPECT_EQ(PixelUtil::getMemorySize(4, 4, 1, PF_DXT5), 16u);
    // A single pixel still occupies a whole 8-byte block.
    EXPECT_EQ(PixelUtil::getMemorySize(1, 1, 1, PF_RGB_DXT1), 8u);
    // 3 * 5 * 2 pixels of 3 bytes gives 90.
    EXPECT_EQ(PixelUtil::getMemorySize(3, 5, 2, PF_R8G8B8), 90u);
    // 7 pixels of 16 bytes gives 112.
    EXPECT_EQ(PixelUtil::getMemorySize(7, 1, 1, PF_FLOAT32_RGBA), 112u);
    // Sizes beyond 32 bits are never wrapped into small ones.
    EXPECT_EQ(PixelUtil::getMemorySize(65536, 65536, 1, PF_L8), 0xFFFFFFFFu);
    // 65536 * 65536 * 2 * 4 bytes is 2^35, which the 64-bit form returns exactly.
    EXPECT_EQ(PixelUtil::getMemorySize64(65536, 65536, 2, PF_A8R8G8B8), 0x800000000ull);
    // A product beyond 64 bits saturates to all ones instead of wrapping.
    EXPECT_EQ(PixelUtil::getMemorySize64(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, PF_FLOAT32_RGBA),
              ~std::uint64_t(0));

    // Block formats need a width and height that are multiples of 4; 6 fails.
    EXPECT_FALSE(PixelUtil::isValidExtent(6, 8, 1, PF_DXT3));
    // Block formats also accept a depth of 1 only.
    EXPECT_FALSE(PixelUtil::isValidExtent(8, 8, 2, PF_DXT1));
    EXPECT_TRUE(PixelUtil::isValidExtent(8, 12, 1, PF_RGB_DXT1));
    // Uncompressed formats accept any extent.
    EXPECT_TRUE(PixelUtil::isValidExtent(6, 8, 1, PF_R8G8B8));
    EXPECT_TRUE(PixelUtil::isValidExtent(6, 7, 3, PF_FLOAT16_RGB));
}

TEST(PixelPack, WorkedValues)
{
    // 16 bytes fits the widest format, PF_FLOAT32_RGBA.
    std::uint8_t p[16] = {};

    // The X byte is written as 0 by a pack.
    PixelUtil::packColor(1.0f, 1.0f, 1.0f, 1.0f, PF_X8R8G8B8, p);
    // All three colour bytes are full while the X byte is zero, even though alpha was 1.
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0xFF);
    EXPECT_EQ(p[3], 0x00);

    // Three-byte values store the most significant byte first.
    PixelUtil::packColor(std::uint8_t(0x11), std::uint8_t(0x22), std::uint8_t(0x33), std::uint8_t(0x44),
                         PF_R8G8B8, p);
    EXPECT_EQ(p[0], 0x11);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x33);

    // Luminance is taken from red, and alpha 0.5 gives 0.5 * 256 = 128.
    PixelUtil::packColor(1.0f, 0.0f, 0.0f, 0.5f, PF_BYTE_LA, p);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 128);

    // Floats: <= 0 gives 0, >= 1 all ones, otherwise c * 2^n truncated.
    PixelUtil::packColor(0.5f, -1.0f, 2.0f, 0.25f, PF_A4R4G4B4, p);
    std::uint16_t v16;
    std::memcpy(&v16, p, 2);
    // With alpha at shift 12 and red at 8: 4 << 12 | 8 << 8 | 0 << 4 | 15 = 0x480F.
    EXPECT_EQ(v16, 0x480F);  // a 4, r 8, g 0, b 15

    // Bytes rescale with fixedToFixed: 8 -> 5 bits shifts right, 8 -> 16 widens.
    PixelUtil::packColor(std::uint8_t(0xFF), std::uint8_t(0x80), std::uint8_t(0x08), std::uint8_t(0), PF_R5G6B5, p);
    std::memcpy(&v16, p, 2);
    // 0xFF >> 3 = 31 for red, 0x80 >> 2 = 32 for green, 0x08 >> 3 = 1 for blue.
    EXPECT_EQ(v16, (31u << 11) | (32u << 5) | 1u);
    PixelUtil::packColor(std::uint8_t(128), std::uint8_t(0), std::uint8_t(0), std::uint8_t(0), PF_L16, p);
    std::memcpy(&v16, p, 2);
    // 128 * 257 = 32896, the byte repeated in both halves.
    EXPECT_EQ(v16, 32896);

    // 0.25 * 65536 = 16384 and 0.5 gives 32768, while 1.0 clamps to 65535.
    PixelUtil::packColor(Color4(0.25f, 0.5f, 1.0f, 0.0f), PF_SHORT_RGBA, p);
    std::uint16_t shorts[4];
    std::memcpy(shorts, p, 8);
    EXPECT_EQ(shorts[0], 16384);
    EXPECT_EQ(shorts[1], 32768);
    EXPECT_EQ(shorts[2], 65535);
    EXPECT_EQ(shorts[3], 0);

    PixelUtil::packColor(1.0f, -2.0f, 0.5f, 0.75f, PF_FLOAT16_RGBA, p);
    std::uint16_t halves[4];
    std::memcpy(halves, p, 8);
    // IEEE half values: 1.0 is 0x3C00, 0.5 is 0x3800 and 0.75 is 0x3A00; -2.0 stays negative as
    // 0xC000, so float formats are not clamped.
    EXPECT_EQ(halves[0], 0x3C00);
    EXPECT_EQ(halves[1], 0xC000);
    EXPECT_EQ(halves[2], 0x3800);
    EXPECT_EQ(halves[3], 0x3A00);

    // The fill shows that a one-channel float pack writes just its 4 bytes.
    std::memset(p, 0xAB, sizeof p);
    PixelUtil::packColor(0.125f, 2.0f, 3.0f, 4.0f, PF_FLOAT32_R, p);
    float f;
    std::memcpy(&f, p, 4);
    EXPECT_EQ(f, 0.125f);
    EXPECT_EQ(p[4], 0xAB);  // red only
}

TEST(PixelUnpack, WorkedValues)
{
    // A8 has no colour bits: red, green and blue read 0 in both forms.
    const std::uint8_t a8 = 0x80;
    Color4 c;
    PixelUtil::unpackColor(&c, PF_A8, &a8);
    // Alpha reads 128 / 255.
    EXPECT_EQ(c, Color4(0.0f, 0.0f, 0.0f, 128 / 255.0f));
    std::uint8_t r, g, b, a;
    PixelUtil::unpackColor(&r, &g, &b, &a, PF_A8, &a8);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 0x80);

    const std::uint8_t rgb[3] = {0x11, 0x22, 0x33};
    PixelUtil::unpackColor(&r, &g, &b, &a, PF_R8G8B8, rgb);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(a, 0xFF);  // no alpha flag

    // Luminance fills all three; 4-bit alpha widens to 8 bits.
    const std::uint8_t a4l4 = 0xF5;
    PixelUtil::unpackColor(&r, &g, &b, &a, PF_A4L4, &a4l4);
    // The low nibble 5 widens to 5 * 17 = 0x55 and is copied to all three colours; the high nibble
    // 0xF gives alpha 0xFF.
    EXPECT_EQ(r, 0x55);
    EXPECT_EQ(g, 0x55);
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(a, 0xFF);

    // The X byte is not alpha.
    const std::uint8_t xrgb[4] = {0, 0, 0, 0x12};
    PixelUtil::unpackColor(&c, PF_X8R8G8B8, xrgb);
    // The 0x12 in the X byte is ignored and alpha reads 1.
    EXPECT_EQ(c.a, 1.0f);

    // Non-native formats go through floats: value * 256 truncated.
    const std::uint8_t la[2] = {0x40, 0xC0};
    PixelUtil::unpackColor(&c, PF_BYTE_LA, la);
    EXPECT_EQ(c, Color4(64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 192 / 255.0f));
    const float floats[3] = {0.5f, 1.5f, -0.25f};
    PixelUtil::unpackColor(&r, &g, &b, &a, PF_FLOAT32_RGB, floats);
    // 0.5 * 256 = 128, 1.5 clamps to 255, -0.25 clamps to 0, and with no alpha channel alpha is
    // 255.
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 255);

    const std::uint16_t half = 0x3800;  // 0.5
    PixelUtil::unpackColor(&c, PF_FLOAT16_R, &half);
    // The single half-float channel is copied into green and blue as well.
    EXPECT_EQ(c, Color4(0.5f, 0.5f, 0.5f, 1.0f));
    const std::uint16_t shorts[4] = {65535, 0, 32768, 65535};
    PixelUtil::unpackColor(&c, PF_SHORT_RGBA, shorts);
    // Each short is divided by 65535.
    EXPECT_EQ(c, Color4(1.0f, 0.0f, 32768 / 65535.0f, 1.0f));
}

TEST(PixelPack, FormatsWithoutPackingThrowStrings)
{
    std::uint8_t p[16] = {};
    const struct {
        PixelFormat format;
        const char* name;
    } cases[] = {{PF_UNKNOWN, "PF_UNKNOWN"}, {PF_DXT1, "PF_DXT1"}, {PF_DXT5, "PF_DXT5"}, {PF_DEPTH, "PF_DEPTH"}};
    for (const auto& k : cases) {
        EXPECT_EQ(thrownString([&] { PixelUtil::packColor(1.0f, 1.0f, 1.0f, 1.0f, k.format, p); }),
                  std::string("pack to ") + k.name + " not implemented");
        EXPECT_EQ(thrownString([&] { PixelUtil::packColor(Color4(), k.format, p); }),
                  std::string("pack to ") + k.name + " not implemented");
        EXPECT_EQ(thrownString([&] {
                      float r, g, b, a;
                      PixelUtil::unpackColor(&r, &g, &b, &a, k.format, p);
                  }),
                  std::string("unpack from ") + k.name + " not implemented");
        EXPECT_EQ(thrownString([&] {
                      std::uint8_t r, g, b, a;
                      PixelUtil::unpackColor(&r, &g, &b, &a, k.format, p);
                  }),
                  std::string("unpack from ") + k.name + " not implemented");
    }
}

TEST(PixelBoxTest, LayoutOperations)
{
    // A null data pointer is enough here, because only the layout is computed.
    PixelBox box(4, 3, 2, PF_R8G8B8, nullptr);
    EXPECT_TRUE(box.isConsecutive());
    // Strides count pixels, not bytes: 4 per row and 4 * 3 per slice, so the consecutive size is 4
    // * 3 * 2 * 3 = 72 bytes.
    EXPECT_EQ(box.rowStride, 4u);
    EXPECT_EQ(box.sliceStride, 12u);
    EXPECT_EQ(box.getConsecutiveSize(), 72u);
    box.rowStride = 6;
    box.sliceStride = 20;
    EXPECT_FALSE(box.isConsecutive());
    // Row skip is 6 - 4 = 2 and slice skip is 20 - 6 * 3 = 2.
    EXPECT_EQ(box.getRowSkip(), 2u);
    EXPECT_EQ(box.getSliceSkip(), 2u);

    // Box(1, 2, 3, 5, 7, 4) is 4 wide and 5 high, so the slice stride is 20.
    const PixelBox fromBox(Box(1, 2, 3, 5, 7, 4), PF_L8, nullptr);
    EXPECT_EQ(fromBox.rowStride, 4u);
    EXPECT_EQ(fromBox.sliceStride, 20u);
}

TEST(PixelBoxTest, SubVolume)
{
    std::vector<std::uint8_t> pixels(10 * 8 * 3 * 2);
    PixelBox whole(10, 8, 3, PF_A4R4G4B4, pixels.data());

    const PixelBox part = whole.getSubVolume(Box(2, 3, 1, 6, 8, 3));
    // The pixel offset is 2 + 3 * 10 + 1 * 80 = 112, times 2 bytes per A4R4G4B4 pixel.
    EXPECT_EQ(part.data, pixels.data() + 2 * (2 + 3 * 10 + 1 * 80));
    // A sub-volume keeps the parent's strides, which is why it is not consecutive.
    EXPECT_EQ(part.rowStride, 10u);
    EXPECT_EQ(part.sliceStride, 80u);
    EXPECT_EQ(part.getWidth(), 4u);
    EXPECT_EQ(part.getDepth(), 2u);
    EXPECT_FALSE(part.isConsecutive());

    // A part of a part counts from its own corner.
    const PixelBox inner = part.getSubVolume(Box(3, 4, 2, 4, 5, 3));
    // The inner box is given in the same coordinates as whole: its corner (3, 4, 2) lands at that
    // absolute offset and must lie within part's range of 2..6, 3..8 and 1..3.
    EXPECT_EQ(inner.data, pixels.data() + 2 * (3 + 4 * 10 + 2 * 80));

    EXPECT_EQ(thrownText([&] { whole.getSubVolume(Box(0, 0, 0, 11, 8, 3)); }), "Bounds out of range");
    // A left edge of 1 lies before part's left edge of 2.
    EXPECT_EQ(thrownText([&] { part.getSubVolume(Box(1, 3, 1, 6, 8, 3)); }), "Bounds out of range");
    // A left edge past the right edge is also rejected.
    EXPECT_EQ(thrownText([&] { whole.getSubVolume(Box(5, 0, 0, 4, 8, 1)); }), "Bounds out of range");

    PixelBox blocks(8, 8, 1, PF_DXT1, pixels.data());
    // A compressed box accepts only its full extent, which returns the same data pointer; any
    // smaller box throws.
    EXPECT_EQ(blocks.getSubVolume(Box(0, 0, 0, 8, 8, 1)).data, pixels.data());
    EXPECT_EQ(thrownText([&] { blocks.getSubVolume(Box(0, 0, 0, 4, 4, 1)); }),
              "Cannot return subvolume of compressed PixelBuffer");
}

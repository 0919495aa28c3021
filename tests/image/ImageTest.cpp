// Image: resampling, colour keys, gamma, flips, sizes, pixel boxes, cutting
// and who owns the buffer.
#include <gtest/gtest.h>

#include <morvane/CodecImageData.h>
#include <morvane/Image.h>
#include <morvane/PixelUtil.h>
#include <morvane/Rect.h>

#include "image/ImageTestUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace qel;
using imagetest::Bytes;

namespace {

template <class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const char* s) {
        return s;
    } catch (const std::string& s) {
        return s;
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

// An image that owns a copy of the given bytes.
Image owning(const Bytes& bytes, std::uint32_t width, std::uint32_t height, PixelFormat format,
             std::uint32_t depth = 1, std::uint32_t faces = 1, std::uint32_t mipmaps = 0)
{
    Image image;
    stolvar::MemoryStream stream = imagetest::streamOf(bytes);
    EXPECT_TRUE(image.loadRawData(&stream, width, height, depth, format, faces, mipmaps));
    return image;
}

Bytes bytesOf(const Image& image) { return Bytes(image.getData(), image.getData() + image.getSize()); }

Bytes scaled(const Bytes& src, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh,
             PixelFormat format, Image::Filter filter)
{
    const std::uint32_t e = PixelUtil::getNumElemBytes(format);
    Bytes in = src, out(std::size_t(dw) * dh * e, 0xEE);
    Image::scale(PixelBox(sw, sh, 1, format, in.data()), PixelBox(dw, dh, 1, format, out.data()), filter);
    return out;
}

}  // namespace

TEST(ImageScale, WorkedExamples)
{
    const Bytes row = {0, 85, 170, 255};
    EXPECT_EQ(scaled(row, 4, 1, 2, 1, PF_L8, Image::FILTER_NEAREST), (Bytes{0, 170}));
    EXPECT_EQ(scaled(row, 4, 1, 2, 1, PF_L8, Image::FILTER_LINEAR), (Bytes{42, 212}));
    EXPECT_EQ(scaled(row, 4, 1, 2, 1, PF_L8, Image::FILTER_BILINEAR), (Bytes{42, 212}));

    // Two dimensions: along x the two samples mix, along y the first row is
    // hit dead centre and the second leans on the lower row. Swapping the
    // roles of the two diagonal neighbours would give 49 instead of 127.
    const Bytes square = {0, 255, 100, 100};
    EXPECT_EQ(scaled(square, 2, 2, 1, 2, PF_L8, Image::FILTER_LINEAR), (Bytes{127, 100}));

    // Upscaling by nearest repeats pixels at destination centres.
    // The third centre falls a hair short of the second pixel.
    EXPECT_EQ(scaled(Bytes{10, 20}, 2, 1, 5, 1, PF_L8, Image::FILTER_NEAREST), (Bytes{10, 10, 10, 20, 20}));

    // Multi-byte elements are copied whole.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(scaled(rgb, 3, 1, 1, 1, PF_R8G8B8, Image::FILTER_NEAREST), (Bytes{4, 5, 6}));
}

TEST(ImageScale, GeneralAndFloatResamplers)
{
    // PF_FLOAT32_R is not one of the byte formats: the general path blends
    // with a 16-bit weight, (0x10000 - 1 - 0x8000) / 65536 here.
    float two[2] = {0.0f, 1.0f}, one = -1.0f;
    Image::scale(PixelBox(2, 1, 1, PF_FLOAT32_R, two), PixelBox(1, 1, 1, PF_FLOAT32_R, &one), Image::FILTER_LINEAR);
    EXPECT_FLOAT_EQ(one, 32767.0f / 65536.0f);

    // The float resampler: alpha dropped into RGB, set to 1 from RGB.
    float rgba[8] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float rgbOut[3] = {};
    Image::scale(PixelBox(2, 1, 1, PF_FLOAT32_RGBA, rgba), PixelBox(1, 1, 1, PF_FLOAT32_RGB, rgbOut),
                 Image::FILTER_LINEAR);
    EXPECT_FLOAT_EQ(rgbOut[0], 32767.0f / 65536.0f);
    float rgbIn[3] = {0.25f, 0.5f, 0.75f};
    float rgbaOut[4] = {};
    Image::scale(PixelBox(1, 1, 1, PF_FLOAT32_RGB, rgbIn), PixelBox(1, 1, 1, PF_FLOAT32_RGBA, rgbaOut),
                 Image::FILTER_LINEAR);
    EXPECT_EQ(rgbaOut[0], 0.25f);
    EXPECT_EQ(rgbaOut[2], 0.75f);
    EXPECT_EQ(rgbaOut[3], 1.0f);

    // Byte source into another format: resampled in the source's format, then converted.
    Bytes l8 = {0, 85, 170, 255};
    Bytes argb(8);
    Image::scale(PixelBox(4, 1, 1, PF_L8, l8.data()), PixelBox(2, 1, 1, PF_A8R8G8B8, argb.data()),
                 Image::FILTER_LINEAR);
    EXPECT_EQ(argb, (Bytes{42, 42, 42, 255, 212, 212, 212, 255}));
}

TEST(ImageScale, VolumesUseAllThreeAxes)
{
    // 2 x 2 x 2 L8 volume to 1 x 1 x 2 by nearest: slice z picks source slice z.
    Bytes volume = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes out(2, 0);
    Image::scale(PixelBox(2, 2, 2, PF_L8, volume.data()), PixelBox(1, 1, 2, PF_L8, out.data()),
                 Image::FILTER_NEAREST);
    EXPECT_EQ(out, (Bytes{1, 5}));

    // Linear on a volume leaves the byte resampler for the general one.
    Bytes flat(1, 0);
    Image::scale(PixelBox(2, 2, 2, PF_L8, volume.data()), PixelBox(1, 1, 1, PF_L8, flat.data()),
                 Image::FILTER_LINEAR);
    EXPECT_NEAR(flat[0], 4, 1);
}

TEST(ImageScale, Refusals)
{
    Bytes a(16), b(16);
    for (int filter : {3, -1}) {
        EXPECT_EQ(thrownText([&] {
                      Image::scale(PixelBox(4, 1, 1, PF_L8, a.data()), PixelBox(2, 1, 1, PF_L8, b.data()),
                                   static_cast<Image::Filter>(filter));
                  }),
                  "Scaling algorithm not implemented without DevIL");
    }

    // Compressed sources: nearest into the same format writes nothing, into
    // another format fails in the conversion, linear fails in the unpack.
    Bytes dst(16, 0x5A);
    Image::scale(PixelBox(4, 4, 1, PF_DXT1, a.data()), PixelBox(4, 4, 1, PF_DXT1, dst.data()),
                 Image::FILTER_NEAREST);
    EXPECT_EQ(dst, Bytes(16, 0x5A));
    EXPECT_EQ(thrownText([&] {
                  Image::scale(PixelBox(4, 4, 1, PF_DXT1, a.data()), PixelBox(2, 2, 1, PF_A8R8G8B8, dst.data()),
                               Image::FILTER_NEAREST);
              }),
              "This method can not be used to compress or decompress images");
    EXPECT_EQ(thrownText([&] {
                  Image::scale(PixelBox(4, 4, 1, PF_DXT1, a.data()), PixelBox(4, 4, 1, PF_DXT1, dst.data()),
                               Image::FILTER_LINEAR);
              }),
              "unpack from PF_DXT1 not implemented");

    // An empty source has nothing to sample: the target stays as it was.
    Image::scale(PixelBox(0, 1, 1, PF_L8, a.data()), PixelBox(4, 1, 1, PF_L8, dst.data()), Image::FILTER_LINEAR);
    EXPECT_EQ(dst, Bytes(16, 0x5A));
}

TEST(ImageScale, OverlappingBoxesResampleFromACopy)
{
    // Boxes over one run of memory, at byte offsets; each result must be
    // what the same scale gives from a separate copy of the source.
    struct Case {
        const char* what;
        std::uint32_t srcAt, srcWidth, srcHeight, dstAt, dstWidth, dstHeight;
        PixelFormat format;
        Image::Filter filter;
    } cases[] = {
        {"moved down a row, nearest", 0, 4, 4, 4, 4, 4, PF_L8, Image::FILTER_NEAREST},
        {"moved down a row, linear", 0, 4, 4, 4, 4, 4, PF_L8, Image::FILTER_LINEAR},
        {"moved up a row", 4, 4, 4, 0, 4, 4, PF_L8, Image::FILTER_LINEAR},
        {"grown over itself", 16, 4, 2, 0, 8, 4, PF_L8, Image::FILTER_LINEAR},
        {"shrunk onto its start", 0, 4, 4, 0, 2, 2, PF_L8, Image::FILTER_LINEAR},
        {"32-bit pixels, grown from the middle", 8, 2, 2, 0, 4, 4, PF_A8R8G8B8, Image::FILTER_LINEAR},
        {"32-bit pixels moved by one pixel", 0, 3, 3, 4, 3, 3, PF_A8R8G8B8, Image::FILTER_NEAREST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t e = PixelUtil::getNumElemBytes(c.format);
        Bytes memory(256);
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 37 + 11);

        Bytes source(memory.begin() + c.srcAt, memory.begin() + c.srcAt + std::size_t(c.srcWidth) * c.srcHeight * e);
        Bytes target(std::size_t(c.dstWidth) * c.dstHeight * e);
        Image::scale(PixelBox(c.srcWidth, c.srcHeight, 1, c.format, source.data()),
                     PixelBox(c.dstWidth, c.dstHeight, 1, c.format, target.data()), c.filter);
        Bytes expected = memory;
        std::copy(target.begin(), target.end(), expected.begin() + c.dstAt);

        Image::scale(PixelBox(c.srcWidth, c.srcHeight, 1, c.format, memory.data() + c.srcAt),
                     PixelBox(c.dstWidth, c.dstHeight, 1, c.format, memory.data() + c.dstAt), c.filter);
        EXPECT_EQ(memory, expected);
    }
}

TEST(ImageResize, FlattensVolumesAndCubes)
{
    // A cube map of 2 x 2 L8 faces: the result is one flat 4 x 4 picture.
    Bytes faces(24);
    for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = static_cast<std::uint8_t>(i * 10);
    Image cube = owning(faces, 2, 2, PF_L8, 1, 6);
    ASSERT_TRUE(cube.hasFlag(IF_CUBEMAP));
    cube.resize(4, 4, Image::FILTER_NEAREST);
    EXPECT_EQ(cube.getWidth(), 4u);
    EXPECT_EQ(cube.getDepth(), 1u);
    EXPECT_EQ(cube.getNumFaces(), 1u);
    EXPECT_FALSE(cube.hasFlag(IF_CUBEMAP));
    EXPECT_EQ(cube.getSize(), 16u);
    EXPECT_EQ(bytesOf(cube), (Bytes{0, 0, 10, 10, 0, 0, 10, 10, 20, 20, 30, 30, 20, 20, 30, 30}));

    Bytes slices(2 * 2 * 3, 7);
    Image volume = owning(slices, 2, 2, PF_L8, 3);
    volume.resize(3, 1, Image::FILTER_LINEAR);
    EXPECT_EQ(volume.getDepth(), 1u);
    EXPECT_FALSE(volume.hasFlag(IF_3D_TEXTURE));
    EXPECT_EQ(bytesOf(volume), Bytes(3, 7));
    EXPECT_EQ(volume.getPixelBox(0, 0).getDepth(), 1u);
}

TEST(ImageResize, CallersBufferIsLeftAlone)
{
    Bytes pixels = {9, 8, 7, 6};
    Image image;
    ASSERT_TRUE(image.loadDynamicImage(pixels.data(), 2, 2, PF_L8));
    image.resize(1, 1, Image::FILTER_NEAREST);
    EXPECT_NE(image.getData(), pixels.data());
    EXPECT_TRUE(image.getOwnsData());
    EXPECT_EQ(bytesOf(image), Bytes{9});
    EXPECT_EQ(pixels, (Bytes{9, 8, 7, 6}));

    // A bad filter is refused before anything changes.
    EXPECT_EQ(thrownText([&] { image.resize(4, 4, static_cast<Image::Filter>(9)); }),
              "Scaling algorithm not implemented without DevIL");
    EXPECT_EQ(image.getWidth(), 1u);
}

TEST(ImageResize, FormatsTheResamplersCannotServeAreLeftAsTheyAre)
{
    // Every format, each filter: never a throw. Block-compressed pictures,
    // PF_UNKNOWN, and depth pictures under a linear filter stay as they were.
    for (int f = 0; f < PF_COUNT; ++f) {
        const PixelFormat format = static_cast<PixelFormat>(f);
        for (Image::Filter filter : {Image::FILTER_NEAREST, Image::FILTER_LINEAR, Image::FILTER_BILINEAR}) {
            SCOPED_TRACE(std::string(PixelUtil::getFormatInfo(format).name) + " filter " + std::to_string(filter));
            Bytes pixels(Image::calculateSize(0, 1, 4, 4, 1, format));
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
            Image image = owning(pixels, 4, 4, format);
            const std::uint8_t* before = image.getData();
            EXPECT_EQ(thrownText([&] { image.resize(2, 2, filter); }), "<no exception>");
            const bool kept = PixelUtil::isCompressed(format) || format == PF_UNKNOWN ||
                              (format == PF_DEPTH && filter != Image::FILTER_NEAREST);
            if (kept) {
                EXPECT_EQ(image.getWidth(), 4u);
                EXPECT_EQ(image.getData(), before);
                EXPECT_EQ(bytesOf(image), pixels);
            } else {
                EXPECT_EQ(image.getWidth(), 2u);
                EXPECT_EQ(image.getSize(), PixelUtil::getMemorySize(2, 2, 1, format));
            }
        }
    }
}

TEST(ImageColorKey, EachFormatAsPinned)
{
    // The byte numbers compared are fixed as they have always been, not taken
    // from the format's channel layout.
    const Color4 key(0x10 / 255.0f + 0.001f, 0x20 / 255.0f + 0.001f, 0x30 / 255.0f + 0.001f, 1.0f);
    struct Case {
        PixelFormat format;
        Bytes pixels;
        PixelFormat newFormat;
        Bytes expected;
    };
    const Case cases[] = {
        // R8G8B8: bytes reversed into A8R8G8B8 and then compared in memory order.
        {PF_R8G8B8, {0x30, 0x20, 0x10, 0x10, 0x20, 0x30}, PF_A8R8G8B8,
         {0x10, 0x20, 0x30, 0x00, 0x30, 0x20, 0x10, 0xFF}},
        {PF_B8G8R8, {0x10, 0x20, 0x30, 0x30, 0x20, 0x10}, PF_A8R8G8B8,
         {0x10, 0x20, 0x30, 0x00, 0x30, 0x20, 0x10, 0xFF}},
        // A8R8G8B8: bytes 1..3 compared, byte 0 cleared on a match.
        {PF_A8R8G8B8, {0x77, 0x10, 0x20, 0x30, 0x77, 0x30, 0x20, 0x10}, PF_A8R8G8B8,
         {0x00, 0x10, 0x20, 0x30, 0x77, 0x30, 0x20, 0x10}},
        // X8R8G8B8: byte 0 becomes 0 or 255, and the format gains alpha.
        {PF_X8R8G8B8, {0x77, 0x10, 0x20, 0x30, 0x77, 0x30, 0x20, 0x10}, PF_A8R8G8B8,
         {0x00, 0x10, 0x20, 0x30, 0xFF, 0x30, 0x20, 0x10}},
        // R8G8B8A8 as the codecs store it (R, G, B, A): byte 3 cleared.
        {PF_R8G8B8A8, {0x10, 0x20, 0x30, 0x99, 0x10, 0x20, 0x31, 0x99}, PF_R8G8B8A8,
         {0x10, 0x20, 0x30, 0x00, 0x10, 0x20, 0x31, 0x99}},
        // A4R4G4B4 0x?123: red8 0x10, green8 0x20, blue8 0x30.
        {PF_A4R4G4B4, {0x23, 0xF1, 0x24, 0xF1}, PF_A4R4G4B4, {0x23, 0x01, 0x24, 0xF1}},
        // A1R5G5B5: red8 = (v & 0x7C00) >> 7 etc.; 0x10, 0x20, 0x30 are 5-bit exact.
        {PF_A1R5G5B5, {0x86, 0x88, 0x87, 0x88}, PF_A1R5G5B5, {0x86, 0x08, 0x87, 0x88}},
        // R5G6B5 into A1R5G5B5 with bit 15 set unless matched.
        {PF_R5G6B5, {0x06, 0x11, 0x06, 0x19}, PF_A1R5G5B5, {0x86, 0x08, 0x86, 0x8C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PixelUtil::getFormatName(c.format));
        const std::uint32_t e = PixelUtil::getNumElemBytes(c.format);
        Image image = owning(c.pixels, static_cast<std::uint32_t>(c.pixels.size() / e), 1, c.format);
        ASSERT_TRUE(image.setColorKey(key));
        EXPECT_EQ(image.getFormat(), c.newFormat);
        EXPECT_EQ(image.getPixelSize(), PixelUtil::getNumElemBytes(c.newFormat));
        EXPECT_EQ(bytesOf(image), c.expected);
        EXPECT_TRUE(image.getOwnsData());
    }

    // Formats without a rule, and compressed ones, are left alone.
    for (PixelFormat f : {PF_L8, PF_A8B8G8R8, PF_FLOAT32_RGB, PF_DXT1}) {
        Image image = owning(Bytes(PixelUtil::getMemorySize(4, 4, 1, f), 0x10), 4, 4, f);
        const Bytes before = bytesOf(image);
        EXPECT_FALSE(image.setColorKey(key));
        EXPECT_EQ(image.getFormat(), f);
        EXPECT_EQ(bytesOf(image), before);
    }
}

TEST(ImageColorKey, KeyChannelsKeepTheirLowByte)
{
    // 2.0 * 255 = 510 = 0x1FE: only 0xFE counts.
    Image image = owning(Bytes{0xFE, 0x00, 0x00, 0x80}, 1, 1, PF_R8G8B8A8);
    ASSERT_TRUE(image.setColorKey(Color4(2.0f, 0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(bytesOf(image), (Bytes{0xFE, 0x00, 0x00, 0x00}));
}

TEST(ImageGamma, ScalesAndClamps)
{
    Bytes px = {100, 200, 50, 77, 10, 20, 30, 99};
    Image::applyGamma(px.data(), 2.0f, 8, 32);
    // 400 exceeds 255: all three scale by 255 / 400.
    EXPECT_EQ(px, (Bytes{127, 255, 63, 77, 20, 40, 60, 99}));

    Bytes rgb = {10, 20, 30, 40, 50, 60};
    Image::applyGamma(rgb.data(), 1.5f, 6, 24);
    EXPECT_EQ(rgb, (Bytes{15, 30, 45, 60, 75, 90}));

    Bytes same = {1, 2, 3, 4};
    Image::applyGamma(same.data(), 1.0f, 4, 32);
    Image::applyGamma(same.data(), 3.0f, 4, 16);
    EXPECT_EQ(same, (Bytes{1, 2, 3, 4}));
}

TEST(ImageFlip, RowsAndColumns)
{
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2 PF_R8G8B8
    Image x = owning(rgb, 2, 2, PF_R8G8B8);
    x.flipAroundX();
    EXPECT_EQ(bytesOf(x), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));

    for (PixelFormat f : {PF_L8, PF_A4R4G4B4, PF_R8G8B8, PF_A8R8G8B8}) {
        const std::uint32_t e = PixelUtil::getNumElemBytes(f);
        // 3 x 2 with two more levels (1 x 1 each): only level 0 is mirrored.
        Bytes pixels(8 * e);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
        Image y = owning(pixels, 3, 2, f, 1, 1, 2);
        y.flipAroundY();
        Bytes expected;
        for (std::uint32_t row = 0; row < 2; ++row)
            for (int col = 2; col >= 0; --col)
                for (std::uint32_t b = 0; b < e; ++b) expected.push_back(pixels[(row * 3 + col) * e + b]);
        expected.insert(expected.end(), pixels.begin() + 6 * e, pixels.end());
        EXPECT_EQ(bytesOf(y), expected) << PixelUtil::getFormatName(f);
        EXPECT_EQ(y.getNumMipmaps(), 0u);
    }

    Image empty;
    EXPECT_EQ(thrownText([&] { empty.flipAroundX(); }), "Can not flip an unitialized texture");
    EXPECT_EQ(thrownText([&] { empty.flipAroundY(); }), "Can not flip an unitialized texture");

    Bytes blocks(8, 0x42);
    Image dxt = owning(blocks, 4, 4, PF_DXT1, 1, 1, 0);
    dxt.flipAroundX();
    EXPECT_EQ(bytesOf(dxt), blocks);
    EXPECT_EQ(thrownText([&] { dxt.flipAroundY(); }), "Unknown pixel depth");

    Image wide = owning(Bytes(12), 1, 1, PF_FLOAT32_RGB);
    EXPECT_EQ(thrownText([&] { wide.flipAroundY(); }), "Unknown pixel depth");
}

// A codec that hands over whatever record it is given, so that the image
// holds sizes no codec of the engine would produce.
class RecordCodec : public imagetest::FakeCodec {
public:
    explicit RecordCodec(const CodecImageData& record) : FakeCodec("tsr"), m_record(record) {}
    bool decode(stolvar::Stream*, CodecImageData* record, const void*, const void*) override
    {
        *record = m_record;
        record->data = new std::uint8_t[m_record.size];
        std::memset(record->data, 0x5A, m_record.size);
        return true;
    }

private:
    CodecImageData m_record;
};

TEST(ImageFlip, SizesWhoseRowProductPasses64BitsAreNotWalked)
{
    // 4 bytes a pixel x 2147549185 x 2147418113 is 2^64 + 4: a wrapped
    // product would find the 4 bytes of data enough for every row.
    CodecImageData lie;
    lie.width = 2147549185u;
    lie.height = 2147418113u;
    lie.size = 4;
    lie.numMipmaps = 1;
    lie.format = PF_A8R8G8B8;
    RecordCodec codec(lie);
    imagetest::ScopedCodec registered(&codec);
    Bytes none;
    for (int axis = 0; axis < 2; ++axis) {
        stolvar::MemoryStream stream = imagetest::streamOf(none);
        Image image;
        ASSERT_TRUE(image.load(&stream, "tsr"));
        if (axis == 0)
            image.flipAroundX();
        else
            image.flipAroundY();
        EXPECT_EQ(bytesOf(image), Bytes(4, 0x5A));
        EXPECT_EQ(image.getNumMipmaps(), 0u);
    }
}

TEST(ImagePixelBox, HugeCompressedSizesAreNeitherAdoptedNorBoxed)
{
    // 2^30 x 2^30 blocks of 16 bytes are 2^64 bytes: never a size of 0.
    const std::uint32_t side = 4294967293u;
    EXPECT_EQ(PixelUtil::getMemorySize64(side, side, 1, PF_DXT5), ~std::uint64_t(0));
    EXPECT_EQ(PixelUtil::getMemorySize(side, side, 1, PF_DXT5), 0xFFFFFFFFu);
    EXPECT_EQ(PixelUtil::getMemorySize64(side, side, 1, PF_DXT1), 0x8000000000000000ull);

    for (bool withBuffer : {false, true}) {
        SCOPED_TRACE(withBuffer ? "with a buffer" : "without a buffer");
        std::uint8_t block[16] = {};
        Image image;
        EXPECT_FALSE(image.loadDynamicImage(withBuffer ? block : nullptr, side, side, 1, PF_DXT5, false, 1, 0));
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(thrownText([&] { image.getPixelBox(0, 0); }), "Mipmap index out of range");
    }
    // An image without data has no level to box, not even an empty one.
    Image empty;
    EXPECT_EQ(thrownText([&] { empty.getPixelBox(0, 0); }), "Mipmap index out of range");
}

TEST(ImageSize, CalculateSize)
{
    EXPECT_EQ(Image::calculateSize(0, 6, 4, 4, 1, PF_A8R8G8B8), 384u);
    EXPECT_EQ(Image::calculateSize(2, 1, 4, 4, 1, PF_L8), 21u);
    EXPECT_EQ(Image::calculateSize(3, 1, 8, 2, 4, PF_L8), 64u + 8 + 2 + 1);
    EXPECT_EQ(Image::calculateSize(2, 1, 8, 8, 1, PF_DXT1), 32u + 8 + 8);
    // Beyond 32 bits the result is refused, not wrapped.
    EXPECT_EQ(Image::calculateSize(0, 6, 32768, 32768, 1, PF_A8R8G8B8), 0xFFFFFFFFu);
    EXPECT_EQ(Image::calculateSize64(0, 6, 32768, 32768, 1, PF_A8R8G8B8), 6ull * 32768 * 32768 * 4);
    // Four billion 1 x 1 levels are counted without walking each one.
    EXPECT_EQ(Image::calculateSize64(0xFFFFFFFFu, 1, 1, 1, 1, PF_L8), 0x100000000ull);
}

TEST(ImagePixelBox, LevelsAndFaces)
{
    // Cube of 4 x 4 PF_L8 faces with one extra level: 6 * 16 + 6 * 4 bytes.
    Bytes bytes(120);
    Image cube = owning(bytes, 4, 4, PF_L8, 1, 6, 1);
    const PixelBox face2 = cube.getPixelBox(2, 0);
    EXPECT_EQ(face2.data, cube.getData() + 32);
    EXPECT_EQ(face2.getWidth(), 4u);
    const PixelBox small5 = cube.getPixelBox(5, 1);
    EXPECT_EQ(small5.data, cube.getData() + 96 + 20);
    EXPECT_EQ(small5.getWidth(), 2u);
    EXPECT_TRUE(small5.isConsecutive());
    EXPECT_EQ(thrownText([&] { cube.getPixelBox(0, 2); }), "Mipmap index out of range");
    EXPECT_EQ(thrownText([&] { cube.getPixelBox(6, 0); }), "Face index out of range");

    Image flat = owning(Bytes(16 + 4 + 1), 4, 4, PF_L8, 1, 1, 2);
    EXPECT_NO_THROW(flat.getPixelBox(0, 2));
    EXPECT_EQ(thrownText([&] { flat.getPixelBox(0, 3); }), "Mipmap index out of range");
    EXPECT_EQ(thrownText([&] { flat.getPixelBox(1, 0); }), "Face index out of range");
}

TEST(ImagePixelBox, LevelsTheDataDoesNotHoldAreRefused)
{
    // A codec stores numMipmaps 1 for a single picture, so level 1 passes the
    // count test, but the data holds only level 0.
    imagetest::FakeCodec codec("tsa");
    imagetest::ScopedCodec registered(&codec);
    Bytes two = {1, 2};
    stolvar::MemoryStream stream = imagetest::streamOf(two);
    Image image;
    ASSERT_TRUE(image.load(&stream, "tsa"));
    EXPECT_EQ(image.getNumMipmaps(), 1u);
    EXPECT_NO_THROW(image.getPixelBox(0, 0));
    EXPECT_EQ(thrownText([&] { image.getPixelBox(0, 1); }), "Mipmap index out of range");

    // After a colour key on a cube, only the first face is left in the data.
    Image cube = owning(Bytes(6 * 3, 1), 1, 1, PF_R8G8B8, 1, 6);
    ASSERT_TRUE(cube.setColorKey(Color4(0, 0, 0, 1)));
    EXPECT_NO_THROW(cube.getPixelBox(0, 0));
    EXPECT_EQ(thrownText([&] { cube.getPixelBox(1, 0); }), "Face index out of range");
}

TEST(ImageColorAt, ReadsAndBounds)
{
    Image image = owning(Bytes{0, 0, 0, 0xFF, 0x80, 0x40, 0x20, 0x10}, 2, 1, PF_A8R8G8B8);
    // Bytes B, G, R, A.
    EXPECT_EQ(image.getColorAt(1, 0, 0), Color4(0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 0x10 / 255.0f));
    EXPECT_EQ(thrownText([&] { image.getColorAt(2, 0, 0); }), "Bounds out of range");
    EXPECT_EQ(thrownText([&] { image.getColorAt(0, -1, 0); }), "Bounds out of range");

    Image dxt = owning(Bytes(16), 4, 4, PF_DXT5);
    EXPECT_EQ(dxt.getColorAt(100, 100, 0), Color4(0, 0, 0, 1));
}

TEST(ImageSubImage, ClampsAndCopies)
{
    Bytes pixels(5 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    const Image src = owning(pixels, 5, 4, PF_L8);

    Image cut;
    ASSERT_TRUE(cut.subImage(src, Rect(3, -2, 9, 1)));
    EXPECT_EQ(cut.getWidth(), 2u);
    EXPECT_EQ(cut.getHeight(), 2u);
    EXPECT_EQ(cut.getNumMipmaps(), 1u);
    EXPECT_EQ(bytesOf(cut), (Bytes{3, 4, 8, 9}));

    EXPECT_FALSE(cut.subImage(src, Rect(6, 0, 9, 1)));
    EXPECT_EQ(cut.getData(), nullptr);

    // Cutting from itself works on what it held.
    Image self = owning(pixels, 5, 4, PF_L8);
    ASSERT_TRUE(self.subImage(self, Rect(1, 1, 2, 2)));
    EXPECT_EQ(bytesOf(self), (Bytes{6, 7, 11, 12}));

    // Block formats copy whole 4 x 4 blocks.
    Bytes blocks(4 * 2 * 8);  // 16 x 8 DXT1: 4 blocks per row, 2 rows
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i);
    const Image dxt = owning(blocks, 16, 8, PF_DXT1);
    Image part;
    ASSERT_TRUE(part.subImage(dxt, Rect(4, 4, 11, 7)));
    Bytes expected(blocks.begin() + 32 + 8, blocks.begin() + 32 + 24);
    EXPECT_EQ(bytesOf(part), expected);
    EXPECT_FALSE(part.subImage(dxt, Rect(0, 0, 5, 3)));

    Image multi = owning(Bytes(21), 4, 4, PF_L8, 1, 1, 2);
    EXPECT_FALSE(multi.subImage(src, Rect(0, 0, 1, 1)));
}

TEST(ImageOwnership, AssignmentAndCopies)
{
    Image a = owning(Bytes{1, 2, 3, 4}, 2, 2, PF_L8);
    const std::uint8_t* before = a.getData();
    Image& alias = a;
    a = alias;
    EXPECT_EQ(a.getData(), before);
    EXPECT_EQ(bytesOf(a), (Bytes{1, 2, 3, 4}));

    Image copy(a);
    EXPECT_NE(copy.getData(), a.getData());
    EXPECT_EQ(bytesOf(copy), bytesOf(a));
    EXPECT_EQ(copy.getFormat(), PF_L8);

    Bytes mine = {5, 6};
    Image view;
    ASSERT_TRUE(view.loadDynamicImage(mine.data(), 2, 1, PF_L8));
    Image shared;
    shared = view;
    EXPECT_EQ(shared.getData(), mine.data());
    EXPECT_FALSE(shared.getOwnsData());
}

TEST(ImageOwnership, BadFaceCountLeavesNoDanglingPointer)
{
    Image image = owning(Bytes{1, 2, 3, 4}, 2, 2, PF_L8);
    Bytes other(64);
    EXPECT_FALSE(image.loadDynamicImage(other.data(), 4, 2, 2, PF_A8R8G8B8, false, 3, 1));
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_EQ(image.getWidth(), 4u);
    EXPECT_EQ(image.getHeight(), 2u);
    EXPECT_EQ(image.getDepth(), 2u);
    EXPECT_EQ(image.getFormat(), PF_A8R8G8B8);
    EXPECT_EQ(image.getPixelSize(), 4u);
    EXPECT_EQ(image.getNumMipmaps(), 1u);
    EXPECT_EQ(image.getFlags(), unsigned(IF_3D_TEXTURE));
    EXPECT_EQ(thrownText([&] { image.getPixelBox(0, 0); }), "Mipmap index out of range");

    // The same through loadRawData: its own buffer must not be kept or leaked.
    Bytes raw(3 * 4);
    stolvar::MemoryStream stream = imagetest::streamOf(raw);
    EXPECT_FALSE(image.loadRawData(&stream, 2, 2, 1, PF_L8, 3, 0));
    EXPECT_EQ(image.getData(), nullptr);
}

TEST(ImageOwnership, LoadDynamicImageAndRawData)
{
    Bytes cube(6 * 4 * 4 + 6 * 4 + 6);
    Image image;
    ASSERT_TRUE(image.loadDynamicImage(cube.data(), 4, 4, 1, PF_A8, false, 6, 2));
    EXPECT_EQ(image.getSize(), cube.size());
    EXPECT_EQ(image.getFlags(), unsigned(IF_CUBEMAP));
    EXPECT_EQ(image.getNumFaces(), 6u);

    Bytes dxt(16);
    ASSERT_TRUE(image.loadDynamicImage(dxt.data(), 4, 4, 2, PF_DXT3, false, 1, 0));
    EXPECT_EQ(image.getFlags(), unsigned(IF_COMPRESSED | IF_3D_TEXTURE));
    EXPECT_EQ(image.getPixelSize(), 0u);

    // Sizes that do not fit 32 bits are refused.
    Bytes tiny(4);
    EXPECT_FALSE(image.loadDynamicImage(tiny.data(), 65536, 65536, 1, PF_A8R8G8B8, false, 1, 0));
    EXPECT_EQ(image.getData(), nullptr);

    Bytes raw = {1, 2, 3, 4, 5, 6};
    stolvar::MemoryStream wrong = imagetest::streamOf(raw);
    EXPECT_FALSE(image.loadRawData(&wrong, 2, 2, PF_L8));
    stolvar::MemoryStream right = imagetest::streamOf(raw);
    ASSERT_TRUE(image.loadRawData(&right, 3, 2, PF_L8));
    EXPECT_EQ(bytesOf(image), raw);
    EXPECT_TRUE(image.getOwnsData());
}

// ---- views of an image's own pixels ----

namespace {

// 4 x 4 PF_L8 pixels whose value is their index.
Bytes sixteen()
{
    Bytes b(16);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// A view of width x height PF_L8 pixels at offset in owner's array.
Image viewOf(Image& owner, std::uint32_t offset, std::uint32_t width, std::uint32_t height)
{
    Image view;
    EXPECT_TRUE(view.loadDynamicImage(owner.getData() + offset, width, height, PF_L8));
    return view;
}

}  // namespace

TEST(ImageOwnership, OperationsFromAViewOfTheirOwnPixelsWorkAsFromACopy)
{
    // Each runs on an image that owns sixteen(); the result is the image's
    // bytes afterwards, which the image still owns.
    struct Case {
        const char* what;
        void (*run)(Image& owner);
        Bytes expected;
    } cases[] = {
        {"assigned a view of all its pixels", [](Image& owner) { owner = viewOf(owner, 0, 4, 4); }, sixteen()},
        {"assigned a view of its third row", [](Image& owner) { owner = viewOf(owner, 8, 4, 1); },
         Bytes{8, 9, 10, 11}},
        {"cut from a view of all its pixels",
         [](Image& owner) { EXPECT_TRUE(owner.subImage(viewOf(owner, 0, 4, 4), Rect(1, 1, 2, 2))); },
         Bytes{5, 6, 9, 10}},
        {"cut from a view of its last two rows",
         [](Image& owner) { EXPECT_TRUE(owner.subImage(viewOf(owner, 8, 4, 2), Rect(0, 1, 1, 1))); },
         Bytes{12, 13}},
        {"cut from itself", [](Image& owner) { EXPECT_TRUE(owner.subImage(owner, Rect(2, 3, 3, 3))); },
         Bytes{14, 15}},
        {"given a pointer inside its array with ownership",
         [](Image& owner) {
             EXPECT_TRUE(owner.loadDynamicImage(owner.getData() + 4, 4, 2, 1, PF_L8, true, 1, 0));
         },
         Bytes{4, 5, 6, 7, 8, 9, 10, 11}},
        {"given its whole array back with ownership",
         [](Image& owner) { EXPECT_TRUE(owner.loadDynamicImage(owner.getData(), 2, 8, 1, PF_L8, true, 1, 0)); },
         sixteen()},
        {"resized after a view was taken",
         [](Image& owner) {
             Image view = viewOf(owner, 0, 4, 4);
             view.resize(2, 2, Image::FILTER_NEAREST);
             owner = view;
         },
         Bytes{0, 2, 8, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image owner = owning(sixteen(), 4, 4, PF_L8);
        c.run(owner);
        EXPECT_TRUE(owner.getOwnsData());
        EXPECT_EQ(bytesOf(owner), c.expected);
    }
}

TEST(ImageOwnership, ViewsChangeTheirOwnersPixelsInPlaceOnly)
{
    // In place through a view: the owner sees it.
    Image owner = owning(sixteen(), 4, 4, PF_L8);
    Image view = viewOf(owner, 0, 4, 4);
    view.flipAroundX();
    view.flipAroundY();
    Bytes reversed = sixteen();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(bytesOf(owner), reversed);
    EXPECT_FALSE(view.getOwnsData());

    // A colour key that needs a new array gives the view one; the owner
    // keeps its pixels.
    Image rgb = owning(Bytes{1, 2, 3, 4, 5, 6}, 2, 1, PF_R8G8B8);
    Image rgbView;
    ASSERT_TRUE(rgbView.loadDynamicImage(rgb.getData(), 2, 1, PF_R8G8B8));
    ASSERT_TRUE(rgbView.setColorKey(Color4(3 / 255.0f, 2 / 255.0f, 1 / 255.0f, 1.0f)));
    EXPECT_TRUE(rgbView.getOwnsData());
    EXPECT_EQ(bytesOf(rgbView), (Bytes{3, 2, 1, 0, 6, 5, 4, 255}));
    EXPECT_EQ(bytesOf(rgb), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ImageOwnership, ArraysAnImageGivesUpOrRefusesAreTheCallers)
{
    // The image's own array described again without ownership, or refused:
    // the image lets it go untouched and the caller frees it with delete[].
    struct Case {
        const char* what;
        std::uint32_t offset;
        bool owns;
        std::uint32_t faces;
        std::uint32_t width;
        bool accepted;
    } cases[] = {
        {"its array, without ownership", 0, false, 1, 4, true},
        {"a pointer inside its array, without ownership", 4, false, 1, 2, true},
        {"its array, three faces, with ownership", 0, true, 3, 4, false},
        {"its array, two faces, without ownership", 0, false, 2, 4, false},
        {"a pointer inside its array, four faces, with ownership", 4, true, 4, 2, false},
        {"its array, a size past 32 bits, with ownership", 0, true, 1, 0x10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = owning(sixteen(), 4, 4, PF_L8);
        std::uint8_t* array = image.getData();
        const bool accepted = image.loadDynamicImage(array + c.offset, c.width, c.width == 4 ? 4 : 0x10000, 1, PF_L8,
                                                     c.owns, c.faces, 0);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(image.getData(), accepted ? array + c.offset : nullptr);
        EXPECT_FALSE(accepted && image.getOwnsData());
        image = Image();
        EXPECT_EQ(Bytes(array, array + 16), sixteen());
        delete[] array;
    }

    // The caller's own array, refused with ownership: never freed by the image.
    for (std::uint32_t faces : {2u, 3u, 4u}) {
        auto* mine = new std::uint8_t[16]();
        Image image = owning(sixteen(), 4, 4, PF_L8);
        EXPECT_FALSE(image.loadDynamicImage(mine, 4, 4, 1, PF_L8, true, faces, 0));
        EXPECT_EQ(image.getData(), nullptr);
        image = Image();
        delete[] mine;
    }
    auto* mine = new std::uint8_t[16]();
    Image image;
    EXPECT_FALSE(image.loadDynamicImage(mine, 0x10000, 0x10000, 1, PF_A8R8G8B8, true, 1, 0));
    EXPECT_FALSE(image.loadDynamicImage(nullptr, 4, 4, 1, PF_L8, true, 1, 0));
    image = Image();
    delete[] mine;
}

TEST(ImageOwnership, RawDataReadsFromTheStartOrFromWhereTheStreamStands)
{
    Bytes raw = {1, 2, 3, 4};
    stolvar::MemoryStream stream = imagetest::streamOf(raw);
    Bytes skip(2);
    stream.read(skip.data(), 2);
    Image image;
#ifdef MORVANE_OLDER_BUILD
    // The older build reads from the current position: the bytes run short.
    EXPECT_FALSE(image.loadRawData(&stream, 2, 2, PF_L8));
#else
    ASSERT_TRUE(image.loadRawData(&stream, 2, 2, PF_L8));
    EXPECT_EQ(bytesOf(image), raw);
#endif
}

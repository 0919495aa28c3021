// The RAW codec: a square of 8-bit values.
#include <gtest/gtest.h>

#include <morvane/Image.h>
#include <morvane/ImageCodec.h>

#include "image/CodecTestUtil.h"
#include "image/ImageTestUtil.h"
#include "support/TraceCapture.h"

#include <cstdint>
#include <string>

using namespace qel;
using codectest::decode;
using codectest::DecodedImage;
using imagetest::Bytes;

namespace {

ImageCodec* codecFor(const char* extension)
{
    // Registers the engine codecs first, so the lookup does not rely on another test having done
    // it.
    Image::registerCodecs();
    return ImageCodec::getCodec(extension);
}

}  // namespace

TEST(RawCodec, Squares)
{
    // 65536 bytes is 256 x 256, so the codec gives a 256-square A8 image.
    Bytes square(65536);
    // i * 31 cut to a byte varies the pixels, so any reordering would show.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = static_cast<std::uint8_t>(i * 31);
    const DecodedImage d = decode("raw", square);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 256u);
    EXPECT_EQ(d.height, 256u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.numMipmaps, 1u);
    EXPECT_EQ(d.format, PF_A8);
    EXPECT_EQ(d.pixels, square);

    // Zero bytes is 0 x 0: the decode succeeds with width 0 and size 0.
    const DecodedImage empty = decode("raw", Bytes{});
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.size, 0u);

    ImageCodec* raw = codecFor("raw");
    // The size query works from the length alone: nine bytes gives 3 x 3.
    Bytes nine(9);
    stolvar::MemoryStream stream = imagetest::streamOf(nine);
    std::uint32_t w = 0, h = 0, dd = 0;
    ASSERT_TRUE(raw->getDimension(&stream, w, h, dd));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(dd, 1u);
}

TEST(RawCodec, OtherLengthsFail)
{
    // None of these lengths is a square: 255 x 255 = 65025 and 256 x 256 = 65536, so decode and
    // the size query each fail with one trace line.
    for (std::size_t length : {std::size_t(2), std::size_t(65537), std::size_t(65535)}) {
        SCOPED_TRACE(length);
        testsupport::TraceCapture lines;
        const DecodedImage d = decode("raw", Bytes(length));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.data, nullptr);
        ASSERT_EQ(lines.lines().size(), 1u);
        EXPECT_NE(lines.lines()[0].text.find("RAW data length must be N * N"), std::string::npos);
        EXPECT_EQ(lines.lines()[0].line, 38);
        EXPECT_EQ(lines.lines()[0].file, "..\\Src\\Morvane\\ImageCodecRaw");

        Bytes bytes(length);
        stolvar::MemoryStream stream = imagetest::streamOf(bytes);
        std::uint32_t w, h, dd;
        testsupport::TraceCapture trace;
        EXPECT_FALSE(codecFor("raw")->getDimension(&stream, w, h, dd));
        ASSERT_EQ(trace.lines().size(), 1u);
        EXPECT_EQ(trace.lines()[0].line, 20);
    }
}

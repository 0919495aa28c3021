// The PCX codec, on files made by the tests' own encoder.
#include <gtest/gtest.h>

#include <morvane/Image.h>
#include <morvane/ImageCodec.h>

#include "image/CodecTestUtil.h"
#include "image/ImageTestUtil.h"
#include "support/TraceCapture.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace qel;
using codectest::decode;
using codectest::DecodedImage;
using imagetest::Bytes;

namespace {

ImageCodec* codecFor(const char* extension)
{
    Image::registerCodecs();
    return ImageCodec::getCodec(extension);
}

Bytes paletteRgb(std::initializer_list<int> indices)
{
    const Bytes palette = imagetest::testPalette();
    Bytes rgb;
    for (int i : indices) rgb.insert(rgb.end(), palette.begin() + i * 3, palette.begin() + i * 3 + 3);
    return rgb;
}

// Expects one ERROR line of the given text and line from the PCX codec, or
// none when text is null.
void expectPcxLine(const std::vector<stolvar::TraceLine>& lines, const char* text, int line)
{
    if (!text) {
        EXPECT_TRUE(lines.empty()) << lines[0].text;
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(text), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\ImageCodecPcx");
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].line, line);
}

}  // namespace

TEST(PcxCodec, PalettedDecode)
{
    // 3 x 2 indices 1 2 3 / 4 5 6, each a literal byte.
    testsupport::TraceCapture trace;
    const DecodedImage d = decode("pcx", imagetest::pcxPaletted(3, 2, Bytes{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.numMipmaps, 1u);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.format, PF_R8G8B8);
    EXPECT_EQ(d.size, 18u);
    EXPECT_EQ(d.pixels, paletteRgb({1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(trace.lines().empty());
}

TEST(PcxCodec, RunsCrossRowsAndTheIndicatorIsNotChecked)
{
    // 0xC3 0x05: three pixels of entry 5 from the end of row 0 into row 1.
    const DecodedImage d = decode("pcx", imagetest::pcxPaletted(2, 2, Bytes{7, 0xC3, 5}, 0x33));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, paletteRgb({7, 5, 5, 5}));

    // A value of 192 or more is always written as a run of one.
    const DecodedImage high = decode("pcx", imagetest::pcxPaletted(1, 1, Bytes{0xC1, 0xFE}));
    ASSERT_TRUE(high.ok);
    EXPECT_EQ(high.pixels, paletteRgb({0xFE}));

    // A run longer than the image is cut at its end.
    const DecodedImage longRun = decode("pcx", imagetest::pcxPaletted(2, 1, Bytes{0xFF, 9}));
    ASSERT_TRUE(longRun.ok);
    EXPECT_EQ(longRun.pixels, paletteRgb({9, 9}));
}

TEST(PcxCodec, RunOfNoCopiesConsumesItsValueAndWritesNothing)
{
    // 0xC0 is a run of 0 copies of the byte after it, in either layout.
    testsupport::TraceCapture trace;
    const DecodedImage paletted = decode("pcx", imagetest::pcxPaletted(2, 2, Bytes{1, 0xC0, 2, 3, 4, 5}));
    ASSERT_TRUE(paletted.ok);
    EXPECT_EQ(paletted.pixels, paletteRgb({1, 3, 4, 5}));

    imagetest::PcxHeader h;
    h.xmax = 1;
    h.planes = 3;
    Bytes planes = imagetest::pcxHeader(h);
    planes.insert(planes.end(), {0xC0, 0xC7, 10, 11, 0xC0, 0x55, 20, 21, 30, 0xC0, 0xFF, 31});
    const DecodedImage rgb = decode("pcx", planes);
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(rgb.pixels, (Bytes{10, 20, 30, 11, 21, 31}));
    EXPECT_TRUE(trace.lines().empty());
}

TEST(PcxCodec, ThreePlaneDecode)
{
    Bytes rgb;
    for (int i = 0; i < 4 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 20 + 3));
    // Red of pixels 1, 2 and 3 at 250: runs in the red planes of both rows.
    rgb[3] = rgb[6] = rgb[9] = 250;
    const DecodedImage d = decode("pcx", imagetest::pcxRgb(2, 2, rgb));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, PF_R8G8B8);
    EXPECT_EQ(d.pixels, rgb);

    // Rows padded to an even byte count keep their pixels in place.
    Bytes odd;
    for (int i = 0; i < 3 * 2 * 3; ++i) odd.push_back(static_cast<std::uint8_t>(i * 13));
    const DecodedImage padded = decode("pcx", imagetest::pcxRgb(3, 2, odd, 4));
    ASSERT_TRUE(padded.ok);
    EXPECT_EQ(padded.pixels, odd);
}

TEST(PcxCodec, SizeQuery)
{
    ImageCodec* pcx = codecFor("pcx");
    imagetest::PcxHeader h;
    h.xmin = 0;
    h.xmax = 0;
    h.ymin = 10;
    h.ymax = 14;
    Bytes header = imagetest::pcxHeader(h);
    stolvar::MemoryStream stream = imagetest::streamOf(header);
    std::uint32_t w = 0, ht = 0, d = 0;
    ASSERT_TRUE(pcx->getDimension(&stream, w, ht, d));
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(ht, 5u);
    EXPECT_EQ(d, 1u);

    h.manufacturer = 11;
    Bytes bad = imagetest::pcxHeader(h);
    stolvar::MemoryStream badStream = imagetest::streamOf(bad);
    testsupport::TraceCapture trace;
    EXPECT_FALSE(pcx->getDimension(&badStream, w, ht, d));
    expectPcxLine(trace.lines(), "PCX file is corrupted", 26);
}

TEST(PcxCodec, RefusedFiles)
{
    const Bytes good = imagetest::pcxPaletted(2, 2, Bytes{1, 2, 3, 4});
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    imagetest::PcxHeader rgbBadInfo;
    rgbBadInfo.xmax = 1;
    rgbBadInfo.ymax = 1;
    rgbBadInfo.planes = 3;
    rgbBadInfo.paletteInfo = 2;
    Bytes rgbFile = imagetest::pcxHeader(rgbBadInfo);
    imagetest::appendRle(rgbFile, Bytes(12, 1));

    const struct Case {
        const char* what;
        Bytes file;
        const char* text;
        int line;
    } cases[] = {
        {"manufacturer", withByte(0, 9), "PCX file is corrupted", 51},
        {"encoding", withByte(2, 0), "PCX file is corrupted", 51},
        {"empty file", Bytes{}, "PCX file is corrupted", 51},
        {"truncated header", Bytes(good.begin(), good.begin() + 60), nullptr, 0},
        {"4 bits", withByte(3, 4), "Only 8-bit paletted and 24-bit PCX files supported", 80},
        {"2 planes", withByte(65, 2), "Only 8-bit paletted and 24-bit PCX files supported", 80},
        {"3 planes, palette info 2", rgbFile, "Only 8-bit paletted and 24-bit PCX files supported", 85},
        {"xmax below xmin", withByte(4, 5), nullptr, 0},
        {"too short for its palette", Bytes(good.begin(), good.begin() + 128 + 4 + 700), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TraceCapture trace;
        const DecodedImage d = decode("pcx", c.file);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.data, nullptr);
        expectPcxLine(trace.lines(), c.text, c.line);
    }
}

TEST(PcxCodec, TruncatedDataFails)
{
    // Three planes: the data stops one value short of the last row.
    Bytes rgb(4 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i);
    const Bytes full = imagetest::pcxRgb(4, 4, rgb);
    for (std::size_t cut : {std::size_t(1), std::size_t(10), full.size() - 128}) {
        testsupport::TraceCapture trace;
        const DecodedImage d = decode("pcx", Bytes(full.begin(), full.end() - cut));
        EXPECT_FALSE(d.ok) << cut;
        EXPECT_EQ(d.data, nullptr);
        expectPcxLine(trace.lines(), nullptr, 0);
    }

    // A run byte as the very last byte of the file.
    imagetest::PcxHeader h;
    h.xmax = 2;
    h.planes = 3;
    Bytes dangling = imagetest::pcxHeader(h);
    imagetest::appendRle(dangling, Bytes{1, 1, 1, 2, 2, 2});
    dangling.push_back(0xC3);
    const DecodedImage d = decode("pcx", dangling);
    EXPECT_FALSE(d.ok);

    // A header announcing 65536 x 65536 pixels in a tiny file fails at once.
    imagetest::PcxHeader huge;
    huge.xmax = 0xFFFF;
    huge.ymax = 0x3FFF;
    huge.planes = 3;
    Bytes hugeFile = imagetest::pcxHeader(huge);
    hugeFile.insert(hugeFile.end(), 64, 0xFF);
    const DecodedImage big = decode("pcx", hugeFile);
    EXPECT_FALSE(big.ok);
}

TEST(PcxCodec, LoadsThroughImage)
{
    // Index 0xC8 needs a run of one; 0x10 is a literal.
    const Bytes file = imagetest::pcxPaletted(2, 1, Bytes{0xC1, 0xC8, 0x10});
    imagetest::ScratchDir dir;
    const std::string path = dir.file("pic.PCX");
    imagetest::ScratchDir::write(path, file);
    Image image;
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(image.getFormat(), PF_R8G8B8);
    EXPECT_EQ(image.getPixelSize(), 3u);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 6), paletteRgb({0xC8, 0x10}));
    // The codecs' own byte order: R, G, B under PF_R8G8B8.
    EXPECT_EQ(image.getColorAt(0, 0, 0).r, 0xC8 / 255.0f);

    std::uint32_t w = 0, h = 0, d = 0;
    ASSERT_TRUE(Image::getDimension(path, w, h, d));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
}

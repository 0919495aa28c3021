// The BMP codec: decoding files written by tests/support/BmpWriter, and
// the engine's one encoder.
#include "image/ImageTestUtil.h"
#include "image/CodecTestUtil.h"
#include "support/BmpWriter.h"
#include "support/TgaWriter.h"
#include "support/TraceCapture.h"

#include <morvane/Image.h>

#include <gtest/gtest.h>

#include <climits>

using namespace codectest;
using testsupport::BmpFile;

namespace {

const char* const BMP_FILE = "..\\Src\\Morvane\\ImageCodecBmp";

BmpFile bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::vector<Bytes> rows) {
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.rows = std::move(rows);
    return f;
}

Bytes u16s(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (std::uint16_t v : values) b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    return b;
}

void expectOneLine(const testsupport::TraceCapture& capture, const char* text, int line) {
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(text), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].line, line);
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, BMP_FILE);
}

}  // namespace

TEST(BmpCodec, PalettePicturesComeOutRedGreenBlue) {
    // Entry 0 = (B 0, G 0, R 255), entry 1 = (B 255, G 0, R 0).
    BmpFile one = bmp(3, 1, 1, {{0x40}});
    one.palette = {0, 0, 255, 0, 255, 0, 0, 0};
    const DecodedImage d1 = decode("bmp", one.bytes());
    ASSERT_TRUE(d1.ok);
    EXPECT_EQ(d1.format, qel::PF_R8G8B8);
    EXPECT_EQ(d1.pixels, (Bytes{255, 0, 0, 0, 0, 255, 255, 0, 0}));

    // 4 bits: high nibble first; rows bottom-up.
    BmpFile four = bmp(3, 2, 4, {{0x12, 0x30}, {0xF0, 0x00}});
    for (int i = 0; i < 16; ++i) four.palette.insert(four.palette.end(), {std::uint8_t(i), std::uint8_t(i + 16), std::uint8_t(i + 32), 0});
    const DecodedImage d4 = decode("bmp", four.bytes());
    ASSERT_TRUE(d4.ok);
    EXPECT_EQ(d4.pixels, (Bytes{47, 31, 15, 32, 16, 0, 32, 16, 0, 33, 17, 1, 34, 18, 2, 35, 19, 3}));
    EXPECT_EQ(d4.size, 18u);

    BmpFile eight = bmp(2, 1, 8, {{255, 1}});
    for (int i = 0; i < 256; ++i) eight.palette.insert(eight.palette.end(), {std::uint8_t(i), std::uint8_t(~i), 9, 0});
    const DecodedImage d8 = decode("bmp", eight.bytes());
    ASSERT_TRUE(d8.ok);
    EXPECT_EQ(d8.pixels, (Bytes{9, 0, 255, 9, 254, 1}));
}

TEST(BmpCodec, EightBitPaletteIsAlwaysReadWhole) {
    // The file stores 16 entries; the codec reads 256, so the next 960 bytes
    // are taken as entries 16 to 255 and the rows follow them.
    BmpFile f = bmp(2, 1, 8, {});
    f.colorsUsed = 16;
    f.palette.assign(16 * 4, 0);
    Bytes file = f.bytes();
    Bytes filler(960, 0);
    filler[0] = 10;  // entry 16: B 10, G 20, R 30
    filler[1] = 20;
    filler[2] = 30;
    file.insert(file.end(), filler.begin(), filler.end());
    file.insert(file.end(), {16, 0, 0, 0});
    const DecodedImage d = decode("bmp", file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{30, 20, 10, 0, 0, 0}));

    // Without the extra bytes the rows run past the end and read as zero.
    BmpFile shortFile = bmp(2, 2, 8, {{3, 3}, {3, 3}});
    shortFile.palette.assign(16 * 4, 7);
    const DecodedImage s = decode("bmp", shortFile.bytes());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.size, 12u);
}

TEST(BmpCodec, TrueColourKeepsTheFileBytes) {
    // 24 bits, 3 x 2: rows of 9 bytes plus 3 of fill.
    const Bytes r0 = {1, 2, 3, 4, 5, 6, 7, 8, 9}, r1 = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    const DecodedImage d24 = decode("bmp", bmp(3, 2, 24, {r0, r1}).bytes());
    ASSERT_TRUE(d24.ok);
    EXPECT_EQ(d24.format, qel::PF_B8G8R8);
    EXPECT_EQ(d24.size, 18u);
    Bytes want24 = r1;
    want24.insert(want24.end(), r0.begin(), r0.end());
    EXPECT_EQ(d24.pixels, want24);

    const Bytes q0 = {1, 2, 3, 4}, q1 = {5, 6, 7, 8};
    const DecodedImage d32 = decode("bmp", bmp(1, 2, 32, {q0, q1}).bytes());
    ASSERT_TRUE(d32.ok);
    EXPECT_EQ(d32.format, qel::PF_A8R8G8B8);
    EXPECT_EQ(d32.pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));

    // A negative height stores the rows top-down.
    const DecodedImage top = decode("bmp", bmp(3, -2, 24, {r0, r1}).bytes());
    ASSERT_TRUE(top.ok);
    EXPECT_EQ(top.height, 2u);
    Bytes wantTop = r0;
    wantTop.insert(wantTop.end(), r1.begin(), r1.end());
    EXPECT_EQ(top.pixels, wantTop);
}

TEST(BmpCodec, SixteenBitLayouts) {
    const struct {
        const char* name;
        std::uint32_t infoSize;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        bool ok;
        qel::PixelFormat format;
        std::uint16_t orMask;
    } cases[] = {
        {"uncompressed", 40, 0, {}, true, qel::PF_A1R5G5B5, 0x8000},
        {"5-6-5", 56, 3, {0xF800, 0x07E0, 0x001F, 0}, true, qel::PF_R5G6B5, 0},
        {"5-6-5 in a 52-byte header", 52, 3, {0xF800, 0x07E0, 0x001F}, true, qel::PF_R5G6B5, 0},
        {"5-6-5 in a 108-byte header", 108, 3, {0xF800, 0x07E0, 0x001F, 0}, true, qel::PF_R5G6B5, 0},
        {"1-5-5-5", 56, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, true, qel::PF_A1R5G5B5, 0},
        {"4-4-4 without alpha", 56, 3, {0x0F00, 0x00F0, 0x000F, 0}, true, qel::PF_A4R4G4B4, 0xF000},
        {"4-4-4-4", 56, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, true, qel::PF_A4R4G4B4, 0},
        {"counts are compared, not positions", 56, 3, {0x001F, 0x07E0, 0xF800, 0}, true, qel::PF_R5G6B5, 0},
        {"5-5-5 without alpha", 56, 3, {0x7C00, 0x03E0, 0x001F, 0}, false, qel::PF_UNKNOWN, 0},
        {"bit fields without masks in the header", 40, 3, {}, false, qel::PF_UNKNOWN, 0},
        {"run-length at 16 bits", 40, 1, {}, false, qel::PF_UNKNOWN, 0},
    };
    const Bytes row0 = u16s({0x001F, 0x1234, 0xFFFF}), row1 = u16s({0x0000, 0x7FFF, 0x8001});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f = bmp(3, 2, 16, {row0, row1});
        f.infoSize = c.infoSize;
        f.compression = c.compression;
        f.extraHeader = c.masks;
        testsupport::TraceCapture capture;
        const DecodedImage d = decode("bmp", f.bytes());
        EXPECT_TRUE(capture.lines().empty());
        ASSERT_EQ(d.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.size, 12u);
        Bytes want;
        for (std::uint16_t v : {0x0000, 0x7FFF, 0x8001, 0x001F, 0x1234, 0xFFFF}) {
            const std::uint16_t o = static_cast<std::uint16_t>(v | c.orMask);
            want.insert(want.end(), {static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(o >> 8)});
        }
        EXPECT_EQ(d.pixels, want);
    }
}

TEST(BmpCodec, RefusedFiles) {
    const struct {
        const char* name;
        BmpFile file;
    } cases[] = {
        {"2 bits per pixel", bmp(4, 1, 2, {{0}})},
        {"OS/2 header", [] {
             BmpFile f = bmp(1, 1, 24, {{1, 2, 3}});
             f.infoSize = 12;
             return f;
         }()},
        {"negative width", bmp(-1, 1, 24, {{1, 2, 3}})},
        {"width 0", bmp(0, 1, 24, {{1, 2, 3}})},
        {"height 0", bmp(1, 0, 24, {{1, 2, 3}})},
        {"smallest height", bmp(1, INT_MIN, 24, {{1, 2, 3}})},
        {"beyond 32-bit sizes", bmp(70000, 70000, 32, {{1, 2, 3, 4}})},
        {"more rows than the file holds", bmp(64, 64, 24, {Bytes(64 * 3, 1)})},
        {"header larger than the file", [] {
             BmpFile f = bmp(1, 1, 24, {{1, 2, 3}});
             f.infoSize = 0xFFFFFFF0u;
             return f;
         }()},
    };
    testsupport::TraceCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode("bmp", c.file.bytes()).ok);
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(BmpCodec, FailuresWithTraceLines) {
    const Bytes good = bmp(2, 2, 24, {Bytes(6, 1), Bytes(6, 2)}).bytes();
    {
        testsupport::TraceCapture capture;
        EXPECT_FALSE(decode("bmp", prefix(good, 53)).ok);
        expectOneLine(capture, "Invalid BMP File", 301);
    }
    {
        testsupport::TraceCapture capture;
        EXPECT_FALSE(dimensions("bmp", prefix(good, 53)).ok);
        expectOneLine(capture, "Invalid BMP File - invalid size", 275);
    }
    Bytes notBm = good;
    notBm[0] = 'P';
    {
        testsupport::TraceCapture capture;
        EXPECT_FALSE(decode("bmp", notBm).ok);
        expectOneLine(capture, "Invalid BMP File", 308);
    }
    {
        testsupport::TraceCapture capture;
        EXPECT_FALSE(dimensions("bmp", notBm).ok);
        expectOneLine(capture, "Invalid BMP File - Not BM", 282);
    }
    {
        BmpFile rle = bmp(2, 2, 8, {{0, 0}, {0, 0}});
        rle.compression = 1;
        rle.palette.assign(1024, 0);
        testsupport::TraceCapture capture;
        EXPECT_FALSE(decode("bmp", rle.bytes()).ok);
        expectOneLine(capture, "BmpDecode not support Non-BI_RGB format now", 327);
    }
}

TEST(BmpCodec, SizeQuery) {
    const Size s = dimensions("bmp", bmp(3, -2, 24, {Bytes(9, 0), Bytes(9, 0)}).bytes());
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.width, 3u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.depth, 1u);
    // Exactly the two headers is enough for the size.
    const Size headersOnly = dimensions("bmp", prefix(bmp(5, 6, 24, {Bytes(15, 0)}).bytes(), 54));
    EXPECT_TRUE(headersOnly.ok);
    EXPECT_EQ(headersOnly.width, 5u);
    EXPECT_EQ(headersOnly.height, 6u);
}

TEST(BmpCodec, WritesThirtyTwoBitFilesBottomRowFirst) {
    qel::ImageCodec* codec = codectest::codec("bmp");
    ASSERT_NE(codec, nullptr);
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    qel::CodecImageData record;
    record.width = 2;
    record.height = 2;
    record.size = 16;
    record.format = qel::PF_A8R8G8B8;
    record.data = pixels.data();
    stolvar::MemoryStream out;
    ASSERT_TRUE(codec->encodeToFile(&out, &record));
    const Bytes file(out.getBuffer(), out.getBuffer() + out.getLength());
    const Bytes header = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 72, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(prefix(file, 54), header);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));

    // The decoder reads the file back as it was.
    const DecodedImage back = decode("bmp", file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.format, qel::PF_A8R8G8B8);
    EXPECT_EQ(back.pixels, pixels);
}

TEST(BmpCodec, WriterRefusesWhatItCannotWriteWhole) {
    qel::ImageCodec* codec = codectest::codec("bmp");
    ASSERT_NE(codec, nullptr);
    Bytes pixels(64, 0);
    qel::CodecImageData rgb;
    rgb.width = 2;
    rgb.height = 2;
    rgb.size = 12;
    rgb.format = qel::PF_R8G8B8;
    rgb.data = pixels.data();
    qel::CodecImageData tooSmall = rgb;
    tooSmall.format = qel::PF_A8R8G8B8;
    tooSmall.size = 15;
    qel::CodecImageData noData = tooSmall;
    noData.size = 16;
    noData.data = nullptr;
    for (qel::CodecImageData* record : {&rgb, &tooSmall, &noData}) {
        stolvar::MemoryStream out;
        EXPECT_FALSE(codec->encodeToFile(&out, record));
        EXPECT_EQ(out.getLength(), 0u);
    }
    testsupport::TraceCapture capture;
    EXPECT_FALSE(codec->encode());
    expectOneLine(capture, "Code to BMP Not Implemented Yet!", 389);
}

TEST(BmpCodec, ImageSaveThenLoadGivesThePictureBack) {
    imagetest::ScratchDir dir;
    const std::string path = dir.file("round.bmp");
    const std::uint32_t w = 5, h = 3;
    Bytes pixels(w * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13 + 1);
    registerImageCodec();
    qel::Image image;
    ASSERT_TRUE(image.loadDynamicImage(pixels.data(), w, h, 1, qel::PF_A8R8G8B8, false, 1, 0));
    ASSERT_TRUE(image.save(path));
    EXPECT_EQ(imagetest::ScratchDir::read(path).size(), 54u + w * h * 4);
    qel::Image back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.getWidth(), w);
    EXPECT_EQ(back.getHeight(), h);
    EXPECT_EQ(back.getFormat(), qel::PF_A8R8G8B8);
    ASSERT_EQ(back.getSize(), pixels.size());
    EXPECT_EQ(Bytes(back.getData(), back.getData() + back.getSize()), pixels);
}

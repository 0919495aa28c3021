// The TGA codec, on files written by tests/support/TgaWriter.
#include "image/CodecTestUtil.h"
#include "support/BmpWriter.h"
#include "support/TgaWriter.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace codectest;
using testsupport::TgaFile;

namespace {

// Image type 10 marks run-length true-colour data and 2 marks raw data; the writer builds the rest
// of the header.
TgaFile tga(std::uint16_t width, std::uint16_t height, std::uint8_t bits, Bytes pixels, bool runLength = false) {
    TgaFile f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = bits;
    f.imageType = runLength ? 10 : 2;
    f.pixels = std::move(pixels);
    return f;
}

// Distinct pixels, bytes bytes each.
Bytes pattern(std::size_t count, unsigned bytes) {
    Bytes p(count * bytes);
    // For 3 bytes per pixel, i = 4 gives 28 + 1 = 29. The i / bytes term shifts each pixel, so
    // neighbouring pixels differ.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / bytes);
    return p;
}

// The file's rows in reverse order, pixels unchanged.
Bytes reversedRows(const Bytes& pixels, std::size_t rowBytes) {
    Bytes out;
    // The test r-- > 0 runs before the decrement, so r goes from the last row down to 0 without
    // wrapping the unsigned counter.
    for (std::size_t r = pixels.size() / rowBytes; r-- > 0;)
        out.insert(out.end(), pixels.begin() + r * rowBytes, pixels.begin() + (r + 1) * rowBytes);
    return out;
}

}  // namespace

TEST(TgaCodec, DecodesEachDepthAndEncodingWithRowsReversed) {
    const struct {
        const char* name;
        std::uint8_t bits;
        bool runLength;
        unsigned bytes;
        qel::PixelFormat format;
    } cases[] = {
        {"24 raw", 24, false, 3, qel::PF_R8G8B8},
        {"32 raw", 32, false, 4, qel::PF_A8R8G8B8},
        {"24 run-length", 24, true, 3, qel::PF_R8G8B8},
        {"32 run-length", 32, true, 4, qel::PF_A8R8G8B8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t w = 5, h = 4;
        // Some repeats, so the run-length writer makes runs that cross rows.
        Bytes pixels = pattern(w * h, c.bytes);
        // Copies pixel 2 into pixels 3 to 8, giving seven equal pixels that cross from row 0
        // (pixels 0–4) into row 1.
        for (unsigned i = 3; i < 9; ++i) std::copy_n(&pixels[2 * c.bytes], c.bytes, &pixels[i * c.bytes]);
        const DecodedImage d = decode("tga", tga(w, h, c.bits, pixels, c.runLength).bytes());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.depth, 1u);
        EXPECT_EQ(d.numMipmaps, 1);
        EXPECT_EQ(d.flags, 0u);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.size, w * h * c.bytes);
        // The decoded buffer is the stored rows in reverse order, with each pixel's bytes as
        // stored.
        EXPECT_EQ(d.pixels, reversedRows(pixels, w * c.bytes));
    }
}

TEST(TgaCodec, TwoByTwoRowsSwapAndKeepFileByteOrder) {
    // Stored rows: A B, then C D.
    const Bytes file = tga(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).bytes();
    const DecodedImage d = decode("tga", file);
    ASSERT_TRUE(d.ok);
    // C D comes first, then A B; the bytes within each pixel keep the file's order.
    EXPECT_EQ(d.pixels, (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(TgaCodec, SixteenBitPixelsWidenToRedGreenBlue) {
    // 0x7C00 red, 0x03E0 green, 0x001F blue, 0xFFFF white with bit 15 set.
    const Bytes pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF};
    // Red's five bits land in the first byte, green's in the second and blue's in the third, each
    // shifted left by 3 (31 → 248). Bit 15 is dropped, so 0xFFFF gives 248, 248, 248.
    const Bytes want = {248, 0, 0, 0, 248, 0, 0, 0, 248, 248, 248, 248};
    for (bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "run-length" : "raw");
        const DecodedImage d = decode("tga", tga(4, 1, 16, pixels, runLength).bytes());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.format, qel::PF_R8G8B8);
        EXPECT_EQ(d.size, 12u);
        EXPECT_EQ(d.pixels, want);
    }
}

TEST(TgaCodec, RunAndLiteralPackets) {
    TgaFile f = tga(8, 1, 24, {}, true);
    // 0x83: one pixel four times; 0x03: four literal pixels.
    f.packets = {0x83, 1, 2, 3, 0x03, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    const DecodedImage d = decode("tga", f.bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42}));
}

TEST(TgaCodec, PacketsPastTheLastPixelAreCut) {
    TgaFile f = tga(2, 2, 32, {}, true);
    // A run of 128 for a 4-pixel image, then bytes that must not be reached.
    f.packets = {0xFF, 9, 8, 7, 6};
    const DecodedImage run = decode("tga", f.bytes());
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.pixels, (Bytes{9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6}));
    // A literal packet of 5 for the last 2 pixels; only 2 are present.
    f.packets = {0x81, 1, 1, 1, 1, 0x04, 2, 2, 2, 2, 3, 3, 3, 3};
    const DecodedImage literal = decode("tga", f.bytes());
    ASSERT_TRUE(literal.ok);
    EXPECT_EQ(literal.pixels, (Bytes{2, 2, 2, 2, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(TgaCodec, PixelsStartAfterTheIdFieldAndColourMap) {
    const Bytes pixels = pattern(3, 3);
    // A width of 40000 is above 32767, so the width must be read unsigned. The 200-byte ID field
    // sits between the header and the pixels.
    TgaFile f = tga(40000, 1, 24, {});
    f.idLength = 200;
    f.pixels = pattern(40000, 3);
    const DecodedImage wide = decode("tga", f.bytes());
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.width, 40000u);
    EXPECT_EQ(wide.pixels, f.pixels);

    TgaFile mapped = tga(3, 1, 24, pixels);
    // A five-entry, 24-bit colour map (15 bytes) precedes the pixels of a raw image, and the
    // decoder steps over it.
    mapped.colorMapType = 1;
    mapped.colorMapLength = 5;
    mapped.colorMapEntryBits = 24;
    const DecodedImage d = decode("tga", mapped.bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, pixels);
}

TEST(TgaCodec, RefusedFilesAndTheSizeQuery) {
    const struct {
        const char* name;
        TgaFile file;
    } refused[] = {
        {"width 0", tga(0, 2, 24, pattern(2, 3))},
        {"height 0", tga(2, 0, 24, pattern(2, 3))},
        {"8-bit grey", [] {
             TgaFile f = tga(2, 2, 8, pattern(4, 1));
             // Type 3 with 8-bit pixels is refused like every other depth but 16, 24 and 32.
             f.imageType = 3;
             return f;
         }()},
        {"8-bit run-length", tga(2, 2, 8, pattern(4, 1), true)},
        // Only 16, 24 and 32 bits are the format's depths; 15 is not one.
        {"15-bit", tga(2, 2, 15, pattern(4, 2))},
        {"15-bit run-length", tga(2, 2, 15, pattern(4, 2), true)},
        {"raw pixels cut short", [] {
             TgaFile f = tga(4, 4, 24, pattern(16, 3));
             // One byte short of the 16 × 3 pixel bytes.
             f.pixels.resize(f.pixels.size() - 1);
             return f;
         }()},
        {"run-length packets cut short", [] {
             TgaFile f = tga(4, 4, 32, {}, true);
             // A run of four pixels, then a literal of six with only two bytes of it, so the data
             // end before the 16th pixel.
             f.packets = {0x83, 1, 2, 3, 4, 0x05, 1, 2};
             return f;
         }()},
    };
    testsupport::TraceCapture capture;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode("tga", c.file.bytes()).ok);
    }
    EXPECT_TRUE(capture.lines().empty()) << "TGA failures are silent";

    // The size query accepts the width of 0 that decode refuses, reporting 0 × 7 with depth 1.
    const Size s = dimensions("tga", tga(0, 7, 24, {}).bytes());
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.width, 0u);
    EXPECT_EQ(s.height, 7u);
    EXPECT_EQ(s.depth, 1u);
    // Fifteen zero bytes are refused by the size query.
    EXPECT_FALSE(dimensions("tga", Bytes(15, 0)).ok);
}

TEST(TgaCodec, DoesNotEncode) {
    qel::ImageCodec* tgaCodec = codec("tga");
    ASSERT_NE(tgaCodec, nullptr);
    EXPECT_STREQ(tgaCodec->getExtension(), "tga");
    testsupport::TraceCapture capture;
    stolvar::MemoryStream out;
    qel::CodecImageData record;
    EXPECT_FALSE(tgaCodec->encode());
    EXPECT_FALSE(tgaCodec->encodeToFile(&out, &record));
    // The failed encodeToFile writes nothing to the stream.
    EXPECT_EQ(out.getLength(), 0u);
    const auto lines = capture.lines();
    // Each call writes one trace line; the second line's file is checked against the codec's
    // source name.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Code to TGA Not Implemented Yet!"), std::string::npos);
    EXPECT_EQ(lines[0].line, 324);
    EXPECT_EQ(lines[1].line, 330);
    EXPECT_EQ(lines[1].file, "..\\Src\\Morvane\\ImageCodecTga");
}

// The SFP codec and its run-length row decoders.
#include "image/CodecTestUtil.h"
#include "support/SfpWriter.h"

#include "image/ImageCodecSfp.h"

#include <algorithm>

using namespace codectest;
using testsupport::SfpFile;
using testsupport::TraceCapture;

namespace {

const char* const SFP_SOURCE = "..\\Src\\Morvane\\ImageCodecSfp";

std::vector<std::uint16_t> paletteOf(std::size_t n, std::uint16_t base) {
    std::vector<std::uint16_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint16_t>(base + i);
    return p;
}

// Command 0x01 writes two pixels of 0xF81F. Then 0x80 and 0xC0 each take one index byte, so pixels
// 2 and 3 come out as palette entries 5 and 7 (0x1005 and 0x1007).
TEST(SfpRows, ColourKeyRowExample) {
    SfpFile sfp;
    sfp.width = 4;
    sfp.height = 1;
    sfp.palette = paletteOf(8, 0x1000);
    sfp.rows = {{0x01, 0x80, 0x05, 0xC0, 0x07}};
    qel::ImageCodecSfp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sfp), out));
    EXPECT_EQ(out.format, qel::PF_R5G6B5);
    EXPECT_EQ(out.numMipmaps, 1u);
    // Four RGB565 pixels at two bytes each give eight bytes.
    ASSERT_EQ(out.size, 8u);
    EXPECT_EQ(out.u16At(0), 0xF81F);
    EXPECT_EQ(out.u16At(1), 0xF81F);
    EXPECT_EQ(out.u16At(2), 0x1005);
    EXPECT_EQ(out.u16At(3), 0x1007);
}

TEST(SfpRows, AlphaRowExampleAndChannelExpansion) {
    SfpFile sfp;
    sfp.width = 3;
    sfp.height = 1;
    sfp.alpha = true;
    sfp.palette = {0xF800, 0x0000, 0x07E0, 0x001F};
    // The first two bytes give pixel 0 as entry 0 at alpha 128. Then 0xC1 reads two pairs, each an
    // index and then an alpha: (2, 0x1F) and (3, 0x20).
    sfp.rows = {{0x40, 0x10, 0xC1, 0x02, 0x1F, 0x03, 0x20}};
    qel::ImageCodecSfp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sfp), out));
    EXPECT_EQ(out.format, qel::PF_A8R8G8B8);
    ASSERT_EQ(out.size, 12u);
    // Each pixel's bytes run blue, green, red, alpha. Red 0xF800 keeps its five bits shifted left
    // by 3 (31 → 248), and green 0x07E0 its six bits shifted by 2 (63 → 252). Alpha 0x1F becomes
    // 248 (31 << 3), while 0x20 comes out as 0.
    const Bytes expected = {0, 0, 248, 128, 0, 252, 0, 248, 248, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.data));
}

TEST(SfpRows, AlphaCommandsAndRowsStartAtTheirOwnPlace) {
    // Row 0 overruns by two pixels (dropped), row 1 starts at its own place.
    SfpFile sfp;
    sfp.width = 2;
    sfp.height = 2;
    sfp.alpha = true;
    sfp.palette = {0x0000, 0xFFFF};
    // Row 0's 0x83 gives four index bytes to a two-wide row, so the last two are dropped. Row 1's
    // 0x00 skips one pixel, which stays zero, and 0x80 writes entry 1 at full alpha.
    sfp.rows = {{0x83, 1, 1, 1, 1}, {0x00, 0x80, 1}};
    qel::ImageCodecSfp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sfp), out));
    // Entry 1 is 0xFFFF, which widens to F8, FC, F8 under alpha 0xFF.
    EXPECT_EQ(out.u32At(0), 0xFFF8FCF8u);
    EXPECT_EQ(out.u32At(1), 0xFFF8FCF8u);
    EXPECT_EQ(out.u32At(2), 0u);
    EXPECT_EQ(out.u32At(3), 0xFFF8FCF8u);
}

TEST(SfpRows, ColourKeyExcessCarriesIntoNextRowAndStopsAtTheEnd) {
    // Width 3: row 0 writes 4 pixels (one too many), so row 1's pixels start
    // one place later; the last row's excess is cut at the end of the array.
    std::uint16_t palette[256];
    // With an identity palette, each written value equals the index byte that chose it.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<std::uint16_t>(i);
    // Each row's bytes begin with two zero bytes before its commands, and 0xC3 takes four index
    // bytes.
    const Bytes data = {0, 0, 0xC3, 1, 2, 3, 4, 0, 0, 0xC3, 5, 6, 7, 8};
    std::vector<std::uint16_t> surface(3 * 2 + 4, 0xAAAA);
    // The call uses origin (0, 0), a 3 × 2 rectangle and a pitch of 6 bytes, which is three 16-bit
    // pixels. Row 0 spills into index 3, so row 1 starts at 3 + 1 = 4 and writes 5 and 6. The end
    // of the rectangle at 3 × 2 = 6 then cuts off 7 and 8.
    qel::decodeSfpColorKey(0, 0, 3, 2, 6, surface.data(), palette, data.data(), static_cast<std::uint32_t>(data.size()));
    const std::vector<std::uint16_t> expected = {1, 2, 3, 4, 5, 6, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(surface, expected);
}

TEST(SfpRows, ColourKeyWithoutRowsOrDataWritesNothing) {
    std::uint16_t palette[256] = {};
    const Bytes data = {0, 0, 0x7F, 0x7F, 0x7F};
    std::vector<std::uint16_t> surface(8, 0xAAAA);
    // Height 0 reads no row.
    qel::decodeSfpColorKey(0, 0, 4, 0, 8, surface.data(), palette, data.data(), static_cast<std::uint32_t>(data.size()));
    // This call has height 2 but a data size of 0, so it writes nothing either.
    qel::decodeSfpColorKey(0, 0, 4, 2, 8, surface.data(), palette, data.data(), 0);
    EXPECT_EQ(std::count(surface.begin(), surface.end(), 0xAAAA), 8);
    // A rectangle inside a wider surface leaves the pixels around it alone.
    const Bytes run = {0, 0, 0x01, 0, 0, 0x01};
    std::vector<std::uint16_t> big(4 * 3, 0xAAAA);
    // The call uses origin (1, 1), a 2 × 2 rectangle and an 8-byte pitch (four pixels). Each row's
    // 0x01 writes two 0xF81F pixels, at indices 5–6 for the first row and 9–10 for the second.
    qel::decodeSfpColorKey(1, 1, 2, 2, 8, big.data(), palette, run.data(), static_cast<std::uint32_t>(run.size()));
    const std::vector<std::uint16_t> bigExpected = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xF81F,
                                                   0xF81F, 0xAAAA, 0xAAAA, 0xF81F, 0xF81F, 0xAAAA};
    EXPECT_EQ(big, bigExpected);
}

TEST(SfpRows, RunsNeedingBytesPastTheDataStop) {
    // Colour key: the last command wants 4 index bytes, 2 are there.
    SfpFile sfp;
    sfp.width = 6;
    sfp.height = 1;
    sfp.palette = paletteOf(4, 0x100);
    // 0x01 writes two 0xF81F pixels; 0xC3 then asks for four index bytes, and only 1 and 2 remain.
    sfp.rows = {{0x01, 0xC3, 1, 2}};
    qel::ImageCodecSfp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sfp), out));
    // The cut-short run still fills all four of its pixels, each with 0xFFFF rather than the
    // entries 0x101 and 0x102.
    const std::uint16_t expected[6] = {0xF81F, 0xF81F, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.u16At(i), expected[i]) << i;
    // Alpha: pairs cut short; untouched pixels are transparent black.
    sfp.alpha = true;
    // 0x80 writes entry 1 opaque. 0xC2 then asks for three index-alpha pairs (six bytes), but only
    // three bytes follow.
    sfp.rows = {{0x80, 1, 0xC2, 1, 8, 2}};
    DecodedImage outAlpha;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sfp), outAlpha));
    EXPECT_EQ(outAlpha.u32At(0) >> 24, 255u);
    // The cut-short pairs write nothing, so pixels 1 to 5 stay zero.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(outAlpha.u32At(i), 0u) << i;
}

TEST(SfpPalette, TableDefaultsPersistenceAndCallerPalette) {
    qel::ImageCodecSfp codec;  // a fresh table
    SfpFile noPalette;
    noPalette.width = 3;
    noPalette.height = 1;
    // Indices 0, 255 and 16 probe the default table: 0x7777 for entries 0 and 16, and 0xF81F for
    // entry 255.
    noPalette.rows = {{0xC2, 0, 255, 16}};
    {
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(noPalette), out));
        EXPECT_EQ(out.u16At(0), 0x7777);
        EXPECT_EQ(out.u16At(1), 0xF81F);
        EXPECT_EQ(out.u16At(2), 0x7777);
    }
    SfpFile sixteen = noPalette;
    // This file carries 16 entries, so only indices 0 to 15 are replaced.
    sixteen.palette = paletteOf(16, 0x2000);
    {
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sixteen), out));
        EXPECT_EQ(out.u16At(0), 0x2000);
    }
    {
        // The next file without a palette keeps the first file's colours and
        // the defaults beyond them.
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(noPalette), out));
        EXPECT_EQ(out.u16At(0), 0x2000);
        EXPECT_EQ(out.u16At(1), 0xF81F);
        EXPECT_EQ(out.u16At(2), 0x7777);
    }
    {
        // A caller's palette replaces as many entries as it holds...
        const std::vector<std::uint16_t> caller = paletteOf(20, 0x3000);
        DecodedImage out;
        // The caller's palette is passed as a pointer and a byte count (20 entries × 2 = 40
        // bytes). Entry 16 becomes 0x3010, while entry 255 keeps 0xF81F.
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(noPalette), out, caller.data(), caller.size() * 2));
        EXPECT_EQ(out.u16At(0), 0x3000);
        EXPECT_EQ(out.u16At(2), 0x3010);
        EXPECT_EQ(out.u16At(1), 0xF81F);
    }
    {
        // ...but never more than the table's 512 bytes.
        std::vector<std::uint16_t> caller = paletteOf(300, 0x4000);
        DecodedImage out;
        // 300 entries are 600 bytes, but only 512 (256 entries) are taken. Entry 255 becomes
        // 0x4000 + 255 = 0x40FF, and getPalette shows the codec's own table changed.
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(noPalette), out, caller.data(), caller.size() * 2));
        EXPECT_EQ(out.u16At(1), 0x40FF);
        EXPECT_EQ(codec.getPalette()[255], 0x40FF);
    }
    {
        // A file's own palette wins over the caller's.
        const std::vector<std::uint16_t> caller = paletteOf(20, 0x5000);
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeSfp(sixteen), out, caller.data(), caller.size() * 2));
        // Entry 0 is the file's 0x2000, not the caller's 0x5000.
        EXPECT_EQ(out.u16At(0), 0x2000);
    }
}

TEST(SfpCodec, RefusalsAndTheirLines) {
    SfpFile good;
    good.width = 2;
    good.height = 1;
    good.rows = {{0x01}};
    // A valid two-pixel file that each case below alters.
    const Bytes file = testsupport::writeSfp(good);
    struct Case {
        const char* name;
        Bytes file;
        const char* text;  // null: no trace line
        int line;
    };
    std::vector<Case> cases;
    // The first 19 bytes of the valid file, refused with the trace text given.
    cases.push_back({"19 bytes", Bytes(file.begin(), file.begin() + 19), "Invalid SPF file!", 1402});
    {
        Bytes f = file;
        // Setting the total field to the data offset leaves zero bytes of data. Setting it to 3
        // then puts it below the offset, and both give the same trace.
        testsupport::putU32(f, testsupport::SFP_TOTAL_AT, testsupport::getU32(f, testsupport::SFP_DATA_OFFSET_AT));
        cases.push_back({"total equal to offset", f, "No SFP image data", 1432});
        testsupport::putU32(f, testsupport::SFP_TOTAL_AT, 3);
        cases.push_back({"total below offset", f, "No SFP image data", 1432});
    }
    {
        Bytes f = file;
        // A total one byte past the stream's end fails without any trace line.
        testsupport::putU32(f, testsupport::SFP_TOTAL_AT, static_cast<std::uint32_t>(f.size()) + 1);
        cases.push_back({"data beyond the stream", f, nullptr, 0});
    }
    {
        Bytes f = file;
        // Writes 0x10000 into the 32-bit fields at bytes 6 and 10; the one-byte row cannot cover
        // that, and the refusal is silent.
        testsupport::putU32(f, 6, 0x10000);
        testsupport::putU32(f, 10, 0x10000);
        cases.push_back({"size the data cannot describe", f, nullptr, 0});
    }
    for (const Case& c : cases) {
        TraceCapture trace;
        // A fresh codec and trace for each case, so no palette or trace line carries over between
        // cases.
        qel::ImageCodecSfp codec;
        DecodedImage out;
        EXPECT_FALSE(decodeBytes(codec, c.file, out)) << c.name;
        // A refused decode leaves out.data null.
        EXPECT_EQ(out.data, nullptr) << c.name;
        if (c.text)
            EXPECT_TRUE(wroteError(trace, c.text, SFP_SOURCE, c.line)) << c.name;
        else
            EXPECT_TRUE(trace.lines().empty()) << c.name;
    }
}

TEST(SfpCodec, DimensionQueryIsStricterThanDecode) {
    SfpFile sfp;
    sfp.width = 5;
    sfp.height = 7;
    // Each row's single 0x04 skips five pixels, covering the five-wide row.
    sfp.rows = std::vector<Bytes>(7, Bytes{0x04});
    qel::ImageCodecSfp codec;
    std::uint32_t w = 0, h = 0, d = 0;
    ASSERT_TRUE(dimensionOf(codec, testsupport::writeSfp(sfp), w, h, d));
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(d, 1u);

    // Only the magic value changes; dimensionOf checks it, decode does not.
    sfp.magic = 0x1234;
    const Bytes wrongMagic = testsupport::writeSfp(sfp);
    TraceCapture trace;
    EXPECT_FALSE(dimensionOf(codec, wrongMagic, w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid SFP file", SFP_SOURCE, 70));
    trace.clear();
    // The 19-byte copy is refused with no trace at all, unlike the wrong magic.
    EXPECT_FALSE(dimensionOf(codec, Bytes(wrongMagic.begin(), wrongMagic.begin() + 19), w, h, d));
    EXPECT_TRUE(trace.lines().empty());
    // Decode does not test the header.
    DecodedImage out;
    EXPECT_TRUE(decodeBytes(codec, wrongMagic, out));
    // Pixel 34, the last of 5 × 7 = 35, is a skipped pixel.
    EXPECT_EQ(out.u16At(34), 0xF81F);

    // Both encode calls fail, each with its own trace line.
    EXPECT_FALSE(codec.encode());
    EXPECT_TRUE(wroteError(trace, "Code to SFP Not Implemented Yet!", SFP_SOURCE, 1504));
    DecodedImage record;
    stolvar::MemoryStream sink;
    EXPECT_FALSE(codec.encodeToFile(&sink, &record));
    EXPECT_TRUE(wroteError(trace, "Code to SFP Not Implemented Yet!", SFP_SOURCE, 1510));
    EXPECT_STREQ(codec.getExtension(), "sfp");
}

}  // namespace

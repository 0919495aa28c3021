// The BLP codec: BLP1 (JPEG) and BLP2 (raw, palette, DXT).
#include "image/CodecTestUtil.h"
#include "image/JpegFixtures.h"
#include "support/BlpWriter.h"

#include "image/ByteBuffer.h"
#include "image/ImageCodecBlp.h"
#include "image/JpegMemoryCodec.h"

#include <morvane/PixelUtil.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace codectest;
using testsupport::Blp1File;
using testsupport::Blp2File;
using testsupport::TraceCapture;

namespace {

// The source path every expected ERROR line must carry; wroteError matches it together with a line
// number, so each refusal is pinned to one spot in the codec, and moving code there shifts the
// numbers these tests expect.
const char* const BLP_SOURCE = "..\\Src\\Morvane\\ImageCodecBlp";

// A baseline JPEG of width x height made by libjpeg itself: components 3
// (a smooth colour ramp) or 1 (grey).
Bytes makeJpeg(unsigned width, unsigned height, int components, int quality = 95) {
    // Interleaved samples, components per pixel, each 40 + 60c + 4x, so every row is the same. The
    // cast wraps once the value passes 255 (for c = 2 from x = 24 on), which only the 16-wide
    // test, the one that checks values, never reaches.
    Bytes pixels(std::size_t(width) * height * components);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(std::size_t(y) * width + x) * components + c] = static_cast<unsigned char>(40 + 60 * c + 4 * x);
    // One-component input is written as a greyscale JPEG, which the BLP1 decoder refuses (the
    // "grey JPEG" case below).
    return codectest::encodeJpeg(width, height, components, components == 3 ? JCS_RGB : JCS_GRAYSCALE, pixels, quality);
}

Blp1File blp1Of(unsigned width, unsigned height, int components = 3) {
    Blp1File blp;
    blp.width = width;
    blp.height = height;
    blp.jpeg = makeJpeg(width, height, components);
    // The JPEG is split here into a shared header and the level body; the cut-body case below
    // measures its cut from this boundary.
    blp.headerBytes = 300;  // somewhere inside the JPEG's tables
    return blp;
}

// ---------------------------------------------------------------- BLP1

TEST(Blp1, DecodesFirstLevelToRgbaWithOpaqueAlpha) {
    const Blp1File blp = blp1Of(16, 8);
    // Without this the split at headerBytes would leave no body bytes and the decode could not
    // test anything.
    ASSERT_GT(blp.jpeg.size(), blp.headerBytes);
    qel::ImageCodecBlp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp1(blp), out));
    EXPECT_EQ(out.width, 16u);
    EXPECT_EQ(out.height, 8u);
    EXPECT_EQ(out.depth, 1u);
    // BLP1 yields only the first level, uncompressed (flags 0), expanded to R8G8B8A8.
    EXPECT_EQ(out.numMipmaps, 1u);
    EXPECT_EQ(out.flags, 0u);
    EXPECT_EQ(out.format, qel::PF_R8G8B8A8);
    ASSERT_EQ(out.size, 16u * 8u * 4u);
    // The ramp depends only on x and the channel, so p % 16 is enough to predict every pixel of
    // the 16 x 8 picture.
    for (unsigned p = 0; p < 16 * 8; ++p) {
        const unsigned x = p % 16;
        // JPEG carries no alpha, so every pixel's fourth byte must be filled in as fully opaque.
        EXPECT_EQ(out.data[4 * p + 3], 255) << p;
        // R, G, B of the ramp, within JPEG's loss.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.data[4 * p + c], 40 + 60 * c + 4 * int(x), 6) << p << " " << c;
    }
}

// Each case must fail and leave no pixels; text and line name the single ERROR line it must write,
// while a null text demands an empty trace.
TEST(Blp1, RefusalsAndTheirLines) {
    struct Case {
        const char* name;
        Bytes file;
        const char* text;  // null: no trace line
        int line;
    };
    std::vector<Case> cases;
    {
        Blp1File b = blp1Of(8, 8);
        // Any compression value other than the JPEG one is refused without a trace line.
        b.compression = 1;
        cases.push_back({"compression 1", testsupport::writeBlp1(b), nullptr, 0});
    }
    cases.push_back({"grey JPEG", testsupport::writeBlp1(blp1Of(8, 8, 1)), "Nr of channels must be 3 or 4!", 313});
    {
        Blp1File b = blp1Of(8, 8);
        // The header claims 16 wide while the JPEG's own frame says 8; the mismatch alone must
        // cause a silent refusal.
        b.width = 16;
        cases.push_back({"header size differs from JPEG", testsupport::writeBlp1(b),
                         nullptr, 0});
    }
    {
        // Header length plus level size wraps 32 bits to a small number.
        Bytes f = testsupport::writeBlp1(blp1Of(8, 8));
        // 0xFFFFFFF0 + 0x20 = 0x1_0000_0010, which in 32 bits is 0x10, small enough to pass a
        // naive bounds check; the codec must still refuse.
        testsupport::putU32(f, testsupport::BLP1_JPEG_HEADER_SIZE_AT, 0xFFFFFFF0u);
        testsupport::putU32(f, testsupport::BLP1_SIZE0_AT, 0x20);
        cases.push_back({"sizes wrap", f, nullptr, 0});
        Bytes g = testsupport::writeBlp1(blp1Of(8, 8));
        // Level 0 now starts 4 bytes before the end, so its stored size runs past the file.
        testsupport::putU32(g, testsupport::BLP1_OFFSET0_AT, static_cast<std::uint32_t>(g.size()) - 4);
        cases.push_back({"level past the end", g, nullptr, 0});
        Bytes h = testsupport::writeBlp1(blp1Of(8, 8));
        // 100 bytes end the file inside the fixed BLP1 header.
        h.resize(100);
        cases.push_back({"header cut short", h, nullptr, 0});
    }
    {
        // Header and JPEG agree on 4000 x 4000, but a few hundred bytes of
        // JPEG cannot hold that many pixels.
        Blp1File b = blp1Of(8, 8);
        // Finds the baseline frame marker FF C0; after it come two length bytes, one precision
        // byte, then height at i + 5..6 and width at i + 7..8, big-endian. The i + 8 bound keeps
        // the writes inside the buffer.
        for (std::size_t i = 0; i + 8 < b.jpeg.size(); ++i) {
            if (b.jpeg[i] == 0xFF && b.jpeg[i + 1] == 0xC0) {
                b.jpeg[i + 5] = 4000 >> 8, b.jpeg[i + 6] = 4000 & 0xFF;
                b.jpeg[i + 7] = 4000 >> 8, b.jpeg[i + 8] = 4000 & 0xFF;
                break;
            }
        }
        // The BLP header is made to agree with the patched frame so the only fault left is too
        // little data for 4000 x 4000.
        b.width = b.height = 4000;
        cases.push_back({"JPEG too short for its size", testsupport::writeBlp1(b),
                         nullptr, 0});
    }
    {
        // A body cut well before its last block rows gives no picture, not
        // one whose missing rows are made up.
        Blp1File b = blp1Of(64, 64);
        // Keeps the header and half the body: a 1300-byte JPEG with a 300-byte header keeps 300 +
        // 500 = 800 bytes.
        b.jpeg.resize(b.headerBytes + (b.jpeg.size() - b.headerBytes) / 2);
        cases.push_back({"JPEG body cut short", testsupport::writeBlp1(b), nullptr, 0});
    }
    // A fresh trace and codec per case keep one case's lines and state out of the next.
    for (const Case& c : cases) {
        TraceCapture trace;
        qel::ImageCodecBlp codec;
        DecodedImage out;
        EXPECT_FALSE(decodeBytes(codec, c.file, out)) << c.name;
        // A refused decode must not have allocated a picture into the record.
        EXPECT_EQ(out.data, nullptr) << c.name;
        if (c.text)
            EXPECT_TRUE(wroteError(trace, c.text, BLP_SOURCE, c.line)) << c.name;
        else
            EXPECT_TRUE(trace.lines().empty()) << c.name;
    }
}

// A JPEG cut anywhere must end (the source ends it with an end-of-image
// marker) and never read beyond the buffer it was given.
TEST(Blp1, TruncatedJpegBodyEndsCleanly) {
    const Bytes jpeg = makeJpeg(32, 32, 3);
    // Cuts at 1, 38, 75, and so on through the whole file; either outcome is allowed, but success
    // must mean a full picture and failure no buffer.
    for (std::size_t cut = 1; cut < jpeg.size(); cut += 37) {
        Bytes prefix(jpeg.begin(), jpeg.begin() + cut);
        qel::ByteBuffer in(prefix.data(), static_cast<std::int32_t>(prefix.size()));
        qel::ByteBuffer out;
        int w = 0, h = 0;
        // Uses the codec's shared JPEG decoder directly on the in-memory prefix, bypassing the BLP
        // container.
        if (qel::ImageCodecBlp::getJpegCodec().decode(in, out, &w, &h)) {
            EXPECT_EQ(w, 32);
            EXPECT_EQ(h, 32);
            // Success means the full 32 x 32 picture in four bytes per pixel, 4096 bytes.
            EXPECT_EQ(out.getSize(), 32 * 32 * 4);
        } else {
            EXPECT_EQ(out.getData(), nullptr);
        }
    }
}

// ByteBuffer refuses negative sizes with a traced error and sizes that do not fit 32 bits without
// allocating, keeps one zero byte past a successful size, and detach hands ownership of the array
// to the caller.
TEST(Blp1, ByteBufferSizes) {
    TraceCapture trace;
    qel::ByteBuffer buffer;
    EXPECT_FALSE(buffer.resize(-1));
    EXPECT_TRUE(wroteError(trace, "Unable to resize buffer, size is too small!", BLP_SOURCE, 80));
    // 2^32 does not fit the buffer's 32-bit size, so no array may be made.
    EXPECT_FALSE(buffer.resize(std::int64_t(1) << 32));
    EXPECT_EQ(buffer.getData(), nullptr);
    ASSERT_TRUE(buffer.resize(5));
    EXPECT_EQ(buffer.getSize(), 5);
    EXPECT_EQ(*buffer.at(5), 0);  // the extra zero byte
    std::uint8_t* taken = buffer.detach();
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(buffer.getData(), nullptr);
    // detach left the buffer holding nothing, so the array is the test's to free with delete[].
    delete[] taken;
}

// ---------------------------------------------------------------- BLP2

TEST(Blp2, RawLevelsKeepFileBytes) {
    Blp2File blp;
    blp.width = 4;
    blp.height = 1;
    std::mt19937 rng(5);
    // Three raw levels of 4, 2 and 1 pixels at four bytes each, 28 bytes in all, expected back
    // byte for byte as A8R8G8B8.
    blp.levels = {randomBytes(rng, 16), randomBytes(rng, 8), randomBytes(rng, 4)};
    qel::ImageCodecBlp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp2(blp), out));
    EXPECT_EQ(out.format, qel::PF_A8R8G8B8);
    EXPECT_EQ(out.numMipmaps, 3u);
    ASSERT_EQ(out.size, 28u);
    Bytes all;
    for (const Bytes& l : blp.levels) all.insert(all.end(), l.begin(), l.end());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), out.data));
}

TEST(Blp2, ChainEndsAtFirstZeroOffsetOrSize) {
    Blp2File blp;
    blp.width = 64;
    blp.height = 64;
    // Seven square levels, 64 down to 1, each filled with its own side so misplaced levels would
    // show; s /= 2 takes 1 to 0 and ends the loop.
    for (unsigned s = 64; s >= 1; s /= 2) blp.levels.push_back(Bytes(s * s * 4, std::uint8_t(s)));
    const Bytes whole = testsupport::writeBlp2(blp);
    // Zeroing level 5's offset keeps levels 0 to 4 (five), zeroing level 2's size keeps two, and a
    // field of 0 marks the unpatched file with all seven.
    struct Case {
        const char* name;
        std::size_t field;
        unsigned expected;
    } cases[] = {{"level 5 offset 0", testsupport::BLP2_OFFSETS_AT + 4 * 5, 5},
                 {"level 2 size 0", testsupport::BLP2_SIZES_AT + 4 * 2, 2},
                 {"all seven", 0, 7}};
    for (const Case& c : cases) {
        Bytes f = whole;
        if (c.field) testsupport::putU32(f, c.field, 0);
        qel::ImageCodecBlp codec;
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, f, out)) << c.name;
        EXPECT_EQ(out.numMipmaps, c.expected) << c.name;
        std::uint32_t bytes = 0;
        // For two levels this sums 64 * 64 * 4 + 32 * 32 * 4 = 16384 + 4096 = 20480 bytes.
        for (unsigned i = 0, s = 64; i < c.expected; ++i, s /= 2) bytes += s * s * 4;
        EXPECT_EQ(out.size, bytes) << c.name;
    }
    // A later level whose data lie past the end cuts the chain there; a
    // first level like that, or none at all, gives no picture.
    {
        Bytes f = whole;
        // Level 3 now starts 8 bytes before the end but needs 8 * 8 * 4 = 256, so only levels 0 to
        // 2 remain.
        testsupport::putU32(f, testsupport::BLP2_OFFSETS_AT + 4 * 3, static_cast<std::uint32_t>(f.size()) - 8);
        qel::ImageCodecBlp codec;
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, f, out));
        EXPECT_EQ(out.numMipmaps, 3u);
    }
    for (std::size_t field : {testsupport::BLP2_OFFSETS_AT, testsupport::BLP2_SIZES_AT}) {
        Bytes f = whole;
        // A first level whose offset lies far past the end, or whose size is 0, leaves no level,
        // so the decode fails without a trace line.
        testsupport::putU32(f, field, field == testsupport::BLP2_OFFSETS_AT ? 0xFFFFFF00u : 0);
        TraceCapture trace;
        qel::ImageCodecBlp codec;
        DecodedImage out;
        EXPECT_FALSE(decodeBytes(codec, f, out));
        EXPECT_TRUE(trace.lines().empty());
    }
}

TEST(Blp2, PaletteEntriesAndAlphaDepths) {
    std::vector<std::uint32_t> palette(256, 0);
    // Stored little-endian, entry 0 reads 10, 30, 20, 40 and entry 1 reads 10, 20, 30, 40; the
    // output reverses the first three bytes and ignores the fourth.
    palette[0] = 0x28141E0A;  // bytes 10, 30, 20, 40
    palette[1] = 40u << 24 | 30u << 16 | 20u << 8 | 10u;  // bytes 10, 20, 30, 40
    const Bytes indices = {1, 0, 1, 0, 1, 1, 1, 1};  // 8 x 1
    // Alpha bits are read low bit first: 0x05 gives 1,0,1,0,0,0,0,0; 4-bit values scale by 17, so
    // 0x1F gives 255 then 17 and 0x03 gives 51 then 0; missing bytes and the unknown depth 2 give
    // 255.
    struct Case {
        const char* name;
        std::uint8_t depth;
        Bytes alpha;
        std::vector<int> expected;
    } cases[] = {
        {"depth 0", 0, {}, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"depth 1, low bit first", 1, {0x05}, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"depth 4, low nibble first", 4, {0x1F, 0x20, 0x03, 0xF0}, {255, 17, 0, 34, 51, 0, 0, 255}},
        {"depth 8", 8, {1, 2, 3, 4, 5, 6, 7, 200}, {1, 2, 3, 4, 5, 6, 7, 200}},
        {"depth 8, alpha cut short", 8, {9, 8, 7}, {9, 8, 7, 255, 255, 255, 255, 255}},
        {"depth 2 (unknown)", 2, {0x00, 0x00}, {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        Blp2File blp;
        blp.encoding = Blp2File::PALETTE;
        blp.alphaDepth = c.depth;
        blp.width = 8;
        blp.height = 1;
        blp.palette = palette;
        Bytes level = indices;
        level.insert(level.end(), c.alpha.begin(), c.alpha.end());
        blp.levels = {level};
        qel::ImageCodecBlp codec;
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp2(blp), out)) << c.name;
        EXPECT_EQ(out.format, qel::PF_A8R8G8B8) << c.name;
        ASSERT_EQ(out.size, 32u) << c.name;
        for (unsigned p = 0; p < 8; ++p) {
            const std::uint8_t* px = out.data + 4 * p;
            // Index 1 (bytes 10, 20, 30) comes out as 30, 20, 10, and index 0 (10, 30, 20) as 20,
            // 30, 10.
            if (indices[p] == 1) {
                EXPECT_EQ(px[0], 30) << c.name;
                EXPECT_EQ(px[1], 20) << c.name;
                EXPECT_EQ(px[2], 10) << c.name;
            } else {
                EXPECT_EQ(px[0], 20) << c.name;
                EXPECT_EQ(px[1], 30) << c.name;
                EXPECT_EQ(px[2], 10) << c.name;
            }
            EXPECT_EQ(px[3], c.expected[p]) << c.name << " pixel " << p;
        }
    }
}

TEST(Blp2, PaletteAlphaIsTakenOnlyFromTheLevelsOwnBytes) {
    // Level 0 (4 x 2) stores full alpha of 0 and index bytes of 0; level 1
    // (2 x 1) stores its indices and no alpha at all. The codec reads each
    // level into one scratch buffer, so alpha taken past level 1's own bytes
    // would come from level 0's leftovers (0) instead of opaque.
    struct Case {
        std::uint8_t depth;
        // Byte count that holds alpha for all 8 level-0 pixels: 1 byte of bits, 4 of nibbles or 8
        // of full bytes.
        std::size_t alphaBytes;
    } cases[] = {{1, 1}, {4, 4}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth));
        Blp2File blp;
        blp.encoding = Blp2File::PALETTE;
        blp.alphaDepth = c.depth;
        blp.width = 4;
        blp.height = 2;
        blp.palette = std::vector<std::uint32_t>(256, 0x00102030);
        Bytes level0(8, 0);
        level0.insert(level0.end(), c.alphaBytes, 0);
        // Level 1 is 2 x 1, so its two index bytes are all it stores.
        blp.levels = {level0, Bytes{0, 0}};
        qel::ImageCodecBlp codec;
        DecodedImage out;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp2(blp), out));
        ASSERT_EQ(out.numMipmaps, 2u);
        // Ten pixels over both levels at four bytes each, 40 bytes.
        ASSERT_EQ(out.size, (8u + 2u) * 4u);
        for (unsigned p = 0; p < 8; ++p) EXPECT_EQ(out.data[4 * p + 3], 0) << "level 0 pixel " << p;
        for (unsigned p = 8; p < 10; ++p) EXPECT_EQ(out.data[4 * p + 3], 255) << "level 1 pixel " << p - 8;
    }
}

// With width 3, bit 3 belongs to row 1's first pixel, so the bit stream must run on past row ends,
// then start again at bit 0 for level 1's own alpha byte.
TEST(Blp2, PaletteBitAlphaRunsOnAcrossRowsAndRestartsPerLevel) {
    Blp2File blp;
    blp.encoding = Blp2File::PALETTE;
    blp.alphaDepth = 1;
    blp.width = 3;
    blp.height = 3;
    blp.palette = std::vector<std::uint32_t>(256, 0xFFFFFFFF);
    // Level 0: 9 pixels, bits 0..8 = 1,0,1,1,0,0,1,0 | 1.  Level 1 (1 x 1): bit 0 = 1.
    blp.levels = {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4D, 0x01}, Bytes{0, 0x01}};
    qel::ImageCodecBlp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp2(blp), out));
    ASSERT_EQ(out.numMipmaps, 2u);
    // 0x4D gives bits 1,0,1,1,0,0,1,0 low first, 0x01 gives bit 8 = 1, and level 1's 0x01 gives
    // its single pixel 255.
    const int expected[10] = {255, 0, 255, 255, 0, 0, 255, 0, 255, 255};
    for (int p = 0; p < 10; ++p) EXPECT_EQ(out.data[4 * p + 3], expected[p]) << p;
}

TEST(Blp2, PaletteLevelWithoutItsIndexBytesIsNotUsed) {
    Blp2File blp;
    blp.encoding = Blp2File::PALETTE;
    blp.width = 4;
    blp.height = 4;
    // Level 1 is short, so the chain ends after level 0 even though level 2 holds its one index
    // byte: 4 * 4 * 4 = 64 bytes.
    blp.levels = {Bytes(16, 0), Bytes(3, 0), Bytes(1, 0)};  // level 1 (2 x 2) stores 3 of 4 indices
    qel::ImageCodecBlp codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeBlp2(blp), out));
    EXPECT_EQ(out.numMipmaps, 1u);
    EXPECT_EQ(out.size, 64u);
}

TEST(Blp2, DxtFormatsCompressedAndDecompressed) {
    // Alpha depth 8 with alpha encoding 1 selects DXT3 and with 7 DXT5; otherwise DXT1, whose
    // alpha variant follows hasAlpha, so depth 1 without hasAlpha is not covered.
    struct Case {
        std::uint8_t depth, encoding, hasAlpha;
        qel::PixelFormat format;
        Dxt kind;
    } cases[] = {
        {8, 1, 0, qel::PF_DXT3, Dxt::Dxt3},
        {8, 7, 0, qel::PF_DXT5, Dxt::Dxt5},
        {0, 0, 0, qel::PF_RGB_DXT1, Dxt::Dxt1},
        {0, 0, 1, qel::PF_DXT1, Dxt::Dxt1Alpha},
        {1, 0, 1, qel::PF_DXT1, Dxt::Dxt1Alpha},
    };
    const unsigned sides[] = {8, 4, 2, 1};
    for (const Case& c : cases) {
        // A different seed per case gives each format different random blocks.
        std::mt19937 rng(c.depth * 31 + c.encoding + c.hasAlpha);
        Blp2File blp;
        blp.encoding = Blp2File::DXT;
        blp.alphaDepth = c.depth;
        blp.alphaEncoding = c.encoding;
        blp.hasAlpha = c.hasAlpha;
        blp.width = blp.height = 8;
        // Sides 2 and 1 still take one whole block each, as levelBlockBytes rounds up to 4 x 4.
        for (unsigned s : sides) blp.levels.push_back(randomBytes(rng, levelBlockBytes(c.kind, s, s)));
        const Bytes file = testsupport::writeBlp2(blp);
        qel::ImageCodecBlp codec;
        {
            DecodedImage out;
            ASSERT_TRUE(decodeBytes(codec, file, out));
            EXPECT_EQ(out.format, c.format);
            // Compressed output keeps the file's block bytes unchanged and sets flags to 1; the
            // decompressed run below sets it to 0.
            EXPECT_EQ(out.flags, 1u);
            EXPECT_EQ(out.numMipmaps, 4u);
            std::uint32_t bytes = 0;
            for (unsigned s : sides) bytes += qel::PixelUtil::getMemorySize(s, s, 1, c.format);
            ASSERT_EQ(out.size, bytes);
            Bytes all;
            for (const Bytes& l : blp.levels) all.insert(all.end(), l.begin(), l.end());
            EXPECT_TRUE(std::equal(all.begin(), all.end(), out.data));
        }
        {
            Decompressing off;
            DecodedImage out;
            ASSERT_TRUE(decodeBytes(codec, file, out));
            EXPECT_EQ(out.format, qel::PF_R8G8B8A8);
            EXPECT_EQ(out.flags, 0u);
            EXPECT_EQ(out.numMipmaps, 4u);
            // 8 x 8, 4 x 4, 2 x 2 and 1 x 1 pixels, 85 in all, at four bytes each: 340 bytes.
            ASSERT_EQ(out.size, (64u + 16u + 4u + 1u) * 4u);
            std::size_t at = 0;
            for (unsigned i = 0; i < 4; ++i) {
                const unsigned s = sides[i];
                // Each level is checked against the reference decoder from the shared header, the
                // alpha-capable DXT1 cases with index 3 transparent.
                const std::vector<std::uint32_t> expected = refLevel(c.kind, blp.levels[i].data(), s, s);
                for (std::size_t p = 0; p < expected.size(); ++p)
                    EXPECT_EQ(out.u32At(at + p), expected[p]) << "level " << i << " pixel " << p;
                at += expected.size();
            }
        }
    }
}

TEST(Blp2, OtherEncodingsAndMagicsGiveFalseSilently) {
    Blp2File blp;
    // Encoding 4 is not one the decoder accepts, so the file is refused.
    blp.encoding = 4;
    blp.width = blp.height = 1;
    blp.levels = {Bytes(4, 0)};
    Bytes wrongMagic = testsupport::writeBlp2(blp);
    wrongMagic[3] = '3';
    // Unknown encoding, a changed fourth magic byte, and a two-byte file must all give false with
    // no trace, unlike the dimension query further down.
    for (const Bytes& f : {testsupport::writeBlp2(blp), wrongMagic, Bytes{'B', 'L'}}) {
        TraceCapture trace;
        qel::ImageCodecBlp codec;
        DecodedImage out;
        EXPECT_FALSE(decodeBytes(codec, f, out));
        EXPECT_TRUE(trace.lines().empty());
    }
}

TEST(Blp2, HugeSizesAreRefusedNotWrapped) {
    // 65536 x 65536 raw: the level would be 16 GiB; the stream holds 16 bytes.
    Blp2File blp;
    // A raw 65536 x 65536 level needs 2^34 bytes, 16 GiB, which in 32 bits would wrap to 0; the
    // codec must refuse instead of allocating from the wrapped size.
    blp.width = blp.height = 65536;
    blp.levels = {Bytes(16, 0)};
    TraceCapture trace;
    qel::ImageCodecBlp codec;
    DecodedImage out;
    EXPECT_FALSE(decodeBytes(codec, testsupport::writeBlp2(blp), out));
    EXPECT_EQ(out.data, nullptr);
}

TEST(BlpCodec, DimensionQueryAndEncoders) {
    qel::ImageCodecBlp codec;
    std::uint32_t w = 0, h = 0, d = 0;
    Blp2File blp2;
    blp2.width = 40;
    blp2.height = 24;
    ASSERT_TRUE(dimensionOf(codec, testsupport::writeBlp2(blp2), w, h, d));
    EXPECT_EQ(w, 40u);
    EXPECT_EQ(h, 24u);
    EXPECT_EQ(d, 1u);
    ASSERT_TRUE(dimensionOf(codec, testsupport::writeBlp1(blp1Of(16, 8)), w, h, d));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);

    TraceCapture trace;
    EXPECT_FALSE(dimensionOf(codec, Bytes{'B', 'L'}, w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid BLP File - invalid size", BLP_SOURCE, 506));
    // Clearing keeps earlier lines from satisfying the checks that follow.
    trace.clear();
    // An unknown fourth magic byte is refused silently.
    EXPECT_FALSE(dimensionOf(codec, Bytes{'B', 'L', 'P', '3', 0, 0, 0, 0}, w, h, d));
    EXPECT_TRUE(trace.lines().empty());

    // Both encoders are unimplemented; each refuses with its own traced line, and the sink must
    // stay empty.
    EXPECT_FALSE(codec.encode());
    EXPECT_TRUE(wroteError(trace, "Code to BLP Not Implemented Yet!", BLP_SOURCE, 937));
    DecodedImage record;
    stolvar::MemoryStream sink;
    EXPECT_FALSE(codec.encodeToFile(&sink, &record));
    EXPECT_TRUE(wroteError(trace, "Code to BLP Not Implemented Yet!", BLP_SOURCE, 943));
    EXPECT_EQ(sink.getLength(), 0u);
    EXPECT_STREQ(codec.getExtension(), "blp");
}

}  // namespace

// DXT block decoding and the DDS codec.
#include "image/Codecs2Util.h"

#include "image/DxtDecoder.h"
#include "image/ImageCodecDds.h"

#include <morvane/PixelUtil.h>

#include <algorithm>

using namespace codecs2;
using testsupport::DdsFile;
using testsupport::TraceCapture;

namespace {

// This is the source path that the codec's error traces must name, checked by wroteError together
// with the message.
const char* const DDS_SOURCE = "..\\Src\\Morvane\\ImageCodecDds";

// Parts are joined in the given order. The tests use this to put the alpha half of a DXT3 or DXT5
// block ahead of its colour half.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Red goes in the lowest byte, so rgba(248, 252, 248, 255) is 0xFFF8FCF8.
std::uint32_t rgba(int r, int g, int b, int a) { return std::uint32_t(a) << 24 | b << 16 | g << 8 | r; }

// A decompressed 4 x 4 DDS holding one block.
void decodeOneBlock(const std::string& fourCC, const Bytes& block, std::uint32_t rgbBitCount, Decoded& out) {
    // While off lives the codec decompresses, which is why the format below must be R8G8B8A8.
    Decompressing off;
    DdsFile dds;
    dds.fourCC = fourCC;
    dds.rgbBitCount = rgbBitCount;
    dds.data = block;
    qel::ImageCodecDds codec;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeDds(dds), out));
    ASSERT_EQ(out.format, qel::PF_R8G8B8A8);
    // A 4 x 4 picture at 4 bytes per pixel takes 64 bytes.
    ASSERT_EQ(out.size, 64u);
}

// ---------------------------------------------------------------- DXT blocks

TEST(DxtBlocks, ColourExpansionAndBothModes) {
    // c0 > c1: four colours; 0xFFFF widens by a plain shift to 248, 252, 248.
    {
        Decoded out;
        // Every index is 0, so all 16 pixels take colour c0.
        decodeOneBlock("DXT1", testsupport::dxtColourBlock(0xFFFF, 0x0000, 0), 0, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out.u32At(i), rgba(248, 252, 248, 255)) << i;
    }
    // Exchanged: the three-colour mode. Pixels 0..3 take indices 0..3.
    const Bytes swapped = testsupport::dxtColourBlock(0x0000, 0xFFFF, 0xE4);
    struct Case {
        std::uint32_t rgbBitCount;
        int alphaOfIndex3;
    } cases[] = {{0, 255}, {1, 0}};
    for (const Case& c : cases) {
        Decoded out;
        decodeOneBlock("DXT1", swapped, c.rgbBitCount, out);
        EXPECT_EQ(out.u32At(0), rgba(0, 0, 0, 255));
        EXPECT_EQ(out.u32At(1), rgba(248, 252, 248, 255));
        // Index 2 in the three-colour mode is the midpoint of the two colours: (0+248)/2 = 124 and
        // (0+252)/2 = 126.
        EXPECT_EQ(out.u32At(2), rgba(124, 126, 124, 255));
        EXPECT_EQ(out.u32At(3), rgba(0, 0, 0, c.alphaOfIndex3)) << "rgb bit count " << c.rgbBitCount;
    }
    // DXT3 and DXT5 choose the mode by comparing c0 with c1 as well, and
    // never make index 3 transparent through the colour.
    for (const char* fourCC : {"DXT3", "DXT5"}) {
        Decoded out;
        // Both alpha halves make every pixel's alpha 255, so only the colour half could change it.
        const Bytes alpha = std::string(fourCC) == "DXT3" ? testsupport::dxt3AlphaBlock(~0ull)
                                                          : testsupport::dxt5AlphaBlock(255, 255, 0);
        decodeOneBlock(fourCC, cat({alpha, swapped}), 0, out);
        EXPECT_EQ(out.u32At(2), rgba(124, 126, 124, 255)) << fourCC;
        EXPECT_EQ(out.u32At(3), rgba(0, 0, 0, 255)) << fourCC;
    }
}

TEST(DxtBlocks, Dxt5AlphaWorkedValuesAndIndexPositions) {
    struct Case {
        std::uint8_t a0, a1;
        int expected[8];
    } cases[] = {{255, 0, {255, 0, 218, 182, 145, 109, 72, 36}}, {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
    for (const Case& c : cases) {
        std::uint64_t indices = 0;
        // Each pixel gets 3 bits at 3*i holding i & 7, so each of the eight indices appears twice,
        // in pixels i and i+8.
        for (int i = 0; i < 16; ++i) indices |= std::uint64_t(i & 7) << (3 * i);
        Decoded out;
        decodeOneBlock("DXT5", cat({testsupport::dxt5AlphaBlock(c.a0, c.a1, indices),
                                    testsupport::dxtColourBlock(0, 0, 0)}),
                       0, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(int(out.u32At(i) >> 24), c.expected[i & 7]) << "pixel " << i;
    }
    // Pixel (3, 3) takes bits 45 to 47, pixel (0, 2) bits 24 to 26.
    Decoded out;
    // Bit 45 gives pixel 15 index 1, and bit 24 gives pixel 8 index 1, which is a1 = 0. Every
    // other pixel keeps index 0, which is 255.
    decodeOneBlock("DXT5", cat({testsupport::dxt5AlphaBlock(255, 0, (1ull << 45) | (1ull << 24)),
                                testsupport::dxtColourBlock(0, 0, 0)}),
                   0, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.u32At(i) >> 24, (i == 15 || i == 8) ? 0u : 255u) << i;
}

TEST(DxtBlocks, Dxt3NibblesScaleBy17) {
    Decoded out;
    // Nibbles are read from the low end: pixel 0 gets 0xF (15*17 = 255), pixel 1 gets 1 (17), and
    // the rest get 0.
    decodeOneBlock("DXT3", cat({testsupport::dxt3AlphaBlock(0x1F), testsupport::dxtColourBlock(0, 0, 0)}), 0, out);
    EXPECT_EQ(out.u32At(0) >> 24, 255u);
    EXPECT_EQ(out.u32At(1) >> 24, 17u);
    EXPECT_EQ(out.u32At(2) >> 24, 0u);
}

// The decoder's integer alpha table must give the bytes of the float rule
// for every pair of endpoints and every index.
TEST(DxtBlocks, Dxt5IntegerAlphaMatchesFloatRuleExhaustively) {
    std::uint64_t indices = 0;
    // Pixels 8 to 15 repeat the indices of 0 to 7, so the check below reads only the first eight.
    for (int i = 0; i < 16; ++i) indices |= std::uint64_t(i & 7) << (3 * i);
    int mismatches = 0;
    for (int a0 = 0; a0 < 256; ++a0) {
        for (int a1 = 0; a1 < 256; ++a1) {
            const Bytes block =
                cat({testsupport::dxt5AlphaBlock(std::uint8_t(a0), std::uint8_t(a1), indices),
                     testsupport::dxtColourBlock(0, 0, 0)});
            std::uint32_t pixels[16];
            qel::decodeDxt5Blocks(block.data(), pixels, 4, 4);
            for (int i = 0; i < 8; ++i) {
                // Every mismatch is counted, but only the first nine are reported, to keep 65536
                // pairs from flooding the log.
                if (int(pixels[i] >> 24) != refDxt5Alpha(a0, a1, i) && ++mismatches < 10)
                    ADD_FAILURE() << "a0 " << a0 << " a1 " << a1 << " index " << i;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random blocks at every level size from 1 to 9 on each side, from memory and
// from a stream, against the reference; the stream must be left right behind
// the level's (w + 3) / 4 x (h + 3) / 4 blocks and every pixel written.
TEST(DxtBlocks, RandomLevelsOfAnySizeMatchReference) {
    std::mt19937 rng(1234);
    const Dxt kinds[] = {Dxt::Dxt1, Dxt::Dxt1Alpha, Dxt::Dxt3, Dxt::Dxt5};
    for (Dxt kind : kinds) {
        for (unsigned w = 1; w <= 9; ++w) {
            for (unsigned h = 1; h <= 9; ++h) {
                const std::uint64_t bytes = levelBlockBytes(kind, w, h);
                // Five spare bytes keep the stream from ending at the level's end, so the position
                // check below proves the decoder stopped on its own.
                Bytes blocks = randomBytes(rng, bytes + 5);
                const std::vector<std::uint32_t> expected = refLevel(kind, blocks.data(), w, h);

                // One extra sentinel pixel catches a write past w * h.
                std::vector<std::uint32_t> fromMemory(w * h + 1, 0xDEADBEEF);
                switch (kind) {
                case Dxt::Dxt1: qel::decodeDxt1Blocks(blocks.data(), fromMemory.data(), w, h, false); break;
                case Dxt::Dxt1Alpha: qel::decodeDxt1Blocks(blocks.data(), fromMemory.data(), w, h, true); break;
                case Dxt::Dxt3: qel::decodeDxt3Blocks(blocks.data(), fromMemory.data(), w, h); break;
                case Dxt::Dxt5: qel::decodeDxt5Blocks(blocks.data(), fromMemory.data(), w, h); break;
                }
                EXPECT_EQ(fromMemory.back(), 0xDEADBEEF) << "wrote past the level";
                fromMemory.pop_back();
                EXPECT_EQ(fromMemory, expected) << "memory, kind " << int(kind) << " " << w << "x" << h;

                stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()),
                                             static_cast<std::uint32_t>(blocks.size()));
                std::vector<std::uint32_t> fromStream(w * h, 0xDEADBEEF);
                bool complete = false;
                switch (kind) {
                case Dxt::Dxt1: complete = qel::decodeDxt1Level(&stream, fromStream.data(), w, h, false); break;
                case Dxt::Dxt1Alpha: complete = qel::decodeDxt1Level(&stream, fromStream.data(), w, h, true); break;
                case Dxt::Dxt3: complete = qel::decodeDxt3Level(&stream, fromStream.data(), w, h); break;
                case Dxt::Dxt5: complete = qel::decodeDxt5Level(&stream, fromStream.data(), w, h); break;
                }
                EXPECT_TRUE(complete);
                // The position must equal the level's block bytes exactly, never reaching the five
                // spare ones.
                EXPECT_EQ(stream.getPosition(), bytes);
                EXPECT_EQ(fromStream, expected) << "stream, kind " << int(kind) << " " << w << "x" << h;
            }
        }
    }
}

TEST(DxtBlocks, StreamRunningShortStillWritesWholeLevel) {
    // 8 x 8 DXT5 needs 4 blocks; give it one and a half.
    std::mt19937 rng(7);
    // An 8 x 8 DXT5 level needs 2 x 2 blocks, or 64 bytes; 24 bytes is one full block and half of
    // the next.
    Bytes blocks = randomBytes(rng, 24);
    stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()), static_cast<std::uint32_t>(blocks.size()));
    std::vector<std::uint32_t> pixels(64, 0xDEADBEEF);
    EXPECT_FALSE(qel::decodeDxt5Level(&stream, pixels.data(), 8, 8));
    // Pixels of missing blocks are written as well, though their values are not checked; only the
    // first block is compared.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xDEADBEEF), 0);
    // The first block is intact.
    const std::vector<std::uint32_t> first = refLevel(Dxt::Dxt5, blocks.data(), 4, 4);
    // The first block covers the top-left 4 x 4 of the level, so rows are indexed with a stride of
    // 8.
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 8 + x], first[y * 4 + x]);
}

// ---------------------------------------------------------------- DDS codec

TEST(DdsCodec, CompressedPathHandsOnEveryLevelAsStored) {
    DdsFile dds;
    dds.width = dds.height = 256;
    dds.withLevels(9);
    std::mt19937 rng(3);
    std::uint64_t bytes = 0;
    // Sides run 256, 128, ..., 1, nine levels in all, and s / 2 reaching 0 ends the loop. Level 0
    // alone is 64 x 64 blocks x 8 = 32768 bytes.
    for (unsigned s = 256; s >= 1; s /= 2) bytes += levelBlockBytes(Dxt::Dxt1, s, s);
    dds.data = randomBytes(rng, bytes);
    const Bytes file = testsupport::writeDds(dds);

    qel::ImageCodecDds codec;
    Decoded out;
    ASSERT_TRUE(decodeBytes(codec, file, out));
    EXPECT_EQ(out.width, 256u);
    EXPECT_EQ(out.height, 256u);
    EXPECT_EQ(out.depth, 1u);
    EXPECT_EQ(out.numMipmaps, 9u);
    // The decompressed path expects flags of 0 instead.
    EXPECT_EQ(out.flags, 1u);
    EXPECT_EQ(out.format, qel::PF_DXT1);
    // The 128-byte header (4 magic bytes plus the header proper) is the only part not handed on,
    // so every stored level comes through byte for byte.
    ASSERT_EQ(out.size, file.size() - 128);
    EXPECT_TRUE(std::equal(dds.data.begin(), dds.data.end(), out.data));

    // The same as a format code whatever the RGB bit count; DXT3 and DXT5 keep theirs.
    for (auto fc : {std::make_pair("DXT3", qel::PF_DXT3), std::make_pair("DXT5", qel::PF_DXT5)}) {
        DdsFile other;
        other.fourCC = fc.first;
        // These 16 bytes are one DXT3 or DXT5 block.
        other.data = Bytes(16, 0);
        Decoded o;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeDds(other), o));
        EXPECT_EQ(o.format, fc.second);
        EXPECT_EQ(o.numMipmaps, 1u);
    }
}

// A 12 x 12 chain: levels 12, 6, 3 and 1 are stored as 9, 4, 1 and 1 blocks.
// Decompressed, every level must match the reference, and the level layout
// must agree with Image's own (getPixelBox).
TEST(DdsCodec, TwelveByTwelveChainDecompressesEveryLevelWhole) {
    // Halving with truncation gives 12, 6, 3 and then 1.
    const unsigned sides[] = {12, 6, 3, 1};
    for (Dxt kind : {Dxt::Dxt1, Dxt::Dxt3, Dxt::Dxt5}) {
        // The generator is reseeded for each kind, so every kind gets the same random bytes.
        std::mt19937 rng(99);
        DdsFile dds;
        dds.width = dds.height = 12;
        dds.fourCC = kind == Dxt::Dxt1 ? "DXT1" : kind == Dxt::Dxt3 ? "DXT3" : "DXT5";
        dds.withLevels(4);
        std::vector<Bytes> levels;
        for (unsigned s : sides) {
            levels.push_back(randomBytes(rng, levelBlockBytes(kind, s, s)));
            dds.data.insert(dds.data.end(), levels.back().begin(), levels.back().end());
        }
        const Bytes file = testsupport::writeDds(dds);

        Decompressing off;
        registerImageCodec();
        qel::Image image;
        stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
        ASSERT_TRUE(image.load(&stream, "dds"));
        EXPECT_EQ(image.getFormat(), qel::PF_R8G8B8A8);
        EXPECT_EQ(image.getDdsFormat(), kind == Dxt::Dxt1 ? qel::PF_RGB_DXT1 : kind == Dxt::Dxt3 ? qel::PF_DXT3 : qel::PF_DXT5);
        EXPECT_EQ(image.getFlags(), 0u);
        EXPECT_EQ(image.getNumMipmaps(), 4u);
        // The decompressed levels hold 144, 36, 9 and 1 pixels, at 4 bytes each.
        EXPECT_EQ(image.getSize(), (144u + 36u + 9u + 1u) * 4u);
        for (unsigned level = 0; level < 4; ++level) {
            const unsigned s = sides[level];
            const qel::PixelBox box = image.getPixelBox(0, level);
            ASSERT_EQ(box.getWidth(), s);
            const std::vector<std::uint32_t> expected = refLevel(kind, levels[level].data(), s, s);
            std::vector<std::uint32_t> actual(s * s);
            // This copy takes s * s pixels back to back, so it also checks that each level box's
            // rows are packed without padding.
            std::memcpy(actual.data(), box.data, actual.size() * 4);
            EXPECT_EQ(actual, expected) << dds.fourCC << " level " << level;
        }
    }
}

TEST(DdsCodec, MipmapCountIsCappedToChainAndData) {
    struct Case {
        const char* name;
        std::uint32_t count;        // 0xFFFFFFFF: no count flag
        unsigned storedLevels;      // levels of a 16 x 16 DXT1 chain present in the data
        unsigned expectedLevels;
    } cases[] = {
        {"no count flag", 0xFFFFFFFF, 5, 1},
        {"count 0 reads as one level", 0, 5, 1},
        {"full chain", 5, 5, 5},
        {"more than a full chain", 40, 5, 5},
        {"beyond 16 bits", 0x10003, 5, 5},
        {"data for three levels", 5, 3, 3},
    };
    for (const Case& c : cases) {
        DdsFile dds;
        dds.width = dds.height = 16;
        if (c.count != 0xFFFFFFFF) dds.withLevels(c.count);
        // A 16 x 16 DXT1 chain stores 128, 32, 8, 8 and 8 bytes; levels of 2 x 2 and 1 x 1 still
        // fill a whole block.
        for (unsigned level = 0, s = 16; level < c.storedLevels; ++level, s = std::max(1u, s / 2))
            dds.data.resize(dds.data.size() + levelBlockBytes(Dxt::Dxt1, s, s), 0x11);
        const Bytes file = testsupport::writeDds(dds);
        qel::ImageCodecDds codec;
        {
            Decoded out;
            ASSERT_TRUE(decodeBytes(codec, file, out)) << c.name;
            // Counts of 40 and 0x10003 both cap at the full chain of 5 (16 down to 1); 0x10003
            // does not become 3 by keeping only its low 16 bits.
            EXPECT_EQ(out.numMipmaps, c.expectedLevels) << c.name << " (compressed)";
        }
        {
            Decompressing off;
            Decoded out;
            ASSERT_TRUE(decodeBytes(codec, file, out)) << c.name;
            EXPECT_EQ(out.numMipmaps, c.expectedLevels) << c.name << " (decompressed)";
            std::uint32_t bytes = 0;
            for (unsigned level = 0, s = 16; level < c.expectedLevels; ++level, s = std::max(1u, s / 2))
                bytes += s * s * 4;
            EXPECT_EQ(out.size, bytes) << c.name;
        }
    }
}

TEST(DdsCodec, RefusalsNameTheirReason) {
    struct Case {
        const char* name;
        Bytes file;
        const char* text;
        int line;
    };
    DdsFile good;
    // Eight bytes are one DXT1 block, exactly what level 0 of the default picture needs.
    good.data = Bytes(8, 0);
    std::vector<Case> cases;
    {
        Bytes f = testsupport::writeDds(good);
        // This damages the third byte of the magic.
        f[2] = 'X';
        cases.push_back({"wrong magic", f, "Invalid DDS format", 527});
        // Cuts at 4 and at 100 bytes both stop inside the 128-byte header.
        cases.push_back({"header cut short", Bytes(f.begin(), f.begin() + 4), "Invalid DDS format", 527});
        Bytes g = testsupport::writeDds(good);
        cases.push_back({"header cut short", Bytes(g.begin(), g.begin() + 100), "Invalid DDS format", 527});
    }
    {
        DdsFile d = good;
        d.headerFlags &= ~DdsFile::DDSD_HEIGHT;
        cases.push_back({"no height flag", testsupport::writeDds(d), "Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT", 533});
        d = good;
        d.width = 0;
        cases.push_back({"zero width", testsupport::writeDds(d), "Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT", 533});
        d = good;
        d.width = 6;
        d.height = 8;
        cases.push_back({"6 x 8", testsupport::writeDds(d), "Invalid dds format,width/height must be mutiple of 4", 538});
        d = good;
        d.fourCC = "DXT2";
        cases.push_back({"DXT2", testsupport::writeDds(d), "DdsCodec Only Support DXT1,DXT3 Now!", 547});
        d = good;
        d.pixelFormatFlags = 0x40;
        cases.push_back({"no FourCC flag", testsupport::writeDds(d), "DdsCodec Only Support DXT1,DXT3 Now!", 547});
        d = good;
        // The level is one byte short of its 8-byte block.
        d.data.resize(7);
        cases.push_back({"level 0 incomplete", testsupport::writeDds(d), "Invalid dds format,image data is incomplete", 552});
        d = good;
        // Level 0 would need 65536 x 65536 blocks x 8 bytes, or 2^35, which is more than 32 bits
        // can hold, and none of it is present.
        d.width = d.height = 0x40000;
        cases.push_back({"huge, no data", testsupport::writeDds(d), "Invalid dds format,image data is incomplete", 552});
    }
    // Each refusal must hold in both modes, and the global setting is restored afterwards.
    for (bool compressed : {true, false}) {
        const bool was = qel::Image::isTextureCompressionValid();
        qel::Image::setTextureCompressionValid(compressed);
        for (const Case& c : cases) {
            // A fresh capture for each case keeps one case's message from matching another's.
            TraceCapture trace;
            qel::ImageCodecDds codec;
            Decoded out;
            EXPECT_FALSE(decodeBytes(codec, c.file, out)) << c.name;
            EXPECT_EQ(out.data, nullptr) << c.name;
            EXPECT_TRUE(wroteError(trace, c.text, DDS_SOURCE, c.line)) << c.name;
        }
        qel::Image::setTextureCompressionValid(was);
    }
}

TEST(DdsCodec, DimensionQueryAndEncoders) {
    qel::ImageCodecDds codec;
    DdsFile dds;
    dds.width = 6;  // the size query does not insist on multiples of 4
    dds.height = 20;
    std::uint32_t w = 0, h = 0, d = 0;
    ASSERT_TRUE(dimensionOf(codec, testsupport::writeDds(dds), w, h, d));
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 20u);
    EXPECT_EQ(d, 1u);

    TraceCapture trace;
    Bytes bad = testsupport::writeDds(dds);
    // With the magic damaged, the size query refuses just as decode does.
    bad[0] = 'X';
    EXPECT_FALSE(dimensionOf(codec, bad, w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid DDS format", DDS_SOURCE, 149));
    // Fifty bytes stop inside the header. Only the refusal is checked here, not the message.
    EXPECT_FALSE(dimensionOf(codec, Bytes(bad.begin() + 0, bad.begin() + 50), w, h, d));
    dds.headerFlags = DdsFile::DDSD_HEIGHT;
    EXPECT_FALSE(dimensionOf(codec, testsupport::writeDds(dds), w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT", DDS_SOURCE, 155));

    // Neither encode entry works: both fail with an error, and the sink stays empty.
    EXPECT_FALSE(codec.encode());
    EXPECT_TRUE(wroteError(trace, "Code to DDS Not Implement Yet!", DDS_SOURCE, 733));
    Decoded record;
    stolvar::MemoryStream sink;
    EXPECT_FALSE(codec.encodeToFile(&sink, &record));
    EXPECT_TRUE(wroteError(trace, "Code to DDS Not Implement Yet!", DDS_SOURCE, 739));
    EXPECT_EQ(sink.getLength(), 0u);
    EXPECT_STREQ(codec.getExtension(), "dds");
}

TEST(DdsCodec, RegisteredUnderItsExtension) {
    registerImageCodec();
    // Lookup ignores case, but each codec reports its extension in lower case.
    for (const char* ext : {"dds", "DDS", "blp", "Blp", "sfp", "SFP"}) {
        qel::ImageCodec* codec = qel::ImageCodec::getCodec(ext);
        ASSERT_NE(codec, nullptr) << ext;
    }
    EXPECT_STREQ(qel::ImageCodec::getCodec("DDS")->getExtension(), "dds");
    EXPECT_STREQ(qel::ImageCodec::getCodec("Blp")->getExtension(), "blp");
    EXPECT_STREQ(qel::ImageCodec::getCodec("SFP")->getExtension(), "sfp");
}

}  // namespace

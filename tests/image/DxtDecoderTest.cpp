// DXT block decoding: worked values of the format, and every level size
// against a reference decoder.
#include "image/CodecTestUtil.h"
#include "support/DdsWriter.h"

#include "image/DxtDecoder.h"
#include "image/ImageCodecDds.h"

#include <morvane/PixelUtil.h>

#include <algorithm>

using namespace codectest;
using testsupport::DdsFile;
using testsupport::TraceCapture;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::uint32_t rgba(int r, int g, int b, int a) { return std::uint32_t(a) << 24 | b << 16 | g << 8 | r; }

// A decompressed 4 x 4 DDS holding one block.
void decodeOneBlock(const std::string& fourCC, const Bytes& block, std::uint32_t rgbBitCount, DecodedImage& out) {
    Decompressing off;
    DdsFile dds;
    dds.fourCC = fourCC;
    dds.rgbBitCount = rgbBitCount;
    dds.data = block;
    qel::ImageCodecDds codec;
    ASSERT_TRUE(decodeBytes(codec, testsupport::writeDds(dds), out));
    ASSERT_EQ(out.format, qel::PF_R8G8B8A8);
    ASSERT_EQ(out.size, 64u);
}

TEST(DxtBlocks, ColourExpansionAndBothModes) {
    // c0 > c1: four colours; 0xFFFF widens by a plain shift to 248, 252, 248.
    {
        DecodedImage out;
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
        DecodedImage out;
        decodeOneBlock("DXT1", swapped, c.rgbBitCount, out);
        EXPECT_EQ(out.u32At(0), rgba(0, 0, 0, 255));
        EXPECT_EQ(out.u32At(1), rgba(248, 252, 248, 255));
        EXPECT_EQ(out.u32At(2), rgba(124, 126, 124, 255));
        EXPECT_EQ(out.u32At(3), rgba(0, 0, 0, c.alphaOfIndex3)) << "rgb bit count " << c.rgbBitCount;
    }
    // DXT3 and DXT5 choose the mode by comparing c0 with c1 as well, and
    // never make index 3 transparent through the colour.
    for (const char* fourCC : {"DXT3", "DXT5"}) {
        DecodedImage out;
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
        for (int i = 0; i < 16; ++i) indices |= std::uint64_t(i & 7) << (3 * i);
        DecodedImage out;
        decodeOneBlock("DXT5", cat({testsupport::dxt5AlphaBlock(c.a0, c.a1, indices),
                                    testsupport::dxtColourBlock(0, 0, 0)}),
                       0, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(int(out.u32At(i) >> 24), c.expected[i & 7]) << "pixel " << i;
    }
    // Pixel (3, 3) takes bits 45 to 47, pixel (0, 2) bits 24 to 26.
    DecodedImage out;
    decodeOneBlock("DXT5", cat({testsupport::dxt5AlphaBlock(255, 0, (1ull << 45) | (1ull << 24)),
                                testsupport::dxtColourBlock(0, 0, 0)}),
                   0, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.u32At(i) >> 24, (i == 15 || i == 8) ? 0u : 255u) << i;
}

TEST(DxtBlocks, Dxt3NibblesScaleBy17) {
    DecodedImage out;
    decodeOneBlock("DXT3", cat({testsupport::dxt3AlphaBlock(0x1F), testsupport::dxtColourBlock(0, 0, 0)}), 0, out);
    EXPECT_EQ(out.u32At(0) >> 24, 255u);
    EXPECT_EQ(out.u32At(1) >> 24, 17u);
    EXPECT_EQ(out.u32At(2) >> 24, 0u);
}

// The decoder's integer alpha table must give the bytes of the float rule
// for every pair of endpoints and every index.
TEST(DxtBlocks, Dxt5IntegerAlphaMatchesFloatRuleExhaustively) {
    std::uint64_t indices = 0;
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
                Bytes blocks = randomBytes(rng, bytes + 5);
                const std::vector<std::uint32_t> expected = refLevel(kind, blocks.data(), w, h);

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
                EXPECT_EQ(stream.getPosition(), bytes);
                EXPECT_EQ(fromStream, expected) << "stream, kind " << int(kind) << " " << w << "x" << h;
            }
        }
    }
}

TEST(DxtBlocks, StreamRunningShortStillWritesWholeLevel) {
    // 8 x 8 DXT5 needs 4 blocks; give it one and a half.
    std::mt19937 rng(7);
    Bytes blocks = randomBytes(rng, 24);
    stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()), static_cast<std::uint32_t>(blocks.size()));
    std::vector<std::uint32_t> pixels(64, 0xDEADBEEF);
    EXPECT_FALSE(qel::decodeDxt5Level(&stream, pixels.data(), 8, 8));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xDEADBEEF), 0);
    // The first block is intact.
    const std::vector<std::uint32_t> first = refLevel(Dxt::Dxt5, blocks.data(), 4, 4);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 8 + x], first[y * 4 + x]);
}

}  // namespace

namespace {

void decodeWith(Dxt kind, const std::uint8_t* blocks, std::uint32_t* out, unsigned w, unsigned h) {
    switch (kind) {
    case Dxt::Dxt1: qel::decodeDxt1Blocks(blocks, out, w, h, false); break;
    case Dxt::Dxt1Alpha: qel::decodeDxt1Blocks(blocks, out, w, h, true); break;
    case Dxt::Dxt3: qel::decodeDxt3Blocks(blocks, out, w, h); break;
    case Dxt::Dxt5: qel::decodeDxt5Blocks(blocks, out, w, h); break;
    }
}

// Restores the decoders' path choice when a test ends.
struct DxtPathGuard {
    qel::DxtPath before = qel::setDxtPath(qel::bestDxtPath());
    ~DxtPathGuard() { qel::setDxtPath(before); }
};

}  // namespace

// Every vector path the processor has must give the portable path's bytes:
// random blocks steered into every colour mode (c0 above, below and equal to
// c1) and both DXT5 alpha modes, at level sizes that cut the last block
// column and row and leave odd blocks beside the pairs, from memory and from
// a stream.
TEST(DxtBlocks, VectorAndPortablePathsAgree) {
    DxtPathGuard guard;
    if (qel::bestDxtPath() == qel::DxtPath::Portable) GTEST_SKIP() << "no vector path on this processor";
    std::mt19937 rng(99);
    const Dxt kinds[] = {Dxt::Dxt1, Dxt::Dxt1Alpha, Dxt::Dxt3, Dxt::Dxt5};
    const unsigned sizes[][2] = {{64, 64}, {61, 35}, {7, 130}, {12, 8}, {3, 2}, {1, 1}, {129, 6}};
    for (Dxt kind : kinds) {
        const unsigned blockBytes = kind == Dxt::Dxt1 || kind == Dxt::Dxt1Alpha ? 8 : 16;
        const unsigned colourAt = blockBytes - 8;
        for (const auto& size : sizes) {
            const unsigned w = size[0], h = size[1];
            Bytes blocks = randomBytes(rng, levelBlockBytes(kind, w, h));
            for (std::size_t b = 0, n = blocks.size() / blockBytes; b < n; ++b) {
                std::uint8_t* block = &blocks[b * blockBytes];
                // Equal endpoints would be rare at random: make every third
                // block's colours (and alphas) equal.
                if (b % 3 == 2) {
                    block[colourAt + 2] = block[colourAt];
                    block[colourAt + 3] = block[colourAt + 1];
                    if (kind == Dxt::Dxt5) block[1] = block[0];
                }
            }
            qel::setDxtPath(qel::DxtPath::Portable);
            std::vector<std::uint32_t> portable(w * h, 0xDEADBEEF);
            decodeWith(kind, blocks.data(), portable.data(), w, h);
            EXPECT_EQ(portable, refLevel(kind, blocks.data(), w, h)) << "kind " << int(kind) << " " << w << "x" << h;

            for (unsigned p = 1; p <= unsigned(qel::bestDxtPath()); ++p) {
                qel::setDxtPath(qel::DxtPath(p));
                std::vector<std::uint32_t> vector(w * h, 0xDEADBEEF);
                decodeWith(kind, blocks.data(), vector.data(), w, h);
                EXPECT_EQ(vector, portable) << "path " << p << " kind " << int(kind) << " " << w << "x" << h;

                stolvar::MemoryStream stream(static_cast<const void*>(blocks.data()),
                                             static_cast<std::uint32_t>(blocks.size()));
                std::vector<std::uint32_t> streamed(w * h, 0xDEADBEEF);
                switch (kind) {
                case Dxt::Dxt1: qel::decodeDxt1Level(&stream, streamed.data(), w, h, false); break;
                case Dxt::Dxt1Alpha: qel::decodeDxt1Level(&stream, streamed.data(), w, h, true); break;
                case Dxt::Dxt3: qel::decodeDxt3Level(&stream, streamed.data(), w, h); break;
                case Dxt::Dxt5: qel::decodeDxt5Level(&stream, streamed.data(), w, h); break;
                }
                EXPECT_EQ(streamed, portable) << "stream, path " << p << " kind " << int(kind) << " " << w << "x" << h;
            }
        }
    }
}

// The DDS codec.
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

const char* const DDS_SOURCE = "..\\Src\\Morvane\\ImageCodecDds";

TEST(DdsCodec, CompressedPathHandsOnEveryLevelAsStored) {
    DdsFile dds;
    dds.width = dds.height = 256;
    dds.withLevels(9);
    std::mt19937 rng(3);
    std::uint64_t bytes = 0;
    for (unsigned s = 256; s >= 1; s /= 2) bytes += levelBlockBytes(Dxt::Dxt1, s, s);
    dds.data = randomBytes(rng, bytes);
    const Bytes file = testsupport::writeDds(dds);

    qel::ImageCodecDds codec;
    DecodedImage out;
    ASSERT_TRUE(decodeBytes(codec, file, out));
    EXPECT_EQ(out.width, 256u);
    EXPECT_EQ(out.height, 256u);
    EXPECT_EQ(out.depth, 1u);
    EXPECT_EQ(out.numMipmaps, 9u);
    EXPECT_EQ(out.flags, 1u);
    EXPECT_EQ(out.format, qel::PF_DXT1);
    ASSERT_EQ(out.size, file.size() - 128);
    EXPECT_TRUE(std::equal(dds.data.begin(), dds.data.end(), out.data));

    // The same as a format code whatever the RGB bit count; DXT3 and DXT5 keep theirs.
    for (auto fc : {std::make_pair("DXT3", qel::PF_DXT3), std::make_pair("DXT5", qel::PF_DXT5)}) {
        DdsFile other;
        other.fourCC = fc.first;
        other.data = Bytes(16, 0);
        DecodedImage o;
        ASSERT_TRUE(decodeBytes(codec, testsupport::writeDds(other), o));
        EXPECT_EQ(o.format, fc.second);
        EXPECT_EQ(o.numMipmaps, 1u);
    }
}

// A 12 x 12 chain: levels 12, 6, 3 and 1 are stored as 9, 4, 1 and 1 blocks.
// Decompressed, every level must match the reference, and the level layout
// must agree with Image's own (getPixelBox).
TEST(DdsCodec, TwelveByTwelveChainDecompressesEveryLevelWhole) {
    const unsigned sides[] = {12, 6, 3, 1};
    for (Dxt kind : {Dxt::Dxt1, Dxt::Dxt3, Dxt::Dxt5}) {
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
        EXPECT_EQ(image.getSize(), (144u + 36u + 9u + 1u) * 4u);
        for (unsigned level = 0; level < 4; ++level) {
            const unsigned s = sides[level];
            const qel::PixelBox box = image.getPixelBox(0, level);
            ASSERT_EQ(box.getWidth(), s);
            const std::vector<std::uint32_t> expected = refLevel(kind, levels[level].data(), s, s);
            std::vector<std::uint32_t> actual(s * s);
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
        for (unsigned level = 0, s = 16; level < c.storedLevels; ++level, s = std::max(1u, s / 2))
            dds.data.resize(dds.data.size() + levelBlockBytes(Dxt::Dxt1, s, s), 0x11);
        const Bytes file = testsupport::writeDds(dds);
        qel::ImageCodecDds codec;
        {
            DecodedImage out;
            ASSERT_TRUE(decodeBytes(codec, file, out)) << c.name;
            EXPECT_EQ(out.numMipmaps, c.expectedLevels) << c.name << " (compressed)";
        }
        {
            Decompressing off;
            DecodedImage out;
            ASSERT_TRUE(decodeBytes(codec, file, out)) << c.name;
            EXPECT_EQ(out.numMipmaps, c.expectedLevels) << c.name << " (decompressed)";
            std::uint32_t bytes = 0;
            for (unsigned level = 0, s = 16; level < c.expectedLevels; ++level, s = std::max(1u, s / 2))
                bytes += s * s * 4;
            EXPECT_EQ(out.size, bytes) << c.name;
        }
    }
}

TEST(DdsCodec, RefusalsAndTheirLines) {
    struct Case {
        const char* name;
        Bytes file;
        const char* text;  // null: no trace line
        int line;
    };
    DdsFile good;
    good.data = Bytes(8, 0);
    std::vector<Case> cases;
    {
        Bytes f = testsupport::writeDds(good);
        f[2] = 'X';
        cases.push_back({"wrong magic", f, "Invalid DDS format", 527});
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
        cases.push_back({"zero width", testsupport::writeDds(d), nullptr, 0});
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
        d.data.resize(7);
        cases.push_back({"level 0 incomplete", testsupport::writeDds(d), nullptr, 0});
        d = good;
        d.width = d.height = 0x40000;
        cases.push_back({"huge, no data", testsupport::writeDds(d), nullptr, 0});
    }
    for (bool compressed : {true, false}) {
        const bool was = qel::Image::isTextureCompressionValid();
        qel::Image::setTextureCompressionValid(compressed);
        for (const Case& c : cases) {
            TraceCapture trace;
            qel::ImageCodecDds codec;
            DecodedImage out;
            EXPECT_FALSE(decodeBytes(codec, c.file, out)) << c.name;
            EXPECT_EQ(out.data, nullptr) << c.name;
            if (c.text)
                EXPECT_TRUE(wroteError(trace, c.text, DDS_SOURCE, c.line)) << c.name;
            else
                EXPECT_TRUE(trace.lines().empty()) << c.name;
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
    bad[0] = 'X';
    EXPECT_FALSE(dimensionOf(codec, bad, w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid DDS format", DDS_SOURCE, 149));
    EXPECT_FALSE(dimensionOf(codec, Bytes(bad.begin() + 0, bad.begin() + 50), w, h, d));
    dds.headerFlags = DdsFile::DDSD_HEIGHT;
    EXPECT_FALSE(dimensionOf(codec, testsupport::writeDds(dds), w, h, d));
    EXPECT_TRUE(wroteError(trace, "Invalid DDS format,need DDSD_WIDTH & DDSD_HEIGHT", DDS_SOURCE, 155));

    EXPECT_FALSE(codec.encode());
    EXPECT_TRUE(wroteError(trace, "Code to DDS Not Implement Yet!", DDS_SOURCE, 733));
    DecodedImage record;
    stolvar::MemoryStream sink;
    EXPECT_FALSE(codec.encodeToFile(&sink, &record));
    EXPECT_TRUE(wroteError(trace, "Code to DDS Not Implement Yet!", DDS_SOURCE, 739));
    EXPECT_EQ(sink.getLength(), 0u);
    EXPECT_STREQ(codec.getExtension(), "dds");
}

TEST(DdsCodec, RegisteredUnderItsExtension) {
    registerImageCodec();
    for (const char* ext : {"dds", "DDS", "blp", "Blp", "sfp", "SFP"}) {
        qel::ImageCodec* codec = qel::ImageCodec::getCodec(ext);
        ASSERT_NE(codec, nullptr) << ext;
    }
    EXPECT_STREQ(qel::ImageCodec::getCodec("DDS")->getExtension(), "dds");
    EXPECT_STREQ(qel::ImageCodec::getCodec("Blp")->getExtension(), "blp");
    EXPECT_STREQ(qel::ImageCodec::getCodec("SFP")->getExtension(), "sfp");
}

}  // namespace

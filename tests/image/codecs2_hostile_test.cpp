// Hostile input for the DDS, BLP and SFP codecs: every prefix of well-formed
// files and seeded byte damage must end in a clear result, and a picture that
// is accepted must hold every byte its size, format and level count promise.
#include "image/Codecs2Util.h"

#include <morvane/PixelUtil.h>

using namespace codecs2;

namespace {

// One well-formed file that the tests cut short or damage, with the registry extension used to
// load it.
struct Seed {
    const char* name;
    const char* type;
    Bytes file;
};

// The files are rebuilt on each call from the fixed seed 42, so both tests and both compression
// modes see the same bytes.
std::vector<Seed> seeds() {
    std::vector<Seed> out;
    std::mt19937 rng(42);
    {
        testsupport::DdsFile dds;
        dds.width = 12;
        dds.height = 8;
        dds.fourCC = "DXT5";
        dds.withLevels(4);
        // A 12 x 8 chain of four levels runs 12x8, 6x4, 3x2 and 1x1, which is 6, 2, 1 and 1 DXT5
        // blocks of 16 bytes each.
        dds.data = randomBytes(rng, 6 * 16 + 2 * 16 + 16 + 16);
        out.push_back({"dds dxt5 chain", "dds", testsupport::writeDds(dds)});
        dds.fourCC = "DXT1";
        // DXT1 blocks take 8 bytes, so the same chain needs 80. Rgb bit count 1 is the setting
        // that makes index 3 transparent in the three-colour mode.
        dds.rgbBitCount = 1;
        dds.data.resize(6 * 8 + 2 * 8 + 8 + 8);
        out.push_back({"dds dxt1 chain", "dds", testsupport::writeDds(dds)});
    }
    {
        testsupport::Blp2File blp;
        blp.width = 8;
        blp.height = 4;
        // Raw levels hold 4 bytes per pixel: 8x4, 4x2, 2x1 and 1x1 give 128, 32, 8 and 4 bytes.
        blp.levels = {randomBytes(rng, 128), randomBytes(rng, 32), randomBytes(rng, 8), randomBytes(rng, 4)};
        out.push_back({"blp2 raw", "blp", testsupport::writeBlp2(blp)});
        blp.encoding = testsupport::Blp2File::PALETTE;
        blp.alphaDepth = 1;
        blp.palette = std::vector<std::uint32_t>(256, 0x80402010);
        // Each palette level holds one index byte per pixel plus one alpha bit per pixel, rounded
        // up to a byte: 32+4, 8+1, 2+1 and 1+1.
        blp.levels = {randomBytes(rng, 36), randomBytes(rng, 9), randomBytes(rng, 3), randomBytes(rng, 2)};
        out.push_back({"blp2 palette", "blp", testsupport::writeBlp2(blp)});
        blp.encoding = testsupport::Blp2File::DXT;
        blp.alphaDepth = 8;
        blp.alphaEncoding = 7;
        // The 8x4 level is two 16-byte blocks, and each smaller level still takes one whole block.
        blp.levels = {randomBytes(rng, 32), randomBytes(rng, 16), randomBytes(rng, 16), randomBytes(rng, 16)};
        out.push_back({"blp2 dxt5", "blp", testsupport::writeBlp2(blp)});
    }
    {
        // A BLP1 whose "JPEG" is a tiny hand-made stream: the codec must
        // refuse or decode it without help from the test.
        testsupport::Blp1File blp;
        blp.width = 8;
        blp.height = 8;
        blp.jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
        blp.jpeg.resize(blp.jpeg.size() + 64, 1);
        blp.jpeg.insert(blp.jpeg.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01, 0x11, 0x00,
                                         0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xD9});
        blp.headerBytes = 20;
        out.push_back({"blp1", "blp", testsupport::writeBlp1(blp)});
    }
    {
        testsupport::SfpFile sfp;
        sfp.width = 5;
        sfp.height = 3;
        sfp.palette = {0x1234, 0xF800, 0x07E0};
        sfp.rows = {{0x01, 0xC2, 0, 1, 2}, {0x81, 2, 0x02}, {0x04}};
        out.push_back({"sfp colour key", "sfp", testsupport::writeSfp(sfp)});
        // This is the same 5 x 3 picture with alpha on, so each row is given again in the alpha
        // layout.
        sfp.alpha = true;
        sfp.rows = {{0x01, 0xC2, 0, 5, 1, 9, 2, 31}, {0x41, 7, 0x82, 2, 1, 2}, {0x04}};
        out.push_back({"sfp alpha", "sfp", testsupport::writeSfp(sfp)});
    }
    return out;
}

// Loads through the registry like a client would; checks what an accepted
// picture promises.
void loadAndCheck(const Seed& seed, const Bytes& file, const std::string& what) {
    // The registry must hold the codecs before image.load can find one by seed.type.
    registerImageCodec();
    qel::Image image;
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    // A refused load must leave no pixel buffer behind.
    if (!image.load(&stream, seed.type)) {
        EXPECT_EQ(image.getData(), nullptr) << what;
        return;
    }
    // This is asserted first because getNumMipmaps() - 1 below would wrap to a huge level index on
    // zero.
    ASSERT_GE(image.getNumMipmaps(), 1u) << what;
    // The size is computed in 64 bits, so dimensions read from damaged headers cannot wrap the
    // promised total.
    const std::uint64_t promised = qel::Image::calculateSize64(image.getNumMipmaps() - 1, image.getNumFaces(),
                                                              image.getWidth(), image.getHeight(), image.getDepth(),
                                                              image.getFormat());
    // The buffer may be larger than the header promises, but never smaller.
    EXPECT_GE(std::uint64_t(image.getSize()), promised) << what;
    // Touch every byte so that a sanitizer sees any buffer shorter than its size.
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < image.getSize(); ++i) sum += image.getData()[i];
    (void)sum;
}

// Lengths run from 0 (empty) up to the whole file, so every header and data boundary gets cut.
TEST(Codecs2Hostile, EveryPrefixEndsCleanly) {
    testsupport::TraceCapture quiet;
    // Each file is loaded once with compressed textures kept and once with them decompressed,
    // since each mode takes its own path through the codecs.
    for (bool compressed : {true, false}) {
        // The setting is global, so it is restored after each mode and later tests see it
        // unchanged.
        const bool was = qel::Image::isTextureCompressionValid();
        qel::Image::setTextureCompressionValid(compressed);
        for (const Seed& seed : seeds()) {
            for (std::size_t n = 0; n <= seed.file.size(); ++n) {
                loadAndCheck(seed, Bytes(seed.file.begin(), seed.file.begin() + n),
                             std::string(seed.name) + " prefix " + std::to_string(n));
            }
        }
        qel::Image::setTextureCompressionValid(was);
    }
}

TEST(Codecs2Hostile, SeededDamageEndsCleanly) {
    testsupport::TraceCapture quiet;
    // A fixed seed makes any failing round repeatable by its number.
    std::mt19937 rng(2024);
    for (bool compressed : {true, false}) {
        const bool was = qel::Image::isTextureCompressionValid();
        qel::Image::setTextureCompressionValid(compressed);
        for (const Seed& seed : seeds()) {
            for (int round = 0; round < 400; ++round) {
                Bytes file = seed.file;
                // Between 1 and 4 bytes change per round, and positions may repeat.
                const int hits = 1 + rng() % 4;
                for (int i = 0; i < hits; ++i) {
                    // file.size() is never zero here, because every seed file is non-empty.
                    const std::size_t at = rng() % file.size();
                    // A hit is one of three kinds: a random byte, 0xFF, or a single flipped bit.
                    switch (rng() % 3) {
                    case 0: file[at] = static_cast<std::uint8_t>(rng()); break;
                    case 1: file[at] = 0xFF; break;
                    default: file[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    }
                }
                loadAndCheck(seed, file, std::string(seed.name) + " round " + std::to_string(round));
            }
        }
        qel::Image::setTextureCompressionValid(was);
    }
}

}  // namespace

// A client whose worker threads decode pictures, look codecs up, walk the
// registry and register and unregister a codec of their own while the main
// thread makes and releases engines, each of which registers the nine
// codecs again. Two workers decode SFP files that carry different palettes
// at the same time, so each picture must come out in its own file's colours.
// CI runs it under ThreadSanitizer.
#include "image/ImageTestUtil.h"
#include "support/SfpWriter.h"
#include "support/TgaWriter.h"

#include <gtest/gtest.h>
#include <morvane/IMorvane.h>
#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using imagetest::Bytes;
using qel::Image;
using qel::ImageCodec;

namespace {

const int ENGINES = 150;
// Every worker keeps going until the engines are done, and at least this long.
const int MIN_ROUNDS = 300;
const std::uint32_t SFP_SIDE = 8;

// A colour-key SFP picture of SFP_SIDE x SFP_SIDE pixels, every pixel the
// file's palette entry 1, which is colour.
Bytes sfpOf(std::uint16_t colour) {
    testsupport::SfpFile sfp;
    sfp.width = SFP_SIDE;
    sfp.height = SFP_SIDE;
    sfp.palette = {0x0001, colour};
    // 0x80 + n - 1: a run of n pixels of the entry named by the next byte.
    for (std::uint32_t r = 0; r < SFP_SIDE; ++r) sfp.rows.push_back({static_cast<std::uint8_t>(0x80 + SFP_SIDE - 1), 1});
    return testsupport::writeSfp(sfp);
}

bool allPixelsAre(const Image& image, std::uint16_t colour) {
    if (image.getFormat() != qel::PF_R5G6B5 || image.getWidth() != SFP_SIDE || image.getHeight() != SFP_SIDE)
        return false;
    for (std::uint32_t i = 0; i < SFP_SIDE * SFP_SIDE; ++i) {
        std::uint16_t pixel;
        std::memcpy(&pixel, image.getData() + 2 * i, 2);
        if (pixel != colour) return false;
    }
    return true;
}

Bytes tgaPicture() {
    testsupport::TgaFile tga;
    tga.width = 4;
    tga.height = 4;
    tga.pixels.assign(4 * 4 * 3, 0x5A);
    return tga.bytes();
}

// Decodes one stream with the codec registered for type; true when a codec
// was there and the decode succeeded.
bool decode(Image& image, const Bytes& bytes, const char* type) {
    stolvar::MemoryStream stream = imagetest::streamOf(bytes);
    return image.load(&stream, type);
}

}  // namespace

TEST(CodecRegistryStress, DecodesLookUpsAndWalksWhileEnginesComeAndGo) {
    // Made before any worker runs: the client's codec under an extension of
    // its own, and the pictures.
    imagetest::FakeCodec client("cdx");
    const Bytes sfpRed = sfpOf(0xF800), sfpBlue = sfpOf(0x001F), tga = tgaPicture();
    const Bytes raw(16 * 16, 0x33), clientBytes = {7, 9};

    std::atomic<bool> enginesDone{false};
    std::atomic<int> wrongPictures{0}, brokenWalks{0}, engineFaults{0};
    std::atomic<int> sfpDecodes{0}, walks{0}, clientRegistrations{0};
    const auto keepGoing = [&](int round) { return round < MIN_ROUNDS || !enginesDone.load(); };

    std::vector<std::thread> workers;
    // Two SFP decoders with different palettes, each also decoding other
    // engine formats through the registry.
    for (const std::uint16_t colour : {std::uint16_t(0xF800), std::uint16_t(0x001F)}) {
        const Bytes& sfp = colour == 0xF800 ? sfpRed : sfpBlue;
        workers.emplace_back([&, colour] {
            for (int round = 0; keepGoing(round); ++round) {
                Image image;
                if (decode(image, sfp, "sfp")) {
                    ++sfpDecodes;
                    if (!allPixelsAre(image, colour)) ++wrongPictures;
                }
                if (decode(image, round % 2 ? tga : raw, round % 2 ? "TGA" : "raw") &&
                    image.getWidth() != (round % 2 ? 4u : 16u))
                    ++wrongPictures;
            }
        });
    }
    // A walker: every entry of a walk names a codec serving its key.
    workers.emplace_back([&] {
        for (int round = 0; keepGoing(round); ++round) {
            const ImageCodec::CodecMap codecs = ImageCodec::getCodecs();
            for (const auto& entry : codecs) {
                if (!entry.second) {
                    ++brokenWalks;
                    continue;
                }
                const std::string served = entry.second->getExtension();
                if (ImageCodec::ltstr()(entry.first, served) || ImageCodec::ltstr()(served, entry.first))
                    ++brokenWalks;
            }
            ++walks;
            ImageCodec* png = ImageCodec::getCodec("PNG");
            if (png && std::strcmp(png->getExtension(), "png") != 0) ++brokenWalks;
        }
    });
    // The client's codec comes and goes, and decodes while it is there.
    workers.emplace_back([&] {
        for (int round = 0; keepGoing(round); ++round) {
            ImageCodec::registerCodec(&client);
            ++clientRegistrations;
            Image image;
            if (!decode(image, clientBytes, "CDX") || image.getData()[1] != 9) ++wrongPictures;
            ImageCodec::unregisterCodec(&client);
            if (decode(image, clientBytes, "cdx")) ++wrongPictures;
        }
    });

    qel::RenderSystemParams params;
    for (int n = 0; n < ENGINES; ++n) {
        qel::IMorvane* engine = createMorvane(&params);
        if (!engine) {
            ++engineFaults;
            continue;
        }
        engine->release();
    }
    enginesDone.store(true);
    for (std::thread& worker : workers) worker.join();

    EXPECT_EQ(engineFaults.load(), 0);
    EXPECT_EQ(wrongPictures.load(), 0);
    EXPECT_EQ(brokenWalks.load(), 0);
    EXPECT_GT(sfpDecodes.load(), 0);
    EXPECT_GE(walks.load(), MIN_ROUNDS);
    EXPECT_GE(clientRegistrations.load(), MIN_ROUNDS);
    EXPECT_EQ(ImageCodec::getCodec("cdx"), nullptr);
}

// Writes the seed corpus of the Mpw fuzzer with the test writers: small
// animations of TGA and DXT frames, decoded through surfaces or through Image
// (byte 19 of the header picks the path in the fuzzer); given a JPEG file,
// also a one-frame JPEG animation decoded through Image. Frames decoded
// through Image whose headers claim more than the fuzzer's budget (which it
// skips): a JPEG of 20000 x 20000 pixels, a BLP1 of the JPEG kind and a
// one-bit palette PNG, each small beside the picture it claims.
//   mpw_seeds <fuzz/corpus/mpw_open> [fuzz/corpus/image_load/jpg_colour.jpg]
#include "HeaderSizedPictures.h"
#include "SeedFiles.h"
#include "support/DdsWriter.h"
#include "support/MpwWriter.h"

#include <cstdio>
#include <string>

using fuzzseeds::save;
using testsupport::Bytes;

namespace {

std::uint8_t checker(unsigned x, unsigned y) { return (x + y) % 2 ? 0 : 255; }

// One frame of the given type, decoded through Image.
Bytes animationThroughImage(const char* type, const Bytes& picture)
{
    testsupport::MpwFile mpw;
    mpw.type = type;
    mpw.interval = 0;
    testsupport::MpwFrameEntry f;
    f.image = picture;
    mpw.frames.push_back(f);
    Bytes bytes = mpw.bytes();
    bytes[19] = 1;  // through Image
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mpw_seeds <corpus dir> [jpeg file]\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    for (int viaImage = 0; viaImage < 2; ++viaImage) {
        testsupport::MpwFile tga;
        tga.interval = 0;
        for (unsigned i = 0; i < 3; ++i) {
            testsupport::MpwFrameEntry f;
            f.x = std::int16_t(i);
            f.y = std::int16_t(-1);
            f.image = testsupport::mpwTga(std::uint16_t(3 + i), 2, checker);
            tga.frames.push_back(f);
        }
        Bytes bytes = tga.bytes();
        bytes[19] = std::uint8_t(viaImage);
        ok = save(dir + "/tga" + std::to_string(viaImage) + ".mpw", bytes) && ok;

        testsupport::MpwFile dds;
        dds.type = "dds";
        dds.interval = 0;
        const char* codes[] = {"DXT1", "DXT3", "DXT5"};
        for (const char* code : codes) {
            testsupport::DdsFile d;
            d.width = 6;
            d.height = 5;
            d.fourCC = code;
            const unsigned blockBytes = std::string(code) == "DXT1" ? 8 : 16;
            for (unsigned b = 0; b < 4; ++b) {
                if (blockBytes == 16) {
                    const Bytes alpha = testsupport::dxt5AlphaBlock(0, 255, 0x123456789ABull);
                    d.data.insert(d.data.end(), alpha.begin(), alpha.end());
                }
                const Bytes colour = testsupport::dxtColourBlock(0x1234, 0xF000, 0xE4E4E4E4u);
                d.data.insert(d.data.end(), colour.begin(), colour.end());
            }
            testsupport::MpwFrameEntry f;
            f.image = testsupport::writeDds(d);
            dds.frames.push_back(f);
        }
        bytes = dds.bytes();
        bytes[19] = std::uint8_t(viaImage);
        ok = save(dir + "/dds" + std::to_string(viaImage) + ".mpw", bytes) && ok;
    }
    if (argc == 3) {
        Bytes jpeg = fuzzseeds::load(argv[2]);
        ok = !jpeg.empty() && save(dir + "/jpg1.mpw", animationThroughImage("jpg", jpeg)) && ok;
        const Bytes blp = fuzzseeds::blp1Claiming(jpeg, 8192, 8193);
        ok = !blp.empty() && save(dir + "/blp1_header_too_large.mpw", animationThroughImage("blp", blp)) && ok;
        ok = fuzzseeds::claimJpegSize(jpeg, 20000, 20000) &&
             save(dir + "/jpg1_header_too_large.mpw", animationThroughImage("jpg", jpeg)) && ok;
    }
    ok = save(dir + "/png1_header_too_large.mpw", animationThroughImage("png", fuzzseeds::pngClaiming(8192, 8200))) &&
         ok;
    return ok ? 0 : 1;
}

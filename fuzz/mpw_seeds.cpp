// Writes the seed corpus of the Mpw fuzzer with the test writers: small
// animations of TGA and DXT frames, decoded through surfaces or through Image
// (byte 19 of the header picks the path in the fuzzer).
//   mpw_seeds <fuzz/corpus/mpw_open>
#include "support/DdsWriter.h"
#include "support/MpwWriter.h"

#include <cstdio>
#include <string>

using testsupport::Bytes;

namespace {

bool save(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::uint8_t checker(unsigned x, unsigned y) { return (x + y) % 2 ? 0 : 255; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mpw_seeds <corpus dir>\n");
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
    return ok ? 0 : 1;
}

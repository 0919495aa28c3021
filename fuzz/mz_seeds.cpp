// Writes the seed corpora of the MZ fuzzers with the test writers: a few
// small models of different versions, with and without emitters, and their
// information files.
//   mz_seeds <fuzz/corpus>   writes <dir>/mz_decode/*.mz, <dir>/mz_info/*.info
//                            and <dir>/mz_load/*.mz (a layout byte, then the file)
#include "SeedFiles.h"
#include "support/InfoWriter.h"
#include "support/MzWriter.h"

#include <cstdio>
#include <string>

using fuzzseeds::save;
using testsupport::InfoWriter;
using testsupport::MzWriter;

namespace {

MzWriter::Model withEmitters(std::uint32_t version)
{
    MzWriter::Model m = MzWriter::makeModel(12, 6, 3, 2, 2, 2, version);
    m.colorFlag = 1;
    m.bones[1].hasRibbon = true;
    m.bones[1].ribbon.texture = "r.tga";
    m.bones[1].ribbon.alphaKeys = {{0, 1.0f}, {30, 0.0f}};
    m.bones[2].hasParticle = true;
    m.bones[2].particle.texture = "p.tga";
    m.bones[2].particle.emissionRateKeys = {{0, 5.0f}};
    m.materials[0].columns = 2;
    m.materials[0].colorKeys = {{0, {{1, 0, 0}}}};
    m.materials[0].orderKeys = {{0, 1}};
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mz_seeds <corpus dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const std::uint32_t versions[] = {4, 14, 19, 20, 29};
    for (std::uint32_t v : versions)
        ok &= save(dir + "/mz_decode/v" + std::to_string(v) + ".mz", MzWriter::write(withEmitters(v)));
    ok &= save(dir + "/mz_decode/plain.mz", MzWriter::write(MzWriter::makeModel(8, 4, 0, 0, 0, 1, 19)));
    // The load fuzzer's first byte: bit 0 single-stream geometry, bit 1
    // real-time animation.
    for (std::uint32_t v : {19u, 29u})
        for (char layout = 0; layout < 4; ++layout)
            ok &= save(dir + "/mz_load/v" + std::to_string(v) + "_" + std::to_string(int(layout)) + ".mz",
                       std::string(1, layout) + MzWriter::write(withEmitters(v)));
    ok &= save(dir + "/mz_load/plain.mz", std::string(1, '\0') + MzWriter::write(MzWriter::makeModel(8, 4, 0, 0, 0, 1, 19)));
    // Information files are not versioned: the fuzzer's own model, its Fb
    // form, and one that holds only bones.
    const MzWriter::Model infoModel = MzWriter::makeModel(40, 30, 4, 3, 2, 2);
    ok &= save(dir + "/mz_info/model.info", InfoWriter::write(infoModel));
    InfoWriter::Options fb;
    fb.fbMode = 1;
    ok &= save(dir + "/mz_info/fb.info", InfoWriter::write(infoModel, fb));
    InfoWriter::Options bones;
    bones.writeSubModels = bones.writeMaterials = bones.writeAnimations = false;
    ok &= save(dir + "/mz_info/bones.info", InfoWriter::write(infoModel, bones));
    return ok ? 0 : 1;
}

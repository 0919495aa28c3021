// Writes the seed corpus of fuzz_fb_merge with the test writers: a flag byte
// (bit 0: a list file; bit 1: the fuzzer grows the first Fb file past
// 256 KiB), then the list file and three Fb files separated by "|FB|".
//   fb_seeds <fuzz/corpus>   writes <dir>/fb_merge/*.bin
#include "SeedFiles.h"
#include "support/FbWriter.h"

#include <cstdio>
#include <string>

using fuzzseeds::save;
using testsupport::FbWriter;

namespace {

std::string seed(char flags, const std::string& list, const std::string& a, const std::string& b,
                 const std::string& c)
{
    return std::string(1, flags) + list + "|FB|" + a + "|FB|" + b + "|FB|" + c;
}

FbWriter::File withMaterials(std::uint32_t version, std::uint32_t end)
{
    FbWriter::File f = FbWriter::makeFile(3, 4, end);
    f.version = version;
    FbWriter::MaterialTracks skin;
    skin.material = "skin";
    skin.alpha = {{0, 1.0f}, {end / 2, 0.5f}};
    skin.color = {{0, {{1, 0, 0}}}};
    skin.speedU = {{0, 2.0f}};
    skin.speedV = {{0, 3.0f}};
    skin.thirdSpeed = {{0, 4.0f}};
    skin.tileMode = {{0, 1}, {end, 2}};
    f.materials.push_back(skin);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fb_seeds <corpus dir>\n");
        return 2;
    }
    const std::string dir = argv[1] + std::string("/fb_merge/");
    const std::string a = FbWriter::write(withMaterials(26, 1000));
    const std::string b = FbWriter::write(withMaterials(10, 500));
    const std::string c = FbWriter::write(withMaterials(9, 300));
    bool ok = true;
    const std::string list = FbWriter::listFile({"hero_c.fb", "hero_a.fb", "hero_gone.fb"});
    ok &= save(dir + "browse.bin", seed(0, "", a, b, c));
    ok &= save(dir + "list.bin", seed(1, list, a, b, c));
    ok &= save(dir + "large.bin", seed(3, list, a, b, c));
    FbWriter::File tooMany = FbWriter::makeFile(5, 2, 100);
    ok &= save(dir + "bones.bin", seed(1, FbWriter::listFile({"hero_a.fb"}), FbWriter::write(tooMany), "", ""));
    return ok ? 0 : 1;
}

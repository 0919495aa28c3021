// Writes the seeds of the image fuzzer that its budget must skip: pictures
// whose headers claim more than a fuzz job's malloc limit in the decoded
// format, each small beside the picture it claims.
//   image_seeds <fuzz/corpus/image_load> <fuzz/corpus/image_load/jpg_colour.jpg>
#include "HeaderSizedPictures.h"
#include "SeedFiles.h"

#include <cstdio>
#include <string>

using fuzzseeds::save;
using testsupport::Bytes;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_seeds <corpus dir> <jpeg file>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Bytes jpeg = fuzzseeds::load(argv[2]);
    const Bytes blp = fuzzseeds::blp1Claiming(jpeg, 8192, 8193);
    bool ok = !blp.empty() && save(dir + "/blp1_jpeg_header_too_large.blp", blp);
    ok = save(dir + "/png_palette_1bit_header_too_large.png", fuzzseeds::pngClaiming(8192, 8200)) && ok;
    return ok ? 0 : 1;
}

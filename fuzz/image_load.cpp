// Feeds arbitrary bytes to Image::load through every registered codec, so a
// codec joins the run as soon as it is registered. A picture that loads must
// keep its promises: data for every level it claims, and pixel boxes and
// flips inside the data.
#include "DecodeBudget.h"
#include "support/LoadedImageCheck.h"

#include <morvane/Image.h>
#include <morvane/ImageCodec.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> extensions()
{
    qel::Image::registerCodecs();
    std::vector<std::string> out;
    const qel::ImageCodec::CodecMap codecs = qel::ImageCodec::getCodecs();
    for (const auto& entry : codecs) out.push_back(entry.first);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> kExtensions = [] {
        stolvar::setTraceSink([](const stolvar::TraceLine&) {});
        return extensions();
    }();
    if (size > 0xFFFFFFFFu) return 0;

    for (bool compressed : {true, false}) {
        // The DDS and BLP codecs take another road with texture compression off.
        qel::Image::setTextureCompressionValid(compressed);
        for (const std::string& extension : kExtensions) {
            // The JPEG decode does not depend on texture compression.
            if (extension == "jpg" && !compressed) continue;
            stolvar::MemoryStream stream(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
            qel::Image image;
            if (!fuzzsupport::tooLargeToDecode(data, size, extension.c_str()) && image.load(&stream, extension)) {
                const std::string broken = testsupport::checkLoadedImage(image);
                if (!broken.empty()) {
                    std::fprintf(stderr, "%s picture: %s\n", extension.c_str(), broken.c_str());
                    std::abort();
                }
                try {
                    if (image.getWidth() && image.getHeight()) (void)image.getColorAt(0, 0, 0);
                } catch (const char*) {
                } catch (const std::string&) {
                }
            }
            stolvar::MemoryStream header(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
            std::uint32_t width = 0, height = 0, depth = 0;
            (void)qel::Image::getDimension(&header, extension, width, height, depth);
        }
    }
    return 0;
}

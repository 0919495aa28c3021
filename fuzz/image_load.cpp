// Feeds arbitrary bytes to Image::load through every registered codec, so a
// codec joins the run as soon as it is registered. A picture that loads must
// keep its promises: data for every level it claims, and pixel boxes and
// flips inside the data.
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
    for (const auto& entry : qel::ImageCodec::getCodecs()) out.push_back(entry.first);
    return out;
}

// The JPEG codec sizes its picture from the frame header before any scan is
// read, as the format's decoder must, so a few bytes can ask for up to 4 GiB.
// That one allocation is kept out of the run's malloc limit on purpose: such
// headers are only asked for their size. Every other codec must justify its
// memory by the bytes it was given.
const std::uint64_t MAX_JPEG_OUTPUT_BYTES = 64u << 20;

bool jpegTooLargeToDecode(const std::uint8_t* data, std::size_t size)
{
    stolvar::MemoryStream header(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
    std::uint32_t width = 0, height = 0, depth = 0;
    if (!qel::Image::getDimension(&header, "jpg", width, height, depth)) return false;
    return std::uint64_t(width) * height * 3 > MAX_JPEG_OUTPUT_BYTES;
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
            if (extension == "jpg" && (!compressed || jpegTooLargeToDecode(data, size))) continue;
            stolvar::MemoryStream stream(static_cast<const void*>(data), static_cast<std::uint32_t>(size));
            qel::Image image;
            if (image.load(&stream, extension)) {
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

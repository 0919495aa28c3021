#pragma once
// What an image that loaded promises, checked the same way by the codec
// tests and the image fuzz target: its data hold every level it claims, and
// getPixelBox of every level and face, and both flips, stay inside the data.
#include <morvane/Image.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include <cstdint>
#include <string>

namespace testsupport {

// Empty when the image keeps its promises, else what it broke.
inline std::string checkLoadedImage(const qel::Image& image) {
    const std::uint8_t* data = image.getData();
    const std::uint64_t size = image.getSize();
    if (!data) return "loaded without data";
    // Codecs count the levels in the data (1 for a single picture).
    const std::uint32_t levels = image.getNumMipmaps();
    if (levels == 0) return "no level";
    const std::uint64_t promised = qel::Image::calculateSize64(
        levels - 1, image.getNumFaces(), image.getWidth(), image.getHeight(), image.getDepth(), image.getFormat());
    if (promised > size)
        return "data of " + std::to_string(size) + " bytes for a picture of " + std::to_string(promised);

    // getPixelBox accepts one level more than the codec counted; it must
    // refuse what the data do not hold rather than point past them.
    for (std::uint32_t level = 0; level <= levels; ++level) {
        for (std::uint32_t face = 0; face < image.getNumFaces(); ++face) {
            try {
                const qel::PixelBox box = image.getPixelBox(face, level);
                const auto* first = static_cast<const std::uint8_t*>(box.data);
                const std::uint64_t bytes =
                    qel::PixelUtil::getMemorySize64(box.getWidth(), box.getHeight(), box.getDepth(), box.format);
                if (first < data || std::uint64_t(first - data) > size || bytes > size - std::uint64_t(first - data))
                    return "box of level " + std::to_string(level) + " face " + std::to_string(face) +
                           " outside the data";
            } catch (const char*) {
            }
        }
    }
    // The flips walk the data of the first level; a sanitizer sees a stray access.
    for (int axis = 0; axis < 2; ++axis) {
        qel::Image copy(image);
        try {
            if (axis == 0)
                copy.flipAroundX();
            else
                copy.flipAroundY();
        } catch (const char*) {
        }
    }
    return std::string();
}

}  // namespace testsupport

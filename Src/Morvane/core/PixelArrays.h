#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

// The one home of pixel arrays that cross the API: the data an engine codec
// fills and every array an Image owns. The client may free those with its
// own delete[] and may hand the library arrays of its own new[], so they come
// from the process's global array new and go back through its global array
// delete. In the current build those are the library's too; the older build
// keeps its own operators for everything else (its export map hides them)
// and reaches the process's by name.
class PixelArrays {
public:
    // size bytes, or null when they cannot be had; never throws.
    static std::uint8_t* allocate(std::size_t size);
    // Frees an array allocate gave or the client made with new[]; null is ignored.
    static void free(std::uint8_t* p);

    struct Deleter {
        void operator()(std::uint8_t* p) const { free(p); }
    };
};

// An array held by one owner until it is released to a record or an Image.
using PixelArray = std::unique_ptr<std::uint8_t[], PixelArrays::Deleter>;

}  // namespace qel

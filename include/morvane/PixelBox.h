#pragma once
// A three-dimensional block of pixels in memory: a Box (right, bottom and back
// exclusive) plus where the pixels are and how rows and slices are spaced.
// A PixelBox never owns its pixels.
#include <morvane/Export.h>
#include <morvane/Box.h>
#include <morvane/PixelFormat.h>

#include <cstddef>
#include <cstdint>

namespace qel {

class MORVANE_API PixelBox : public Box {
public:
    // The box bounds are left unset, as Box leaves them; the pointer and the
    // strides start cleared so that a forgotten field cannot point anywhere.
    PixelBox() : data(nullptr), format(PF_UNKNOWN), rowStride(0), sliceStride(0) {}
    PixelBox(const Box& extents, PixelFormat pixelFormat, void* pixelData = nullptr);
    PixelBox(std::uint32_t width, std::uint32_t height, std::uint32_t depth, PixelFormat pixelFormat,
             void* pixelData = nullptr);

    PixelBox(const PixelBox&) = default;
    PixelBox& operator=(const PixelBox&) = default;

    // Address of the pixel at (left, top, front).
    void* data;
    PixelFormat format;
    // Distances in pixels, not bytes.
    std::uint32_t rowStride;
    std::uint32_t sliceStride;

    void setConsecutive()
    {
        rowStride = getWidth();
        sliceStride = getWidth() * getHeight();
    }
    std::uint32_t getRowSkip() const { return rowStride - getWidth(); }
    std::uint32_t getSliceSkip() const { return sliceStride - getHeight() * rowStride; }
    bool isConsecutive() const { return rowStride == getWidth() && sliceStride == getWidth() * getHeight(); }
    std::uint32_t getConsecutiveSize() const;

    // A box for part of this one, sharing its pixels. Throws the C string
    // "Bounds out of range" when def leaves this box, and "Cannot return
    // subvolume of compressed PixelBuffer" for a compressed format unless def
    // is this very box.
    PixelBox getSubVolume(const Box& def) const;
};

}  // namespace qel

/*
 * Builds pixel boxes over memory the caller owns and cuts sub-volumes out of them. Both
 * constructors call setConsecutive, while getSubVolume returns a view into the same data that
 * keeps the parent's strides.
 */
#include <morvane/PixelBox.h>

#include <morvane/PixelUtil.h>

namespace qel {

PixelBox::PixelBox(const Box& extents, PixelFormat pixelFormat, void* pixelData)
    : Box(extents), data(pixelData), format(pixelFormat)
{
    setConsecutive();
}

PixelBox::PixelBox(std::uint32_t width, std::uint32_t height, std::uint32_t depth, PixelFormat pixelFormat,
                   void* pixelData)
    : Box(0, 0, 0, width, height, depth), data(pixelData), format(pixelFormat)
{
    setConsecutive();
}

std::uint32_t PixelBox::getConsecutiveSize() const
{
    return PixelUtil::getMemorySize(getWidth(), getHeight(), getDepth(), format);
}

PixelBox PixelBox::getSubVolume(const Box& def) const
{
    if (PixelUtil::isCompressed(format)) {
        // Compressed pixels cannot be addressed one at a time, so only a request for exactly these
        // extents is served.
        if (def.left == left && def.top == top && def.front == front && def.right == right &&
            def.bottom == bottom && def.back == back)
            return *this;
        throw "Cannot return subvolume of compressed PixelBuffer";
    }
    // An inverted request would pass the containment test and then wrap its
    // extent into a huge box.
    if (!contains(def) || def.left > def.right || def.top > def.bottom || def.front > def.back)
        throw "Bounds out of range";

    const std::size_t elem = PixelUtil::getNumElemBytes(format);
    // Offset counts elements, then bytes. For example, left 2 from 0, top 1, rowStride 10 and
    // 4-byte elements give (2 + 10) * 4 = 48.
    const std::size_t offset = (std::size_t(def.left - left) + std::size_t(def.top - top) * rowStride +
                                std::size_t(def.front - front) * sliceStride) *
                               elem;
    PixelBox result(def, format, static_cast<std::uint8_t*>(data) + offset);
    // The parent's strides replace the ones the constructor derived from the smaller box;
    // otherwise rows would step wrongly through the parent's memory.
    result.rowStride = rowStride;
    result.sliceStride = sliceStride;
    return result;
}

}  // namespace qel

#include "image/ImageCodecRaw.h"

#include "core/PixelArrays.h"
#include "core/Trace.h"

#include <stolvar/Stream.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace qel {

namespace {

const char* const kSource = "..\\Src\\Morvane\\ImageCodecRaw";

// The side of the square, or false when the length is not one. The root is
// taken in double, rounded to float and truncated, as the format has always
// done; the exact product check makes the rounding harmless.
bool squareSide(std::uint32_t length, std::uint32_t& side)
{
    side = static_cast<std::uint32_t>(static_cast<float>(std::sqrt(static_cast<double>(length))));
    return std::uint64_t(side) * side == length;
}

}  // namespace

const char* ImageCodecRaw::getExtension() const { return "raw"; }

bool ImageCodecRaw::getDimension(stolvar::Stream* stream, std::uint32_t& width, std::uint32_t& height,
                                 std::uint32_t& depth)
{
    if (!stream) return false;
    std::uint32_t side;
    if (!squareSide(stream->getLength(), side)) {
        traceLine(TRACE_ERROR, kSource, 20, {"RAW data length must be N * N"});
        return false;
    }
    width = height = side;
    depth = 1;
    return true;
}

bool ImageCodecRaw::decode(stolvar::Stream* stream, CodecImageData* record, const void*, const void*)
{
    if (!stream || !record) return false;
    const std::uint32_t length = stream->getLength();
    std::uint32_t side;
    if (!squareSide(length, side)) {
        traceLine(TRACE_ERROR, kSource, 38, {"RAW data length must be N * N"});
        return false;
    }
    std::uint8_t* data = PixelArrays::allocate(length);
    if (!data) return false;
    // The stream must still hold every byte from where it stands.
    if (stream->read(data, length) != length) {
        PixelArrays::free(data);
        return false;
    }
    record->width = side;
    record->height = side;
    record->depth = 1;
    record->size = length;
    record->numMipmaps = 1;
    record->flags = 0;
    record->format = PF_A8;
    record->data = data;
    return true;
}

bool ImageCodecRaw::encode()
{
    traceLine(TRACE_ERROR, kSource, 57, {"Code to RAW Not Implemented Yet!"});
    return false;
}

bool ImageCodecRaw::encodeToFile(stolvar::Stream*, CodecImageData*)
{
    traceLine(TRACE_ERROR, kSource, 63, {"Code to RAW Not Implemented Yet!"});
    return false;
}

}  // namespace qel

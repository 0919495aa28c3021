/*
 * Copies colour channels from a Color4 and packs or unpacks the three channels as 32-bit words in
 * RGBA, ARGB and ABGR byte orders through the shared colorpacking helpers.
 */
#include <morvane/Color3.h>
#include <morvane/Color4.h>

#include "math/ColorPacking.h"

namespace qel {

using colorpacking::byteToChannel;
using colorpacking::channelToByte;

// The source alpha is dropped.
Color3& Color3::operator=(const Color4& c)
{
    r = c.r;
    g = c.g;
    b = c.b;
    return *this;
}

uint32_t Color3::getAsRGBA() const
{
    // The packed alpha byte is always 0xFF, and the setters below ignore the alpha byte.
    return (channelToByte(r) << 24) | (channelToByte(g) << 16) | (channelToByte(b) << 8) | 0xFFu;
}

uint32_t Color3::getAsARGB() const
{
    return 0xFF000000u | (channelToByte(r) << 16) | (channelToByte(g) << 8) | channelToByte(b);
}

uint32_t Color3::getAsABGR() const
{
    return 0xFF000000u | (channelToByte(b) << 16) | (channelToByte(g) << 8) | channelToByte(r);
}

void Color3::setAsRGBA(uint32_t v)
{
    r = byteToChannel(v >> 24);
    g = byteToChannel(v >> 16);
    b = byteToChannel(v >> 8);
}

void Color3::setAsARGB(uint32_t v)
{
    r = byteToChannel(v >> 16);
    g = byteToChannel(v >> 8);
    b = byteToChannel(v);
}

void Color3::setAsABGR(uint32_t v)
{
    b = byteToChannel(v >> 16);
    g = byteToChannel(v >> 8);
    r = byteToChannel(v);
}

}  // namespace qel

/*
 * Converts a colour's four float channels to and from 32-bit words in RGBA, ARGB and ABGR byte
 * orders, and parses hex text into ARGB. Each getter packs each channel into one byte with the
 * shared helper and shifts it into place. Each setter shifts the wanted byte down and leaves
 * byteToChannel to mask off the higher bits.
 */
#include <morvane/Color4.h>

#include "math/ColorPacking.h"

#include <cstdio>

namespace qel {

using colorpacking::byteToChannel;
using colorpacking::channelToByte;

uint32_t Color4::getAsRGBA() const
{
    // Packing truncates instead of rounding, so 1.0 packs as 255 and 0.5 as 127. Channels outside
    // 0 to 1 wrap instead of clamping.
    return (channelToByte(r) << 24) | (channelToByte(g) << 16) | (channelToByte(b) << 8) | channelToByte(a);
}

uint32_t Color4::getAsARGB() const
{
    return (channelToByte(a) << 24) | (channelToByte(r) << 16) | (channelToByte(g) << 8) | channelToByte(b);
}

uint32_t Color4::getAsABGR() const
{
    return (channelToByte(a) << 24) | (channelToByte(b) << 16) | (channelToByte(g) << 8) | channelToByte(r);
}

void Color4::setAsRGBA(uint32_t v)
{
    r = byteToChannel(v >> 24);
    g = byteToChannel(v >> 16);
    b = byteToChannel(v >> 8);
    a = byteToChannel(v);
}

void Color4::setAsARGB(uint32_t v)
{
    a = byteToChannel(v >> 24);
    r = byteToChannel(v >> 16);
    g = byteToChannel(v >> 8);
    b = byteToChannel(v);
}

void Color4::setAsABGR(uint32_t v)
{
    a = byteToChannel(v >> 24);
    b = byteToChannel(v >> 16);
    g = byteToChannel(v >> 8);
    r = byteToChannel(v);
}

void Color4::fromStringAsARGB(const std::string& s)
{
    if (s.empty())
        return;
    const char* text = s.c_str();
    size_t length = s.size();
    if (text[0] == '#') {
        ++text;
        --length;
    }
    // For "#FF8000", six digits are read as 0x00FF8000, and alpha is then forced to give
    // 0xFFFF8000. Eight digits keep their own alpha byte.
    unsigned int value = 0xFF000000u;
    // At most eight digits are read; a text without any leaves opaque black.
    std::sscanf(text, " %8X", &value);
    // Six digits carry no alpha and mean an opaque colour.
    if (length == 6)
        value |= 0xFF000000u;
    setAsARGB(value);
}

}  // namespace qel

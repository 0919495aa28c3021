#pragma once
// Channel packing shared by Color3 and Color4.
#include <cmath>
#include <cstdint>

namespace qel {
namespace colorpacking {

// channel * 255 truncated toward zero, low 8 bits kept: no clamping, so 1.5
// packs as 126, as stored vertex colours expect. Values beyond the int range
// keep the low 8 bits of their integer part; NaN and infinities pack as 0.
inline uint32_t channelToByte(float c)
{
    // The common case without a call to trunc: the conversion truncates too.
    const double d = static_cast<double>(c) * 255.0;
    if (d > -2147483648.0 && d < 2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(d)) & 0xFFu;
    const double t = std::trunc(d);
    if (!std::isfinite(t))
        return 0;
    if (t > -2147483648.0 && t < 2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(t)) & 0xFFu;
    double m = std::fmod(t, 256.0);
    if (m < 0)
        m += 256.0;
    return static_cast<uint32_t>(m) & 0xFFu;
}

inline float byteToChannel(uint32_t v) { return static_cast<float>((v & 0xFFu) / 255.0); }

}  // namespace colorpacking
}  // namespace qel

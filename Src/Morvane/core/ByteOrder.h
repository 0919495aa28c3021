#pragma once
// Little-endian loads from byte arrays: every file the engine reads stores
// its 2- and 4-byte values low byte first. The caller checks the bounds.
#include <cstdint>
#include <cstring>

namespace qel {

inline std::uint16_t loadLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t loadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::int16_t loadLE16s(const std::uint8_t* p) { return static_cast<std::int16_t>(loadLE16(p)); }
inline std::int32_t loadLE32s(const std::uint8_t* p) { return static_cast<std::int32_t>(loadLE32(p)); }

inline float loadLEFloat(const std::uint8_t* p)
{
    std::uint32_t bits = loadLE32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace qel

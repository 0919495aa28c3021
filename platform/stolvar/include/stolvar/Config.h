#pragma once
// The foundation library comes in two interface generations. The older one is
// selected by STOLVAR_OLDER_INTERFACE, which the older engine build defines.
#include <cstdint>

namespace stolvar {
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
}

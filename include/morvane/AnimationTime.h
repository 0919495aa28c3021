#pragma once
// An instance's animation clock, in milliseconds on its model's time line:
// the window of the current animation, the time to evaluate, and the time as
// it was before the latest advance (a wrapped clock shows as current < previous).
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

struct MORVANE_API AnimationTime {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t current = 0;
    std::uint32_t previous = 0;
};

}  // namespace qel

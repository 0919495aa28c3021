#pragma once
// A named clip: a window [timeStart, timeEnd] on the model's time line.
// loaded stays 0 while the clip's keys are still to come from an Fb file.
#include <cstdint>
#include <string>

namespace qel {

struct Animation {
    std::uint32_t timeStart = 0;
    std::uint32_t timeEnd = 0;
    std::string name;
    std::uint8_t loaded = 0;
};

}  // namespace qel

#pragma once
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

// The first and last key index of one animation within a track.
struct MORVANE_API KeyRange {
    std::int32_t firstKey;
    std::int32_t lastKey;
};

}  // namespace qel

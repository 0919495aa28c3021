#pragma once
#include <morvane/Export.h>
#include <cstdint>

namespace qel {

// One key of a track: a time in milliseconds on the model's time line and the
// value the track takes there.
template <class T>
struct MORVANE_API KeyFrame {
    std::uint32_t time;
    T value;
};

}  // namespace qel

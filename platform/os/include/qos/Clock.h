#pragma once
#include <cstdint>

namespace qos {

// High-resolution counter and its ticks per second.
bool queryPerformanceCounter(std::int64_t* count);
bool queryPerformanceFrequency(std::int64_t* frequency);

}  // namespace qos

#pragma once
#include <cstdint>

namespace qos {

// High-resolution counter and its ticks per second.
bool queryPerformanceCounter(std::int64_t* count);
bool queryPerformanceFrequency(std::int64_t* frequency);

// Tests: while set, queryPerformanceCounter answers source() (in ticks of the
// same frequency). Null restores the real counter.
using PerformanceCounterSource = std::int64_t (*)();
void setPerformanceCounterSource(PerformanceCounterSource source);

}  // namespace qos

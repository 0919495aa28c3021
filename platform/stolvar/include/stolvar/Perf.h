#pragma once
#include <stolvar/Config.h>

namespace stolvar {

// Performance options: feature switches the client sets (default: all bits).
u32 getPerfOption();
void setPerfOption(u32 bits);

// Monotonic milliseconds.
u32 getTickCount();
// Tests may replace the clock; null restores the real one.
using TickSource = u32 (*)();
void setTickSource(TickSource source);

}  // namespace stolvar

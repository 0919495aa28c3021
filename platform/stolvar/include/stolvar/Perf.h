#pragma once
#include <stolvar/Config.h>

namespace stolvar {

// Performance options: feature switches the client sets (default: all bits).
enum PerfOption : u32 {
    PERF_CREATE_MODELS = 0x40,    // the model manager creates models
    PERF_INFO_PASS = 0x80,        // models read the client's information file
    PERF_LOAD_MODELS = 0x100,     // the model manager requests model files
    PERF_ASYNC_FB = 0x200,        // animations ask the asynchronous Fb cache
    PERF_MPW_REQUESTS = 0x400,    // the older build requests Mpw files
    PERF_ASYNC_TEXTURES = 0x800,  // textures are requested in the background
};

u32 getPerfOption();
void setPerfOption(u32 bits);

// Monotonic milliseconds.
u32 getTickCount();
// Tests may replace the clock; null restores the real one.
using TickSource = u32 (*)();
void setTickSource(TickSource source);

}  // namespace stolvar

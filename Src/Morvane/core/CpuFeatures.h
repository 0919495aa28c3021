#pragma once
// What the processor offers beyond the x86-64 baseline the engine is built
// for, asked once: vector paths built with a target attribute are only taken
// where these say so.

namespace qel {

inline bool cpuHasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

inline bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace qel

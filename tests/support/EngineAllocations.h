#pragma once
// Counts the allocations made from the current engine library's own code.
// A program that wants the count replaces the global operator new and calls
// countEngineAllocation(__builtin_return_address(0)) from it; allocations of
// the render module or the test itself are not counted.
#include <dlfcn.h>

#include <atomic>

namespace testsupport {

inline std::atomic<unsigned long long>& engineAllocations() {
    static std::atomic<unsigned long long> count{0};
    return count;
}

// Load address of libmorvane.so, or null when it is not loaded.
inline const void* engineBase() {
    static const void* base = [] {
        void* handle = dlopen("libmorvane.so", RTLD_NOW | RTLD_NOLOAD);
        void* symbol = handle ? dlsym(handle, "createMorvane") : nullptr;
        Dl_info info;
        return symbol && dladdr(symbol, &info) ? info.dli_fbase : nullptr;
    }();
    return base;
}

inline void countEngineAllocation(void* caller) {
    // dladdr and the first engineBase() may allocate themselves.
    thread_local bool inside = false;
    if (inside) return;
    inside = true;
    Dl_info info;
    if (engineBase() && dladdr(caller, &info) && info.dli_fbase == engineBase())
        engineAllocations().fetch_add(1, std::memory_order_relaxed);
    inside = false;
}

}  // namespace testsupport

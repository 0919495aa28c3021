#pragma once
// Reaching a reference render module from a test without linking it: the
// engine loads the module by name with the OS loader, and these helpers find
// the same loaded copy by the same name.
//
//   refrender::IControl* rr = refrender::control();        // "Zintaro.dll"
//   rr->clearCalls();
//   ... drive the engine ...
//   EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}), expected);
#include <refrender/IControl.h>

#include <morvane/IRenderSystem.h>

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace refrender {

// The control of a module already loaded in this process (by the engine or by
// openModule), or null when it is not loaded or has no control.
inline IControl* control(const char* module = "Zintaro.dll") {
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    // The reference taken by this dlopen is kept: modules are never unloaded.
    auto fn = reinterpret_cast<RefRenderControlFn>(dlsym(handle, "refrenderControl"));
    return fn ? fn() : nullptr;
}

// Loads a module by plain name as the engine does (the caller's run path
// first); never unloaded. Null when it cannot be loaded.
inline void* openModule(const char* module) { return dlopen(module, RTLD_NOW | RTLD_LOCAL); }

// The module's createRenderSystem, or null when it has none.
inline qel::CreateRenderSystemFn createFunction(void* module) {
    return module ? reinterpret_cast<qel::CreateRenderSystemFn>(dlsym(module, "createRenderSystem")) : nullptr;
}

// The texts of the calls whose operation is one of names (all calls when
// names is empty), in order.
inline std::vector<std::string> select(const std::vector<Call>& calls, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        bool take = names.size() == 0;
        for (const char* n : names)
            if (c.name == n) take = true;
        if (take) out.push_back(c.text);
    }
    return out;
}

// The recorded calls of one operation.
inline std::vector<const Call*> find(const std::vector<Call>& calls, const char* name) {
    std::vector<const Call*> out;
    for (const Call& c : calls)
        if (c.name == name) out.push_back(&c);
    return out;
}

inline std::size_t count(const std::vector<Call>& calls, const char* name) { return find(calls, name).size(); }

// The texts of the calls that change state or draw: getters (get..., is...)
// left out, for comparing call sequences without the reads in between.
inline std::vector<std::string> withoutGetters(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls)
        if (c.name.compare(0, 3, "get") != 0 && c.name.compare(0, 2, "is") != 0) out.push_back(c.text);
    return out;
}

}  // namespace refrender

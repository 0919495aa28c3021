/*
 * Wraps dlopen and dlsym, returning null for a null or empty name or a null handle.
 */
#include <qos/Library.h>

#include <dlfcn.h>

namespace qos {

void* loadLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* getProcAddress(void* module, const char* symbol) {
    if (!module || !symbol) return nullptr;
    return dlsym(module, symbol);
}

}  // namespace qos

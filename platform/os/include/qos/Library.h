#pragma once

namespace qos {

// Loads a shared object by plain name (searched in the loading library's run
// path and the usual places). Modules are never unloaded.
void* loadLibrary(const char* name);
void* getProcAddress(void* module, const char* symbol);

}  // namespace qos

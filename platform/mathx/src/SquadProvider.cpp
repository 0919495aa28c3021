/*
 * Offers the two quaternion squad functions through a module-style lookup: loadSquadModule hands
 * out the address of a private byte as the handle, and getSquadProc maps each exported name to the
 * local function. One shared atomic flag turns the provider off, so that both lookups then return
 * null.
 */
#include <qmathx/qmathx.h>

#include <atomic>
#include <cstring>

namespace qmx {

namespace {

std::atomic<bool> s_enabled{true};
// Any non-null address serves as the module handle.
char s_module;

}  // namespace

void* loadSquadModule() { return s_enabled.load() ? &s_module : nullptr; }

void* getSquadProc(void* module, const char* name)
{
    // A handle other than the one loadSquadModule gave is refused, and so is any lookup made after
    // the provider is turned off.
    if (module != &s_module || name == nullptr || !s_enabled.load())
        return nullptr;
    if (std::strcmp(name, "D3DXQuaternionSquad") == 0)
        return reinterpret_cast<void*>(static_cast<QuaternionSquadFn>(&QuaternionSquad));
    if (std::strcmp(name, "D3DXQuaternionSquadSetup") == 0)
        return reinterpret_cast<void*>(static_cast<QuaternionSquadSetupFn>(&QuaternionSquadSetup));
    return nullptr;
}

void setSquadProviderEnabled(bool enabled) { s_enabled.store(enabled); }

bool isSquadProviderEnabled() { return s_enabled.load(); }

}  // namespace qmx

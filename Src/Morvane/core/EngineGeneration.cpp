#include "core/EngineGeneration.h"

#include <unordered_map>

namespace qel {

namespace {
unsigned s_current = 0;
unsigned s_last = 0;

// Never destroyed: the client's objects may let go during static
// destruction, in any order.
std::unordered_map<void*, EngineGeneration::GiveBack>& held()
{
    static auto* objects = new std::unordered_map<void*, EngineGeneration::GiveBack>;
    return *objects;
}
}  // namespace

unsigned EngineGeneration::current() { return s_current; }

void EngineGeneration::open() {
    // Never 0, and never a number an earlier engine had.
    if (++s_last == 0) ++s_last;
    s_current = s_last;
}

void EngineGeneration::close() {
    s_current = 0;
    // One at a time, each out of the list before its giveBack runs: a
    // giveBack may destroy other held objects, which then let go themselves.
    std::unordered_map<void*, GiveBack>& objects = held();
    while (!objects.empty()) {
        const auto first = objects.begin();
        void* const object = first->first;
        const GiveBack giveBack = first->second;
        objects.erase(first);
        giveBack(object);
    }
}

void EngineGeneration::hold(void* object, GiveBack giveBack) {
    if (object && giveBack) held()[object] = giveBack;
}

void EngineGeneration::letGo(void* object) noexcept { held().erase(object); }

}  // namespace qel

#include "core/ClientArrays.h"

#ifdef MORVANE_OLDER_BUILD
#include <dlfcn.h>

#include <mutex>
#include <unordered_set>
#endif

namespace qel {

#ifdef MORVANE_OLDER_BUILD
namespace {

using ArrayDelete = void (*)(void*);

// The process's global operator delete[]. The library's own is local to it,
// so this is the client's: the one its new[] pairs with, whether the client
// replaced the global operators or kept the runtime's.
ArrayDelete clientArrayDelete()
{
    static const ArrayDelete found = reinterpret_cast<ArrayDelete>(dlsym(RTLD_DEFAULT, "_ZdaPv"));
    return found;
}

// Arrays adopted and not yet freed or given back. Images are decoded and
// freed on the loader thread too.
struct Adopted {
    std::mutex mutex;
    std::unordered_set<const void*> arrays;
};

// Never destroyed: images are still freed during the process's exit.
Adopted& adopted()
{
    static Adopted* const set = new Adopted();
    return *set;
}

}  // namespace

void ClientArrays::adopt(const std::uint8_t* p)
{
    if (!p) return;
    Adopted& a = adopted();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.arrays.insert(p);
}

void ClientArrays::giveBack(const std::uint8_t* p)
{
    if (!p) return;
    Adopted& a = adopted();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.arrays.erase(p);
}

void ClientArrays::destroy(std::uint8_t* p)
{
    if (!p) return;
    bool clients;
    {
        Adopted& a = adopted();
        std::lock_guard<std::mutex> lock(a.mutex);
        clients = a.arrays.erase(p) != 0;
    }
    if (!clients) {
        delete[] p;
        return;
    }
    // A process without a global array delete cannot have made the array
    // with new[]; it is left rather than freed into the wrong heap.
    if (ArrayDelete clientDelete = clientArrayDelete()) clientDelete(p);
}

#else

void ClientArrays::adopt(const std::uint8_t*) {}

void ClientArrays::giveBack(const std::uint8_t*) {}

void ClientArrays::destroy(std::uint8_t* p) { delete[] p; }

#endif

}  // namespace qel

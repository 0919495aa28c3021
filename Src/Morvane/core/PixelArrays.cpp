#include "core/PixelArrays.h"

#include <new>

#ifdef MORVANE_OLDER_BUILD
#include <dlfcn.h>

#include <type_traits>
#endif

namespace qel {

#ifdef MORVANE_OLDER_BUILD
namespace {

using ArrayNew = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using ArrayDelete = void (*)(void*) noexcept;

static_assert(std::is_same<std::size_t, unsigned long>::value, "the names below mangle size_t as unsigned long");

struct ArrayOperators {
    ArrayNew make;
    ArrayDelete release;
};

void* libraryNew(std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new[](size, tag); }

void libraryDelete(void* p) noexcept { ::operator delete[](p); }

// The library's own operators are local to it, so these names find the
// process's: the client's replacements, or the C++ runtime's. Both or none:
// a process without them cannot have made an array with new[], and then the
// library's own pair serves both ends.
ArrayOperators findProcessOperators()
{
    const auto make = reinterpret_cast<ArrayNew>(dlsym(RTLD_DEFAULT, "_ZnamRKSt9nothrow_t"));
    const auto release = reinterpret_cast<ArrayDelete>(dlsym(RTLD_DEFAULT, "_ZdaPv"));
    if (make && release) return ArrayOperators{make, release};
    return ArrayOperators{&libraryNew, &libraryDelete};
}

// Found while the library loads (a late dlopen included), before any thread
// can decode a picture, so no first use races another.
const ArrayOperators g_processOperators = findProcessOperators();

const ArrayOperators& processOperators() { return g_processOperators; }

}  // namespace

std::uint8_t* PixelArrays::allocate(std::size_t size)
{
    return static_cast<std::uint8_t*>(processOperators().make(size, std::nothrow));
}

void PixelArrays::free(std::uint8_t* p)
{
    if (p) processOperators().release(p);
}

#else

std::uint8_t* PixelArrays::allocate(std::size_t size) { return new (std::nothrow) std::uint8_t[size]; }

void PixelArrays::free(std::uint8_t* p) { delete[] p; }

#endif

}  // namespace qel

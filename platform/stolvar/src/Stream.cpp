#include <stolvar/Memory.h>
#include <stolvar/Stream.h>

#include <new>

namespace stolvar {

// The older engine's memory comes from the foundation's allocator, the
// streams it makes included.
void* Stream::operator new(std::size_t size) {
#ifdef STOLVAR_OLDER_INTERFACE
    if (void* p = mem_alloc(size)) return p;
    throw std::bad_alloc();
#else
    return ::operator new(size);
#endif
}

void Stream::operator delete(void* p) {
#ifdef STOLVAR_OLDER_INTERFACE
    mem_free(p);
#else
    ::operator delete(p);
#endif
}

}  // namespace stolvar

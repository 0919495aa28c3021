#include "core/EngineGeneration.h"

namespace qel {

namespace {
unsigned s_current = 0;
unsigned s_last = 0;
}  // namespace

unsigned EngineGeneration::current() { return s_current; }

void EngineGeneration::open() {
    // Never 0, and never a number an earlier engine had.
    if (++s_last == 0) ++s_last;
    s_current = s_last;
}

void EngineGeneration::close() { s_current = 0; }

}  // namespace qel

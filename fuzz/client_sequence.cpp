// A client of the engine driven by the input: random orders of ordinary
// calls (engines made and released, device loss and reset, nodes, instances,
// parts, cloaks, effect systems, fonts, image rectangles, Mpw animations,
// render queues, loads let go early, callbacks and observers that release),
// judged by the sanitizers, the reference render module's misuse list, the
// engine's ASSERT lines and end reports for objects already let go. Loads
// complete inside the pump on this thread, so every input replays exactly.
//
// It links the shipped shared library as a client does. A block freed across
// the library boundary stops it: the foundation's allocator aborts on a block
// it did not give (STOLVAR_MEMORY_CHECK=abort, set here unless the
// environment says otherwise), and AddressSanitizer on a block freed with the
// other heap's function (alloc_dealloc_mismatch).
//
// CLIENT_SEQUENCE_PRINT=1 writes the calls an input decodes to on standard
// error as they run.
#include "client_sequence_data.h"
#include "client_sequence_world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Target {
    clientseq::Data data;
    clientseq::World world;
    Target() : world(data, false, std::getenv("CLIENT_SEQUENCE_PRINT") && std::strcmp(std::getenv("CLIENT_SEQUENCE_PRINT"), "0")) {}
};

Target* s_target = nullptr;

}  // namespace

extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("STOLVAR_MEMORY_CHECK", "abort", 0);
    static Target target;
    if (!target.data.ok()) __builtin_trap();
    s_target = &target;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    s_target->world.run(data, size);
    return 0;
}

// A client of the engine driven by the input: random orders of ordinary
// calls (engines made and released, device loss and reset, nodes, instances,
// parts, cloaks, effect systems, fonts, image rectangles, Mpw animations,
// render queues, loads let go early, callbacks and observers that release),
// judged by the sanitizers, the reference render module's misuse list, the
// engine's ASSERT lines and end reports for objects already let go. Loads
// complete inside the pump on this thread, so every input replays exactly.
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

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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

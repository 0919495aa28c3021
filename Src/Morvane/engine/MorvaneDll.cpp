// The library's entry functions.
#include "engine/Morvane.h"
#include "core/Trace.h"

#include <new>

namespace {
const char* const TRACE_FILE = "..\\Src\\Morvane\\MorvaneDll";
}

namespace qel {
Morvane* s_pEngine = nullptr;
}

extern "C" qel::IMorvane* createMorvane(const qel::RenderSystemParams* params) {
    using namespace qel;
    // Later calls return the running engine and ignore their parameters.
    if (s_pEngine) return s_pEngine;
    traceLine(TRACE_EMPHASIS, TRACE_FILE, 24, {"new Morvane"});
    Morvane* engine = new (std::nothrow) Morvane();
    // A failed allocation returns s_pEngine, which is still null here.
    if (!engine) return s_pEngine;
    // Start-up asks getMorvane() for the creation parameters.
    s_pEngine = engine;
    traceLine(TRACE_EMPHASIS, TRACE_FILE, 29, {"pMorvane->create"});
    if (engine->create(params)) return s_pEngine;
    // A failed start-up deletes the engine without calling release and clears the global, so
    // getMorvane answers null again.
    delete engine;
    s_pEngine = nullptr;
    return nullptr;
}

extern "C" qel::IMorvane* getMorvane() { return qel::s_pEngine; }

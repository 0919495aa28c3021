// A small Morvane client: create the engine with a render module, look at
// what it offers, and shut it down.
#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/RenderSystemCapabilities.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/Trace.h>

#include <cstdio>

int main() {
    // Show the engine's trace lines as they come.
    stolvar::setTraceSink([](const stolvar::TraceLine& line) {
        std::printf("  trace | %s", line.text.c_str());
    });

    std::printf("Creating the engine with the OpenGL module (Zintaro.dll):\n");
    qel::RenderSystemParams params;  // kind 0, 800 x 600, 85 Hz, 32 bits
    params.width = 1024;
    params.height = 768;
    qel::IMorvane* engine = createMorvane(&params);
    if (!engine) {
        std::printf("The render module could not be loaded.\n");
        return 1;
    }

    qel::IRenderSystem* rs = engine->getRenderSystem();
    const qel::RenderSystemCapabilities* caps = rs->getCapabilities();
    std::printf("\nRender system capabilities:\n");
    if (caps) {
        std::printf("  texture units        %u\n", caps->getNumTextureUnits());
        std::printf("  world matrices       %u\n", caps->getNumWorldMatricies());
        std::printf("  max texture size     %u\n", caps->getMaxTextureSize());
        std::printf("  vertex programs      %s\n", caps->getMaxVertexProgramVersion().c_str());
        std::printf("  any texture size     %s\n",
                    caps->hasCapability(qel::RSC_NON_POWER_OF_2_TEXTURES) ? "yes" : "no (powers of two)");
    }

    std::printf("\nCounters:");
    const int* counters = engine->getCounters();
    const char* names[] = {"particle systems", "particles", "model nodes", "sub-model instances", "faces", "clokes"};
    for (int k = 0; k < qel::COUNTER_COUNT; ++k) std::printf("%s %s %d", k ? "," : "", names[k], counters[k]);
    std::printf("\n\nReleasing the engine.\n");
    engine->release();
    std::printf("Done: getMorvane() is %s.\n", getMorvane() ? "still set" : "null");
    return 0;
}

// A module whose createRenderSystem gives no render system.
namespace qel {
class IRenderSystem;
struct RenderSystemParams;
}  // namespace qel

static int s_calls = 0;

extern "C" __attribute__((visibility("default"))) qel::IRenderSystem* createRenderSystem(qel::RenderSystemParams*) {
    ++s_calls;
    return nullptr;
}

// How often createRenderSystem was called, for tests.
extern "C" __attribute__((visibility("default"))) int refrenderCreateCalls() { return s_calls; }

#pragma once
// Loads a render-system module by name and asks it for its render system.
#include <morvane/Export.h>
#include <morvane/IRenderSystem.h>
#include <morvane/RenderSystemParams.h>

namespace qel {

class MORVANE_API RenderSystemHelper {
public:
    // The source-file text that this loader's trace lines name.
    static constexpr const char* TRACE_FILE = "..\\include\\morvane\\RenderSystemHelper.h";

    RenderSystemHelper() = default;
    // The module is never unloaded.
    ~RenderSystemHelper() {}
    RenderSystemHelper(const RenderSystemHelper&) = delete;
    RenderSystemHelper& operator=(const RenderSystemHelper&) = delete;

    // Loads fileName on the first call (later calls reuse the module) and
    // returns the render system its createRenderSystem makes from params, or
    // null.
    IRenderSystem* loadDLL(const char* fileName, RenderSystemParams* params);

    void* getModule() const { return m_hModule; }
    IRenderSystem* getRenderSystem() const { return m_pRenderSystem; }

private:
    void* m_hModule = nullptr;
    IRenderSystem* m_pRenderSystem = nullptr;
};

}  // namespace qel

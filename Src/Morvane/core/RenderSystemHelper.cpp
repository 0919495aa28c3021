/*
 * Loads the render-system library once and creates a render system through its exported factory,
 * keeping the module and the result on the helper.
 */
#include <morvane/RenderSystemHelper.h>

#include "core/Trace.h"

#include <qos/Library.h>

namespace qel {

IRenderSystem* RenderSystemHelper::loadDLL(const char* fileName, RenderSystemParams* params) {
    if (!m_hModule) {
        traceLine(TRACE_EMPHASIS, TRACE_FILE, 48, {"loadDLL:", fileName});
        m_hModule = qos::loadLibrary(fileName);
        traceLine(TRACE_EMPHASIS, TRACE_FILE, 50, {"loadDLL end"});
    }
    if (!m_hModule) return nullptr;
    // Cleared first, so a missing factory returns null, not an earlier call's system.
    m_pRenderSystem = nullptr;
    auto create = reinterpret_cast<CreateRenderSystemFn>(qos::getProcAddress(m_hModule, "createRenderSystem"));
    if (create) m_pRenderSystem = create(params);
    return m_pRenderSystem;
}

}  // namespace qel

/*
 * Makes an effect only if the control enters, no failure rule fires and the path is non-empty; the
 * control adopts it, and the record shows its label or null.
 */
#include "RefEffectManager.h"

#include "CallText.h"
#include "Control.h"
#include "RefEffect.h"
#include "RefRenderSystem.h"

#include <memory>

namespace refrender {

qel::IEffect* RefEffectManager::createEffect(const char* path) {
    const char* op = "createEffect";
    RefEffect* fx = nullptr;
    if (m_control.enter(&m_owner, op) && !m_control.shouldFail(op) && path && *path)
        fx = m_control.adopt(std::make_unique<RefEffect>(m_control, path), op);
    if (m_control.recording()) m_control.record(&m_owner, false, op, {quoted(path)}, fx ? fx->label() : "null");
    return fx;
}

}  // namespace refrender

#pragma once
#include <morvane/IEffectManager.h>

namespace refrender {

class Control;
class RefRenderSystem;

// Makes effects by path. No file is read: any non-empty path gives an
// effect, unless a failure rule says otherwise.
class RefEffectManager final : public qel::IEffectManager {
public:
    RefEffectManager(Control& control, RefRenderSystem& owner) : m_control(control), m_owner(owner) {}
    ~RefEffectManager() = default;

    qel::IEffect* createEffect(const char* path) override;

private:
    Control& m_control;
    RefRenderSystem& m_owner;
};

}  // namespace refrender

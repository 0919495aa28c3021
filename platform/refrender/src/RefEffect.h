#pragma once
#include "RefObject.h"

#include <morvane/IEffect.h>

namespace refrender {

class Control;

// A shader effect that keeps the parameters and technique it is given and
// runs the number of passes the control says.
class RefEffect final : public qel::IEffect, public RefObject {
public:
    RefEffect(Control& control, const char* path);
    ~RefEffect() = default;

    const void* handle() const override { return static_cast<const qel::IEffect*>(this); }

    bool begin(unsigned* passes) override;
    void end() override;
    bool beginPass(unsigned pass) override;
    void endPass() override;
    bool setMatrix(const char* name, const qel::Matrix4& matrix) override;
    bool setMatrixArray(const char* name, const qel::Matrix4* matrices, unsigned count) override;
    bool setTechnique(const char* name) override;

private:
    Control& m_control;
    unsigned m_passes = 0;
};

}  // namespace refrender

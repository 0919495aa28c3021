#pragma once
#include "RefObject.h"

#include <morvane/ISurface.h>

namespace refrender {

class Control;

// A picture the module knows only by its size.
class RefSurface final : public qel::ISurface, public RefObject {
public:
    RefSurface(Control& control, unsigned width, unsigned height);
    ~RefSurface() = default;

    const void* handle() const override { return static_cast<const qel::ISurface*>(this); }

    void release() override;
    unsigned getWidth() override;
    unsigned getHeight() override;

private:
    Control& m_control;
};

}  // namespace refrender

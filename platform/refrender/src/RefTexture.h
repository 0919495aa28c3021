#pragma once
#include "RefObject.h"

#include <morvane/ITexture.h>

namespace refrender {

class Control;

// A texture whose mip level 0 is kept in plain memory. Uses are counted:
// creation and each findTexture take one; release and releaseTexture give
// one back, and the last one releases the texture.
class RefTexture final : public qel::ITexture, public RefObject {
public:
    RefTexture(Control& control, unsigned width, unsigned height, int format, int mipLevels);
    ~RefTexture() = default;

    // Bytes a texture of this size would take, all mip levels counted.
    static unsigned long long bytesFor(unsigned width, unsigned height, int format, int mipLevels);

    const void* handle() const override { return static_cast<const qel::ITexture*>(this); }
    // Gives one use back; operation names the call for a misuse line.
    void dropUse(const char* operation);
    void takeUse() { ++m_info.uses; }

    unsigned getMemorySize() override;
    void release() override;
    unsigned getWidth() override;
    unsigned getHeight() override;
    bool updateRegion(unsigned level, unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels,
                      qel::PixelFormat format) override;

private:
    bool writeRegion(unsigned level, unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels,
                     int format);

    Control& m_control;
};

}  // namespace refrender

#pragma once
#include <morvane/Export.h>
#include <morvane/PixelFormat.h>

namespace qel {

class MORVANE_API ITexture {
public:
    virtual unsigned getMemorySize() = 0;
    virtual void release() = 0;
    virtual unsigned getWidth() = 0;
    virtual unsigned getHeight() = 0;
    // Writes w x h pixels of the given format at (x, y) of a mip level.
    virtual bool updateRegion(unsigned level, unsigned x, unsigned y, unsigned w, unsigned h,
                              const void* pixels, PixelFormat format) = 0;

protected:
    ~ITexture() = default;
};

}  // namespace qel

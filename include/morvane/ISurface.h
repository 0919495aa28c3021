#pragma once
#include <morvane/Export.h>


namespace qel {

// A picture held by the render system, from which textures are made.
class MORVANE_API ISurface {
public:
    virtual void release() = 0;
    virtual unsigned getWidth() = 0;
    virtual unsigned getHeight() = 0;

protected:
    ~ISurface() = default;
};

}  // namespace qel

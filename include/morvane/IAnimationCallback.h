#pragma once
// Implemented by the client to hear when a non-looping animation of a model
// instance has ended and the effects it started have died out.
#include <morvane/Export.h>
#include <string>

namespace qel {

class MORVANE_API IAnimationCallback {
public:
    virtual void onAnimationEnd(const std::string& animationName) = 0;

protected:
    ~IAnimationCallback() = default;
};

}  // namespace qel

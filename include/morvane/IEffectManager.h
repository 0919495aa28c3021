#pragma once
#include <morvane/Export.h>


namespace qel {

class IEffect;

class MORVANE_API IEffectManager {
public:
    // Opens an effect file by name; null when it cannot.
    virtual IEffect* createEffect(const char* path) = 0;

protected:
    ~IEffectManager() = default;
};

}  // namespace qel

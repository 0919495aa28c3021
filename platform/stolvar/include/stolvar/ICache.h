#pragma once
#include <stolvar/Config.h>
#include <string>

namespace stolvar {

enum CacheType { CACHE_TYPE_MPW = 0, CACHE_TYPE_MODEL = 1 };

// An entry of the cache manager. The slot order is part of the interface.
class ICache {
public:
    virtual const std::string& getId() = 0;
    virtual u32 getSize() = 0;
    // The entry leaves the cache and destroys itself.
    virtual void onDiscard() = 0;
    virtual void* getUserData() = 0;
    // Give back memory that can be rebuilt later.
    virtual void onRecycled() = 0;
    virtual CacheType getType() = 0;

protected:
    ~ICache() = default;
};

}  // namespace stolvar

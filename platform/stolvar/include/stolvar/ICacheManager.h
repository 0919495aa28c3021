#pragma once
#include <stolvar/ICache.h>
#include <cstddef>

namespace stolvar {

// Keeps cache entries by id with their sizes. An entry added with addCache
// belongs to the manager. Entries are counted references: addCache gives the
// first, each findCache hit takes another, each removeCache gives one back,
// and the entry is discarded (onDiscard, after it has left the map) when the
// last one goes; clear discards every entry at once.
// The budget: when the total size exceeds it, trim() asks the least recently
// used entries to give back memory (onRecycled) until the total fits; an
// entry that is still referenced is never discarded by the budget. trim()
// runs on the render thread at a safe point: the I/O request manager's pump()
// calls it after delivering the frame's completions, so a client that pumps
// once per frame keeps its caches within the budget. updateCacheSize only
// records a size (it may be called from the loader thread) and never
// recycles. An entry decides for itself what it can give back: a model that
// is still loading gives back nothing.
class ICacheManager {
public:
    // The budget until setBudget changes it: 256 MiB.
    static constexpr std::size_t DEFAULT_BUDGET = std::size_t(256) << 20;

    virtual ICache* findCache(const std::string& key) = 0;
    virtual void updateCacheSize(const std::string& key) = 0;
    virtual bool addCache(ICache* entry) = 0;
    virtual bool removeCache(const std::string& key) = 0;

    // Stand-in extras for the client and tests.
    virtual void setBudget(std::size_t bytes) = 0;
    virtual std::size_t getBudget() = 0;
    virtual std::size_t getTotalSize() = 0;
    virtual std::size_t getCount() = 0;
    // Recycles least recently used entries until the total fits the budget.
    virtual void trim() = 0;
    // Discards every entry.
    virtual void clear() = 0;

protected:
    ~ICacheManager() = default;
};

ICacheManager* getCacheManager();

}  // namespace stolvar

#include <stolvar/ICacheManager.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stolvar {

namespace {

// Entries are counted references: addCache gives the entry its first one,
// each findCache hit takes another, and each removeCache gives one back. The
// entry is discarded when the last one goes, so a model that two instances
// share survives the first instance's release. Recycling under the budget
// only asks entries to give back rebuildable memory: an entry somebody still
// holds is never discarded behind their back.
class CacheManager : public ICacheManager {
public:
    ICache* findCache(const std::string& key) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return nullptr;
        ++it->second.references;
        m_lru.splice(m_lru.end(), m_lru, it->second.lru);
        return it->second.cache;
    }

    // May run on the loader thread. The entry's getSize is asked without the
    // lock held; removeCache waits for such a call before it discards.
    void updateCacheSize(const std::string& key) override {
        ICache* cache;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(key);
            if (it == m_entries.end()) return;
            cache = it->second.cache;
            m_sizing.push_back({cache, std::this_thread::get_id()});
        }
        u32 size = cache->getSize();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto s = m_sizing.begin(); s != m_sizing.end(); ++s) {
            if (s->first == cache && s->second == std::this_thread::get_id()) {
                m_sizing.erase(s);
                break;
            }
        }
        m_sizingDone.notify_all();
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.cache == cache) {
            m_total = m_total - it->second.size + size;
            it->second.size = size;
        }
    }

    bool addCache(ICache* entry) override {
        if (!entry) return false;
        std::string id = entry->getId();
        u32 size = entry->getSize();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.count(id)) return false;
        m_lru.push_back(id);
        m_entries.emplace(id, Entry{entry, size, 1, std::prev(m_lru.end())});
        m_total += size;
        return true;
    }

    bool removeCache(const std::string& key) override {
        ICache* cache;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto it = m_entries.find(key);
            if (it == m_entries.end()) return false;
            if (--it->second.references > 0) return true;
            cache = detach(it);
            waitForSizing(lock, cache);
        }
        cache->onDiscard();
        return true;
    }

    void setBudget(std::size_t bytes) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_budget = bytes;
    }

    std::size_t getBudget() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_budget;
    }

    std::size_t getTotalSize() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }

    std::size_t getCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

    // Render thread only. Least recently used first, each entry at most once
    // per call, until the total fits.
    void trim() override {
        std::vector<std::string> order;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_total <= m_budget) return;
            order.assign(m_lru.begin(), m_lru.end());
        }
        for (const std::string& key : order) {
            ICache* cache;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_total <= m_budget) return;
                auto it = m_entries.find(key);
                if (it == m_entries.end()) continue;
                cache = it->second.cache;
            }
            cache->onRecycled();
            updateCacheSize(key);
        }
    }

    void clear() override {
        for (;;) {
            ICache* cache;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_lru.empty()) return;
                cache = detach(m_entries.find(m_lru.front()));
                waitForSizing(lock, cache);
            }
            cache->onDiscard();
        }
    }

private:
    struct Entry {
        ICache* cache;
        u32 size;
        int references;
        std::list<std::string>::iterator lru;
    };

    ICache* detach(std::unordered_map<std::string, Entry>::iterator it) {
        ICache* cache = it->second.cache;
        m_total -= it->second.size;
        m_lru.erase(it->second.lru);
        m_entries.erase(it);
        return cache;
    }

    // A getSize running on another thread finishes before its entry goes.
    // The same thread asking (getSize re-entering the manager) is not waited for.
    void waitForSizing(std::unique_lock<std::mutex>& lock, ICache* cache) {
        m_sizingDone.wait(lock, [&] {
            for (const auto& s : m_sizing) {
                if (s.first == cache && s.second != std::this_thread::get_id()) return false;
            }
            return true;
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_sizingDone;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_lru;  // least recently used first
    std::vector<std::pair<ICache*, std::thread::id>> m_sizing;
    std::size_t m_total = 0;
    std::size_t m_budget = DEFAULT_BUDGET;
};

}  // namespace

// Never destroyed: entries belong to the engine, which may already be gone
// when the process runs its static destructors.
ICacheManager* getCacheManager() {
    static CacheManager* const instance = new CacheManager();
    return instance;
}

}  // namespace stolvar

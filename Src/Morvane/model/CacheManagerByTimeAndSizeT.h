#pragma once
// A least-recently-used cache of owned streams, capped by their total length.
//
// Values are stream pointers (anything with getLength, close and release);
// the cache owns them and closes and destroys each one it drops. Adding goes
// to the most recent end; a look-up moves its pair there. While the total
// exceeds the cap and more than one pair is held, the least recently used
// pair goes, so a single value larger than the cap stays until the next add.
#include "core/Trace.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

namespace qel {

template <class Key, class Value>
class CacheManagerByTimeAndSizeT {
public:
    static constexpr std::uint32_t DEFAULT_CAP = 20971520;  // 20 MiB

    CacheManagerByTimeAndSizeT() : m_totalSize(0), m_cap(DEFAULT_CAP) {}
    ~CacheManagerByTimeAndSizeT() { clearAll(); }
    CacheManagerByTimeAndSizeT(const CacheManagerByTimeAndSizeT&) = delete;
    CacheManagerByTimeAndSizeT& operator=(const CacheManagerByTimeAndSizeT&) = delete;

    // False (and a WARNING line) when the key is held already: the first
    // value stays and value remains the caller's.
    bool add(const Key& key, Value value)
    {
        if (m_index.find(key) != m_index.end()) {
            traceLine(TRACE_WARNING, "FbCacheManager", LINE_KEY_EXISTS,
                      {"CacheManagerByTimeAndSizeT::add, key had existed:", key});
            return false;
        }
        m_useList.emplace_back(key, value);
        auto last = std::prev(m_useList.end());
        try {
            m_index.emplace(key, last);
        } catch (...) {
            m_useList.pop_back();
            throw;
        }
        // Saturates rather than wraps: only lengths near 4 GiB could reach it.
        const std::uint32_t length = lengthOf(value);
        m_totalSize = length > std::numeric_limits<std::uint32_t>::max() - m_totalSize
                          ? std::numeric_limits<std::uint32_t>::max()
                          : m_totalSize + length;
        evict();
        return true;
    }

    // The value of key, now the most recently used; null when absent.
    Value find(const Key& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end()) return Value();
        m_useList.splice(m_useList.end(), m_useList, it->second);
        return it->second->second;
    }

    void evict()
    {
        while (m_totalSize > m_cap && m_useList.size() > 1) {
            std::pair<Key, Value>& oldest = m_useList.front();
            const std::uint32_t length = lengthOf(oldest.second);
            m_totalSize = length > m_totalSize ? 0 : m_totalSize - length;
            destroy(oldest.second);
            m_index.erase(oldest.first);
            m_useList.pop_front();
        }
    }

    void clearAll()
    {
        for (std::pair<Key, Value>& pair : m_useList) destroy(pair.second);
        m_useList.clear();
        m_index.clear();
        m_totalSize = 0;
    }

    std::uint32_t getTotalSize() const { return m_totalSize; }
    std::uint32_t getCap() const { return m_cap; }
    void setCap(std::uint32_t bytes)
    {
        m_cap = bytes;
        evict();
    }
    std::size_t getCount() const { return m_useList.size(); }

private:
    static constexpr int LINE_KEY_EXISTS = 52;

    static std::uint32_t lengthOf(Value value) { return value ? value->getLength() : 0; }
    static void destroy(Value value)
    {
        if (!value) return;
        value->close();
        value->release();
    }

    std::uint32_t m_totalSize;
    std::uint32_t m_cap;
    std::list<std::pair<Key, Value>> m_useList;  // least recently used first
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> m_index;
};

}  // namespace qel

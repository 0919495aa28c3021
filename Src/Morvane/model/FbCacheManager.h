#pragma once
// The synchronous Fb stream cache: whole Fb files read on demand and kept in
// memory, the least recently used dropped once they exceed 20 MiB. The engine
// creates it at start-up beside the asynchronous Fb cache; nothing in the
// engine reads through it.
//
// A stream get returns stays the cache's: it is valid until the next call
// that can drop it (get of another file, add, or the cache's destruction).
#include "model/CacheManagerByTimeAndSizeT.h"

#include <stolvar/MemoryStream.h>

#include <cstdint>
#include <string>

namespace qel {

class FbCacheManager : public CacheManagerByTimeAndSizeT<std::string, stolvar::Stream*> {
public:
    // Sets g_pFbCacheManager; the destructor clears it.
    FbCacheManager();
    ~FbCacheManager();

    // The file rewound to its start, read now or found in the cache; null
    // (and a WARNING line) when it cannot be opened.
    stolvar::MemoryStream* get(const std::string& fileName);

    std::uint32_t getCallCount() const { return m_getCalls; }
    std::uint32_t getFilesOpened() const { return m_filesOpened; }
    std::uint32_t getBytesRead() const { return m_bytesRead; }

private:
    std::uint32_t m_getCalls;
    std::uint32_t m_filesOpened;
    std::uint32_t m_bytesRead;
};

// The one synchronous Fb cache, null outside the engine's lifetime.
extern FbCacheManager* g_pFbCacheManager;

}  // namespace qel

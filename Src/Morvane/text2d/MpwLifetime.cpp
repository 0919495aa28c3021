#include "text2d/MpwLifetime.h"

#include "core/EngineGeneration.h"

#include <morvane/Mpw.h>
#include <stolvar/ICacheManager.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qel {

namespace {

// Orphans and the client references each still has. Never destroyed: the
// client may give references back during static destruction.
std::unordered_map<const Mpw*, std::uint32_t>& orphans()
{
    static auto* held = new std::unordered_map<const Mpw*, std::uint32_t>;
    return *held;
}

const Mpw* s_leavingCache = nullptr;

// Gives back, for its clients, every reference the cache counts for the
// entry of this id while that entry is mpw, and counts them. The cache
// discards the entry with the last one, which mpw ignores.
std::uint32_t takeCacheReferences(stolvar::ICacheManager& cache, Mpw& mpw)
{
    const std::string id = mpw.getId();
    std::uint32_t references = 0;
    s_leavingCache = &mpw;
    for (;;) {
        stolvar::ICache* entry = cache.findCache(id);
        if (!entry) break;
        cache.removeCache(id);
        if (entry != static_cast<stolvar::ICache*>(&mpw)) break;
        ++references;
        cache.removeCache(id);
    }
    s_leavingCache = nullptr;
    return references;
}

}  // namespace

void MpwLifetime::bind(Mpw& mpw) { EngineGeneration::hold(&mpw, &MpwLifetime::engineReleased); }

void MpwLifetime::unbind(Mpw& mpw)
{
    EngineGeneration::letGo(&mpw);
    orphans().erase(&mpw);
}

bool MpwLifetime::isInert(const Mpw& mpw) { return mpw.m_frameCount != 0 && !mpw.m_pRenderSystem; }

bool MpwLifetime::isOrphan(const Mpw& mpw) { return orphans().count(&mpw) != 0; }

bool MpwLifetime::isLeavingCache(const Mpw& mpw) { return s_leavingCache == &mpw; }

bool MpwLifetime::releaseOrphanReference(Mpw& mpw)
{
    const auto it = orphans().find(&mpw);
    if (it == orphans().end()) return false;
    if (it->second > 1) {
        --it->second;
        return true;
    }
    orphans().erase(it);
    mpw.release();
    return true;
}

void MpwLifetime::engineReleased(void* object)
{
    Mpw& mpw = *static_cast<Mpw*>(object);
    // The decoded frames give back their own textures; what is still encoded
    // could only be decoded with the render system that is going.
    mpw.m_pRenderSystem = nullptr;
    if (mpw.m_ppEncoded) {
        for (std::uint32_t i = 0; i < mpw.m_frameCount; ++i) {
            delete[] mpw.m_ppEncoded[i];
            mpw.m_ppEncoded[i] = nullptr;
        }
    }
    mpw.m_memorySize = 0;

    // Only the entry the cache holds under the id is this engine's to take
    // out: another Mpw of the same id, never cached, belongs to its maker.
    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    if (!cache) return;
    const std::string id = mpw.getId();
    stolvar::ICache* entry = cache->findCache(id);
    if (!entry) return;
    cache->removeCache(id);
    if (entry != static_cast<stolvar::ICache*>(&mpw)) return;
    const std::uint32_t references = takeCacheReferences(*cache, mpw);
    if (references == 0) {
        mpw.release();
        return;
    }
    orphans()[&mpw] = references;
}

}  // namespace qel

#include <morvane/MpwCreater.h>

#include "text2d/MpwLifetime.h"

#include <morvane/IMorvane.h>
#include <morvane/Mpw.h>
#include <stolvar/ICacheManager.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <new>

namespace qel {

#ifndef MORVANE_OLDER_BUILD
#define MPW_PROFILE_SAMPLE(label) stolvar::ppSample profileSample_(label)
#else
#define MPW_PROFILE_SAMPLE(label) ((void)0)
#endif

Mpw* MpwCreater::create(stolvar::Stream* stream, const std::string& id)
{
    Mpw* mpw = new (std::nothrow) Mpw(id);
    if (!mpw) return nullptr;
    IMorvane* engine = getMorvane();
    int result;
    {
        MPW_PROFILE_SAMPLE("Mpw::Open");
        result = mpw->Open(engine ? engine->getRenderSystem() : nullptr, stream);
    }
    if (result != Mpw::OPEN_OK) {
        delete mpw;
        return nullptr;
    }
    return mpw;
}

Mpw* MpwCreater::request(const std::string& id)
{
    stolvar::ICacheManager* manager = stolvar::getCacheManager();
    if (!manager) return nullptr;
    stolvar::ICache* entry = manager->findCache(id);
    if (!entry) return nullptr;
    // A model cached under the same name is no animation: give back the
    // reference the look-up took.
    if (entry->getType() != stolvar::CACHE_TYPE_MPW) {
        manager->removeCache(id);
        return nullptr;
    }
    return static_cast<Mpw*>(entry->getUserData());
}

bool MpwCreater::discard(Mpw* mpw)
{
    if (!mpw) return false;
    // A reference to an animation of an engine that has gone goes back to the
    // animation alone: the cache may hold another under the same id by now.
    if (MpwLifetime::releaseOrphanReference(*mpw)) return true;
    stolvar::ICacheManager* manager = stolvar::getCacheManager();
    if (!manager) return false;
    MPW_PROFILE_SAMPLE("pCacheManager->removeCache");
    // The last reference deletes the animation and its id with it.
    const std::string id = mpw->getId();
    return manager->removeCache(id);
}

bool MpwCreater::cache(Mpw* mpw)
{
    // A later engine must not find an animation of one that has gone.
    if (!mpw || MpwLifetime::isOrphan(*mpw) || MpwLifetime::isInert(*mpw)) return false;
    stolvar::ICacheManager* manager = stolvar::getCacheManager();
    return manager && manager->addCache(mpw);
}

}  // namespace qel

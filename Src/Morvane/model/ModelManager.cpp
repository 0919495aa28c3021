#include "model/ModelManager.h"

#include "core/NameCompare.h"
#include "core/Trace.h"
#include "model/ModelCodecMz.h"

#include <morvane/IModel.h>
#include <morvane/PathName.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#include <stolvar/Profile.h>

#include <algorithm>
#include <vector>

namespace qel {

namespace {

const char* const TRACE_FILE = "..\\Src\\Morvane\\ModelManager";
const int TRACE_LINE_UNSUPPORTED_EXTENSION = 96;


// Only "mz" is ever created; the other two are merely enumerated.
const char s_extensions[3][16] = {"mz", "mdx", "mm"};

#ifndef MORVANE_OLDER_BUILD
#define QEL_PROFILE_SAMPLE(label) stolvar::ppSample profileSample_(label)
#else
#define QEL_PROFILE_SAMPLE(label) ((void)0)
#endif

}  // namespace

std::atomic<bool> ModelManager::s_bRealTimeAnimation{false};

ModelManager::ModelManager()
    : m_extensionCursor(0), m_nextSerial(0), m_life(std::make_shared<Life>()), m_lock(m_life->lock)
{
}

ModelManager::~ModelManager()
{
    m_life->alive = false;
#ifdef MORVANE_OLDER_BUILD
    // Released from inside a completion (an observer told of it released the
    // engine): that completion's hold goes now, or a decode waiting for the
    // lock on the loader thread would never end, and the cancels below wait
    // for it. The completion touches nothing of the manager afterwards.
    for (std::unique_lock<Lock>* hold : m_life->completions)
        if (hold->owns_lock()) hold->unlock();
    m_life->completions.clear();
#endif
    // Outstanding requests name this manager as their sink: cancel them so no
    // decode or completion arrives after it is gone (a decode already running
    // finishes first, which needs the lock, so it must not be held here).
    // Requests of models destroyed earlier were cancelled with them.
    std::vector<std::string> files;
    {
        std::lock_guard<Lock> guard(m_lock);
        for (const auto& entry : m_pending) files.push_back(entry.second.model->getId());
        m_pending.clear();
    }
    if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager()) {
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const std::string& file : files) io->cancelRequest(file.c_str(), this);
    }
    {
        // A request made between the two steps above (only by a client
        // misusing the manager during shut-down) is dropped the same way.
        std::lock_guard<Lock> guard(m_lock);
        m_pending.clear();
    }
    // The models still cached are this engine's: a later engine must never
    // find one by name (its buffers are this render system's), and none may
    // call back into a manager that is gone. Each gives back what it holds of
    // the render system while that still exists, and leaves the cache; it
    // lives on, inert, until its clients have given back their references.
    // A model the cache does not hold under its name belongs to whoever made
    // it: it is only detached. Loads under way will never complete now: they
    // fail rather than wait in state 2 to 4 for good.
    const std::vector<ModelCodecMz*> models(m_models.begin(), m_models.end());
    m_models.clear();
    m_modelSet.clear();
    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    std::vector<ModelCodecMz*> cached;
    for (ModelCodecMz* model : models) {
        model->abandonLoad();
        model->detachModelManager();
        if (cache && cache->findCache(model->getId()) == static_cast<stolvar::ICache*>(model)) {
            cache->removeCache(model->getId());
            model->orphan();
            cached.push_back(model);
        }
    }
    for (ModelCodecMz* model : cached) model->holdAsOrphan(takeCacheReferences(*cache, *model));
}

std::uint32_t ModelManager::takeCacheReferences(stolvar::ICacheManager& cache, ModelCodecMz& model)
{
    // The cache counts the references its clients took (creation and each
    // look-up): give them all back for the clients, counting them. The cache
    // tells the orphan when the last goes, which it ignores.
    const std::string id = model.getId();
    std::uint32_t references = 0;
    for (;;) {
        stolvar::ICache* entry = cache.findCache(id);
        if (!entry) break;
        cache.removeCache(id);
        if (entry != static_cast<stolvar::ICache*>(&model)) break;
        ++references;
        cache.removeCache(id);
    }
    return references;
}

void ModelManager::release()
{
    update();
    delete this;
}

void ModelManager::update() {}

const char* ModelManager::getFirstExtension()
{
    m_extensionCursor = 0;
    return getNextExtension();
}

const char* ModelManager::getNextExtension()
{
    if (m_extensionCursor < 0 || m_extensionCursor > 2) return nullptr;
    return s_extensions[m_extensionCursor++];
}

void ModelManager::setRealTimeAnimation(bool on)
{
    s_bRealTimeAnimation.store(on, std::memory_order_relaxed);
}

bool ModelManager::isRealTimeAnimation()
{
    return s_bRealTimeAnimation.load(std::memory_order_relaxed);
}

IModel* ModelManager::findModel(const std::string& fileName)
{
    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    if (!cache) return nullptr;
    stolvar::ICache* entry = cache->findCache(fileName);
    // The cache holds other kinds of entry under the same kind of key.
    if (!entry || entry->getType() != stolvar::CACHE_TYPE_MODEL) return nullptr;
    return dynamic_cast<IModel*>(entry);
}

IModel* ModelManager::createModel(const std::string& fileName)
{
    QEL_PROFILE_SAMPLE("createModel");
    if (!(stolvar::getPerfOption() & stolvar::PERF_CREATE_MODELS)) return nullptr;

    const PathName path(fileName, true);
    const std::string extension = path.getExtension();
    if (extension.empty() || !equalsNameNoCase(extension.c_str(), "mz")) {
        traceLine(TRACE_ERROR, TRACE_FILE, TRACE_LINE_UNSUPPORTED_EXTENSION,
                  {"Unable to load Model file '", fileName, "' - not support extension"});
        return nullptr;
    }

    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    if (!cache) return nullptr;
    ModelCodecMz* model = new ModelCodecMz(fileName, this);
    if (!cache->addCache(model)) {
        // The name is taken (callers look it up first): the new model would
        // belong to nobody, and removing it by name would hit the other entry.
        model->release();
        return nullptr;
    }
    return model;
}

bool ModelManager::loadModel(IModel* model, unsigned char flag, int a, int b)
{
    QEL_PROFILE_SAMPLE("loadModel");
    if (!model) return false;
    if (!(stolvar::getPerfOption() & stolvar::PERF_LOAD_MODELS)) return false;
    // Only this manager's own models are decoded here; anything else would be
    // taken for a model it is not, or outlive the entry that names it.
    ModelCodecMz* mz = dynamic_cast<ModelCodecMz*>(model);
    if (!mz || mz->getModelManager() != this) return false;

    RequestSerial serial;
    {
        std::lock_guard<Lock> guard(m_lock);
        // A load on its way takes a second request in: a second decode would
        // rewrite the model while the render thread publishes the first one.
        // A refused request is no load on its way; a new one replaces it.
        bool onItsWay = false;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.model != mz) {
                ++it;
            } else if (it->second.refused) {
                it = m_pending.erase(it);
            } else {
                onItsWay = true;
                ++it;
            }
        }
        if (onItsWay) return true;
        // With no request on its way no decode runs, so the state holds still.
        // A ready model is not read again: the file's records would be added
        // to the ones instances draw. A failed one may be asked again.
        const std::int32_t state = mz->getLoadState();
        if (state >= MODEL_STATE_DECODING && state <= MODEL_STATE_READY) return true;
        // The decode may run on the loader thread, which never reads the
        // engine.
        mz->takeDecodeParams();
        // Entered before the request goes out: the decode may come back on the
        // loader thread before request() returns.
        serial = ++m_nextSerial;
        m_pending[serial] = PendingLoad{mz, false, std::thread::id(), false};
    }
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    if (io && io->request(mz->getFileName().c_str(), this, reinterpret_cast<void*>(serial), flag, a, b)) return true;
    // A refused request leaves its entry behind (it goes with the model, or
    // with the next request).
    std::lock_guard<Lock> guard(m_lock);
    auto it = m_pending.find(serial);
    if (it != m_pending.end()) it->second.refused = true;
    return false;
}

bool ModelManager::releaseModel(IModel* model)
{
    if (!model) return false;
    // A reference to a model of an engine that has gone goes back to the
    // model alone: the cache holds another engine's entries by now, maybe one
    // of the same name.
    if (auto* mz = dynamic_cast<ModelCodecMz*>(model)) {
        if (mz->isOrphaned()) {
            mz->releaseOrphanReference();
            return true;
        }
    }
    stolvar::ICacheManager* cache = stolvar::getCacheManager();
    if (!cache) return false;
    // The key must outlive the model, which removeCache may destroy.
    const std::string id = model->getId();
    return cache->removeCache(id);
}

bool ModelManager::isLive(const ModelCodecMz* model) const
{
    return m_modelSet.count(model) != 0;
}

void ModelManager::onDeviceLost()
{
    // Observers told of the loss may release models, or the engine and this
    // manager with it: walk a copy, skip the models gone meanwhile and stop
    // once the manager has gone.
    m_deviceLost = true;
    const std::shared_ptr<const Life> life = m_life;
    const std::vector<ModelCodecMz*> models(m_models.begin(), m_models.end());
    for (ModelCodecMz* model : models) {
        if (!life->alive) return;
        if (isLive(model)) model->releaseDeviceObjects();
    }
}

void ModelManager::onDeviceReset()
{
    m_deviceLost = false;
    const std::shared_ptr<const Life> life = m_life;
    const std::vector<ModelCodecMz*> models(m_models.begin(), m_models.end());
    for (ModelCodecMz* model : models) {
        if (!life->alive) return;
        if (isLive(model)) model->restoreDeviceObjects();
    }
}

void ModelManager::registerModel(ModelCodecMz* model)
{
    if (!model) return;
    m_models.push_back(model);
    m_modelSet.insert(model);
}

void ModelManager::unregisterModel(ModelCodecMz* model)
{
    if (!model) return;
    bool hadRequest = false;
    {
#ifndef MORVANE_OLDER_BUILD
        std::unique_lock<std::mutex> guard(m_lock);
        const std::thread::id self = std::this_thread::get_id();
        for (;;) {
            bool busy = false;
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->second.model != model) {
                    ++it;
                } else if (it->second.decoding && it->second.decoder != self) {
                    busy = true;
                    ++it;
                } else {
                    it = m_pending.erase(it);
                    hadRequest = true;
                }
            }
            if (!busy) break;
            // The decode clears its mark under the lock and wakes us.
            m_decodeDone.wait(guard);
        }
#else
        // A decode holds the lock throughout, so taking it waits for one.
        std::lock_guard<Lock> guard(m_lock);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.model == model) {
                it = m_pending.erase(it);
                hadRequest = true;
            } else {
                ++it;
            }
        }
#endif
    }
    // A request still in flight (read, decoded or with its completion queued)
    // would otherwise reach this manager after the manager itself is gone;
    // its completion is ignored anyway now that the entry has gone.
    if (hadRequest) {
        if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager())
            io->cancelRequest(model->getFileName().c_str(), this);
    }
    m_models.remove(model);
    m_modelSet.erase(model);
}

std::size_t ModelManager::getPendingCount()
{
    std::lock_guard<Lock> guard(m_lock);
    return m_pending.size();
}

void ModelManager::onDecode(stolvar::Stream* stream, void* userData)
{
    const RequestSerial serial = reinterpret_cast<RequestSerial>(userData);
#ifndef MORVANE_OLDER_BUILD
    ModelCodecMz* model = nullptr;
    {
        std::lock_guard<Lock> guard(m_lock);
        auto it = m_pending.find(serial);
        if (it == m_pending.end()) return;
        it->second.decoding = true;
        it->second.decoder = std::this_thread::get_id();
        model = it->second.model;
    }
    // The mark keeps the model alive until it is cleared below.
    if (model->decode(stream)) {
        if (stolvar::ICacheManager* cache = stolvar::getCacheManager()) cache->updateCacheSize(model->getFileName());
    }
    {
        std::lock_guard<Lock> guard(m_lock);
        auto it = m_pending.find(serial);
        if (it != m_pending.end()) it->second.decoding = false;
    }
    m_decodeDone.notify_all();
#else
    std::lock_guard<Lock> guard(m_lock);
    auto it = m_pending.find(serial);
    if (it == m_pending.end()) return;
    ModelCodecMz* model = it->second.model;
    if (model->decode(stream)) {
        if (stolvar::ICacheManager* cache = stolvar::getCacheManager()) cache->updateCacheSize(model->getFileName());
    }
#endif
}

void ModelManager::onRequest(stolvar::Stream* stream, void* userData)
{
    const RequestSerial serial = reinterpret_cast<RequestSerial>(userData);
#ifndef MORVANE_OLDER_BUILD
    ModelCodecMz* model = nullptr;
    {
        std::lock_guard<Lock> guard(m_lock);
        auto it = m_pending.find(serial);
        if (it == m_pending.end()) return;
        model = it->second.model;
        m_pending.erase(it);
    }
    // A file that could not be read never reaches the decode step; without
    // this the model would wait in state 2 for good and never be retried.
    if (!stream && model->getLoadState() == MODEL_STATE_REQUESTED) model->markLoadFailed();
    model->finishLoad(stream);
#else
    // An observer told of the completion may release the engine and this
    // manager with it; the lock it is held on outlives them.
    const std::shared_ptr<Life> life = m_life;
    std::unique_lock<Lock> guard(life->lock);
    auto it = m_pending.find(serial);
    if (it == m_pending.end()) return;
    ModelCodecMz* model = it->second.model;
    if (!stream && model->getLoadState() == MODEL_STATE_REQUESTED) model->markLoadFailed();
    life->completions.push_back(&guard);
    model->finishLoad(stream);
    if (!life->alive) return;
    life->completions.pop_back();
    // Finishing may have destroyed the model and its entry with it.
    m_pending.erase(serial);
#endif
}

}  // namespace qel

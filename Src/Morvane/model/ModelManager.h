#pragma once
// Finds, creates and loads models through the foundation library's cache and
// I/O request managers, and receives the completions of every model-file
// request.
//
// The manager owns no model: created models belong to the cache. It keeps the
// live models (for device loss and reset) and the outstanding requests.
//
// Threads: onDecode may run on the I/O loader thread; everything else runs on
// the render thread. The one lock guards only the outstanding requests and is
// held for single map operations, never while a model decodes or finishes and
// never while the cache or the I/O manager is called. A model being decoded is
// marked in its request entry; destroying the model waits until the mark is
// cleared. Each request is keyed by a serial number passed as the request's
// user data, so a late completion can never be taken for a newer model that
// happens to live at the same address.
//
// A model has one load on its way at most: asking again while it is on its
// way joins it, and a ready model is not read again. So no decode of a model
// ever runs while the render thread completes or draws it.
//
// The older build decodes and finishes while holding the lock (a recursive
// one: finishing can re-enter the manager), which also makes destruction wait.
#include <morvane/IModelManager.h>
#include <morvane/SingletonEx.h>
#include <stolvar/IAsynStreamSink.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#ifndef MORVANE_OLDER_BUILD
#include <condition_variable>
#include <mutex>
#else
#include <mutex>
#endif

namespace stolvar {
class ICacheManager;
}

namespace qel {

class ModelCodecMz;

class ModelManager : public IModelManager, public stolvar::IAsynStreamSink, public SingletonEx<ModelManager> {
public:
    ModelManager();

    // IModelManager
    void release() override;
    const char* getFirstExtension() override;
    const char* getNextExtension() override;
    void setRealTimeAnimation(bool on) override;
    bool isRealTimeAnimation() override;
    IModel* findModel(const std::string& fileName) override;
    IModel* createModel(const std::string& fileName) override;
    bool loadModel(IModel* model, unsigned char flag, int a, int b) override;
    bool releaseModel(IModel* model) override;
    void onDeviceLost() override;
    void onDeviceReset() override;

    // IAsynStreamSink
    void onRequest(stolvar::Stream* stream, void* userData) override;
    void onDecode(stolvar::Stream* stream, void* userData) override;

    // Cancels this manager's outstanding requests; the models the cache
    // still holds become orphans (ModelCodecMz::orphan) and leave the cache;
    // others are detached. Nothing calls back into the manager afterwards.
    virtual ~ModelManager();

    // Once per frame from the engine; nothing to do yet.
    void update();

    // From the model's constructor and destructor. unregisterModel forgets the
    // model's outstanding requests, waiting first for a decode in progress.
    void registerModel(ModelCodecMz* model);
    void unregisterModel(ModelCodecMz* model);

    // Between onDeviceLost and onDeviceReset: a model made meanwhile starts
    // out lost, as those made before were told.
    bool isDeviceLost() const { return m_deviceLost; }

    // Models created by this manager and not yet destroyed.
    std::size_t getModelCount() const { return m_models.size(); }
    // Requests issued whose completion has not been handled.
    std::size_t getPendingCount();

private:
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    struct PendingLoad {
        ModelCodecMz* model;
        bool decoding;           // the loader thread is inside the model's decode
        std::thread::id decoder;
        bool refused;            // the I/O manager would not take the request
    };
    using RequestSerial = std::uintptr_t;

    bool isLive(const ModelCodecMz* model) const;
    // Gives back every reference the cache counts for model, which must be
    // the cache's entry under its name; returns how many there were.
    static std::uint32_t takeCacheReferences(stolvar::ICacheManager& cache, ModelCodecMz& model);

#ifndef MORVANE_OLDER_BUILD
    using Lock = std::mutex;
#else
    using Lock = std::recursive_mutex;
#endif
    // What a notification road keeps of the manager while it tells models
    // and observers: an observer may release the engine, and the manager
    // with it, so the road asks afterwards whether the manager is still
    // there. The lock lives here too, for the older build's completion holds
    // it across the observers.
    struct Life {
        Lock lock;
        bool alive = true;  // cleared when the manager goes
#ifdef MORVANE_OLDER_BUILD
        // The holds of completions under way on the render thread, innermost
        // last.
        std::vector<std::unique_lock<Lock>*> completions;
#endif
    };

    int m_extensionCursor;
    std::list<ModelCodecMz*> m_models;
    // The same models, to tell one of them at once.
    std::unordered_set<const ModelCodecMz*> m_modelSet;
    std::map<RequestSerial, PendingLoad> m_pending;
    RequestSerial m_nextSerial;
    bool m_deviceLost = false;
    const std::shared_ptr<Life> m_life;
    Lock& m_lock;
#ifndef MORVANE_OLDER_BUILD
    std::condition_variable m_decodeDone;
#endif

    static std::atomic<bool> s_bRealTimeAnimation;
};

}  // namespace qel

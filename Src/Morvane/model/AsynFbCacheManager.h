#pragma once
// Loads the Fb files of models whose animations live in them, asynchronously
// and a few per frame, keeps every file read in memory, and merges each into
// the models that ask for it.
//
// A model asks through IModel::requestAnimation when an animation is first
// selected. The pump (IMorvane::updateFbCache) acts at most once every 20 ms
// and then issues at most two file requests. A loaded file is merged into a
// model only once the model is ready (load state 5): before that its decode
// may still be running on the loader thread, and completing the load would
// overwrite merged material keys. Such a model keeps the animation waiting
// and merges it when its load completes (onModelReady). Each model merges a
// given file at most once, whichever road brings it first (a merge the model
// refuses does not count); a file reaches only the model object that asked
// for it; a failed file is never asked for again.
//
// Threads: everything here runs on the render thread (requests, the pump and
// the completions the I/O request manager delivers there). onDecode does
// nothing, so the loader thread touches nothing of the cache.
#include <morvane/SingletonEx.h>
#include <stolvar/IAsynStreamSink.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace qel {

class ModelCodecMz;
struct FbCacheEntry;
struct FbRequester;

// The Fb file of an animation of a model: the model's folder (with a "\" when
// there is one), its title, "_", the animation name and ".Fb". So
// Data\Models\hero.mz and walk give Data\Models\hero_walk.Fb.
std::string makeFbPath(const std::string& modelFileName, const std::string& animationName);

class AsynFbCacheManager final : public stolvar::IAsynStreamSink, public SingletonEx<AsynFbCacheManager> {
public:
    static constexpr std::uint32_t PUMP_INTERVAL_MS = 20;
    static constexpr int MAX_REQUESTS_PER_PUMP = 2;
    enum Stat { STAT_REQUESTS_ISSUED = 0, STAT_FILES_COMPLETED = 1, STAT_BYTES_LOADED = 2 };

    AsynFbCacheManager();
    // Cancels the requests still in flight, so no completion arrives after the
    // cache is gone, then deletes every entry.
    ~AsynFbCacheManager();

    // Asks for the Fb file of animName of the model created as modelFileName.
    // A new file is queued for the pump; one already loaded is merged at once.
    // modelSerial names the model object that asks (ModelCodecMz::
    // getModelSerial): the file reaches that object only, never a later model
    // made under the same name. 0: whichever model is cached under the name.
    void request(const std::string& modelFileName, const std::string& animName, std::uint64_t modelSerial = 0);
    // The per-frame pump, with the client's clock in milliseconds.
    void update(std::uint32_t nowMs);

    // IAsynStreamSink
    void onRequest(stolvar::Stream* stream, void* userData) override;
    void onDecode(stolvar::Stream* stream, void* userData) override;

    // Merges a loaded entry into every model that asked for it.
    void apply(FbCacheEntry* entry);
    // A model has just become ready: merges what arrived for it meanwhile.
    void onModelReady(ModelCodecMz& model);

    // Forget one entry or all, cancelling their requests. Nothing in the
    // engine calls them.
    void remove(const std::string& modelFileName, const std::string& animName);
    void clear();

    // Requests issued, files completed, bytes loaded.
    const std::uint32_t* getStats() const { return m_stats; }
    FbCacheEntry* findEntry(const std::string& modelFileName, const std::string& animName);
    std::size_t getEntryCount() const { return m_entries.size(); }

private:
    AsynFbCacheManager(const AsynFbCacheManager&) = delete;
    AsynFbCacheManager& operator=(const AsynFbCacheManager&) = delete;

    // Merges entry into the model that asked when it is ready, or leaves it
    // waiting there while its load is on the way.
    void applyTo(FbCacheEntry& entry, const FbRequester& requester);
    void mergeInto(FbCacheEntry& entry, ModelCodecMz& model);
    void cancel(FbCacheEntry& entry);

    std::unordered_map<std::string, std::unique_ptr<FbCacheEntry>> m_entries;
    std::uint8_t m_enabled;
    std::uint8_t m_dirty;
    std::uint32_t m_lastPumpTick;
    std::uint32_t m_interval;
    std::uint32_t m_stats[3];
    // Queued entries in the order they were asked for; the pump takes them
    // from the front, so it never walks the whole cache.
    std::deque<FbCacheEntry*> m_queued;
};

}  // namespace qel

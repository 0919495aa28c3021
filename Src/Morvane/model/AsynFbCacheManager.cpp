#include "model/AsynFbCacheManager.h"

#include "core/Trace.h"
#include "model/FbCacheEntry.h"
#include "model/FbMergeRecord.h"
#include "model/ModelCodecMz.h"
#include "model/ModelManager.h"

#include <morvane/PathName.h>
#include <stolvar/IIoRequestManager.h>

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

[[maybe_unused]] const char* const TRACE_FILE = "..\\Src\\Morvane\\AsynFbCacheManager";
[[maybe_unused]] const int LINE_REREAD_MISMATCH = 187;

// The I/O request's trailing arguments: flag, priority and mode.
const std::uint8_t REQUEST_FLAG = 1;
const int REQUEST_PRIORITY = 0;
const int REQUEST_MODE = 4;

// Bytes read a second time to check the copy.
[[maybe_unused]] const std::uint32_t REREAD_CHECK_BYTES = 30;

}  // namespace

std::string makeFbPath(const std::string& modelFileName, const std::string& animationName)
{
    PathName model(modelFileName, true);
    std::string path = model.getParentDir();
    if (!path.empty()) path += '\\';
    path += model.getTitle();
    path += '_';
    path += animationName;
    path += ".Fb";
    return path;
}

AsynFbCacheManager::AsynFbCacheManager()
    : m_enabled(1), m_dirty(0), m_lastPumpTick(0), m_interval(PUMP_INTERVAL_MS), m_stats{0, 0, 0}
{
}

AsynFbCacheManager::~AsynFbCacheManager()
{
    // A completion must never reach a cache that is gone: cancel whatever is
    // in flight (cancelRequest also waits for a callback of it running
    // elsewhere).
    clear();
}

FbCacheEntry* AsynFbCacheManager::findEntry(const std::string& modelFileName, const std::string& animName)
{
    auto it = m_entries.find(makeFbPath(modelFileName, animName));
    return it != m_entries.end() ? it->second.get() : nullptr;
}

void AsynFbCacheManager::request(const std::string& modelFileName, const std::string& animName,
                                 std::uint64_t modelSerial)
{
    const FbRequester requester{modelFileName, modelSerial};
    const std::string key = makeFbPath(modelFileName, animName);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        std::unique_ptr<FbCacheEntry> entry(new FbCacheEntry(modelFileName, animName));
        entry->requesters.push_back(requester);
        m_queued.push_back(entry.get());
        m_entries.emplace(key, std::move(entry));
        m_dirty = 1;
        return;
    }
    FbCacheEntry& entry = *it->second;
    switch (entry.state) {
    case FB_ENTRY_LOADED:
        // The model that asks, by its own name: another spelling of the same
        // path is a model of its own.
        applyTo(entry, requester);
        break;
    case FB_ENTRY_QUEUED:
    case FB_ENTRY_REQUESTED:
        if (std::find(entry.requesters.begin(), entry.requesters.end(), requester) == entry.requesters.end())
            entry.requesters.push_back(requester);
        break;
    default:
        // A failed file is not asked for again.
        break;
    }
}

void AsynFbCacheManager::update(std::uint32_t nowMs)
{
    if (nowMs - m_lastPumpTick < m_interval) return;
    m_lastPumpTick = nowMs;
    if (!m_dirty) return;
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    int issued = 0;
    while (!m_queued.empty() && issued < MAX_REQUESTS_PER_PUMP) {
        FbCacheEntry* entry = m_queued.front();
        m_queued.pop_front();
        if (entry->state != FB_ENTRY_QUEUED) continue;
        entry->state = FB_ENTRY_REQUESTED;
        // A refused request leaves the entry requested, like one in flight.
        if (io)
            io->request(makeFbPath(entry->modelFileName, entry->animationName).c_str(), this, entry, REQUEST_FLAG,
                        REQUEST_PRIORITY, REQUEST_MODE);
        ++m_stats[STAT_REQUESTS_ISSUED];
        ++issued;
    }
    if (issued == 0) m_dirty = 0;
}

void AsynFbCacheManager::onRequest(stolvar::Stream* stream, void* userData)
{
    auto* entry = static_cast<FbCacheEntry*>(userData);
    if (!m_enabled || !entry || entry->completed) return;
    entry->completed = true;
    if (!stream) {
        entry->state = FB_ENTRY_FAILED;
        entry->requesters.clear();
        return;
    }
    entry->state = FB_ENTRY_LOADED;

    const std::uint32_t length = stream->getLength();
#ifndef MORVANE_OLDER_BUILD
    stream->seekToBegin();
#endif
    std::uint32_t copied = 0;
    if (length && entry->data.setLength(length)) copied = stream->read(entry->data.getBuffer(), length);
    // What could not be read (or held) is not part of the file's data.
    entry->data.setLength(copied);
#ifndef MORVANE_OLDER_BUILD
    // The stream is read a second time at its start to check the copy; the
    // check never reads past a file shorter than its window, and a mismatch
    // is reported but stops nothing.
    stream->seekToBegin();
    const std::uint32_t window = std::min(copied, REREAD_CHECK_BYTES);
    std::uint8_t head[REREAD_CHECK_BYTES];
    if (window && (stream->read(head, window) != window || std::memcmp(head, entry->data.getBuffer(), window) != 0))
        traceLine(TRACE_WARNING, TRACE_FILE, LINE_REREAD_MISMATCH,
                  {"Fb file read differently twice, file:", makeFbPath(entry->modelFileName, entry->animationName)});
#endif

    apply(entry);
    ++m_stats[STAT_FILES_COMPLETED];
    m_stats[STAT_BYTES_LOADED] += length;
}

void AsynFbCacheManager::onDecode(stolvar::Stream*, void*) {}

void AsynFbCacheManager::apply(FbCacheEntry* entry)
{
    if (!entry) return;
    entry->data.seekToBegin();
    // Merging may make a model ask again; take the list first.
    std::vector<FbRequester> requesters;
    requesters.swap(entry->requesters);
    if (requesters.empty()) requesters.push_back(FbRequester{entry->modelFileName, 0});
    for (const FbRequester& requester : requesters) applyTo(*entry, requester);
}

void AsynFbCacheManager::applyTo(FbCacheEntry& entry, const FbRequester& requester)
{
    ModelManager* manager = ModelManager::getInstance();
    if (!manager) return;
    IModel* model = manager->findModel(requester.modelFileName);
    // A model no longer cached is skipped; the entry stays loaded.
    if (!model) return;
    auto* mz = dynamic_cast<ModelCodecMz*>(model);
    // A model made later under the same name did not ask: it merges its own
    // files when it completes, or asks for them itself.
    if (mz && requester.modelSerial && mz->getModelSerial() != requester.modelSerial) mz = nullptr;
    if (mz) {
        const std::int32_t state = mz->getLoadState();
        if (state == MODEL_STATE_READY)
            mergeInto(entry, *mz);
        else if (state != MODEL_STATE_FAILED)
            mz->fbMergeRecord().addWaiting(entry.animationName);
    }
    manager->releaseModel(model);
}

void AsynFbCacheManager::mergeInto(FbCacheEntry& entry, ModelCodecMz& model)
{
    FbMergeRecord& record = model.fbMergeRecord();
    if (record.isMerged(entry.animationName)) return;
    entry.data.seekToBegin();
    // Only a merge that took place uses up the model's one merge of the file.
    if (model.mergeFbStream(&entry.data, entry.animationName)) record.markMerged(entry.animationName);
}

void AsynFbCacheManager::onModelReady(ModelCodecMz& model)
{
    FbMergeRecord& record = model.fbMergeRecord();
    if (!record.hasWaiting()) return;
    for (const std::string& animation : record.takeWaiting()) {
        auto it = m_entries.find(makeFbPath(model.getFileName(), animation));
        if (it != m_entries.end() && it->second->state == FB_ENTRY_LOADED) mergeInto(*it->second, model);
    }
}

void AsynFbCacheManager::cancel(FbCacheEntry& entry)
{
    if (entry.state != FB_ENTRY_REQUESTED || entry.completed) return;
    if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager())
        io->cancelRequest(makeFbPath(entry.modelFileName, entry.animationName).c_str(), this);
}

void AsynFbCacheManager::remove(const std::string& modelFileName, const std::string& animName)
{
    auto it = m_entries.find(makeFbPath(modelFileName, animName));
    if (it == m_entries.end()) return;
    cancel(*it->second);
    m_queued.erase(std::remove(m_queued.begin(), m_queued.end(), it->second.get()), m_queued.end());
    m_entries.erase(it);
}

void AsynFbCacheManager::clear()
{
    for (auto& item : m_entries) cancel(*item.second);
    m_queued.clear();
    m_entries.clear();
}

}  // namespace qel

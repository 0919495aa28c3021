#include <stolvar/Handle.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace stolvar {

namespace {

// Ids count up and are not reused until the counter wraps, so a stale handle
// reads null instead of somebody else's data.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<Handle, void*> data;
    Handle last = 0;
    // Bumped by every close: a thread's cached lookups stay good until then.
    std::atomic<std::uint64_t> closes{0};
};

HandleTable& table() {
    static HandleTable* const instance = new HandleTable();
    return *instance;
}

// The same handles are looked up every frame (one per instance); an open
// handle's data never changes, so each thread keeps the answers it got, valid
// while no handle has been closed since.
struct CachedHandle {
    Handle handle;
    void* data;
    std::uint64_t closes;
};
constexpr std::size_t kCacheSize = 256;
thread_local CachedHandle t_cache[kCacheSize];

}  // namespace

Handle createHandle(void* data) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    do {
        ++t.last;
    } while (t.last == 0 || t.data.count(t.last));
    t.data.emplace(t.last, data);
    return t.last;
}

void* getHandleData(Handle handle) {
    if (handle == 0) return nullptr;
    HandleTable& t = table();
    CachedHandle& cached = t_cache[handle % kCacheSize];
    if (cached.handle == handle && cached.closes == t.closes.load(std::memory_order_acquire)) return cached.data;
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.data.find(handle);
    if (it == t.data.end()) return nullptr;
    cached = CachedHandle{handle, it->second, t.closes.load(std::memory_order_relaxed)};
    return it->second;
}

void closeHandle(Handle handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.data.erase(handle)) t.closes.fetch_add(1, std::memory_order_release);
}

}  // namespace stolvar

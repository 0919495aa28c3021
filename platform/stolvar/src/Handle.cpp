#include <stolvar/Handle.h>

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
};

HandleTable& table() {
    static HandleTable* const instance = new HandleTable();
    return *instance;
}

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
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.data.find(handle);
    return it == t.data.end() ? nullptr : it->second;
}

void closeHandle(Handle handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.data.erase(handle);
}

}  // namespace stolvar

#include <stolvar/Trace.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace stolvar {

namespace {

constexpr int kAllLevels = -1;  // every bit

// Never destroyed: a loader thread may still trace while the process runs its
// static destructors. The lock is recursive so that a sink may trace itself.
struct TraceState {
    std::recursive_mutex mutex;
    std::atomic<int> level{kAllLevels};
    std::map<int, int> moduleLevels;
    std::map<int, const char*> moduleNames;
    // Names handed out stay valid for the life of the process, whatever is
    // set later: callers keep the pointer while they build a line.
    std::set<std::string> nameStore;
    // Shared so a sink that replaces itself is not destroyed while it runs.
    std::shared_ptr<TraceSink> sink;
    std::vector<BreakRecord> breaks;

    TraceState() { setDefaults(); }

    void setDefaults() {
        level = kAllLevels;
        moduleLevels.clear();
        moduleNames.clear();
        moduleNames[0] = intern("Eng");
        sink = nullptr;
        breaks.clear();
    }

    const char* intern(const char* name) { return nameStore.insert(name).first->c_str(); }
};

TraceState& state() {
    static TraceState* const instance = new TraceState();
    return *instance;
}

void deliver(int module, const char* text, int level, const char* file, int line) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    std::shared_ptr<TraceSink> sink = s.sink;
    if (sink) {
        (*sink)(TraceLine{module, text ? text : "", level, file ? file : "", line});
    } else if (text) {
        std::fputs(text, stderr);
    }
}

}  // namespace

int getTraceLevel() { return state().level.load(std::memory_order_relaxed); }

#ifndef STOLVAR_OLDER_INTERFACE
int getModuleTraceLevel(int module) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.moduleLevels.find(module);
    return it == s.moduleLevels.end() ? kAllLevels : it->second;
}

const char* getModuleTraceName(int module) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.moduleNames.find(module);
    return it == s.moduleNames.end() ? nullptr : it->second;
}

void output(int module, const char* text, int level, const char* file, int line) {
    deliver(module, text, level, file, line);
}

void debuggerBreak(const char* expression, const char* file, int line, bool* /*perSiteFlag*/) {
    // A failing assertion in a per-frame path must not grow the record forever.
    constexpr std::size_t kMaxBreaks = 4096;
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.breaks.size() < kMaxBreaks) s.breaks.push_back(BreakRecord{expression ? expression : "", file ? file : "", line});
}
#else
void output(const char* text, int level, const char* file, int line) {
    deliver(0, text, level, file, line);
}
#endif

void setTraceLevel(int mask) { state().level.store(mask, std::memory_order_relaxed); }

void setModuleTraceLevel(int module, int mask) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.moduleLevels[module] = mask;
}

void setModuleTraceName(int module, const char* name) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (name) {
        s.moduleNames[module] = s.intern(name);
    } else {
        s.moduleNames.erase(module);
    }
}

void setTraceSink(TraceSink sink) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.sink = sink ? std::make_shared<TraceSink>(std::move(sink)) : nullptr;
}

void resetTrace() {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.setDefaults();
}

int getBreakCount() {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return static_cast<int>(s.breaks.size());
}

BreakRecord getBreak(int index) {
    TraceState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s.breaks.size()) return BreakRecord{"", "", 0};
    return s.breaks[index];
}

}  // namespace stolvar

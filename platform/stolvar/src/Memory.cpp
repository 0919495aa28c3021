#include <stolvar/Memory.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace stolvar {

namespace {
std::atomic<std::size_t> g_allocCount{0};
std::atomic<std::size_t> g_misuseCount{0};

// The blocks given and not yet freed. The stand-in's heap is the C one, but
// the foundation's own heap is not: a block that mem_alloc did not give,
// freed here, would go into the wrong heap. Recognising it makes that misuse
// visible with any C allocator, sanitizer or not. Shards keep the older
// engine's threads from queueing on one lock.
class LiveBlocks {
public:
    void add(void* p) {
        Shard& s = shard(p);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.blocks.insert(p);
    }
    bool remove(void* p) {
        Shard& s = shard(p);
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.blocks.erase(p) != 0;
    }

private:
    static constexpr std::size_t kShards = 64;
    struct Shard {
        std::mutex mutex;
        std::unordered_set<void*> blocks;
    };
    Shard& shard(void* p) {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
        return m_shards[((a >> 4) ^ (a >> 12)) % kShards];
    }
    Shard m_shards[kShards];
};

// Never destroyed: the older engine frees memory during the process's exit.
LiveBlocks& liveBlocks() {
    static LiveBlocks* const blocks = new LiveBlocks();
    return *blocks;
}
}  // namespace

void* mem_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    liveBlocks().add(p);
    g_allocCount.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// A block from elsewhere (another library's operator new, the C allocator, a
// block freed twice) is a fault of the caller. It is reported and counted, and
// left alone rather than freed into a heap it may not belong to; with
// STOLVAR_MEMORY_CHECK=abort in the environment (every test run sets it) the
// process stops there, as a heap stops on a pointer it does not own.
void mem_free(void* p) {
    if (!p) return;
    if (liveBlocks().remove(p)) {
        std::free(p);
        return;
    }
    g_misuseCount.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "mem_free: %p was not given by mem_alloc (or is freed twice)\n", p);
    std::fflush(stderr);
    const char* check = std::getenv("STOLVAR_MEMORY_CHECK");
    if (check && std::strcmp(check, "abort") == 0) std::abort();
}

std::size_t mem_misuseCount() { return g_misuseCount.load(std::memory_order_relaxed); }

std::size_t mem_allocCount() { return g_allocCount.load(std::memory_order_relaxed); }

}  // namespace stolvar

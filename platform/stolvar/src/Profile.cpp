#include <stolvar/Profile.h>

#ifndef STOLVAR_OLDER_INTERFACE
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace stolvar {

namespace {

// Samples are taken on every frame of the render thread and on the loader
// thread, so taking one must cost next to nothing: each thread writes the
// latest samples into a ring of its own, with no lock and no copy of the
// name. Names are interned once (kept for the life of the process) and a
// small per-thread cache maps the caller's pointer to the interned copy.
constexpr std::size_t kCapacity = 4096;

// A sample's number is a stamp from a counter all threads share, then a count
// of the samples taken under that stamp. A thread takes a new stamp only when
// the counter has moved since its own (another thread sampled, or the record
// was cleared), so a lone thread never writes shared memory, and a sample that
// happened before another still gets the lower number.
constexpr unsigned kCountBits = 24;
constexpr std::uint64_t kCountLimit = std::uint64_t(1) << kCountBits;
constexpr std::size_t kNameCacheSize = 256;

// A reader on another thread may see a slot while its owner rewrites it: the
// number is cleared first and set last, and the reader keeps a slot only if it
// read the same non-zero number before and after the name.
struct Slot {
    std::atomic<std::uint64_t> number{0};
    std::atomic<const char*> name{nullptr};
};

struct ThreadRecord {
    Slot ring[kCapacity];
    // The rest is touched by the owning thread only.
    std::size_t next = 0;
    std::uint64_t stamp = 0;  // 0: none taken yet
    std::uint64_t count = 0;
    struct CachedName {
        const char* given = nullptr;
        const char* interned = nullptr;
    } names[kNameCacheSize];
};

class Profile : public IProfile {
public:
    void beginSample(const char* name) override {
        // The frame's samples take this path: a name this thread has sampled
        // before, at the same address with the same text. The text is always
        // compared: a buffer may have been rewritten, and even a literal's
        // address may be reused once its library is unloaded. The rest is
        // kept out of line so that this stays short.
        if (ThreadRecord* record = t_record) {
            const ThreadRecord::CachedName& cached = record->names[cacheIndex(name)];
            if (name && cached.given == name && std::strcmp(cached.interned, name) == 0) {
                write(*record, cached.interned);
                return;
            }
        }
        beginSampleAnyName(name);
    }

    // Only the names begun are recorded; nothing to undo at the end.
    void endSample() override {}

    std::vector<std::string> getSampleNames() override {
        std::vector<std::pair<std::uint64_t, const char*>> found;
        const std::uint64_t cleared = m_clearedAt.load(std::memory_order_acquire) << kCountBits;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (ThreadRecord* record : m_records) collect(*record, cleared, found);
            collect(m_late, cleared, found);
        }
        std::sort(found.begin(), found.end());
        const std::size_t skip = found.size() > kCapacity ? found.size() - kCapacity : 0;
        std::vector<std::string> names;
        names.reserve(found.size() - skip);
        for (std::size_t i = skip; i < found.size(); ++i) names.emplace_back(found[i].second);
        return names;
    }

    void clearSamples() override {
        m_clearedAt.store(m_counter.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    static std::size_t cacheIndex(const char* name) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(name);
        return ((address >> 3) ^ (address >> 11)) % kNameCacheSize;
    }

    [[gnu::noinline]] void beginSampleAnyName(const char* name) {
        if (!name) name = "";
        ThreadRecord* record = t_record ? t_record : acquireRecord();
        if (record) {
            write(*record, internCached(*record, name));
            return;
        }
        // A thread past its own teardown shares one record, one at a time.
        const char* interned = intern(name);
        std::lock_guard<std::mutex> lock(m_lateMutex);
        write(m_late, interned);
    }

    void write(ThreadRecord& record, const char* interned) {
        if (record.stamp == 0 || record.count + 1 == kCountLimit ||
            m_counter.load(std::memory_order_relaxed) != record.stamp) {
            record.stamp = m_counter.fetch_add(1, std::memory_order_relaxed) + 1;
            record.count = 0;
        } else {
            ++record.count;
        }
        const std::uint64_t number = record.stamp << kCountBits | record.count;
        Slot& slot = record.ring[record.next++ % kCapacity];
        slot.number.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        slot.name.store(interned, std::memory_order_release);
        slot.number.store(number, std::memory_order_release);
    }

    static void collect(const ThreadRecord& record, std::uint64_t cleared,
                        std::vector<std::pair<std::uint64_t, const char*>>& found) {
        for (const Slot& slot : record.ring) {
            const std::uint64_t before = slot.number.load(std::memory_order_acquire);
            if (before <= cleared) continue;
            const char* name = slot.name.load(std::memory_order_acquire);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.number.load(std::memory_order_relaxed) != before || !name) continue;
            found.emplace_back(before, name);
        }
    }

    // The caller's pointer may be a buffer whose text has changed since: the
    // cached copy is used only while the text still matches.
    const char* internCached(ThreadRecord& record, const char* name) {
        ThreadRecord::CachedName& cached = record.names[cacheIndex(name)];
        if (cached.given == name && std::strcmp(cached.interned, name) == 0) return cached.interned;
        cached.interned = intern(name);
        cached.given = name;
        return cached.interned;
    }

    const char* intern(const char* name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names.insert(name).first->c_str();
    }

    // Records are never freed: a reader may be going through them, and a
    // thread that ends hands its record to the next thread that samples.
    ThreadRecord* acquireRecord() {
        struct Lease {
            Profile* owner = nullptr;
            ThreadRecord* record = nullptr;
            ~Lease() {
                t_record = nullptr;
                t_ended = true;
                if (owner) owner->giveBack(record);
            }
        };
        if (t_ended) return nullptr;
        thread_local Lease lease;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.empty()) {
            m_records.push_back(new ThreadRecord());
            m_spare.push_back(m_records.back());
        }
        lease.owner = this;
        lease.record = m_spare.back();
        m_spare.pop_back();
        t_record = lease.record;
        return t_record;
    }

    void giveBack(ThreadRecord* record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare.push_back(record);
    }

    // The default (dynamic) TLS model: the initial-exec one would put the
    // library's whole TLS block, the handle cache included, into the loader's
    // small static reserve, and a process that opens the library late would
    // fail to load it. TLS descriptors would make the access cheaper, but
    // the loaders of glibc before 2.40 lose vector registers on the
    // descriptor's slow path, which a library opened late takes.
    static thread_local ThreadRecord* t_record;
    static thread_local bool t_ended;

    std::atomic<std::uint64_t> m_counter{0};
    std::atomic<std::uint64_t> m_clearedAt{0};
    std::mutex m_mutex;  // records, spare records and names
    std::vector<ThreadRecord*> m_records;
    std::vector<ThreadRecord*> m_spare;
    std::unordered_set<std::string> m_names;
    std::mutex m_lateMutex;
    ThreadRecord m_late;
};

thread_local ThreadRecord* Profile::t_record = nullptr;
thread_local bool Profile::t_ended = false;

}  // namespace

// Never destroyed: samples may still be taken on a loader thread at exit.
IProfile* getProfile() {
    static Profile* const instance = new Profile();
    return instance;
}

}  // namespace stolvar
#endif

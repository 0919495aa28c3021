/*
 * Tests the process-wide cache manager from getCacheManager(), which keeps heap entries by id and
 * by reference. addCache takes the first reference, each findCache adds one and marks the entry
 * most recent, and removeCache gives one back; the entry is discarded when the last one goes.
 * trim, and the I/O pump after a load, recycle entries from least recently used onward until the
 * total size fits the budget. Each Entry writes its callbacks to the fixture's log, so the tests
 * can check their order. The manager outlives each test, so TearDown empties it and puts the
 * default budget back.
 */
#include "TempDir.h"

#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

// Records every callback into a shared log, in order.
class Entry : public ICache {
public:
    // The log pointer is borrowed from the fixture, which lives longer than any entry it is given
    // to.
    Entry(std::string id, u32 size, std::vector<std::string>* log) : m_id(std::move(id)), m_size(size), m_log(log) {}
    virtual ~Entry() = default;
    const std::string& getId() override { return m_id; }
    // The size is atomic because a loader thread writes m_size while the manager may read getSize
    // on another thread.
    u32 getSize() override { return m_size.load(); }
    void onDiscard() override {
        m_log->push_back("discard " + m_id);
        // Discarding frees the entry, so only heap entries the manager has accepted may reach
        // this; the stack Entry below is refused by addCache and never gets here.
        delete this;
    }
    void* getUserData() override { return this; }
    void onRecycled() override {
        m_log->push_back("recycle " + m_id);
        // Recycling halves the size with integer division, so 400 becomes 200 and 5 becomes 2;
        // every expected total below follows from this.
        m_size = m_size / 2;
    }
    CacheType getType() override { return CACHE_TYPE_MODEL; }

    std::string m_id;
    std::atomic<u32> m_size;
    std::vector<std::string>* m_log;
};

// Changes entry sizes from the loader thread, as a model's decode does.
class ResizingSink : public IAsynStreamSink {
public:
    // Runs on the loader thread: it applies each (entry, size) pair and reports it. It then takes
    // the log's length so the test can show that none of these reports recycled anything there.
    void onDecode(Stream*, void*) override {
        for (const auto& step : steps) {
            step.first->m_size = step.second;
            getCacheManager()->updateCacheSize(step.first->getId());
        }
        logSizeAfterDecode = log->size();
    }
    void onRequest(Stream*, void*) override {}
    std::vector<std::pair<Entry*, u32>> steps;
    std::vector<std::string>* log = nullptr;
    std::size_t logSizeAfterDecode = 0;
};

class CacheManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // clear discards whatever a test left behind, so the next test starts with no entries and
        // the default budget.
        cache()->clear();
        cache()->setBudget(ICacheManager::DEFAULT_BUDGET);
    }
    static ICacheManager* cache() { return getCacheManager(); }
    Entry* add(const std::string& id, u32 size) {
        Entry* e = new Entry(id, size, &m_log);
        EXPECT_TRUE(cache()->addCache(e));
        return e;
    }
    std::vector<std::string> m_log;
};

TEST_F(CacheManagerTest, EntriesAreCountedReferences) {
    Entry* a = add("a", 100);
    EXPECT_EQ(cache()->getCount(), 1u);
    EXPECT_EQ(cache()->getTotalSize(), 100u);
    EXPECT_EQ(cache()->findCache("a"), a);
    EXPECT_EQ(cache()->findCache("A"), nullptr) << "ids compare exactly";

    Entry dup("a", 5, &m_log);
    EXPECT_FALSE(cache()->addCache(&dup)) << "an id already present";
    EXPECT_FALSE(cache()->addCache(nullptr));

    // Added once and found once: the first give-back keeps it, the second discards.
    EXPECT_TRUE(cache()->removeCache("a"));
    EXPECT_TRUE(m_log.empty());
    // This find adds one more reference, so with the first find it takes three give-backs in all
    // before "a" is discarded.
    EXPECT_EQ(cache()->findCache("a"), a);
    EXPECT_TRUE(cache()->removeCache("a"));
    EXPECT_TRUE(cache()->removeCache("a"));
    EXPECT_EQ(m_log, std::vector<std::string>{"discard a"});
    // Once discarded, the id is no longer known and removeCache returns false.
    EXPECT_FALSE(cache()->removeCache("a")) << "absent";
    EXPECT_EQ(cache()->getCount(), 0u);
    EXPECT_EQ(cache()->getTotalSize(), 0u);
}

TEST_F(CacheManagerTest, TrimRecyclesLeastRecentlyUsedUntilTheBudgetFits) {
    add("a", 400);
    add("b", 400);
    add("c", 400);
    // After this find and give-back, the least recently used order is b, c, a.
    cache()->findCache("a");  // a becomes the most recent
    cache()->removeCache("a");
    cache()->setBudget(1000);
    // The total is 1200 against 1000, so only b, the least recent, is recycled: 400 becomes 200
    // and the total becomes 1000.
    cache()->trim();
    EXPECT_EQ(m_log, std::vector<std::string>{"recycle b"}) << "b halves to 200: 1000 fits";
    EXPECT_EQ(cache()->getTotalSize(), 1000u);
    m_log.clear();
    cache()->setBudget(500);
    cache()->trim();
    // Against 500: b goes 200 to 100 (total 900), c goes 400 to 200 (700), a goes 400 to 200
    // (500), and then the total fits.
    EXPECT_EQ(m_log, (std::vector<std::string>{"recycle b", "recycle c", "recycle a"}));
    EXPECT_EQ(cache()->getTotalSize(), 500u);
    EXPECT_EQ(cache()->getCount(), 3u) << "entries in use are never discarded by the budget";
}

// The budget has a default and a setter, and is enforced at the pump: size
// reports (from either thread) never recycle; the next pump, on the client's
// thread, recycles the least recently used entries until the total fits.
TEST_F(CacheManagerTest, PumpEnforcesTheBudgetLeastRecentlyUsedFirst) {
    EXPECT_EQ(cache()->getBudget(), ICacheManager::DEFAULT_BUDGET);
    EXPECT_EQ(ICacheManager::DEFAULT_BUDGET, std::size_t(256) << 20);
    TempDir dir;
    dir.write("tick.bin", "x");
    getFileSystem()->addRoot(dir.path());
    IIoRequestManager* io = getIoRequestManager();
    // The request runs asynchronously, so the sink's decode happens on the loader thread and not
    // inside request().
    io->setSynchronous(false);

    Entry* a = add("a", 100);
    Entry* b = add("b", 100);
    Entry* c = add("c", 100);
    cache()->setBudget(1000);
    struct Step {
        std::vector<std::pair<Entry*, u32>> sizes;  // reported on the loader thread
        const char* touch;                            // found (and given back) on the render thread first
        std::vector<std::string> recycled;            // by the pump that follows
        std::size_t total;
    } steps[] = {
        {{{a, 400}, {b, 400}, {c, 400}}, nullptr, {"recycle a"}, 1000},
        {{{c, 900}}, "a", {"recycle b", "recycle c"}, 850},
        {{{b, 100}}, nullptr, {}, 750},
        {{{a, 2000}}, "b", {"recycle c", "recycle a", "recycle b"}, 1000 + 225 + 50},
    };
    // Traced: (1) 1200, a is least recent, 400 to 200 gives 1000. (2) The touch makes a most
    // recent; c at 900 gives 1500; b to 200 gives 1300, c to 450 gives 850. (3) b at 100 gives
    // 750, under budget. (4) The touch leaves the order c, a, b; a at 2000 gives 2550; c to 225, a
    // to 1000, b to 50 gives 1275.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.total);
        if (step.touch) {
            ASSERT_NE(cache()->findCache(step.touch), nullptr);
            cache()->removeCache(step.touch);
        }
        ResizingSink sink;
        sink.steps = step.sizes;
        sink.log = &m_log;
        m_log.clear();
        ASSERT_TRUE(io->request("tick.bin", &sink, nullptr, 1, 0, 0));
        ASSERT_TRUE(io->waitIdle(5000));
        EXPECT_EQ(sink.logSizeAfterDecode, 0u) << "nothing recycled on the loader thread";
        EXPECT_TRUE(m_log.empty()) << "nor before the pump";
        // The pump runs on this thread, and it is the only step that recycles to fit the budget.
        io->pump();
        EXPECT_EQ(m_log, step.recycled);
        EXPECT_EQ(cache()->getTotalSize(), step.total);
    }
    EXPECT_EQ(cache()->getCount(), 3u);
    getFileSystem()->removeRoot(dir.path());
}

TEST_F(CacheManagerTest, SizeUpdatesFromAnotherThreadAreSafe) {
    Entry* e = add("model", 10);
    std::atomic<bool> stop{false};
    // The loader keeps changing the size of "model" and reporting it, and also reports an id that
    // is not there, while the main thread adds, finds and removes entries.
    std::thread loader([&] {
        for (u32 i = 0; !stop; ++i) {
            e->m_size = 10 + (i % 7);
            cache()->updateCacheSize("model");
            cache()->updateCacheSize("absent");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // "other" holds only the reference from addCache, so each pass discards it again at the
        // removeCache below.
        Entry* other = add("other", 1);
        cache()->findCache("model");
        cache()->removeCache("model");
        cache()->removeCache("other");
        (void)other;
    }
    stop = true;
    loader.join();
    e->m_size = 42;
    // Once the loader has stopped, one last report must leave the total equal to 42, the size of
    // the only entry left.
    cache()->updateCacheSize("model");
    EXPECT_EQ(cache()->getTotalSize(), 42u);
}

TEST_F(CacheManagerTest, CallbacksMayReenterTheManager) {
    // An entry whose discard gives back another entry, as a model that holds
    // a second model would.
    struct Holder : Entry {
        using Entry::Entry;
        // Gives back "inner" from inside a discard callback, so the manager must allow a call back
        // into itself during discard.
        void onDiscard() override {
            getCacheManager()->removeCache("inner");
            Entry::onDiscard();
        }
        void onRecycled() override {
            Entry::onRecycled();
            // Reports its own new size from inside the recycle callback.
            getCacheManager()->updateCacheSize(m_id);
        }
    };
    add("inner", 5);
    Holder* outer = new Holder("outer", 50, &m_log);
    ASSERT_TRUE(cache()->addCache(outer));
    cache()->setBudget(10);
    // The total is 55 against a budget of 10. inner is recycled (5 to 2), then outer (50 to 25).
    // Going by the log, trim stops with 27 still over budget, having recycled each entry once.
    cache()->trim();
    // outer's last reference is given back. Its onDiscard first gives back inner, so "discard
    // inner" is logged before "discard outer".
    EXPECT_TRUE(cache()->removeCache("outer"));
    EXPECT_EQ(m_log, (std::vector<std::string>{"recycle inner", "recycle outer", "discard inner", "discard outer"}));
    EXPECT_EQ(cache()->getTotalSize(), 0u);
    EXPECT_EQ(cache()->getCount(), 0u);
}

TEST_F(CacheManagerTest, ClearDiscardsEverything) {
    add("a", 1);
    add("b", 2);
    cache()->findCache("b");
    // clear discards b as well, even though the find has left it an extra reference.
    cache()->clear();
    EXPECT_EQ(m_log, (std::vector<std::string>{"discard a", "discard b"}));
    EXPECT_EQ(cache()->getTotalSize(), 0u);
}

}  // namespace

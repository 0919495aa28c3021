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
    Entry(std::string id, u32 size, std::vector<std::string>* log) : m_id(std::move(id)), m_size(size), m_log(log) {}
    virtual ~Entry() = default;
    const std::string& getId() override { return m_id; }
    u32 getSize() override { return m_size.load(); }
    void onDiscard() override {
        m_log->push_back("discard " + m_id);
        delete this;
    }
    void* getUserData() override { return this; }
    void onRecycled() override {
        m_log->push_back("recycle " + m_id);
        m_size = m_size / 2;
    }
    CacheType getType() override { return CACHE_TYPE_MODEL; }

    std::string m_id;
    std::atomic<u32> m_size;
    std::vector<std::string>* m_log;
};

class CacheManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        cache()->clear();
        cache()->setBudget(SIZE_MAX);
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
    EXPECT_EQ(cache()->findCache("a"), a);
    EXPECT_TRUE(cache()->removeCache("a"));
    EXPECT_TRUE(cache()->removeCache("a"));
    EXPECT_EQ(m_log, std::vector<std::string>{"discard a"});
    EXPECT_FALSE(cache()->removeCache("a")) << "absent";
    EXPECT_EQ(cache()->getCount(), 0u);
    EXPECT_EQ(cache()->getTotalSize(), 0u);
}

TEST_F(CacheManagerTest, TrimRecyclesLeastRecentlyUsedUntilTheBudgetFits) {
    add("a", 400);
    add("b", 400);
    add("c", 400);
    cache()->findCache("a");  // a becomes the most recent
    cache()->removeCache("a");
    cache()->setBudget(1000);
    cache()->trim();
    EXPECT_EQ(m_log, std::vector<std::string>{"recycle b"}) << "b halves to 200: 1000 fits";
    EXPECT_EQ(cache()->getTotalSize(), 1000u);
    m_log.clear();
    cache()->setBudget(500);
    cache()->trim();
    EXPECT_EQ(m_log, (std::vector<std::string>{"recycle b", "recycle c", "recycle a"}));
    EXPECT_EQ(cache()->getTotalSize(), 500u);
    EXPECT_EQ(cache()->getCount(), 3u) << "entries in use are never discarded by the budget";
}

TEST_F(CacheManagerTest, SizeUpdatesFromAnotherThreadAreSafe) {
    Entry* e = add("model", 10);
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        for (u32 i = 0; !stop; ++i) {
            e->m_size = 10 + (i % 7);
            cache()->updateCacheSize("model");
            cache()->updateCacheSize("absent");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Entry* other = add("other", 1);
        cache()->findCache("model");
        cache()->removeCache("model");
        cache()->removeCache("other");
        (void)other;
    }
    stop = true;
    loader.join();
    e->m_size = 42;
    cache()->updateCacheSize("model");
    EXPECT_EQ(cache()->getTotalSize(), 42u);
}

TEST_F(CacheManagerTest, CallbacksMayReenterTheManager) {
    // An entry whose discard gives back another entry, as a model that holds
    // a second model would.
    struct Holder : Entry {
        using Entry::Entry;
        void onDiscard() override {
            getCacheManager()->removeCache("inner");
            Entry::onDiscard();
        }
        void onRecycled() override {
            Entry::onRecycled();
            getCacheManager()->updateCacheSize(m_id);
        }
    };
    add("inner", 5);
    Holder* outer = new Holder("outer", 50, &m_log);
    ASSERT_TRUE(cache()->addCache(outer));
    cache()->setBudget(10);
    cache()->trim();
    EXPECT_TRUE(cache()->removeCache("outer"));
    EXPECT_EQ(m_log, (std::vector<std::string>{"recycle inner", "recycle outer", "discard inner", "discard outer"}));
    EXPECT_EQ(cache()->getTotalSize(), 0u);
    EXPECT_EQ(cache()->getCount(), 0u);
}

TEST_F(CacheManagerTest, ClearDiscardsEverything) {
    add("a", 1);
    add("b", 2);
    cache()->findCache("b");
    cache()->clear();
    EXPECT_EQ(m_log, (std::vector<std::string>{"discard a", "discard b"}));
    EXPECT_EQ(cache()->getTotalSize(), 0u);
}

}  // namespace

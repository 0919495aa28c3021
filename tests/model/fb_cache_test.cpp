// The Fb file caches: the asynchronous cache's paths, pacing, completions,
// statistics and merges (who gets a file, when, and how often), its
// shut-down, the synchronous stream cache and its LRU template, and both
// caches' place in the engine.
#include "model/FbTestSupport.h"

#include "model/AsynFbCacheManager.h"
#include "model/FbCacheEntry.h"
#include "model/FbCacheManager.h"
#include "model/ModelManager.h"
#include "support/EngineFixture.h"
#include "support/TraceCapture.h"

#include <memory>

namespace {

using namespace fbtest;
using qel::AsynFbCacheManager;
using qel::FbCacheEntry;

TEST(FbPath, FolderTitleAnimationAndExtension)
{
    const struct {
        const char* model;
        const char* animation;
        const char* path;
    } cases[] = {
        {"Data\\Models\\hero.mz", "walk", "Data\\Models\\hero_walk.Fb"},
        {"hero.mz", "run", "hero_run.Fb"},
        {"a/b/Hero.MZ", "Run", "a\\b\\Hero_Run.Fb"},
        {"a\\b\\hero", "run", "a\\b\\hero_run.Fb"},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::makeFbPath(c.model, c.animation), c.path) << c.model;
}

// A model manager and an asynchronous Fb cache of their own, over an I/O
// manager in synchronous mode: files are read only inside pump().
class FbCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        stolvar::setPerfOption(0xFFFFFFFFu);
        io()->setSynchronous(true);
        stolvar::getCacheManager()->clear();
        m_manager = new qel::ModelManager();
        m_cache.reset(new AsynFbCacheManager());
    }
    void TearDown() override
    {
        io()->pump();
        stolvar::getCacheManager()->clear();
        m_cache.reset();
        m_manager->release();
        io()->setSynchronous(false);
        stolvar::setPerfOption(0xFFFFFFFFu);
    }

    static stolvar::IIoRequestManager* io() { return stolvar::getIoRequestManager(); }
    const std::uint32_t* stats() { return m_cache->getStats(); }

    // hero.mz under name in the model cache, after its information pass in Fb
    // mode listing clips; decoded and completed when ready is set.
    FbModel* addModel(const std::string& name, const std::vector<MzWriter::Animation>& clips, bool ready = true)
    {
        auto* model = new FbModel(name, m_manager);
        EXPECT_TRUE(stolvar::getCacheManager()->addCache(model));
        EXPECT_TRUE(model->infoBytes(heroInfo(clips)));
        if (ready) complete(*model);
        return model;
    }
    static void complete(FbModel& model)
    {
        ASSERT_TRUE(model.decodeBytes(MzWriter::write(heroModel())));
        ASSERT_TRUE(model.finishLoad(nullptr));
    }

    // Pumps the cache at 20 ms steps (each acts) and the I/O manager, until
    // nothing is queued or requested.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            m_now += 20;
            m_cache->update(m_now);
            io()->pump();
        }
    }

    DataRoot root;
    qel::ModelManager* m_manager = nullptr;
    std::unique_ptr<AsynFbCacheManager> m_cache;
    std::uint32_t m_now = 0;
};

// Ten files asked for at once, the pump called every 16 ms from 0: a pump
// acts once 20 ms have passed since the last one that acted, so every second
// frame issues two requests.
TEST_F(FbCache, PacingTwoRequestsPerActingPump)
{
    for (int i = 0; i < 10; ++i) m_cache->request("Data\\Model\\hero.mz", "clip" + std::to_string(i));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> issued;
    for (std::uint32_t t = 0; t <= 240; t += 16) {
        const std::uint32_t before = stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED];
        m_cache->update(t);
        const std::uint32_t now = stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED];
        if (now != before) issued.push_back({t, now - before});
    }
    EXPECT_EQ(issued, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                          {32, 2}, {64, 2}, {96, 2}, {128, 2}, {160, 2}}));
    EXPECT_EQ(io()->getPendingCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m_cache->findEntry("Data\\Model\\hero.mz", "clip" + std::to_string(i))->state,
                  qel::FB_ENTRY_REQUESTED);
    // The last pump that acted was at 224 (it found nothing queued); a file
    // asked for later waits until 20 ms have passed since then.
    m_cache->request("Data\\Model\\hero.mz", "late");
    m_cache->update(243);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 10u);
    m_cache->update(244);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 11u);
}

// The model's own join: requestAnimation in Fb mode asks the cache only with
// performance bit 0x200, and only for an animation not loaded yet.
TEST_F(FbCache, RequestAnimationAsksTheCache)
{
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}, {"walk", 1066, 1566}});
    stolvar::setPerfOption(0xFFFFFFFFu & ~0x200u);
    EXPECT_TRUE(model->requestAnimation("walk"));
    EXPECT_EQ(m_cache->getEntryCount(), 0u);
    stolvar::setPerfOption(0xFFFFFFFFu);
    EXPECT_TRUE(model->requestAnimation("run"));
    ASSERT_NE(m_cache->findEntry("Data\\Model\\hero.mz", "run"), nullptr);
    EXPECT_EQ(m_cache->findEntry("Data\\Model\\hero.mz", "run")->state, qel::FB_ENTRY_QUEUED);
}

// One file: two requests before it arrives make one I/O request; the
// completion merges it and counts it; the counters hold the file's bytes.
TEST_F(FbCache, CompletionMergesAndCounts)
{
    const std::string file = FbWriter::write(fbFile(1000, {0, 500}));
    root.write("Data/Model/hero_run.fb", file);
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    const std::uint32_t sizeBefore = model->memorySize();
    const std::size_t cachedBefore = stolvar::getCacheManager()->getTotalSize();
    model->requestAnimation("run");
    model->requestAnimation("run");
    settle();
    // The merged keys grow the model, and the model cache is told.
    EXPECT_GT(model->memorySize(), sizeBefore);
    EXPECT_EQ(stolvar::getCacheManager()->getTotalSize(), cachedBefore + (model->memorySize() - sizeBefore));
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 1u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_BYTES_LOADED], file.size());
    FbCacheEntry* entry = m_cache->findEntry("Data\\Model\\hero.mz", "run");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, qel::FB_ENTRY_LOADED);
    EXPECT_EQ(entry->data.getLength(), file.size());
    EXPECT_TRUE(model->getAnimation("run")->loaded);
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
    // Loaded: asking again is answered by the flag, without the cache.
    EXPECT_TRUE(model->requestAnimation("run"));
    EXPECT_EQ(model->bones()[0]->translation.keys.size(), 2u);
}

// A file that cannot be read: the entry fails, nothing is merged or counted,
// and the file is never asked for again.
TEST_F(FbCache, MissingFileFailsForGood)
{
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    model->requestAnimation("run");
    settle();
    EXPECT_EQ(m_cache->findEntry("Data\\Model\\hero.mz", "run")->state, qel::FB_ENTRY_FAILED);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 0u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_BYTES_LOADED], 0u);
    EXPECT_FALSE(model->getAnimation("run")->loaded);
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    model->requestAnimation("run");
    settle();
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
}

// Two spellings of one path are two models sharing one file: one I/O
// request, one merge into each.
TEST_F(FbCache, SpellingsOfOnePathShareTheFileNotTheMerge)
{
    root.write("a/b/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    FbModel* slash = addModel("a/b/hero.mz", {{"run", 0, 1000}});
    FbModel* backslash = addModel("a\\b\\hero.mz", {{"run", 0, 1000}});
    slash->requestAnimation("run");
    backslash->requestAnimation("run");
    EXPECT_EQ(m_cache->getEntryCount(), 1u);
    settle();
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
    EXPECT_EQ(slash->bones()[0]->translation.keys.size(), 1u);
    EXPECT_EQ(backslash->bones()[0]->translation.keys.size(), 1u);
    EXPECT_TRUE(slash->getAnimation("run")->loaded);
    EXPECT_TRUE(backslash->getAnimation("run")->loaded);

    // Once the file is in, a third spelling that asks is merged at once: it,
    // not the model the entry was first made for.
    FbModel* mixed = addModel("a/b\\hero.mz", {{"run", 0, 1000}});
    mixed->requestAnimation("run");
    EXPECT_EQ(mixed->bones()[0]->translation.keys.size(), 1u);
    EXPECT_TRUE(mixed->getAnimation("run")->loaded);
    EXPECT_EQ(slash->bones()[0]->translation.keys.size(), 1u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
}

// After completion: a loaded entry asked for by a model that has merged it
// already (a name the informed model does not know keeps coming back) is
// not merged again; a new model of the same name gets it without I/O.
TEST_F(FbCache, EachModelMergesAFileOnce)
{
    root.write("Data/Model/hero_swim.fb", FbWriter::write(fbFile(100, {2})));
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 500, 1000}});
    model->requestAnimation("swim");
    settle();
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{3}));
    model->requestAnimation("swim");
    m_cache->request("Data\\Model\\hero.mz", "swim");
    settle();
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{3}));

    m_manager->releaseModel(model);  // the cache's last reference: the model goes
    FbModel* again = addModel("Data\\Model\\hero.mz", {{"run", 500, 1000}});
    again->requestAnimation("swim");
    EXPECT_EQ(keyTimes(again->bones()[0]->translation), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 1u);
}

// A model still loading when its file arrives gets nothing until it is
// ready, then exactly one merge, which its completion's material assignment
// does not overwrite. A model that failed to load is skipped.
TEST_F(FbCache, ModelNotReadyMergesAtItsCompletion)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    root.write("Data/Model/bad_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}}, false);
    FbModel* failed = addModel("Data\\Model\\bad.mz", {{"run", 0, 1000}}, false);
    model->requestAnimation("run");
    failed->requestAnimation("run");
    settle();
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 2u);
    EXPECT_FALSE(model->getAnimation("run")->loaded);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());

    // Decoded (state 4) is not ready either.
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(heroModel())));
    model->requestAnimation("run");
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
    ASSERT_TRUE(model->finishLoad(nullptr));
    EXPECT_TRUE(model->getAnimation("run")->loaded);
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
    EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), (std::vector<std::uint32_t>{0, 500}));
    settle();
    model->requestAnimation("run");
    EXPECT_EQ(model->bones()[0]->translation.keys.size(), 2u);

    failed->setLoadState(qel::MODEL_STATE_FAILED);
    m_cache->request("Data\\Model\\bad.mz", "run");
    EXPECT_TRUE(failed->bones()[0]->translation.keys.empty());
}

// A model without an information pass merges all its Fb files at its
// completion. A file of the same animation that the cache brings as well
// (asked for before completion, or later) merges nothing more: one merge per
// file, whichever road comes first.
TEST_F(FbCache, CompletionRoadAndCacheMergeOnce)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    auto* model = new FbModel("Data\\Model\\hero.mz", m_manager);
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(model));
    // Not published before completion: no animation, not in Fb mode, so
    // asking makes no request.
    EXPECT_TRUE(model->requestAnimation("run"));
    m_cache->request("Data\\Model\\hero.mz", "run", model->getModelSerial());
    settle();
    ASSERT_EQ(m_cache->findEntry("Data\\Model\\hero.mz", "run")->state, qel::FB_ENTRY_LOADED);
    ASSERT_TRUE(model->decodeBytes(MzWriter::write(heroModel())));
    ASSERT_TRUE(model->finishLoad(nullptr));
    ASSERT_EQ(model->getAnimationCount(), 1u);
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
    model->requestAnimation("run");
    m_cache->request("Data\\Model\\hero.mz", "run", model->getModelSerial());
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
    EXPECT_EQ(keyTimes(model->subModels()[0].tracks().alpha), (std::vector<std::uint32_t>{0, 500}));
}

// A file delivered to a model that refuses it (the older build merges only
// what the model itself asked for) does not use up the model's one merge of
// that file: the model's own request later merges it.
TEST_F(FbCache, RefusedMergeLeavesTheModelsMergeFree)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    {
        testsupport::TraceCapture trace;
        m_cache->request("Data\\Model\\hero.mz", "run");  // by name, not by the model
        settle();
#ifdef MORVANE_OLDER_BUILD
        EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
        EXPECT_EQ(trace.lines().size(), 1u);
        model->requestAnimation("run");
#endif
    }
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
    model->requestAnimation("run");
    m_cache->request("Data\\Model\\hero.mz", "run");
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));
}

// A file asked for by a model that is gone reaches no later model made under
// the same name: that one merges its own files (here at its completion,
// without an information pass) and asks for the others itself.
TEST_F(FbCache, DeliveryReachesTheModelThatAsked)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0, 500})));
    FbModel* first = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    first->requestAnimation("run");
    m_cache->update(m_now += 20);  // requested, not yet read
    m_manager->releaseModel(first);

    auto* again = new FbModel("Data\\Model\\hero.mz", m_manager);
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(again));
    settle();  // the file arrives while the new model loads
    ASSERT_TRUE(again->decodeBytes(MzWriter::write(heroModel())));
    ASSERT_TRUE(again->finishLoad(nullptr));
    EXPECT_EQ(keyTimes(again->bones()[0]->translation), (std::vector<std::uint32_t>{0, 500}));

    // A model with an information pass merges only what it asks for: a
    // file the one before it asked for arrives while it loads, and is not
    // merged into it; asked for, it comes from the cache without I/O.
    root.write("Data/Model/hero_walk.fb", FbWriter::write(fbFile(100, {20})));
    again->requestAnimation("walk");
    m_cache->update(m_now += 20);
    m_manager->releaseModel(again);
    FbModel* informed = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}, {"walk", 1066, 1166}}, false);
    settle();
    complete(*informed);
    EXPECT_TRUE(informed->bones()[0]->translation.keys.empty());
    EXPECT_FALSE(informed->getAnimation("walk")->loaded);
    informed->requestAnimation("walk");
    EXPECT_EQ(keyTimes(informed->bones()[0]->translation), (std::vector<std::uint32_t>{1086}));
    EXPECT_TRUE(informed->getAnimation("walk")->loaded);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_REQUESTS_ISSUED], 2u);
}

// The completion is ignored once the entry took one, even when the first was
// an empty file (its data never got a buffer).
TEST_F(FbCache, SecondCompletionIsIgnored)
{
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    model->requestAnimation("run");
    m_cache->update(20);
    FbCacheEntry* entry = m_cache->findEntry("Data\\Model\\hero.mz", "run");
    ASSERT_EQ(entry->state, qel::FB_ENTRY_REQUESTED);
    stolvar::MemoryStream empty(static_cast<const void*>(""), 0);
    m_cache->onRequest(&empty, entry);
    EXPECT_EQ(entry->state, qel::FB_ENTRY_LOADED);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 1u);
    const std::string file = FbWriter::write(fbFile(1000, {0}));
    stolvar::MemoryStream full(static_cast<const void*>(file.data()), static_cast<stolvar::u32>(file.size()));
    m_cache->onRequest(&full, entry);
    m_cache->onRequest(nullptr, entry);
    EXPECT_EQ(entry->state, qel::FB_ENTRY_LOADED);
    EXPECT_EQ(entry->data.getLength(), 0u);
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 1u);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
    m_cache->onRequest(&full, nullptr);
}

// Reads differently the second time it is read from its start. The bytes
// stay the caller's.
class FlakyStream : public stolvar::MemoryStream {
public:
    FlakyStream(const std::string& bytes, bool flaky)
        : MemoryStream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size())), m_flaky(flaky)
    {
    }
    stolvar::u32 read(void* buffer, stolvar::u32 size) override
    {
        maxRead = std::max(maxRead, size);
        const bool fromStart = getPosition() == 0;
        const stolvar::u32 got = MemoryStream::read(buffer, size);
        if (fromStart && m_flaky && m_reads++ > 0 && got) static_cast<std::uint8_t*>(buffer)[0] ^= 0xFF;
        return got;
    }
    stolvar::u32 maxRead = 0;

private:
    bool m_flaky;
    int m_reads = 0;
};

// The copy is checked by reading the stream's start again: never past a
// shorter file; a mismatch is reported and stops nothing. The older build
// makes no check.
TEST_F(FbCache, ReReadCheck)
{
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}, {"walk", 1066, 1566}});
    model->requestAnimation("run");
    model->requestAnimation("walk");
    m_cache->update(20);
    testsupport::TraceCapture trace;

    const std::string tiny = MzWriter::chunk(MzWriter::MVER, FbWriter::versionData(26));  // 12 bytes
    FlakyStream shortStream(tiny, false);
    m_cache->onRequest(&shortStream, m_cache->findEntry("Data\\Model\\hero.mz", "run"));
    EXPECT_EQ(shortStream.maxRead, tiny.size());
    EXPECT_TRUE(trace.texts().empty());

    const std::string walk = FbWriter::write(fbFile(500, {0}));
    FlakyStream flaky(walk, true);
    m_cache->onRequest(&flaky, m_cache->findEntry("Data\\Model\\hero.mz", "walk"));
#ifndef MORVANE_OLDER_BUILD
    ASSERT_EQ(trace.texts().size(), 1u);
    EXPECT_EQ(trace.texts()[0], warningLine("Fb file read differently twice, file:Data\\Model\\hero_walk.Fb"));
#else
    EXPECT_TRUE(trace.texts().empty());
#endif
    EXPECT_EQ(keyTimes(model->bones()[0]->translation), (std::vector<std::uint32_t>{1066}));
    EXPECT_EQ(stats()[AsynFbCacheManager::STAT_FILES_COMPLETED], 2u);
}

// The cache goes while its request is in flight on the real loader thread:
// the completion never reaches it.
TEST_F(FbCache, DestructionCancelsRequestsInFlight)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    io()->setSynchronous(false);
    FbModel* model = addModel("Data\\Model\\hero.mz", {{"run", 0, 1000}});
    model->requestAnimation("run");
    m_cache->update(20);
    ASSERT_TRUE(io()->waitIdle(5000));
    m_cache.reset();
    EXPECT_EQ(io()->getPendingCount(), 0);
    EXPECT_EQ(io()->pump(), 0);
    EXPECT_TRUE(model->bones()[0]->translation.keys.empty());
    // A request made with no cache does nothing.
    EXPECT_TRUE(model->requestAnimation("run"));
    m_cache.reset(new AsynFbCacheManager());
}

TEST_F(FbCache, RemoveAndClearCancel)
{
    root.write("Data/Model/hero_run.fb", FbWriter::write(fbFile(1000, {0})));
    m_cache->request("Data\\Model\\hero.mz", "run");
    m_cache->request("Data\\Model\\hero.mz", "walk");
    m_cache->update(20);
    EXPECT_EQ(io()->getPendingCount(), 2);
    m_cache->remove("Data\\Model\\hero.mz", "run");
    EXPECT_EQ(io()->getPendingCount(), 1);
    EXPECT_EQ(m_cache->findEntry("Data\\Model\\hero.mz", "run"), nullptr);
    m_cache->clear();
    EXPECT_EQ(io()->getPendingCount(), 0);
    EXPECT_EQ(m_cache->getEntryCount(), 0u);
    EXPECT_EQ(io()->pump(), 0);
}

// The LRU template over streams: a look-up makes a pair the most recent; the
// least recent go while the total exceeds the cap; a value larger than the
// cap stays alone until the next add.
TEST(FbStreamCache, LeastRecentlyUsedUnderTheCap)
{
    qel::CacheManagerByTimeAndSizeT<std::string, stolvar::Stream*> cache;
    EXPECT_EQ(cache.getCap(), 20971520u);
    cache.setCap(100);
    auto stream = [](std::uint32_t length) {
        auto* s = new stolvar::MemoryStream(1024);
        s->setLength(length);
        return s;
    };
    EXPECT_TRUE(cache.add("a", stream(40)));
    EXPECT_TRUE(cache.add("b", stream(40)));
    EXPECT_NE(cache.find("a"), nullptr);  // b is now the least recent
    EXPECT_TRUE(cache.add("c", stream(40)));
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.getTotalSize(), 80u);
    EXPECT_TRUE(cache.add("big", stream(500)));
    EXPECT_EQ(cache.getCount(), 1u);
    EXPECT_EQ(cache.getTotalSize(), 500u);
    EXPECT_TRUE(cache.add("d", stream(1)));
    EXPECT_EQ(cache.find("big"), nullptr);
    EXPECT_EQ(cache.getTotalSize(), 1u);
    EXPECT_TRUE(cache.add("null", nullptr));

    testsupport::TraceCapture trace;
    stolvar::MemoryStream* second = stream(1);
    EXPECT_FALSE(cache.add("d", second));
    delete second;
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text, warningLine("CacheManagerByTimeAndSizeT::add, key had existed:d"));
    EXPECT_EQ(trace.lines()[0].file, "FbCacheManager");
}

TEST(FbStreamCache, GetReadsOnceAndKeepsTheFile)
{
    DataRoot root;
    root.write("Data/Model/hero_run.fb", "0123456789");
    qel::FbCacheManager cache;
    EXPECT_EQ(qel::g_pFbCacheManager, &cache);
    stolvar::MemoryStream* first = cache.get("Data\\Model\\HERO_RUN.FB");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getLength(), 10u);
    first->seekToEnd();
    EXPECT_EQ(cache.get("Data\\Model\\HERO_RUN.FB"), first);
    EXPECT_EQ(first->getPosition(), 0u);
    EXPECT_EQ(cache.getCallCount(), 2u);
    EXPECT_EQ(cache.getFilesOpened(), 1u);
    EXPECT_EQ(cache.getBytesRead(), 10u);

    testsupport::TraceCapture trace;
    EXPECT_EQ(cache.get("Data\\Model\\missing.fb"), nullptr);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text, warningLine("Open fb file failed, file:Data\\Model\\missing.fb"));
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\FbCacheManager");
    EXPECT_EQ(cache.getCallCount(), 3u);
}

TEST(FbStreamCache, GlobalPointerFollowsTheObject)
{
    {
        qel::FbCacheManager cache;
        EXPECT_EQ(qel::g_pFbCacheManager, &cache);
    }
    EXPECT_EQ(qel::g_pFbCacheManager, nullptr);
}

// Start-up makes both caches, the engine's per-frame call pumps the
// asynchronous one and its statistics are the cache's; shut-down deletes
// both.
class FbCacheEngine : public testsupport::EngineFixture {};

TEST_F(FbCacheEngine, CreatedAndDestroyedWithTheEngine)
{
    AsynFbCacheManager* cache = AsynFbCacheManager::getInstance();
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(qel::g_pFbCacheManager, nullptr);
    stolvar::getIoRequestManager()->setSynchronous(true);
    cache->request("Data\\Model\\hero.mz", "run");
    m_engine->updateFbCache(10);
    EXPECT_EQ(m_engine->getFbCacheStats()[0], 0u);
    m_engine->updateFbCache(25);
    EXPECT_EQ(m_engine->getFbCacheStats(), cache->getStats());
    EXPECT_EQ(m_engine->getFbCacheStats()[0], 1u);
    m_engine->release();
    m_engine = nullptr;
    EXPECT_EQ(AsynFbCacheManager::getInstance(), nullptr);
    EXPECT_EQ(qel::g_pFbCacheManager, nullptr);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    stolvar::getIoRequestManager()->setSynchronous(false);
}

}  // namespace

// Texture resources: finding a texture by name, the asynchronous request and
// its completion, unloading, and copies that each hold their own use.
#include "model/FilledModelTestSupport.h"

#include <morvane/IRenderSystem.h>
#include <morvane/ITexture.h>
#include <morvane/ITextureManager.h>
#include <morvane/TextureResource.h>
#include <stolvar/FileSystem.h>
#include <stolvar/MemoryStream.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

#include <cstdio>
#include <unistd.h>

namespace {

using qel::TextureResource;

using stolvar::PERF_ASYNC_TEXTURES;

// A stream that claims more bytes than it gives.
class ShortStream : public stolvar::MemoryStream {
public:
    ShortStream(const void* data, stolvar::u32 size) : MemoryStream(data, size) {}
    stolvar::u32 getLength() const override { return MemoryStream::getLength() + 16; }
};

class TextureResourceTest : public filledmodel::LoadEngine {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start());
        // Synchronous mode is what lets each later pump() finish a queued request before the next
        // assertion runs.
        stolvar::getIoRequestManager()->setSynchronous(true);
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/morvane-tex-XXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        // Texture files are named by their full paths inside this root.
        stolvar::getFileSystem()->addRoot(m_dir);
    }
    void TearDown() override
    {
        // The root is removed before the files and directory are deleted. The files were
        // registered in m_files by writeFile.
        stolvar::getFileSystem()->removeRoot(m_dir);
        for (const std::string& f : m_files) std::remove(f.c_str());
        rmdir(m_dir.c_str());
        // Requests a test left queued are finished here, while synchronous mode is still on and
        // before the engine is torn down.
        stolvar::getIoRequestManager()->pump();
        stolvar::getIoRequestManager()->setSynchronous(false);
        LoadEngine::TearDown();
    }

    // The default contents are 18 bytes. The returned full path is the name a TextureResource
    // loads it under.
    std::string writeFile(const std::string& name, const std::string& bytes = "texture file bytes")
    {
        const std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        m_files.push_back(path);
        return path;
    }

    // A texture the texture manager keeps under name, as a finished load
    // leaves it; the test holds the creation's use and gives it back itself.
    qel::ITexture* keepTexture(const std::string& name)
    {
        qel::ITextureManager* tm = m_engine->getRenderSystem()->getTextureManager();
        qel::ITexture* t = tm->createTextureFromMemory("bytes", 5, 2, 2, 0, 0, 0, 0, 1, name.c_str());
        // Adding the texture makes a later TextureResource::load of the same name find it with no
        // file request.
        tm->addTexture(t);
        return t;
    }

    // Counts the entries of the given name in rr->calls(), using refrender::count.
    std::size_t calls(const char* name) { return refrender::count(rr->calls(), name); }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(TextureResourceTest, NewHandleHoldsNothing)
{
    TextureResource r;
    EXPECT_EQ(r.getTexture(), nullptr);
    EXPECT_FALSE(r.callbacked());
    EXPECT_FALSE(r.requested());
    // An empty name is refused, and unloading a handle that holds nothing still reports success.
    EXPECT_FALSE(r.load("", 0, 0, 2, 2, 0, 0));
    EXPECT_TRUE(r.unload());
}

TEST_F(TextureResourceTest, FindsAKeptTextureWithoutARequest)
{
    qel::ITexture* kept = keepTexture("data\\skin.tga");
    rr->clearCalls();
    TextureResource r;
    EXPECT_TRUE(r.load("data\\skin.tga", 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(r.getTexture(), kept);
    EXPECT_TRUE(r.callbacked());
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    // Two uses: the creation's, held by the test, and the one the handle took when it found the
    // texture.
    EXPECT_EQ(info(kept)->uses, 2u);

    // Same name in other letters, same addressing: nothing happens at all.
    rr->clearCalls();
    // The name matches without regard to case, and the second and third arguments are still 0, 0.
    // Only the last four numbers differ, and they cause no release and no lookup.
    EXPECT_TRUE(r.load("DATA\\Skin.TGA", 0, 0, 1, 1, 1, 0));
    EXPECT_TRUE(rr->calls().empty());

    // Other addressing: the texture goes back and is looked up again.
    EXPECT_TRUE(r.load("data\\skin.tga", 3, 3, 2, 2, 0, 0));
    // The old texture is released before the new lookup. Its use count goes 2, then 1, then back
    // to 2.
    EXPECT_EQ(refrender::select(rr->calls(), {"releaseTexture", "findTexture"}),
              (std::vector<std::string>{"releaseTexture(" + rr->label(kept) + ")",
                                        "findTexture(\"data\\skin.tga\")=" + rr->label(kept)}));
    r.unload();
    EXPECT_EQ(r.getTexture(), nullptr);
    // Only the creation's use is left, so the test's own releaseTexture below gives back the last
    // one.
    EXPECT_EQ(info(kept)->uses, 1u);
    m_engine->getRenderSystem()->getTextureManager()->releaseTexture(kept);
}

TEST_F(TextureResourceTest, WithoutThePerformanceBitAMissingTextureIsRefused)
{
    // The complement turns on every option bit except PERF_ASYNC_TEXTURES, so a name not already
    // kept cannot be requested.
    stolvar::setPerfOption(~PERF_ASYNC_TEXTURES);
    TextureResource r;
    EXPECT_FALSE(r.load("missing.tga", 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(r.getTexture(), nullptr);
    EXPECT_EQ(r.getName(), "missing.tga");
    // The name is remembered: the same load now answers true and does nothing.
    rr->clearCalls();
    // The same name with the same arguments counts as already loaded, even though no texture was
    // found.
    EXPECT_TRUE(r.load("missing.tga", 0, 0, 2, 2, 0, 0));
    EXPECT_TRUE(rr->calls().empty());
    EXPECT_EQ(r.getTexture(), nullptr);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

TEST_F(TextureResourceTest, RequestedTextureIsCreatedWhenTheFileArrives)
{
    const std::string path = writeFile("arrive.tga", "0123456789");
    TextureResource r;
    // The file is not yet known to the manager, so load() queues one read and answers true with no
    // texture yet.
    EXPECT_TRUE(r.load(path, 1, 3, 5, 6, 7, 0));
    EXPECT_TRUE(r.requested());
    EXPECT_FALSE(r.callbacked());
    EXPECT_EQ(r.getTexture(), nullptr);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 1);
    rr->clearCalls();
#ifndef MORVANE_OLDER_BUILD
    // Clearing the samples first means the check below sees only what the pump recorded.
    stolvar::getProfile()->clearSamples();
#endif
    // In synchronous mode the pump completes the read, and the texture is made and registered
    // inside it.
    stolvar::getIoRequestManager()->pump();
    EXPECT_TRUE(r.callbacked());
    ASSERT_NE(r.getTexture(), nullptr);
    const std::string tex = rr->label(r.getTexture());
    // The filters go as (second, first, third); the pool is the resource mode.
    EXPECT_EQ(refrender::select(rr->calls(), {"findTexture", "createTextureFromMemory", "addTexture"}),
              (std::vector<std::string>{"findTexture(\"" + path + "\")=null",
                                        "createTextureFromMemory(data,10,6,5,7,1,3,0,1,\"" + path + "\")=" + tex,
                                        "addTexture(" + tex + ")=true"}));
#ifndef MORVANE_OLDER_BUILD
    const auto samples = stolvar::getProfile()->getSampleNames();
    EXPECT_NE(std::find(samples.begin(), samples.end(), "TextureResource::onRequest"), samples.end());
#endif

    // Registered: a second handle finds it without a request.
    TextureResource second;
    // The first handle's addTexture made the name findable, so no second read is queued.
    EXPECT_TRUE(second.load(path, 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(second.getTexture(), r.getTexture());
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
}

// A handle outlives its engine: a file asked for under it arrives as a failed
// read under the next engine, and a texture of the old engine is never given
// back to the new one's manager.
TEST_F(TextureResourceTest, HandlesOfAReleasedEngineTouchNothingOfTheNext)
{
    const std::string path = writeFile("late.tga", "0123456789");
    qel::ITexture* kept = keepTexture("kept.tga");
    TextureResource pending;
    TextureResource held;
    ASSERT_TRUE(pending.load(path, 0, 0, 2, 2, 0, 0));
    ASSERT_TRUE(held.load("kept.tga", 0, 0, 2, 2, 0, 0));
    // After this the handle's use is the only one, so a wrong release on the next engine would
    // show up.
    kept->release();  // the handle holds a use of its own
    ASSERT_NE(held.getTexture(), nullptr);
    ASSERT_NO_FATAL_FAILURE(start());
    stolvar::getIoRequestManager()->setSynchronous(true);
    rr->clearCalls();
    // The read queued under the old engine completes now, after the next engine has started.
    stolvar::getIoRequestManager()->pump();
    EXPECT_TRUE(pending.callbacked());
    EXPECT_EQ(pending.getTexture(), nullptr);
    // A copy of a handle from the old engine holds nothing, and copying it looks nothing up.
    const TextureResource copy(held);
    EXPECT_EQ(copy.getTexture(), nullptr);
    held.unload();
    pending.unload();
    // Neither the late read nor the unloads may create, find or release anything on the next
    // engine's manager.
    EXPECT_EQ(calls("createTextureFromMemory") + calls("findTexture") + calls("releaseTexture"), 0u);
}

TEST_F(TextureResourceTest, ManagedTexturesChooseTheirPool)
{
    // With managed textures on, the expected pool differs between builds, as the two branches
    // below show.
    rr->setManagedTextures(true);
    TextureResource r;
    r.load(writeFile("managed.tga"), 0, 0, 2, 2, 0, 0);
    stolvar::getIoRequestManager()->pump();
    ASSERT_NE(r.getTexture(), nullptr);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(info(r.getTexture())->pool, 1);
#else
    EXPECT_EQ(info(r.getTexture())->pool, 0);
#endif
}

TEST_F(TextureResourceTest, FailedReadsAndCreationsLeaveNoTexture)
{
    TextureResource absent;
    // A missing file is only found out when the read runs. So load() still answers true, and the
    // failure arrives as a completion with no texture.
    EXPECT_TRUE(absent.load(m_dir + "/absent.tga", 0, 0, 2, 2, 0, 0));
    stolvar::getIoRequestManager()->pump();
    EXPECT_TRUE(absent.callbacked());
    EXPECT_EQ(absent.getTexture(), nullptr);

    TextureResource refused;
    refused.load(writeFile("refused.tga"), 0, 0, 2, 2, 0, 0);
    rr->failNth("createTextureFromMemory", 1);
    stolvar::getIoRequestManager()->pump();
    EXPECT_TRUE(refused.callbacked());
    EXPECT_EQ(refused.getTexture(), nullptr);

    // A stream that ends early is not handed to the texture manager.
    stolvar::setPerfOption(~PERF_ASYNC_TEXTURES);
    TextureResource shortRead;
    // With the async bit off and nothing kept under the name, load() refuses. The name stays, so
    // onRequest can be driven by hand.
    EXPECT_FALSE(shortRead.load("short.tga", 0, 0, 2, 2, 0, 0));
    const char bytes[] = "partial";
    // sizeof gives 8 bytes, and ShortStream reports 8 + 16 = 24, so the reader gets fewer bytes
    // than the length claims.
    ShortStream stream(bytes, sizeof bytes);
    rr->clearCalls();
    shortRead.onRequest(&stream, nullptr);
    EXPECT_TRUE(shortRead.callbacked());
    EXPECT_EQ(shortRead.getTexture(), nullptr);
    EXPECT_EQ(calls("createTextureFromMemory"), 0u);
}

TEST_F(TextureResourceTest, UnloadCancelsOnlyAPendingRequest)
{
    const std::string path = writeFile("cancel.tga");
    TextureResource pending;
    pending.load(path, 0, 0, 2, 2, 0, 0);
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 1);
    // Unloading a pending handle removes its queued read and clears its name, so no completion
    // ever reaches it.
    pending.unload();
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    EXPECT_EQ(stolvar::getIoRequestManager()->pump(), 0);
    EXPECT_FALSE(pending.callbacked());
    EXPECT_EQ(pending.getName(), "");

    {
        // Destroying a handle that is still waiting removes its read the same way unload() does.
        TextureResource destroyed;
        destroyed.load(path, 0, 0, 2, 2, 0, 0);
    }
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);

    TextureResource arrived;
    arrived.load(path, 0, 0, 2, 2, 0, 0);
    stolvar::getIoRequestManager()->pump();
    qel::ITexture* t = arrived.getTexture();
    ASSERT_NE(t, nullptr);
    rr->clearCalls();
    arrived.unload();
    EXPECT_EQ(refrender::select(rr->calls(), {"releaseTexture"}),
              std::vector<std::string>{"releaseTexture(" + rr->label(t) + ")"});
    // The handle held the texture's only use, so a single releaseTexture frees it.
    EXPECT_TRUE(info(t)->released);
}

TEST_F(TextureResourceTest, CopiesHoldTheirOwnUse)
{
    qel::ITexture* kept = keepTexture("shared.tga");
    {
        auto original = std::make_unique<TextureResource>();
        original->load("shared.tga", 0, 0, 2, 2, 0, 0);
        TextureResource copy(*original);
        TextureResource assigned;
        // The other addressing (3, 3) makes a separate handle that also finds the kept texture,
        // before it is overwritten.
        assigned.load("shared.tga", 3, 3, 2, 2, 0, 0);
        // Assignment gives back assigned's own use and takes one of original's, so the count stays
        // unchanged.
        assigned = *original;
        auto& same = assigned;  // self-assignment through an alias
        // Self-assignment must keep the use it already holds, not release it and take it back.
        assigned = same;
        EXPECT_EQ(copy.getTexture(), kept);
        EXPECT_EQ(assigned.getTexture(), kept);
        EXPECT_TRUE(copy.callbacked());
        // Four uses: the creation's, original's, copy's and assigned's.
        EXPECT_EQ(info(kept)->uses, 4u);
        original.reset();
        EXPECT_EQ(info(kept)->uses, 3u);
        EXPECT_FALSE(info(kept)->released);
    }
    // copy and assigned gave their uses back on leaving scope, so only the creation's use is left.
    EXPECT_EQ(info(kept)->uses, 1u);
    m_engine->getRenderSystem()->getTextureManager()->releaseTexture(kept);
    EXPECT_TRUE(info(kept)->released);
}

}  // namespace

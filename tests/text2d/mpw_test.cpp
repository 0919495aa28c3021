// Mpw animations: opening files (sound and broken), the frame clock, drawing
// and queueing, and the cache through MpwCreater.
#include "DrawTestSupport.h"
#include "support/MpwWriter.h"

#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/MpwFrame.h>
#include <morvane/RenderQueueMpw.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Perf.h>

#include <atomic>

using namespace text2dtest;
using qel::Mpw;
using qel::MpwCreater;
using testsupport::Bytes;
using testsupport::MpwFile;

// Mpw instances are shared through the cache and ended by release, so copying is ruled out.
static_assert(!std::is_copy_constructible<Mpw>::value, "an Mpw belongs to the cache");

namespace {

// The fake clock: tests set g_now, and the animation reads it through fakeTicks.
std::atomic<std::uint32_t> g_now{1000};
// Counts clock reads, so a test can show that a one-frame animation never reads the clock.
std::atomic<unsigned> g_reads{0};
std::uint32_t fakeTicks() {
    ++g_reads;
    return g_now.load();
}

// Frame i sits at x = -3 - i, y = 7 + i and is 2 + i pixels wide, so positions and byte sizes
// differ. Frame 0 is at (-3, 7) and frame 2 at (-5, 9).
MpwFile makeFile(unsigned frames, std::uint32_t interval = 100) {
    MpwFile file;
    file.interval = interval;
    for (unsigned i = 0; i < frames; ++i) {
        testsupport::MpwFrameEntry f;
        f.x = std::int16_t(-3 - int(i));
        f.y = std::int16_t(7 + i);
        f.image = testsupport::mpwTga(std::uint16_t(2 + i), 2);
        file.frames.push_back(f);
    }
    return file;
}

class MpwTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        g_now = 1000;
        g_reads = 0;
        // From here on every tick read comes from fakeTicks, starting at 1000.
        stolvar::setTickSource(fakeTicks);
    }
    void TearDown() override {
        stolvar::getCacheManager()->clear();
        DrawFixture::TearDown();
    }
    // Opens bytes into a new Mpw; the caller releases it.
    Mpw* open(const Bytes& bytes, int* result = nullptr) {
        Mpw* mpw = new Mpw("Data\\Effect\\test.mpw");
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), stolvar::u32(bytes.size()));
        const int r = mpw->Open(rs, &stream);
        if (result) *result = r;
        return mpw;
    }
    // Returns -1 when there is no current frame, otherwise the frame's index.
    int shown(Mpw* mpw) { return mpw->getCurrentImageRes() ? mpw->getCurrentImageRes()->index : -1; }
};

}  // namespace

TEST_F(MpwTest, OpenReadsEveryFrameAndAccountsItsBytes) {
    const MpwFile file = makeFile(3, 120);
    int result = -1;
    Mpw* mpw = open(file.bytes(), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mpw->getFrameCount(), 3u);
    EXPECT_EQ(mpw->getFrameInterval(), 120u);
    std::uint32_t encoded = 0;
    for (const auto& f : file.frames) encoded += std::uint32_t(f.image.size());
    // Before any decoding, the memory size is just the encoded bytes of all frames.
    EXPECT_EQ(mpw->getMemorySize(), encoded);
    EXPECT_EQ(mpw->getSize(), encoded);
    EXPECT_EQ(mpw->getType(), stolvar::CACHE_TYPE_MPW);
    // The user data is the Mpw itself.
    EXPECT_EQ(mpw->getUserData(), mpw);
    EXPECT_EQ(mpw->getId(), "Data\\Effect\\test.mpw");
    EXPECT_TRUE(rr->calls().empty() || refrender::find(rr->calls(), "createSurfaceFromMemory").empty());

    // The first frame decodes when it is first needed, and its bytes go.
    Mpw::SIMAGERES* res = mpw->getCurrentImageRes();
    ASSERT_NE(res, nullptr);
    ASSERT_NE(res->frame, nullptr);
    EXPECT_EQ(res->x, -3);
    EXPECT_EQ(res->y, 7);
    EXPECT_EQ(res->index, 0);
    EXPECT_EQ(res->size, file.frames[0].image.size());
    // After decoding, frame 0's encoded bytes leave the total and its decoded frame's size joins
    // it.
    EXPECT_EQ(mpw->getMemorySize(), encoded - res->size + res->frame->getMemorySize());
    mpw->release();
}

TEST_F(MpwTest, OpenRefusesArgumentsAndFilesItCannotRead) {
    testsupport::TraceCapture trace;
    Mpw mpw("x");
    const Bytes good = makeFile(2).bytes();
    stolvar::MemoryStream stream(static_cast<const void*>(good.data()), stolvar::u32(good.size()));
    // A null first argument, a null stream, a null name and a missing file each give 1; malformed
    // content gives 5, as the cases below show.
    EXPECT_EQ(mpw.Open(nullptr, &stream), 1);
    EXPECT_EQ(mpw.Open(rs, static_cast<stolvar::Stream*>(nullptr)), 1);
    EXPECT_EQ(mpw.Open(rs, static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(mpw.Open(rs, "Data\\no such.mpw"), 1);
#ifndef MORVANE_OLDER_BUILD
    const std::vector<stolvar::TraceLine> lines = trace.lines();
    // In the current build three of the four refusals trace a line; the first carries its source
    // file, line and level 1. The older build traces nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[Eng]INFO: Mpw::Open Param list is empty\n");
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\MpwCreater");
    EXPECT_EQ(lines[0].line, 149);
    EXPECT_EQ(lines[0].level, 1);
#else
    EXPECT_TRUE(trace.lines().empty());
#endif

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // A file with zero frames is refused as malformed.
    cases.push_back({"no frames", makeFile(0).bytes()});
    cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + 30)});
    cases.push_back({"last frame cut short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"frame header cut short", Bytes(good.begin(), good.begin() + 40 + 12 + 34 + 6)});
    // A count of 0xFFFFFFFF and a frame size of 0xFFFFFFF0 both exceed the bytes present and must
    // be refused before they are used.
    MpwFile huge = makeFile(1);
    huge.overrideCount = true;
    huge.count = 0xFFFFFFFFu;
    cases.push_back({"count beyond the file", huge.bytes()});
    MpwFile big = makeFile(1);
    big.frames[0].overrideSize = true;
    big.frames[0].size = 0xFFFFFFF0u;
    cases.push_back({"frame size beyond the file", big.bytes()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good Open first: a failed one must not keep its frames.
        stream.seekToBegin();
        // Rewinding reuses the good stream, so each case starts from a loaded two-frame Mpw.
        ASSERT_EQ(mpw.Open(rs, &stream), 0);
        stolvar::MemoryStream bad(static_cast<const void*>(c.bytes.data()), stolvar::u32(c.bytes.size()));
        EXPECT_EQ(mpw.Open(rs, &bad), 5);
        // A failed Open clears everything: no frames, no memory counted, no current frame.
        EXPECT_EQ(mpw.getFrameCount(), 0u);
        EXPECT_EQ(mpw.getMemorySize(), 0u);
        EXPECT_EQ(mpw.getCurrentImageRes(), nullptr);
        rr->clearCalls();
        // On the emptied Mpw, drawing, updating and queueing issue no calls and queue nothing.
        mpw.Draw(true, 1.0f);
        mpw.update();
        qel::RenderQueueMpw queue;
#ifndef MORVANE_OLDER_BUILD
        mpw.updateRenderQueue(rs, &queue, true, qel::Matrix4::IDENTITY, 1.0f, true, true, nullptr);
#else
        mpw.updateRenderQueue(rs, &queue, true, qel::Matrix4::IDENTITY, 1.0f, true);
#endif
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(rr->calls().empty());
    }
}

TEST_F(MpwTest, OpensFilesThroughTheFileSystem) {
    const Bytes bytes = makeFile(2).bytes();
    const std::string path = ::testing::TempDir() + "mpw_open_test.mpw";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    Mpw mpw("file");
    // Opening by name finds files only under a registered root, which is removed right after.
    stolvar::getFileSystem()->addRoot(::testing::TempDir());  // names open only inside a root
    EXPECT_EQ(mpw.Open(rs, path.c_str()), 0);
    stolvar::getFileSystem()->removeRoot(::testing::TempDir());
    EXPECT_EQ(mpw.getFrameCount(), 2u);
    std::remove(path.c_str());
}

TEST_F(MpwTest, AdvancesOneFramePerIntervalByTheTickCount) {
    Mpw* mpw = open(makeFile(2, 100).bytes());
    // shown is read before each Draw(true), which advances. Elapsed time is 0, 50, then 120: the
    // Draw at 1120 is the first past 100, so frame 1 appears at the check at 1130.
    const std::uint32_t ticks[] = {1000, 1050, 1120, 1130};
    const int shownAt[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        g_now = ticks[i];
        EXPECT_EQ(shown(mpw), shownAt[i]) << ticks[i];
        rr->clearCalls();
        mpw->Draw(true, 1.0f);
        EXPECT_EQ(quads().size(), 1u);
    }
    // After a long pause one update moves one frame only; then wraps.
    g_now = 100000;
    // After the long pause, one update moves one frame, from 1 wrapping to 0 of two. Fifty ticks
    // later there is no further move, so the pause left no backlog.
    mpw->update();
    EXPECT_EQ(shown(mpw), 0);
    g_now = 100050;
    mpw->update();
    EXPECT_EQ(shown(mpw), 0);
    mpw->release();

    // The clock wraps like the platform's.
    Mpw* wrap = open(makeFile(3, 100).bytes());
    // The unsigned difference wraps: from 0xFFFFFFC0 to 0x24 is 0x40 + 0x24 = 100 ticks, exactly
    // one interval.
    g_now = 0xFFFFFFC0u;
    wrap->update();  // notes the time
    EXPECT_EQ(shown(wrap), 0);
    g_now = 0x24;
    wrap->update();
    EXPECT_EQ(shown(wrap), 1);
    wrap->release();
}

// The animation's frame time is the step between two reads of the clock. A
// clock read earlier than the one before (a step back) must count as no
// time: the animation goes on exactly as if that step had been 0.
TEST_F(MpwTest, AClockThatGoesBackAdvancesNothing) {
    // Returns the frame shown after the step back and after each of twelve later 30-tick steps.
    auto play = [&](std::uint32_t back) {
        Mpw* mpw = open(makeFile(3, 100).bytes());
        std::vector<int> frames;
        std::uint32_t t = 5000;
        g_now = t;
        mpw->update();  // notes the time
        g_now = t += 60;
        mpw->update();
        g_now = t -= back;  // the step back
        mpw->update();
        frames.push_back(shown(mpw));
        for (int i = 0; i < 12; ++i) {
            g_now = t += 30;
            mpw->update();
            frames.push_back(shown(mpw));
        }
        mpw->release();
        return frames;
    };
    const std::vector<int> steady = play(0);
    // After 60 + 30 + 30 = 120 ticks, frame 1 shows. An advance drops the remainder, so each later
    // frame needs four 30-tick steps: frame 2 at the seventh value and 0 again at the eleventh.
    EXPECT_EQ(steady, (std::vector<int>{0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0}));
    // Steps back from 1 tick up to 0x7FFFFFFF, far more than the elapsed time, must all read as no
    // time.
    for (std::uint32_t back : {1u, 59u, 60u, 61u, 1000u, 4000u, 0x7FFFFFFFu})
        EXPECT_EQ(play(back), steady) << back;
}

TEST_F(MpwTest, OneFrameNeverReadsTheClockAndIntervalZeroAdvancesEveryCall) {
    // With one frame there is nothing to advance, and the read count stays 0 over three draws.
    Mpw* single = open(makeFile(1).bytes());
    g_reads = 0;
    for (int i = 0; i < 3; ++i) single->Draw(true, 1.0f);
    EXPECT_EQ(g_reads.load(), 0u);
    single->release();

    // With interval 0, each Draw(true) advances one frame, even the first; Draw(false) draws
    // without advancing.
    Mpw* fast = open(makeFile(3, 0).bytes());
    fast->Draw(true, 1.0f);
    EXPECT_EQ(shown(fast), 1);
    fast->Draw(true, 1.0f);
    EXPECT_EQ(shown(fast), 2);
    fast->Draw(false, 1.0f);
    EXPECT_EQ(shown(fast), 2);
    fast->release();
}

TEST_F(MpwTest, AFrameThatDoesNotDecodeIsDroppedAndNotTriedAgain) {
    MpwFile file = makeFile(2, 0);
    // Three bytes that decode as no image.
    file.frames[0].image = Bytes{1, 2, 3};
    qel::MpwFrame::setLoadTransparentBits(true);
    Mpw* mpw = open(file.bytes());
    const std::uint32_t before = mpw->getMemorySize();
    rr->clearCalls();
    // The decode on first access fails, so the frame stays null and its 3 encoded bytes are freed.
    EXPECT_EQ(mpw->getCurrentImageRes()->frame, nullptr);
    EXPECT_EQ(mpw->getMemorySize(), before - 3);
    // With advancing off, frame 0 stays current and nothing is drawn.
    mpw->Draw(false, 1.0f);
    EXPECT_TRUE(quads().empty());
    mpw->release();

    // A type name filling all 8 bytes is read only within them.
    MpwFile unterminated = makeFile(1);
    // Eight letters fill the type field with no terminator; read within its 8 bytes it is not
    // "tga", so the frame does not decode.
    unterminated.type = "tgatgatg";
    Mpw* odd = open(unterminated.bytes());
    EXPECT_EQ(odd->getCurrentImageRes()->frame, nullptr);
    odd->release();
}

TEST_F(MpwTest, QueuesTheCurrentFrameWithItsSettings) {
    Mpw* mpw = open(makeFile(2, 100).bytes());
    qel::RenderQueueMpw queue;
    qel::Matrix4 world = qel::Matrix4::IDENTITY;
    world.setTrans(4, 5, 6);
#ifndef MORVANE_OLDER_BUILD
    qel::Vector3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    // Depth check on and depth write off; the node stores them as 1 and 0.
    mpw->updateRenderQueue(rs, &queue, true, world, 0.5f, true, false, corners);
#else
    mpw->updateRenderQueue(rs, &queue, true, world, 0.5f, true);
#endif
    ASSERT_FALSE(queue.empty());
    ASSERT_EQ(queue.getEntries().size(), 1u);
    const qel::RenderQueueMpw::MpwFrameNode& node = queue.getEntries()[0];
    // The node points to the Mpw's current frame itself.
    EXPECT_EQ(node.frame, mpw->getCurrentImageRes()->frame);
    EXPECT_EQ(node.world, world);
    EXPECT_EQ(node.alpha, 0.5f);
    EXPECT_EQ(node.depthCheck, 1);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(node.depthWrite, 0);
    EXPECT_EQ(node.hasCorners, 1);
    EXPECT_EQ(node.corners[2], corners[2]);
#endif
    queue.clear();
    EXPECT_TRUE(queue.empty());
    mpw->release();
}

TEST_F(MpwTest, CreaterSharesAnimationsThroughTheCache) {
    const Bytes bytes = makeFile(2).bytes();
    stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), stolvar::u32(bytes.size()));
    // create opens the stream but does not put the Mpw in the cache.
    Mpw* mpw = MpwCreater::create(&stream, "anim.mpw");
    ASSERT_NE(mpw, nullptr);
    EXPECT_EQ(MpwCreater::request("anim.mpw"), nullptr);  // not cached yet
    // Once cached, request finds the Mpw by its name.
    EXPECT_TRUE(MpwCreater::cache(mpw));
    EXPECT_EQ(MpwCreater::request("anim.mpw"), mpw);
    // The first discard leaves the entry in the cache; the second gives up the last reference.
    EXPECT_TRUE(MpwCreater::discard(mpw));
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 1u);
    EXPECT_TRUE(MpwCreater::discard(mpw));  // the last reference deletes it
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
    EXPECT_FALSE(MpwCreater::discard(nullptr));
    EXPECT_FALSE(MpwCreater::cache(nullptr));

    // Twenty bytes cannot hold the file, so create returns null.
    stolvar::MemoryStream empty(static_cast<const void*>(bytes.data()), 20);
    EXPECT_EQ(MpwCreater::create(&empty, "bad.mpw"), nullptr);
}

namespace {

// Another kind of cache entry under a name an animation might have.
class OtherEntry final : public stolvar::ICache {
public:
    // m_gone lets the test see when the cache discards the entry.
    explicit OtherEntry(bool* gone) : m_gone(gone) {}
    virtual ~OtherEntry() = default;
    const std::string& getId() override { return m_id; }
    stolvar::u32 getSize() override { return 1; }
    // The entry deletes itself on discard, so the flag is set before the delete.
    void onDiscard() override {
        *m_gone = true;
        delete this;
    }
    void* getUserData() override { return this; }
    void onRecycled() override {}
    // A type other than CACHE_TYPE_MPW, under a name an animation could also use.
    stolvar::CacheType getType() override { return stolvar::CACHE_TYPE_MODEL; }

private:
    std::string m_id = "shared.name";
    bool* m_gone;
};

}  // namespace

TEST_F(MpwTest, RequestIgnoresEntriesThatAreNoAnimation) {
    bool gone = false;
    stolvar::getCacheManager()->addCache(new OtherEntry(&gone));
    // request must check the type and refuse a model entry.
    EXPECT_EQ(MpwCreater::request("shared.name"), nullptr);
    EXPECT_FALSE(gone);  // the reference taken by the look-up was given back, not the owner's
    stolvar::getCacheManager()->removeCache("shared.name");
    // Removing the entry drops the owner's reference, which discards and deletes it.
    EXPECT_TRUE(gone);
}

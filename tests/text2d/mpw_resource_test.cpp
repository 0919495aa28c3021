// Mpw loading through the cache and the I/O request manager, and the Mpw
// render queue.
#include "DrawTestSupport.h"
#include "support/MpwWriter.h"

#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <morvane/MpwFrame.h>
#include <morvane/MpwResource.h>
#include <morvane/RenderQueueMpw.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>

#include <cstdio>
#include <unistd.h>

using namespace text2dtest;
using qel::Mpw;
using qel::MpwResource;
using qel::RenderQueueMpw;

namespace {

// Each test runs in a fresh temporary directory registered as a file-system root, and finds a
// two-frame Fire.mpw at the full path held in fire.
class MpwResourceTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        char pattern[] = "/tmp/morvane-mpw-XXXXXX";
        // mkdtemp replaces the XXXXXX in place and returns null on failure, so the pattern must be
        // a writable array.
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        stolvar::getFileSystem()->addRoot(m_dir);  // files are named by their full paths inside it
        // In this mode requests stay pending until the test calls pump, so each test chooses when
        // a load completes.
        io()->setSynchronous(true);
        testsupport::MpwFile file;
        for (int i = 0; i < 2; ++i) {
            testsupport::MpwFrameEntry f;
            // Two 4 x 4 TGA frames; the first test expects a frame count of 2.
            f.image = testsupport::mpwTga(4, 4);
            file.frames.push_back(f);
        }
        fire = write("Fire.mpw", file.bytes());
    }
    void TearDown() override {
        // Teardown undoes SetUp in reverse: asynchronous I/O again, cache emptied, every
        // performance bit set, and files deleted before rmdir, which removes only an empty
        // directory.
        io()->setSynchronous(false);
        stolvar::getCacheManager()->clear();
        stolvar::setPerfOption(0xFFFFFFFFu);
        for (const std::string& f : m_files) std::remove(f.c_str());
        stolvar::getFileSystem()->removeRoot(m_dir);
        rmdir(m_dir.c_str());
        DrawFixture::TearDown();
    }
    static stolvar::IIoRequestManager* io() { return stolvar::getIoRequestManager(); }
    // Absolute names reach the file system as given.
    std::string write(const std::string& name, const testsupport::Bytes& bytes) {
        // If fopen fails, the path is still recorded and returned, so a later load behaves as for
        // a missing file.
        const std::string path = m_dir + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        m_files.push_back(path);
        return path;
    }
    static std::string upper(std::string s) {
        // Going through unsigned char keeps toupper defined for bytes above 127.
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
    std::string fire;
};

}  // namespace

TEST_F(MpwResourceTest, LoadsThroughARequestAndSharesTheCachedAnimation) {
    MpwResource first;
    // An empty name is refused at once.
    EXPECT_FALSE(first.load("", 0));
    EXPECT_TRUE(first.load(fire, 2));
    // Names compare without case, so the upper-case path joins the request already made, leaving
    // one pending.
    EXPECT_TRUE(first.load(upper(fire), 2));  // the same name: one request
    EXPECT_EQ(io()->getPendingCount(), 1);
    // There is no animation until pump completes the request.
    EXPECT_EQ(first.getMpw(), nullptr);
    EXPECT_EQ(io()->pump(), 1);
    ASSERT_NE(first.getMpw(), nullptr);
    EXPECT_EQ(first.getMpw()->getFrameCount(), 2u);
    EXPECT_TRUE(first.completed());

    // Already cached: no request.
    MpwResource second;
    // Found in the cache, the same Mpw is shared and no request is queued.
    EXPECT_TRUE(second.load(fire, 0));
    EXPECT_EQ(io()->getPendingCount(), 0);
    EXPECT_EQ(second.getMpw(), first.getMpw());

    // A copy holds its own reference.
    {
        MpwResource copy(second);
        EXPECT_EQ(copy.getMpw(), first.getMpw());
        MpwResource assigned;
        assigned = copy;
        EXPECT_EQ(assigned.getMpw(), first.getMpw());
    }
    // The copies are gone, and first still holds a reference, so the cache keeps the entry until
    // first unloads too.
    second.unload();
    EXPECT_EQ(second.getMpw(), nullptr);
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 1u);
    first.unload();
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
}

TEST_F(MpwResourceTest, UnloadCancelsAndAFailedReadLeavesNoAnimation) {
    MpwResource resource;
    ASSERT_TRUE(resource.load(fire, 0));
    // Unloading before completion cancels the request, leaving pump nothing to do.
    resource.unload();
    EXPECT_EQ(io()->getPendingCount(), 0);
    EXPECT_EQ(io()->pump(), 0);
    EXPECT_EQ(resource.getMpw(), nullptr);

    // A missing file still queues a request, which completes with no animation.
    EXPECT_TRUE(resource.load(m_dir + "/Missing.mpw", 0));
    io()->pump();
    EXPECT_TRUE(resource.completed());
    EXPECT_EQ(resource.getMpw(), nullptr);

    // A file that is no animation: completed, nothing cached.
    EXPECT_TRUE(resource.load(write("Broken.mpw", testsupport::Bytes(10, 0)), 0));
    // Ten zero bytes complete the request but open as no animation, so nothing enters the cache.
    io()->pump();
    EXPECT_EQ(resource.getMpw(), nullptr);
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), 0u);
}

TEST_F(MpwResourceTest, OlderBuildAsksOnlyWithItsPerformanceBit) {
    // Every performance bit except 0x400 is set. The older build then refuses to queue the load
    // but marks it requested, while the current build ignores the bit.
    stolvar::setPerfOption(0xFFFFFFFFu & ~0x400u);
    MpwResource resource;
#ifdef MORVANE_OLDER_BUILD
    EXPECT_FALSE(resource.load(fire, 0));
    EXPECT_TRUE(resource.requested());
    EXPECT_EQ(io()->getPendingCount(), 0);
#else
    EXPECT_TRUE(resource.load(fire, 0));
    EXPECT_EQ(io()->getPendingCount(), 1);
    io()->pump();
    EXPECT_NE(resource.getMpw(), nullptr);
#endif
}

namespace {

// Every test gets one two-piece frame, so each queued entry draws two quads.
class RenderQueueMpwTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        capabilities(2048, false);
        qel::Image image;
        makeImage(image, 96, 64);  // two pieces
        ASSERT_TRUE(frame.initialize(rs, image, true));
        rr->clearCalls();
    }
    qel::MpwFrame frame;
};

// A world matrix that only translates by x; the expected strings show x as the 13th of the 16
// values.
qel::Matrix4 moved(float x) {
    qel::Matrix4 m = qel::Matrix4::IDENTITY;
    m.setTrans(x, 0, 0);
    return m;
}

}  // namespace

TEST_F(RenderQueueMpwTest, TheEngineOwnsOne) { EXPECT_NE(m_engine->getRenderQueueMpw(), nullptr); }

TEST_F(RenderQueueMpwTest, DrawsEveryEntryInInsertionOrderWithOneStateSetup) {
    RenderQueueMpw queue;
    EXPECT_TRUE(queue.empty());
    // An empty queue makes no calls at all, not even state setup.
    queue.render(rs);
    EXPECT_TRUE(rr->calls().empty());

    // Both depth states are switched on first so that their restoring at the end can be seen.
    rs->setDepthWriteEnabled(true);
    rs->setDepthCheckEnabled(true);
    rr->clearCalls();
#ifndef MORVANE_OLDER_BUILD
    // First entry: alpha 1 with depth check and write off. Second entry: alpha 0.5 with both on. A
    // null last argument means no corners.
    queue.add(&frame, moved(1), 1.0f, false, false, nullptr);
    queue.add(&frame, moved(2), 0.5f, true, true, nullptr);
#else
    queue.add(&frame, moved(1), 1.0f, false);
    queue.add(&frame, moved(2), 0.5f, true);
#endif
    EXPECT_FALSE(queue.empty());
    queue.render(rs);
    const std::string draw = "drawUserPrimitives(3,24,4,data)";
    // Setup happens once: the world matrix and depth states are read, and path and format are set.
    // Each entry then sets its world matrix and depth states and draws both pieces. The end
    // unbinds and restores the read depth states, format, path and world. The older build turns
    // depth write off once, for all entries.
    const std::vector<std::string> want = {
        "getWorldMatrix()", "setRenderPath(2)", "setVertexFormat(5)", "getDepthWriteEnabled()",
        "getDepthCheckEnabled()",
#ifdef MORVANE_OLDER_BUILD
        "setDepthWriteEnabled(false)",
#endif
        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1])", "setDepthCheckEnabled(false)",
#ifndef MORVANE_OLDER_BUILD
        "setDepthWriteEnabled(false)",
#endif
        "setTexture(0,tex)", draw, "setTexture(0,tex)", draw,
        "setWorldMatrix([1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1])", "setDepthCheckEnabled(true)",
#ifndef MORVANE_OLDER_BUILD
        "setDepthWriteEnabled(true)",
#endif
        "setTexture(0,tex)", draw, "setTexture(0,tex)", draw,
        "setTexture(0,null)", "setDepthWriteEnabled(true)", "setDepthCheckEnabled(true)", "setVertexFormat(0)",
        "setRenderPath(0)", "setWorldMatrix(identity)"};
    // Every call, getters included, is compared here.
    EXPECT_EQ(unlabelled(refrender::select(rr->calls(), {})), want);

    // render leaves the queue filled; clear empties it.
    EXPECT_FALSE(queue.empty());
    queue.clear();
    EXPECT_TRUE(queue.empty());
    rr->clearCalls();
    queue.render(rs);
    EXPECT_TRUE(rr->calls().empty());
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(RenderQueueMpwTest, AnEntryWithCornersDrawsEveryPieceOnThem) {
    RenderQueueMpw queue;
    qel::Vector3 corners[4] = {{0, 0, 1}, {0, 8, 1}, {8, 8, 1}, {8, 0, 1}};
    queue.add(&frame, qel::Matrix4::IDENTITY, 1.0f, true, true, corners);
    corners[0] = qel::Vector3(99, 99, 99);  // the queue keeps its own copy
    queue.render(rs);
    const std::vector<DrawnQuad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    // Both pieces land on the given corners, as with renderWithoutMaterial.
    for (const DrawnQuad& quad : q) {
        EXPECT_EQ(quad.x(0), 0.0f);
        EXPECT_EQ(quad.y(1), 8.0f);
        EXPECT_EQ(quad.x(2), 8.0f);
        EXPECT_EQ(quad.y(2), 0.0f);
        EXPECT_EQ(quad.z(3), 1.0f);
    }
}
#endif

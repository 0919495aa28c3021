// The shared effect buffers: creation order and arguments, index patterns,
// failures, device loss and reset.
#include "core/RenderFixture.h"
#include "support/TraceCapture.h"

#include <morvane/FX.h>

#include <cstdint>
#include <cstring>

using qel::FX;
using rqtest::RenderFixture;

namespace {

#ifdef MORVANE_OLDER_BUILD
// The pool digit expected in every buffer creation: 1 in the older build, 0 otherwise. It is also
// read as a character and turned into its digit when it is compared with a buffer's recorded pool.
const char* const POOL = "1";
#else
const char* const POOL = "0";
#endif

// Only the first "P)" is found, and only its 'P' is replaced, so ",P)=" becomes ",0)=" or ",1)=".
// Lock and unlock texts have no "P)" and come back unchanged.
std::string pooled(std::string text) {
    // Every creation text below ends in ",<pool>)=..."; fill in the flavour's pool.
    const std::size_t at = text.find("P)");
    if (at != std::string::npos) text.replace(at, 1, POOL);
    return text;
}

std::vector<std::string> pooled(std::initializer_list<const char*> texts) {
    std::vector<std::string> out;
    for (const char* t : texts) out.push_back(pooled(std::string(t)));
    return out;
}

// The creation calls of a full initialize. Index buffers number from 1 after a
// module reset; vertex buffers too, except in the older build, whose
// vertex buffers are given up without release and so stay counted.
std::vector<std::string> creation(const std::string& vb1, const std::string& vb2, const std::string& vb3,
                                  const std::string& vb4) {
    // Each creation passes four vertices per quad and six indices per quad. For example, the
    // ring's 8192 quads give 32768 vertices and 49152 indices, and the font's 512 quads give 3072
    // indices. The 24 is the vertex stride. Each index buffer is locked with (0,0,0) and unlocked
    // once, to fill it.
    std::vector<std::string> out = pooled({
        "createVertexBuffer(24,32768,6,P)=",
        "createIndexBuffer(0,49152,5,P)=ib#1", "ib#1.lock(0,0,0)=ok", "ib#1.unlock()",
        "createVertexBuffer(24,4096,6,P)=",
        "createIndexBuffer(0,6144,5,P)=ib#2", "ib#2.lock(0,0,0)=ok", "ib#2.unlock()",
        "createVertexBuffer(24,252,6,P)=",
        "createIndexBuffer(0,378,5,P)=ib#3", "ib#3.lock(0,0,0)=ok", "ib#3.unlock()",
        "createVertexBuffer(24,252,6,P)=",
        "createIndexBuffer(0,378,5,P)=ib#4", "ib#4.lock(0,0,0)=ok", "ib#4.unlock()",
        "createIndexBuffer(0,3072,5,P)=ib#5", "ib#5.lock(0,0,0)=ok", "ib#5.unlock()",
    });
    // Entries 0, 4, 8 and 12 are the four vertex-buffer creations, since each vertex/index pair
    // takes four entries. Only their labels are filled in from the live objects, because
    // vertex-buffer numbering differs between builds.
    out[0] += vb1;
    out[4] += vb2;
    out[8] += vb3;
    out[12] += vb4;
    return out;
}

// Quad i: 4i, 4i+1, 4i+3, 4i+3, 4i+1, 4i+2. Strip: 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1.
void expectPattern(const refrender::IControl* rr, qel::IIndexBuffer* ib, unsigned quads, bool strip,
                   const char* what) {
    ASSERT_NE(ib, nullptr) << what;
    const refrender::ObjectInfo* info = rr->info(ib);
    ASSERT_NE(info, nullptr) << what;
    // Two bytes per 16-bit index and six indices per quad. For example, 8192 ring quads must hold
    // 98304 bytes.
    ASSERT_EQ(info->bytes.size(), quads * 6 * 2) << what;
    static const unsigned quad[6] = {0, 1, 3, 3, 1, 2};
    static const unsigned strips[6] = {0, 1, 2, 3, 2, 1};
    const unsigned* pattern = strip ? strips : quad;
    unsigned wrong = 0;
    for (unsigned i = 0; i < quads; ++i) {
        for (unsigned k = 0; k < 6; ++k) {
            std::uint16_t index;
            // The index is copied out byte by byte rather than read through a cast pointer, so the
            // byte offset needs no alignment; it is read in host byte order.
            std::memcpy(&index, &info->bytes[(i * 6 + k) * 2], 2);
            // All mismatches are counted, but only the first three are reported. The final check
            // on the count still fails the test when there are more.
            if (index != 4 * i + pattern[k] && wrong++ < 3)
                ADD_FAILURE() << what << " quad " << i << " index " << k << " is " << index;
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

// Every one of the nine shared buffer pointers must be null after a finalize or a device loss.
void expectAllNull() {
    EXPECT_EQ(FX::m_pVBPS, nullptr);
    EXPECT_EQ(FX::m_pIBPS, nullptr);
    EXPECT_EQ(FX::m_pVB, nullptr);
    EXPECT_EQ(FX::m_pIB, nullptr);
    EXPECT_EQ(FX::m_pVBRS, nullptr);
    EXPECT_EQ(FX::m_pIBRS, nullptr);
    EXPECT_EQ(FX::m_pVBAE, nullptr);
    EXPECT_EQ(FX::m_pIBAE, nullptr);
    EXPECT_EQ(FX::m_pIBFont, nullptr);
}

// The call names kept when the renderer's log is cut down to buffer traffic.
const std::initializer_list<const char*> kBufferCalls = {
    "createVertexBuffer", "createIndexBuffer", "createSingleStreamVertexBuffer", "createSingleStreamIndexBuffer",
    "lock", "unlock", "release", "onDeviceLost"};

class FXBuffers : public RenderFixture {
protected:
    // Starts from no buffers and a fresh module record, numbering from 1.
    void SetUp() override {
        RenderFixture::SetUp();
        // The engine has already made the buffers at start-up. Finalizing first, then resetting
        // the renderer, makes each test start from no buffers, with labels numbering from ib#1.
        FX::finalize();
        rr->reset();
        // Baselines of objects still live after the reset, so liveVB and liveIB count only what
        // the test itself makes.
        m_vbBase = rr->live(refrender::Kind::VertexBuffer);
        m_ibBase = rr->live(refrender::Kind::IndexBuffer);
    }
    unsigned liveVB() const { return rr->live(refrender::Kind::VertexBuffer) - m_vbBase; }
    unsigned liveIB() const { return rr->live(refrender::Kind::IndexBuffer) - m_ibBase; }
    std::vector<std::string> bufferCalls() const { return refrender::select(rr->calls(), kBufferCalls); }

    unsigned m_vbBase = 0;
    unsigned m_ibBase = 0;
};

}  // namespace

TEST(FXConstants, SizesAndVertexLayout) {
    EXPECT_EQ(FX::FX_QUADS_NUM, 1024u);
    EXPECT_EQ(FX::FX_SEG_NUM, 64u);
    EXPECT_EQ(FX::FX_AE_NUM, 64u);
    EXPECT_EQ(FX::VB_IMAGE_NUM, 512u);
    EXPECT_EQ(FX::FX_PS_NUM, 512u);
    EXPECT_EQ(FX::FX_PS_SEG_NUM, 16u);
    // Taken by address, as the exported data they are.
    const unsigned* sizes[] = {&FX::FX_QUADS_NUM, &FX::FX_PS_NUM};
    // The sizes are read through their addresses, so they must exist as stored data, not only as
    // compile-time constants.
    EXPECT_EQ(*sizes[0] * *sizes[1], 1024u * 512u);
    // 24 bytes is three position floats, four colour bytes and two texture floats.
    EXPECT_EQ(sizeof(qel::PosColorTex0), 24u);
}

TEST_F(FXBuffers, CreatesEveryBufferInOrderAndFillsTheIndexPatterns) {
    ASSERT_TRUE(FX::initialize(rs));
    EXPECT_EQ(bufferCalls(), creation(label(FX::m_pVBPS), label(FX::m_pVB), label(FX::m_pVBRS), label(FX::m_pVBAE)));
    EXPECT_EQ(FX::m_currentPS, 0u);
    EXPECT_EQ(label(FX::m_pIBPS), "ib#1");
    EXPECT_EQ(label(FX::m_pIBFont), "ib#5");
    // The ring's 8192 quads equal FX_PS_NUM times FX_PS_SEG_NUM (512 × 16). The 63-quad strips are
    // one less than FX_SEG_NUM and FX_AE_NUM. The font's 512 equals VB_IMAGE_NUM.
    expectPattern(rr, FX::m_pIBPS, 8192, false, "ring");
    expectPattern(rr, FX::m_pIB, 1024, false, "particles");
    expectPattern(rr, FX::m_pIBRS, 63, true, "ribbons");
    expectPattern(rr, FX::m_pIBAE, 63, true, "spare");
    expectPattern(rr, FX::m_pIBFont, 512, true, "font");
    for (qel::IVertexBuffer* vb : {FX::m_pVBPS, FX::m_pVB, FX::m_pVBRS, FX::m_pVBAE}) {
        const refrender::ObjectInfo* info = rr->info(vb);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->usage, 6);
        // Vertex buffers are made with usage 6 and with the build's pool.
        EXPECT_EQ(info->pool, POOL[0] - '0');
    }
}

TEST_F(FXBuffers, SingleStreamGeometryCreatesSingleStreamBuffers) {
    setSingleStream(true);
    ASSERT_TRUE(FX::initialize(rs));
    std::vector<std::string> want;
    for (std::string text :
         creation(label(FX::m_pVBPS), label(FX::m_pVB), label(FX::m_pVBRS), label(FX::m_pVBAE))) {
        // Only texts starting with "create" are renamed, e.g. createIndexBuffer becomes
        // createSingleStreamIndexBuffer. Lock and unlock entries stay as they are.
        if (text.compare(0, 6, "create") == 0) text.replace(0, 6, "createSingleStream");
        want.push_back(text);
    }
    EXPECT_EQ(bufferCalls(), want);
}

TEST_F(FXBuffers, SecondInitializeKeepsWhatExistsAndFinalizeReleasesInOrder) {
    ASSERT_TRUE(FX::initialize(rs));
    rr->clearCalls();
    EXPECT_TRUE(FX::initialize(rs));
    // With all nine buffers present, a second initialize makes no buffer call at all.
    EXPECT_EQ(bufferCalls(), std::vector<std::string>());

    // Release order: index buffers ib#2 to ib#5, then the ring's ib#1, then the vertex buffers for
    // particles, ribbons, spare and ring.
    std::vector<std::string> want = {"ib#2.release()", "ib#3.release()", "ib#4.release()", "ib#5.release()",
                                     "ib#1.release()"};
    for (qel::IVertexBuffer* vb : {FX::m_pVB, FX::m_pVBRS, FX::m_pVBAE, FX::m_pVBPS}) {
#ifdef MORVANE_OLDER_BUILD
        // The older modules are told of the loss before the release.
        want.push_back(label(vb) + ".onDeviceLost()");
#endif
        want.push_back(label(vb) + ".release()");
    }
    FX::finalize();
    EXPECT_EQ(bufferCalls(), want);
    expectAllNull();

    rr->clearCalls();
    // A finalize with nothing left to release must touch the renderer not at all.
    FX::finalize();
    EXPECT_TRUE(rr->calls().empty());
}

// The n-th creation of a kind fails: required buffers stop initialize with
// false and keep what was made; the others are simply missing.
TEST_F(FXBuffers, CreationFailures) {
    // vbs and ibs are the live counts right after the failed initialize. For example, failing
    // index creation #1 leaves only the ring's vertex buffer and a false result. Failing vertex
    // creation #1 still returns true, with 3 vertex and 5 index buffers.
    struct Case {
        const char* operation;
        unsigned n;
        bool result;
        unsigned vbs, ibs;
        qel::IVertexBuffer** missingVB;
        qel::IIndexBuffer** missingIB;
    };
    const Case cases[] = {
        {"createVertexBuffer", 1, true, 3, 5, &FX::m_pVBPS, nullptr},
        {"createIndexBuffer", 1, false, 1, 0, nullptr, &FX::m_pIBPS},
        {"createVertexBuffer", 2, false, 1, 1, &FX::m_pVB, nullptr},
        {"createIndexBuffer", 2, false, 2, 1, nullptr, &FX::m_pIB},
        {"createVertexBuffer", 3, false, 2, 2, &FX::m_pVBRS, nullptr},
        {"createIndexBuffer", 3, false, 3, 2, nullptr, &FX::m_pIBRS},
        {"createVertexBuffer", 4, true, 3, 5, &FX::m_pVBAE, nullptr},
        {"createIndexBuffer", 4, true, 4, 4, nullptr, &FX::m_pIBAE},
        {"createIndexBuffer", 5, true, 4, 4, nullptr, &FX::m_pIBFont},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.n));
        // Makes the c.n-th call of that creation kind fail. Calls before it succeed.
        rr->failNth(c.operation, c.n);
        EXPECT_EQ(FX::initialize(rs), c.result);
        EXPECT_EQ(liveVB(), c.vbs);
        EXPECT_EQ(liveIB(), c.ibs);
        if (c.missingVB) {
            EXPECT_EQ(*c.missingVB, nullptr);
        }
        if (c.missingIB) {
            EXPECT_EQ(*c.missingIB, nullptr);
        }
        // Failures are cleared before the retry, so the second initialize can complete the set of
        // 4 vertex and 5 index buffers.
        rr->clearFailures();

        // A later initialize completes the set.
        EXPECT_TRUE(FX::initialize(rs));
        EXPECT_EQ(liveVB(), 4u);
        EXPECT_EQ(liveIB(), 5u);
        expectPattern(rr, FX::m_pIBPS, 8192, false, "ring");

        // Each case must end with nothing live, so the next case's counts start at zero.
        FX::finalize();
        EXPECT_EQ(liveVB(), 0u);
        EXPECT_EQ(liveIB(), 0u);
        expectAllNull();
    }
}

// An index buffer that cannot be locked for filling is given back, never left
// unfilled; the next initialize makes and fills it again.
TEST_F(FXBuffers, IndexLockFailureReleasesTheBuffer) {
    struct Case {
        unsigned n;
        bool result;
        qel::IIndexBuffer** buffer;
        unsigned quads;
        bool strip;
    };
    const Case cases[] = {
        {1, false, &FX::m_pIBPS, 8192, false}, {2, false, &FX::m_pIB, 1024, false},
        {3, false, &FX::m_pIBRS, 63, true},    {4, true, &FX::m_pIBAE, 63, true},
        {5, true, &FX::m_pIBFont, 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("index lock #" + std::to_string(c.n));
        rr->clearCalls();
        // The n-th index lock belongs to the n-th index buffer made, hence the label ib#n below.
        rr->failNth("lockIndexBuffer", c.n);
        EXPECT_EQ(FX::initialize(rs), c.result);
        EXPECT_EQ(*c.buffer, nullptr);
        const std::string lost = "ib#" + std::to_string(c.n);
        const std::vector<std::string> calls = bufferCalls();
        const std::vector<std::string> tail = {lost + ".lock(0,0,0)=null", lost + ".release()"};
        // The failed lock and the release of that same buffer must appear back to back somewhere
        // in the log.
        EXPECT_NE(std::search(calls.begin(), calls.end(), tail.begin(), tail.end()), calls.end());
        rr->clearFailures();

        EXPECT_TRUE(FX::initialize(rs));
        expectPattern(rr, *c.buffer, c.quads, c.strip, "refilled");
        FX::finalize();
        // Resetting and taking new baselines restarts numbering, so the next case's ib#n matches
        // its n.
        rr->reset();
        m_vbBase = rr->live(refrender::Kind::VertexBuffer);
        m_ibBase = rr->live(refrender::Kind::IndexBuffer);
    }
}

TEST_F(FXBuffers, DeviceLossLetsGoFirstAndResetRebuildsAfterTheDevice) {
    ASSERT_TRUE(FX::initialize(rs));
    rr->clearCalls();
    m_engine->onDeviceLost();
    expectAllNull();
    std::vector<std::string> calls = changes();
    ASSERT_FALSE(calls.empty());
    // The render system is told of the loss last, after FX has let go of its buffers.
    EXPECT_EQ(calls.back(), "onDeviceLost()=0");
    // Nine buffers and the render system; the older build also tells its
    // four vertex buffers of the loss before releasing them.
#ifdef MORVANE_OLDER_BUILD
    EXPECT_EQ(refrender::count(rr->calls(), "release") + refrender::count(rr->calls(), "onDeviceLost"), 14u);
#else
    // Ten is nine buffer releases plus the render system's onDeviceLost. The older build adds four
    // vertex-buffer onDeviceLost calls, for 14.
    EXPECT_EQ(refrender::count(rr->calls(), "release") + refrender::count(rr->calls(), "onDeviceLost"), 10u);
#endif

    rr->clearCalls();
    m_engine->onDeviceReset();
    calls = changes();
    ASSERT_FALSE(calls.empty());
    // On reset the render system comes first, and only then are the four vertex and five index
    // buffers rebuilt and refilled.
    EXPECT_EQ(calls.front(), "onDeviceReset()=0");
    EXPECT_EQ(refrender::count(rr->calls(), "createVertexBuffer"), 4u);
    EXPECT_EQ(refrender::count(rr->calls(), "createIndexBuffer"), 5u);
    expectPattern(rr, FX::m_pIBPS, 8192, false, "ring after reset");
    expectPattern(rr, FX::m_pIBFont, 512, true, "font after reset");
}

TEST_F(FXBuffers, DeviceLossCyclesLeaveNoBuffersBehind) {
    ASSERT_TRUE(FX::initialize(rs));
    // Three loss/reset rounds must return the live counts to 0 and then to 4 and 5 each time, so
    // no round leaks a buffer.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        m_engine->onDeviceLost();
        EXPECT_EQ(liveVB(), 0u);
        EXPECT_EQ(liveIB(), 0u);
        m_engine->onDeviceReset();
        EXPECT_EQ(liveVB(), 4u);
        EXPECT_EQ(liveIB(), 5u);
    }
    m_engine->release();
    m_engine = nullptr;
    // Releasing the engine must leave no buffer live.
    EXPECT_EQ(liveVB(), 0u);
    EXPECT_EQ(liveIB(), 0u);
}

// Writers take a non-null FX::m_pVBData as "the ring is locked": it must not
// outlive the lock, or a writer would fill a released buffer.
TEST_F(FXBuffers, RingPointerIsNullWheneverTheRingIsNotLocked) {
    ASSERT_TRUE(FX::initialize(rs));
    ASSERT_TRUE(FX::beginBatch());
    EXPECT_NE(FX::m_pVBData, nullptr);
    FX::endBatch(rs);
    EXPECT_EQ(FX::m_pVBData, nullptr) << "after endBatch";

    ASSERT_TRUE(FX::beginBatch());
    FX::finalize();
    EXPECT_EQ(FX::m_pVBData, nullptr) << "after finalize";

    ASSERT_TRUE(FX::initialize(rs));
    ASSERT_TRUE(FX::beginBatch());
    // A loss while the ring is locked must still clear the pointer.
    m_engine->onDeviceLost();
    EXPECT_EQ(FX::m_pVBData, nullptr) << "after a device loss inside a batch";
    m_engine->onDeviceReset();

    // Fails the next vertex lock, so beginBatch reports false and must leave the pointer null.
    rr->failNth("lockVertexBuffer", 1);
    EXPECT_FALSE(FX::beginBatch());
    EXPECT_EQ(FX::m_pVBData, nullptr) << "after a failed lock";
    rr->clearFailures();

    ASSERT_TRUE(FX::beginBatch());
    rr->failNth("lockVertexBuffer", 1);
    // Moving to the next segment locks again. When that lock fails, the pointer must not keep
    // pointing into the earlier lock.
    EXPECT_FALSE(FX::nextSegment(rs));
    EXPECT_EQ(FX::m_pVBData, nullptr) << "after a failed move to the next segment";
    rr->clearFailures();
    FX::endBatch(rs);
    EXPECT_EQ(FX::m_pVBData, nullptr);
}

TEST_F(FXBuffers, SetRenderFXSwitchesEffectsAndTheParticleQueue) {
    // setRenderFX returns the value it is given. The render queue's flag follows it in both
    // builds, and FX::m_bFX follows it outside the older build.
    EXPECT_FALSE(m_engine->setRenderFX(false));
    EXPECT_FALSE(qel::RenderQueue::m_bRenderFX);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_FALSE(FX::m_bFX);
#endif
    EXPECT_TRUE(m_engine->setRenderFX(true));
    EXPECT_TRUE(qel::RenderQueue::m_bRenderFX);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(FX::m_bFX);
#endif
}

// A failed initialize at start-up is reported and start-up goes on.
TEST(FXStartUp, FailedInitializeWritesTheWarningAndTheEngineRuns) {
    ASSERT_NE(refrender::openModule("Zintaro.dll"), nullptr);
    refrender::IControl* rr = refrender::control();
    ASSERT_NE(rr, nullptr);
    rr->reset();
    // Failing the first index creation makes FX::initialize fail inside createMorvane. The engine
    // must still be made and must still have a render queue.
    rr->failNth("createIndexBuffer", 1);
    testsupport::TraceCapture capture;
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->getRenderQueue(), nullptr);
    EXPECT_EQ(FX::m_pIBPS, nullptr);
    bool warned = false;
    for (const stolvar::TraceLine& line : capture.lines()) {
        if (line.text.find("FX::initialize failed, will disable particle system and ribbon system, but system "
                           "still run") == std::string::npos)
            continue;
        warned = true;
        // The warning must carry level 4 and the recorded source file and position.
        EXPECT_EQ(line.level, 4);
        EXPECT_EQ(line.file, "..\\Src\\Morvane\\Morvane");
        EXPECT_EQ(line.line, 201);
    }
    EXPECT_TRUE(warned);
    rr->clearFailures();
    engine->release();
    // Releasing the engine must also clear every shared buffer pointer, even after a failed
    // initialize.
    expectAllNull();
}

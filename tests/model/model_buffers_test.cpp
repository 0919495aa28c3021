// Model buffers, load completion, the per-frame pose and skinning caches,
// hardware-skinning preparation, bone palettes, recycling and device loss.
#include "model/FilledModelTestSupport.h"
#include "support/MzWriter.h"
#include "support/TraceCapture.h"

#include <morvane/Bone.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Skeleton.h>
#include <stolvar/MemoryStream.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using filledmodel::bone;
using filledmodel::LoadModel;
using filledmodel::LogObserver;
using filledmodel::skeletonFor;
using filledmodel::vertex;
using qel::AnimationTime;
using qel::Vector3;

// Only the third field varies; SkinningAnswersWithoutBlendingWhenThereIsNothingToBlend uses an
// all-zero time to get the unblended buffer.
AnimationTime at(std::uint32_t current) { return AnimationTime{0, 0xFFFFFFFFu, current, 0}; }

// Each index becomes two bytes, low byte first: 258 gives {2, 1}. This is the layout version 19
// and later reads.
std::vector<std::uint8_t> indices16(std::initializer_list<std::uint16_t> list)
{
    std::vector<std::uint8_t> out;
    for (std::uint16_t i : list) {
        out.push_back(static_cast<std::uint8_t>(i & 0xFF));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    return out;
}

class LoadBuffers : public filledmodel::LoadEngine {
protected:
    // Three vertices, two bones translated by (2, 0, 0) and (0, 4, 0); the
    // first vertex blends both half and half, the second follows bone 1, the
    // third has no weights.
    LoadModel* skinnedModel(std::uint32_t version = 20)
    {
        // Models from newModel stay in m_models. Tests that give one to the cache manager pop it
        // from there first.
        LoadModel* m = newModel();
        m->setVersion(version);
        m->setSkinned(true);
        m->addBone(bone(-1, Vector3(2, 0, 0)));
        m->addBone(bone(-1, Vector3(0, 4, 0)));
        // vertex takes position, weights, bone indices, uv and a packed colour. The first vertex's
        // colour is what SoftwareSkinningBlendsInfluencesByWeight finds in the single-stream
        // buffer.
        m->setVertices({vertex(1, 0, 0, {0.5f, 0.5f}, {0, 1}, 0.25f, 0.75f, 0xAABBCCDD),
                        vertex(0, 0, 1, {1.0f}, {1}, 0.5f, 0.5f, 0x11223344),
                        vertex(5, 6, 7, {}, {}, 1.0f, 0.0f, 0x55667788)});
        // From version 19 each index is two bytes; older versions use four bytes per index, so
        // three indices take 12 bytes.
        m->setFaces(version >= 19 ? indices16({0, 1, 2}) : std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
        m->addSubModel(0, 2);
        m->markDecoded();
        return m;
    }

    // An engine that skins in hardware, and the skinned model completed and
    // posed there at 100 ms: its blend buffer is made.
    void startHardwareSkinned(LoadModel*& m, std::unique_ptr<qel::Skeleton>& s)
    {
        // The third argument turns on hardware skinning; ASSERT_NO_FATAL_FAILURE passes a failed
        // start up to the calling test.
        ASSERT_NO_FATAL_FAILURE(start(1, false, true));
        m = skinnedModel();
        ASSERT_TRUE(m->finishLoad(nullptr));
        s = skeletonFor(m);
        const AnimationTime t = at(100);
        // A non-null answer here means the blend buffer exists when the helper returns.
        ASSERT_NE(m->skinHardware(s.get(), &t), nullptr);
    }

    // Poses and skins, as an instance's update does.
    qel::IVertexBuffer* skin(LoadModel* m, qel::Skeleton& s, std::uint32_t time)
    {
        const AnimationTime t = at(time);
        // Posing comes before skinning, as the instance update does it. A failed pose is recorded,
        // but the skinning is still tried.
        EXPECT_TRUE(m->updateSkeleton(&s, m_engine->getRenderSystem(), &t));
        return m->skinSoftware(&s, &t);
    }

    std::string label(const void* object) { return rr->label(object); }
    // 0 for a buffer the recorder knows nothing of, null included, so the check never dereferences
    // a missing info.
    unsigned lockCount(const void* buffer) { return info(buffer) ? info(buffer)->lockCount : 0; }
};

// ---------------------------------------------------------------------------
// Creation codes and completion

TEST_F(LoadBuffers, CreationCodesFollowTheResourceMode)
{
    struct Row {
        std::int32_t mode;
        int usage;
        unsigned vertexLock;
        unsigned indexLock;
    };
#ifndef MORVANE_OLDER_BUILD
    // For each resource mode: the usage code and the lock flags the completion must pass. The pool
    // code is the mode itself.
    const Row rows[] = {{0, 6, 1, 3}, {1, 1, 0, 0}, {2, 1, 0, 0}};
#else
    const Row rows[] = {{0, 1, 0, 0}, {1, 6, 1, 1}, {2, 1, 0, 0}};
#endif
    for (const Row& r : rows) {
        for (bool single : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(r.mode) + (single ? " single stream" : " several streams"));
            ASSERT_NO_FATAL_FAILURE(start(r.mode, single));
            LoadModel* m = skinnedModel();
            ASSERT_TRUE(m->finishLoad(nullptr));
            const std::string pool = std::to_string(r.mode);
            const std::string usage = std::to_string(r.usage);
            const std::string vb = label(m->positionBuffer());
            const std::string ib = label(m->getIndexBuffer());
            const std::string vlock = "lock(0,0," + std::to_string(r.vertexLock) + ")=ok";
            const std::string ilock = "lock(0,0," + std::to_string(r.indexLock) + ")=ok";
            std::vector<std::string> want;
            if (single) {
                // Single-stream: one buffer of three 44-byte vertices (11 floats each, as the
                // skinning test reads them), filled with one lock and unlock, then the index
                // buffer. No texcoord buffer is made.
                want = {"createSingleStreamVertexBuffer(44,3," + usage + "," + pool + ")=" + vb, vb + "." + vlock,
                        vb + ".unlock()", "createSingleStreamIndexBuffer(0,3," + usage + "," + pool + ")=" + ib,
                        ib + "." + ilock, ib + ".unlock()"};
                EXPECT_EQ(m->getVertexBufferTexcoord(), nullptr);
            } else {
                const std::string tb = label(m->getVertexBufferTexcoord());
                // Several streams: 12-byte positions, then 8-byte texture coordinates (no colour,
                // since the flag is off), then indices. Each is created, locked and unlocked
                // before the next.
                want = {"createVertexBuffer(12,3," + usage + "," + pool + ")=" + vb, vb + "." + vlock, vb + ".unlock()",
                        "createVertexBuffer(8,3," + usage + "," + pool + ")=" + tb, tb + "." + vlock, tb + ".unlock()",
                        "createIndexBuffer(0,3," + usage + "," + pool + ")=" + ib, ib + "." + ilock, ib + ".unlock()"};
            }
            // Getter calls are dropped, so the list holds only creations, locks and unlocks.
            EXPECT_EQ(refrender::withoutGetters(rr->calls()), want);
            // Three indices make one face.
            EXPECT_EQ(m->getNumFaces(), 1u);
        }
    }
}

TEST_F(LoadBuffers, FinishLoadFillsTheBuffersThenReportsThenTellsObserversInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false));
    LoadModel* m = newModel("ready.mz");
    m->setVersion(20);
    m->setVertexColor(true);
    m->setVertices({vertex(1, 2, 3, {}, {}, 0.25f, 0.5f, 0x01020304), vertex(4, 5, 6, {}, {}, 0.75f, 1.0f, 0x05060708)});
    m->setFaces(indices16({1, 0, 1}));
    m->markDecoded();
    m_models.pop_back();  // the cache owns it
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(m));

    std::vector<std::string> log;
    LogObserver first(&log, "first");
    LogObserver second(&log, "second");
    m->observe(&first, "Inst1");
    m->observe(&second, "Inst2");
    // When told, the model is ready and its size is already in the cache.
    first.whenLoaded = [&] {
        EXPECT_EQ(m->getLoadState(), qel::MODEL_STATE_READY);
        EXPECT_EQ(stolvar::getCacheManager()->getTotalSize(), m->getSize());
    };
    EXPECT_TRUE(m->finishLoad(nullptr));
    // Observers are told in the order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{"first.loaded", "second.loaded"}));
    EXPECT_GE(m->getSize(), sizeof(qel::ModelCodecMz) + 2 * 44u);

    EXPECT_EQ(floats(m->positionBuffer()), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const auto& tex = info(m->getVertexBufferTexcoord())->bytes;
    ASSERT_EQ(tex.size(), 24u);
    float uv[2];
    std::uint32_t color;
    // The second vertex's record starts at byte 12 of the texcoord stream: uv at 12 and colour at
    // 20. With the colour flag each record is 12 bytes, so two vertices make 24.
    std::memcpy(uv, tex.data() + 12, 8);
    std::memcpy(&color, tex.data() + 20, 4);
    EXPECT_EQ(uv[0], 0.75f);
    EXPECT_EQ(uv[1], 1.0f);
    EXPECT_EQ(color, 0x05060708u);
    EXPECT_EQ(heldBytes(m->getIndexBuffer()), indices16({1, 0, 1}));

    // Completion happens once: the model is no longer decoded.
    rr->clearCalls();
    // finishLoad acts only on a decoded model, so the second call makes no render call and tells
    // no observer.
    EXPECT_FALSE(m->finishLoad(nullptr));
    EXPECT_TRUE(rr->calls().empty());
    EXPECT_EQ(log.size(), 2u);
    m->removeObserver(&first);
    m->removeObserver(&second);
    stolvar::getCacheManager()->clear();
}

// A model as the loader thread leaves it: decoded from a writer-made file
// with what the running engine's parameters give a request.
class DecodedModel : public LoadModel {
public:
    using LoadModel::LoadModel;
    // Decode parameters are taken first so that decode sees the running engine's stream mode. The
    // model is marked decoded only when decode succeeds.
    bool decodeFile(const std::string& bytes)
    {
        takeDecodeParams();
        stolvar::MemoryStream stream(static_cast<const void*>(bytes.data()), static_cast<stolvar::u32>(bytes.size()));
        if (!decode(&stream)) return false;
        markDecoded();
        return true;
    }
    bool hasStagedStreams() const
    {
        // True only when staging exists and holds both the position and texcoord streams.
        return m_decodeStaging && m_decodeStaging->positionStream && m_decodeStaging->texcoordStream;
    }
    const qel::ModelVertex* vertices() const { return m_vertices.get(); }
};

// In several-stream mode the completion copies the streams the decode wrote
// alongside the vertices; a device reset gathers the same buffers from the
// vertex array. Both give each vertex's position, texture coordinates and
// (with the colour flag) packed colour, for every record layout; single-stream
// mode stages no streams and takes the vertices whole.
TEST_F(LoadBuffers, CompletionStreamsMatchTheVerticesAndTheirRebuild)
{
    using testsupport::MzWriter;
    struct Row {
        const char* what;
        std::uint32_t version;
        std::uint8_t colorFlag;
        bool singleStream;
    };
    // Colour is kept only from version 15 with the flag set. Versions 29 and 18 test the flag both
    // ways; version 14 predates it.
    const Row rows[] = {
        {"colour records", 29, 1, false},
        {"plain records", 29, 0, false},
        {"older records with the colour flag", 18, 1, false},
        {"older records without it", 18, 0, false},
        {"records before the flag", 14, 0, false},
        {"one stream", 29, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(start(1, row.singleStream));
        MzWriter::Model file;
        file.version = row.version;
        file.colorFlag = row.colorFlag;
        for (int i = 0; i < 37; ++i) {
            MzWriter::Vertex v;
            // Each of the 37 vertices gets distinct values, so a swapped or shifted record shows
            // up in the byte compare.
            v.position = {{float(i), float(-2 * i) - 0.5f, float(i * i) / 8.0f}};
            v.uv = {{float(i) / 37.0f, 1.0f - float(i) / 64.0f}};
            v.color = {{float(i % 5) / 4.0f, 0.25f, float(i % 3) / 2.0f, 1.0f - float(i % 4) / 4.0f}};
            file.vertices.push_back(v);
        }
        file.indices = {0, 1, 2, 36, 35, 34};
        auto* m = new DecodedModel("streams.mz", manager());
        m_models.push_back(m);
        ASSERT_TRUE(m->decodeFile(MzWriter::write(file)));
        EXPECT_EQ(m->hasStagedStreams(), !row.singleStream);
        ASSERT_TRUE(m->finishLoad(nullptr));
        ASSERT_EQ(m->getNumVertices(), 37u);

        const bool color = m->hasVertexColor();
        EXPECT_EQ(color, row.version >= 15 && row.colorFlag != 0);
        std::vector<std::uint8_t> positions, texcoords;
        // Appends raw bytes, building the buffer contents the vertex array implies.
        const auto add = [](std::vector<std::uint8_t>& to, const void* from, std::size_t bytes) {
            const auto* p = static_cast<const std::uint8_t*>(from);
            to.insert(to.end(), p, p + bytes);
        };
        // Single-stream: each whole ModelVertex. Several streams: 12 position bytes, then 8 uv
        // bytes plus 4 colour bytes when colour is on.
        for (std::uint32_t i = 0; i < 37; ++i) {
            const qel::ModelVertex& v = m->vertices()[i];
            if (row.singleStream) {
                add(positions, &v, sizeof v);
                continue;
            }
            add(positions, v.position, 12);
            add(texcoords, v.uv, 8);
            if (color) add(texcoords, &v.color, 4);
        }
        // The vertices themselves hold the file's values.
        EXPECT_EQ(m->vertices()[36].position[2], 36.0f * 36.0f / 8.0f);
        EXPECT_EQ(m->vertices()[36].uv[1], 1.0f - 36.0f / 64.0f);

        ASSERT_NE(m->positionBuffer(), nullptr);
        EXPECT_EQ(heldBytes(m->positionBuffer()), positions);
        if (row.singleStream) {
            EXPECT_EQ(m->getVertexBufferTexcoord(), nullptr);
        } else {
            ASSERT_NE(m->getVertexBufferTexcoord(), nullptr);
            EXPECT_EQ(heldBytes(m->getVertexBufferTexcoord()), texcoords);
        }

        // After the release, the restore rebuilds from the vertex array, and the bytes must match
        // what completion copied from the staged streams.
        m->releaseDeviceObjects();
        m->restoreDeviceObjects();
        ASSERT_NE(m->positionBuffer(), nullptr);
        EXPECT_EQ(heldBytes(m->positionBuffer()), positions);
        if (!row.singleStream) {
            ASSERT_NE(m->getVertexBufferTexcoord(), nullptr);
            EXPECT_EQ(heldBytes(m->getVertexBufferTexcoord()), texcoords);
        }
    }
}

TEST_F(LoadBuffers, FinishLoadDoesNothingUnlessDecoded)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Every state but decoded: finishLoad returns false, keeps the state and makes no render call.
    for (std::int32_t state : {qel::MODEL_STATE_NEW, qel::MODEL_STATE_REQUESTED, qel::MODEL_STATE_DECODING,
                               qel::MODEL_STATE_FAILED}) {
        LoadModel* m = skinnedModel();
        m->setState(state);
        rr->clearCalls();
        EXPECT_FALSE(m->finishLoad(nullptr));
        EXPECT_EQ(m->getLoadState(), state);
        EXPECT_TRUE(rr->calls().empty());
    }
}

TEST_F(LoadBuffers, IndexBufferTakesWholeIndicesOnly)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Row {
        std::uint32_t version;
        std::vector<std::uint8_t> faces;
        std::vector<std::uint8_t> want;
    };
    std::vector<std::uint8_t> v19 = indices16({7, 8, 9, 10, 11, 12});
    // Eight indices fit in 16 bytes, but only six (two whole faces) are kept; the 0xEE tail is
    // dropped.
    v19.insert(v19.end(), {0xEE, 0xEE, 0xEE, 0xEE});  // 16 bytes: two faces and a tail
    // Version 18: bytes 2,0,1,0 give 2; 3,0,0,0 give 3; FF,FF,12,0 give 0xFFFF; the three 9s are
    // not a whole index. Version 20: five bytes hold only two indices, less than one face, so
    // there is no index buffer.
    const Row rows[] = {
        {19, v19, indices16({7, 8, 9, 10, 11, 12})},
        // Before version 19 an index is a u32 of which the low 16 bits count.
        {18, {2, 0, 1, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0x12, 0, 9, 9, 9}, indices16({2, 3, 0xFFFF})},
        {20, {1, 0, 2, 0, 3}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        LoadModel* m = newModel();
        m->setVersion(r.version);
        m->setVertices({vertex(0, 0, 0)});
        m->setFaces(r.faces);
        m->markDecoded();
        ASSERT_TRUE(m->finishLoad(nullptr));
        if (r.want.empty()) {
            EXPECT_EQ(m->getIndexBuffer(), nullptr);
        } else {
            ASSERT_NE(m->getIndexBuffer(), nullptr);
            EXPECT_EQ(heldBytes(m->getIndexBuffer()), r.want);
        }
    }
}

TEST_F(LoadBuffers, FailedCreationsAndLocksStillCompleteTheLoad)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The first vertex-buffer creation (positions) and the first index-buffer lock fail; the load
    // must still end ready.
    rr->failNth("createVertexBuffer", 1);
    rr->failNth("lockIndexBuffer", 1);
    LoadModel* m = skinnedModel();
    EXPECT_TRUE(m->finishLoad(nullptr));
    EXPECT_EQ(m->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(m->positionBuffer(), nullptr);
    // The index buffer the device would not lock is kept, and filled before
    // it is handed out.
    ASSERT_NE(m->getIndexBuffer(), nullptr);
    EXPECT_EQ(heldBytes(m->getIndexBuffer()), indices16({0, 1, 2}));
}

TEST_F(LoadBuffers, CreateVertexBufferLeavesSkinnedModelsToTheCaller)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false));
    LoadModel* skinned = skinnedModel();
    // For a skinned model the buffer is made but never locked, so filling it is left to the
    // caller. The caller releases it.
    qel::IVertexBuffer* a = skinned->createVertexBuffer();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(lockCount(a), 0u);
    a->release();

    LoadModel* still = newModel();
    still->setVertices({vertex(1, 2, 3)});
    qel::IVertexBuffer* b = still->createVertexBuffer();
    ASSERT_NE(b, nullptr);
    // An unskinned model gets its positions written in.
    EXPECT_EQ(floats(b), (std::vector<float>{1, 2, 3}));
    b->release();
    // A model with no vertices gets no buffer.
    EXPECT_EQ(newModel()->createVertexBuffer(), nullptr);
}

// ---------------------------------------------------------------------------
// Pose cache

TEST_F(LoadBuffers, PoseCacheSharesOneSkeletonPerFrame)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto a = skeletonFor(m);
    auto b = skeletonFor(m);
    // The expectations fit frame = time * 3 / 100 rounded down: 100 and 132 fall in frame 3 and
    // share one pose, while 134 falls in frame 4.
    const AnimationTime t100 = at(100), t132 = at(132), t134 = at(134);
    ASSERT_TRUE(m->updateSkeleton(a.get(), nullptr, &t100));
    ASSERT_TRUE(m->updateSkeleton(b.get(), nullptr, &t132));
    EXPECT_NE(a->getModelSkeleton(), nullptr);
    EXPECT_EQ(a->getModelSkeleton(), b->getModelSkeleton());
    // The pose of frame 3 is held through that frame's handle.
    EXPECT_EQ(stolvar::getHandleData(m->frameHandle(3)), a->getModelSkeleton());
    ASSERT_TRUE(m->updateSkeleton(b.get(), nullptr, &t134));
    EXPECT_NE(a->getModelSkeleton(), b->getModelSkeleton());

    // No bones, nothing to pose.
    LoadModel* still = newModel();
    // A model with no bones completes, but there is nothing to pose, so updateSkeleton answers
    // false.
    still->markDecoded();
    ASSERT_TRUE(still->finishLoad(nullptr));
    EXPECT_FALSE(still->updateSkeleton(a.get(), nullptr, &t100));
}

TEST_F(LoadBuffers, TimesPastTheCacheAssertAndUseTheLastFrame)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    testsupport::TraceCapture trace;
    // 136533 * 3 / 100 rounds down to 4095, the last frame; 136534 gives 4096, one past the cache.
    const AnimationTime last = at(136533), past = at(136534);
    ASSERT_TRUE(m->updateSkeleton(s.get(), nullptr, &last));
    qel::ModelSkeleton* lastPose = s->getModelSkeleton();
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(stolvar::getHandleData(m->frameHandle(4095)), lastPose);

    // Past the cache, the pose of the last frame is reused. One assert line is traced and one
    // break is counted.
    ASSERT_TRUE(m->updateSkeleton(s.get(), nullptr, &past));
    EXPECT_EQ(s->getModelSkeleton(), lastPose);
#ifndef MORVANE_OLDER_BUILD
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = "]ASSERT: index<MAX_CACHE_FRAME\n";
    ASSERT_GE(lines[0].text.size(), tail.size());
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - tail.size()), tail);
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\ModelCodecMz");
    EXPECT_EQ(stolvar::getBreakCount(), 1);
#else
    EXPECT_TRUE(trace.lines().empty());
#endif
}

TEST_F(LoadBuffers, RealTimeModePosesOneSharedSkeletonAtTheExactTime)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = newModel();
    m->addBone(bone());
    // Keys at 0 and 1000 ms move from x 0 to x 1000, so time t should give x = t.
    filledmodel::addKey(m->bones()[0]->translation, 0, Vector3(0, 0, 0));
    filledmodel::addKey(m->bones()[0]->translation, 1000, Vector3(1000, 0, 0));
    m->markDecoded();
    ASSERT_TRUE(m->finishLoad(nullptr));
    const std::uint32_t baseSize = m->getSize();
    manager()->setRealTimeAnimation(true);
    auto s = skeletonFor(m);
    const AnimationTime t40 = at(40), t50 = at(50);
    ASSERT_TRUE(m->updateSkeleton(s.get(), nullptr, &t40));
    // In real-time mode every skeleton shares the model's one real-time pose, posed at the exact
    // time rather than a cached frame.
    EXPECT_EQ(s->getModelSkeleton(), m->realTimeSkeleton());
    EXPECT_NEAR(s->getBone(static_cast<std::uint16_t>(0))->getFullTransform()[3][0], 40.0f, 1e-3f);
    // That pose is sized for one bone and added to the model's size once; the second update adds
    // nothing.
    EXPECT_EQ(m->getSize(), baseSize + qel::ModelSkeleton::getMemorySize(1));
    ASSERT_TRUE(m->updateSkeleton(s.get(), nullptr, &t50));
    EXPECT_NEAR(s->getBone(static_cast<std::uint16_t>(0))->getFullTransform()[3][0], 50.0f, 1e-3f);
    EXPECT_EQ(m->getSize(), baseSize + qel::ModelSkeleton::getMemorySize(1));
    manager()->setRealTimeAnimation(false);
}

// ---------------------------------------------------------------------------
// Software skinning

TEST_F(LoadBuffers, SoftwareSkinningBlendsInfluencesByWeight)
{
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single stream" : "several streams");
        ASSERT_NO_FATAL_FAILURE(start(1, single));
        LoadModel* m = skinnedModel();
        ASSERT_TRUE(m->finishLoad(nullptr));
        auto s = skeletonFor(m);
        qel::IVertexBuffer* vb = skin(m, *s, 500);
        ASSERT_NE(vb, nullptr);
        // Skinning writes to a separate buffer; the model's position buffer keeps the rest pose.
        EXPECT_NE(vb, m->positionBuffer());
        const std::vector<float> got = floats(vb);
        // (1, 0, 0) half by (+2, 0, 0) and half by (0, +4, 0) is (2, 2, 0);
        // (0, 0, 1) by bone 1 alone is (0, 4, 1); (5, 6, 7) has no weights.
        const std::vector<float> want = {2, 2, 0, 0, 4, 1, 5, 6, 7};
        if (!single) {
            EXPECT_EQ(got, want);
        } else {
            // 3 vertices * 11 floats. Each position is the first three floats of its vertex.
            ASSERT_EQ(got.size(), 33u);
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(got[v * 11 + k], want[v * 3 + k]);
            // The rest of each vertex is copied as it was.
            std::uint32_t color;
            // Byte 32 of vertex 0, float index 8, holds the colour given to the first vertex.
            std::memcpy(&color, info(vb)->bytes.data() + 32, 4);
            EXPECT_EQ(color, 0xAABBCCDDu);
        }
    }
}

// The two paths count a weight as none differently; kept as they are.
TEST_F(LoadBuffers, TinyWeightsCountOnlyInTheSingleStreamBlend)
{
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single stream" : "several streams");
        ASSERT_NO_FATAL_FAILURE(start(1, single));
        LoadModel* m = newModel();
        m->setVersion(20);
        m->setSkinned(true);
        m->addBone(bone(-1, Vector3(2, 0, 0)));
        m->setVertices({vertex(1, 1, 1, {0.0001f}, {0})});
        m->markDecoded();
        ASSERT_TRUE(m->finishLoad(nullptr));
        auto s = skeletonFor(m);
        const std::vector<float> got = floats(skin(m, *s, 500));
        ASSERT_GE(got.size(), 3u);
        if (single) {
            // Single-stream blends the weight as given: 0.0001 * (1 + 2) = 0.0003. Several streams
            // treat it as no weights and keep x = 1.
            EXPECT_NEAR(got[0], 0.0003f, 1e-7f);
        } else {
            EXPECT_EQ(got[0], 1.0f);
        }
    }
}

TEST_F(LoadBuffers, SkinningAnswersWithoutBlendingWhenThereIsNothingToBlend)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    const AnimationTime zero{0, 0, 0, 0}, t = at(100);
    // A zero time, or an empty skeleton, gives the unblended position buffer. A null skeleton or
    // null time gives null for a skinned model.
    EXPECT_EQ(m->skinSoftware(s.get(), &zero), m->positionBuffer());
    EXPECT_EQ(m->skinSoftware(nullptr, &t), nullptr);
    EXPECT_EQ(m->skinSoftware(s.get(), nullptr), nullptr);
    qel::Skeleton empty;
    EXPECT_EQ(m->skinSoftware(&empty, &t), m->positionBuffer());

    LoadModel* still = newModel();
    still->setVertices({vertex(1, 2, 3)});
    still->markDecoded();
    ASSERT_TRUE(still->finishLoad(nullptr));
    // An unskinned model always answers with its position buffer, even with null arguments.
    EXPECT_EQ(still->skinSoftware(s.get(), &t), still->positionBuffer());
    EXPECT_EQ(still->skinSoftware(nullptr, nullptr), still->positionBuffer());
}

TEST_F(LoadBuffers, CachedFrameReturnsItsBufferWithoutBlendingAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto a = skeletonFor(m);
    auto b = skeletonFor(m);
    qel::IVertexBuffer* first = skin(m, *a, 100);
    const std::uint32_t size = m->getSize();
    qel::IVertexBuffer* second = skin(m, *b, 132);
    // 132 is in frame 3, like 100, so the second skeleton gets the same buffer. It was blended
    // (locked) once, the use count is 2, and the size does not change.
    EXPECT_EQ(first, second);
    EXPECT_EQ(lockCount(first), 1u);
    EXPECT_EQ(m->useCount(3), 2u);
    EXPECT_EQ(m->cachedFrameCount(), 1u);
    EXPECT_EQ(m->getSize(), size);
}

TEST_F(LoadBuffers, FullCacheEvictsTheLeastUsedFrameOrFallsBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    // The +1 puts the time inside the frame: frame 1 gives 34, and 34 * 3 / 100 = 1.02 → 1,
    // whereas 33 would give 0.99 → 0.
    auto timeOf = [](int frame) { return static_cast<std::uint32_t>(frame * 100 / 3 + 1); };
    std::set<qel::IVertexBuffer*> cached;
    // 384 frames, each with its own buffer, fill all 384 slots.
    for (int frame = 0; frame < 384; ++frame) cached.insert(skin(m, *s, timeOf(frame)));
    EXPECT_EQ(cached.size(), 384u);
    EXPECT_EQ(m->cachedFrameCount(), 384u);

    // Frame 384 is used once, no more than any slot: the fallback.
    qel::IVertexBuffer* fallback = skin(m, *s, timeOf(384));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, m->fallbackBuffer());
    EXPECT_EQ(cached.count(fallback), 0u);
    // Frame 384 got no slot; its result went to the shared fallback buffer.
    EXPECT_EQ(m->skinnedBuffer(384), nullptr);
    // The fallback is blended again on each call that lands there.
    auto other = skeletonFor(m);
    const unsigned locks = lockCount(fallback);
    // Frame 385 is also new and used once, so it lands in the fallback too, and the buffer is
    // locked once more.
    EXPECT_EQ(skin(m, *other, timeOf(385)), fallback);
    EXPECT_EQ(lockCount(fallback), locks + 1);

    // Used twice, frame 384 takes slot 0's buffer from frame 0.
    qel::IVertexBuffer* frame0 = m->skinnedBuffer(0);
    EXPECT_EQ(skin(m, *s, timeOf(384)), frame0);
    EXPECT_EQ(m->skinnedBuffer(0), nullptr);
    // Slot 0 now belongs to frame 384, while the count of cached frames stays at the slot count.
    EXPECT_EQ(m->slotFrame(0), 384);
    EXPECT_EQ(m->cachedFrameCount(), 384u);
    // And the evicted frame, back again, takes the next least used slot.
    qel::IVertexBuffer* frame1 = m->skinnedBuffer(1);
    // Frame 0, now used a second time, evicts slot 1 (frame 1) into slot 0, and slot 1 empties.
    EXPECT_EQ(skin(m, *s, timeOf(0)), frame1);
    EXPECT_EQ(m->skinnedBuffer(0), frame1);
    EXPECT_EQ(m->skinnedBuffer(1), nullptr);
    EXPECT_EQ(m->slotFrame(1), 0);
}

TEST_F(LoadBuffers, RealTimeSkinningBlendsOneBufferOnEveryCall)
{
    // Mode 0 makes the real-time buffer with usage 6 and pool 0, the same codes as the mode-0
    // creation row.
    ASSERT_NO_FATAL_FAILURE(start(0, false));
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    manager()->setRealTimeAnimation(true);
    auto s = skeletonFor(m);
    const std::uint32_t size = m->getSize();
    qel::IVertexBuffer* vb = skin(m, *s, 100);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb, m->realTimeBuffer());
    EXPECT_EQ(info(vb)->usage, 6);
    EXPECT_EQ(info(vb)->pool, 0);
    // The same buffer comes back, blended again: two calls mean two locks.
    EXPECT_EQ(skin(m, *s, 100), vb);
    EXPECT_EQ(lockCount(vb), 2u);
    // The real-time pose for two bones and one 12-byte position per vertex are added to the size.
    EXPECT_EQ(m->getSize(), size + qel::ModelSkeleton::getMemorySize(2) + 3 * 12u);
    manager()->setRealTimeAnimation(false);
}

// A skeleton with fewer bones than the vertices name: blending stops at the
// first vertex that names a missing bone.
TEST_F(LoadBuffers, BlendingStopsAtAVertexNamingAMissingBone)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto full = skeletonFor(m);
    const AnimationTime t = at(100);
    ASSERT_TRUE(m->updateSkeleton(full.get(), nullptr, &t));
    qel::Skeleton oneBone;
    qel::Bone* b = oneBone.createBones(1);
    b[0].setBoneData(m->getBoneData(0));
    b[0].setSkeleton(&oneBone);
    // The one-bone skeleton borrows the full pose. Vertex 0 names bone 1, so nothing is written
    // from there on, and all nine floats read zero.
    oneBone.setModelSkeleton(full->getModelSkeleton());
    qel::IVertexBuffer* vb = m->skinSoftware(&oneBone, &t);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(floats(vb), std::vector<float>(9, 0.0f));
}

// ---------------------------------------------------------------------------
// Hardware skinning

TEST_F(LoadBuffers, HardwarePreparationFillsTheBlendBufferAndSharesTheEffect)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false, true));
    // Forgets the effect shared between models, so this test sees it created.
    qel::ModelCodecMzBuffers::forgetSkinningEffect();
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    const AnimationTime t = at(100);
    rr->clearCalls();
    EXPECT_EQ(m->skinHardware(s.get(), &t), m->positionBuffer());
    EXPECT_TRUE(m->isHardwareSkinned());
    ASSERT_NE(m->getBlendVertexBuffer(), nullptr);
    // Eight floats per vertex: four weights, then four bone indices. Vertex 0 is (0.5, 0.5) on
    // bones 0 and 1, vertex 1 is 1.0 on bone 1, and vertex 2 is all zeros.
    EXPECT_EQ(floats(m->getBlendVertexBuffer()),
              (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
#ifndef MORVANE_OLDER_BUILD
    const char* file = "\"..\\Data\\Shader\\Skinning.fx\"";
#else
    const char* file = "\"Shader\\Skinning.fx\"";
#endif
    const auto effects = refrender::select(rr->calls(), {"createEffect"});
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0], std::string("createEffect(") + file + ")=" + label(m->getSkinningEffect()));

    // A second model finds the effect made.
    LoadModel* other = skinnedModel();
    ASSERT_TRUE(other->finishLoad(nullptr));
    // The second model's preparation makes no new effect and uses the first model's.
    EXPECT_EQ(other->skinHardware(s.get(), &t), other->positionBuffer());
    EXPECT_EQ(refrender::count(rr->calls(), "createEffect"), 1u);
    EXPECT_EQ(other->getSkinningEffect(), m->getSkinningEffect());
}

TEST_F(LoadBuffers, MissingEffectFileFailsEachCallUntilItCanBeMade)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false, true));
    qel::ModelCodecMzBuffers::forgetSkinningEffect();
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    const AnimationTime t = at(100);
    // The first two effect creations fail; each of those calls answers null, and the third
    // succeeds.
    rr->failNth("createEffect", 1, 2);
    EXPECT_EQ(m->skinHardware(s.get(), &t), nullptr);
    EXPECT_FALSE(m->isHardwareSkinned());
    EXPECT_EQ(m->skinHardware(s.get(), &t), nullptr);
    EXPECT_EQ(m->getSkinningEffect(), nullptr);
    EXPECT_EQ(m->skinHardware(s.get(), &t), m->positionBuffer());
    EXPECT_TRUE(m->isHardwareSkinned());
    EXPECT_EQ(refrender::count(rr->calls(), "createEffect"), 3u);
    // The blend buffer is made only once, by the successful call, despite two failed tries.
    EXPECT_EQ(refrender::count(rr->calls(), "createVertexBuffer"), 3u);  // position, texcoord, blend
    // A null skeleton answers null and clears the hardware-skinned flag.
    EXPECT_EQ(m->skinHardware(nullptr, &t), nullptr);
    EXPECT_FALSE(m->isHardwareSkinned());
}

TEST_F(LoadBuffers, BonePaletteSizesCountDistinctBones)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = newModel();
    for (int i = 0; i < 3; ++i) m->addBone(bone());
    m->setVertices({vertex(0, 0, 0, {0.5f, 0.5f}, {0, 1}), vertex(0, 0, 0, {1.0f, 0.0f}, {1, 2}),
                    vertex(0, 0, 0, {0.5f, 0.5f}, {1, 2}), vertex(0, 0, 0, {1.0f}, {2})});
    m->addSubModel(0, 1);
    m->addSubModel(2, 3);
    // Before completion nothing has been counted, so every palette size is 0.
    EXPECT_EQ(m->getBonePaletteSize(0), 0u);  // not ready: nothing counted yet
    m->markDecoded();
    ASSERT_TRUE(m->finishLoad(nullptr));
    // Submodel 0's vertices name bones 0, 1 and 2, but bone 2 only with weight 0, so the count is
    // 2. Index -1 counts over the whole model.
    EXPECT_EQ(m->getBonePaletteSize(0), 2u);
    EXPECT_EQ(m->getBonePaletteSize(1), 2u);
    EXPECT_EQ(m->getBonePaletteSize(2), 0u);
    EXPECT_EQ(m->getBonePaletteSize(-1), 3u);
}

// ---------------------------------------------------------------------------
// Recycling and device loss

TEST_F(LoadBuffers, RecyclingGivesBackEveryFrameCache)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    const std::uint32_t base = m->getSize();
    auto s = skeletonFor(m);
    for (std::uint32_t t : {100u, 200u, 300u}) skin(m, *s, t);
    EXPECT_GT(m->getSize(), base);
    testsupport::TraceCapture trace;
    // Recycling frees every cached pose and buffer and brings the size back to its base, without
    // tracing anything. Use counts are not reset.
    m->onRecycled();
    EXPECT_EQ(m->getSize(), base);
    EXPECT_EQ(m->cachedFrameCount(), 0u);
    EXPECT_EQ(m->slotFrame(0), -1);
    EXPECT_EQ(m->frameHandle(3), 0u);
    EXPECT_EQ(m->skinnedBuffer(3), nullptr);
    EXPECT_EQ(m->useCount(3), 1u);  // use counts stay
    EXPECT_TRUE(trace.lines().empty());

    // The caches fill again on demand.
    qel::IVertexBuffer* again = skin(m, *s, 100);
    EXPECT_EQ(m->skinnedBuffer(3), again);
    EXPECT_EQ(floats(again), (std::vector<float>{2, 2, 0, 0, 4, 1, 5, 6, 7}));

    // A frame whose skeleton went missing is reported.
    std::unique_ptr<qel::ModelSkeleton> lost(static_cast<qel::ModelSkeleton*>(stolvar::getHandleData(m->frameHandle(3))));
    stolvar::closeHandle(m->frameHandle(3));
    m->onRecycled();
    EXPECT_TRUE(trace.contains("=======================m_pPrecomputedSkeletons11111 error"));
    EXPECT_EQ(m->frameHandle(3), 0u);
}

// The cache budget reaches a model's per-frame caches: once they have grown
// past it, the client's next pump recycles them on its own thread.
TEST_F(LoadBuffers, ThePumpRecyclesFrameCachesPastTheBudget)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    m_models.pop_back();  // the cache owns it from here
    ASSERT_TRUE(stolvar::getCacheManager()->addCache(m));
    ASSERT_TRUE(m->finishLoad(nullptr));
    const std::uint32_t base = m->getSize();
    EXPECT_EQ(stolvar::getCacheManager()->getTotalSize(), base);
    // With the budget equal to the bare model size, any cached frame puts the cache over budget.
    stolvar::getCacheManager()->setBudget(base);
    auto s = skeletonFor(m);
    for (std::uint32_t t : {100u, 200u, 300u}) skin(m, *s, t);
    EXPECT_GT(stolvar::getCacheManager()->getTotalSize(), base) << "size reports alone never recycle";
    EXPECT_NE(m->skinnedBuffer(3), nullptr);
    // Only the pump recycles; the size reports above left the caches in place.
    stolvar::getIoRequestManager()->pump();
    EXPECT_EQ(m->getSize(), base);
    EXPECT_EQ(stolvar::getCacheManager()->getTotalSize(), base);
    EXPECT_EQ(m->skinnedBuffer(3), nullptr);
    EXPECT_EQ(m->frameHandle(3), 0u);
    stolvar::getCacheManager()->setBudget(stolvar::ICacheManager::DEFAULT_BUDGET);
}

TEST_F(LoadBuffers, DeviceLossAndResetKeepTheModelsBuffers)
{
    LoadModel* m = nullptr;
    std::unique_ptr<qel::Skeleton> s;
    ASSERT_NO_FATAL_FAILURE(startHardwareSkinned(m, s));
    qel::IVertexBuffer* skinned = skin(m, *s, 100);
    ASSERT_NE(skinned, nullptr);
    // Captured before the loss; the skinned buffer is the only part a loss frees.
    const std::uint32_t base = m->getSize() - 3 * 12;  // without the skinned buffer
    (void)base;

    std::vector<std::string> log;
    LogObserver observer(&log, "inst");
    m->observe(&observer, "Inst1");
    qel::IVertexBuffer* pos = m->positionBuffer();
    qel::IVertexBuffer* tex = m->getVertexBufferTexcoord();
    qel::IIndexBuffer* ib = m->getIndexBuffer();
    qel::IVertexBuffer* blendVb = m->getBlendVertexBuffer();
    // Held bytes of each kept buffer before the loss, to compare after the reset.
    const auto before = std::vector<std::vector<std::uint8_t>>{heldBytes(pos), heldBytes(tex), heldBytes(ib),
                                                               heldBytes(blendVb)};

    m->releaseDeviceObjects();
    // Observers hear of the loss during releaseDeviceObjects.
    EXPECT_EQ(log, std::vector<std::string>{"inst.lost"});
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(info(pos)->lost);
    EXPECT_TRUE(info(ib)->lost);
    EXPECT_TRUE(info(blendVb)->lost);
    EXPECT_TRUE(info(skinned)->released);
    EXPECT_EQ(m->getSize(), base);
    EXPECT_EQ(m->cachedFrameCount(), 0u);
    EXPECT_EQ(m->slotFrame(0), -1);

    // The next skinning never hands out the released buffer; a second loss
    // subtracts nothing twice.
    m->releaseDeviceObjects();
    EXPECT_EQ(m->getSize(), base);
    m->restoreDeviceObjects();
    // The reset restores the same position buffer object rather than a new one.
    EXPECT_EQ(m->positionBuffer(), pos);
    EXPECT_FALSE(info(pos)->lost);
#else
    EXPECT_EQ(m->positionBuffer(), nullptr);
    EXPECT_EQ(m->getBlendVertexBuffer(), nullptr);
    m->restoreDeviceObjects();
    ASSERT_NE(m->positionBuffer(), nullptr);
    const AnimationTime t = at(100);
    ASSERT_NE(m->skinHardware(s.get(), &t), nullptr);
#endif
    const auto after =
        std::vector<std::vector<std::uint8_t>>{heldBytes(m->positionBuffer()), heldBytes(m->getVertexBufferTexcoord()),
                                               heldBytes(m->getIndexBuffer()), heldBytes(m->getBlendVertexBuffer())};
    EXPECT_EQ(after, before);
    // Skinning after the reset makes a fresh buffer, not the released one, with the same blended
    // positions.
    qel::IVertexBuffer* rebuilt = skin(m, *s, 100);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(info(rebuilt)->released);
    EXPECT_EQ(floats(rebuilt), (std::vector<float>{2, 2, 0, 0, 4, 1, 5, 6, 7}));
    m->removeObserver(&observer);
}

TEST_F(LoadBuffers, DeviceLossReleasesEvictedAndRealTimeBuffersOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    const std::uint32_t base = m->getSize();
    (void)base;
    auto s = skeletonFor(m);
    // 390 frames fill the 384 slots and send six single-use frames to the fallback; then one
    // real-time blend adds its buffer and pose.
    for (int frame = 0; frame < 390; ++frame) skin(m, *s, static_cast<std::uint32_t>(frame * 100 / 3 + 1));
    manager()->setRealTimeAnimation(true);
    skin(m, *s, 100);
    manager()->setRealTimeAnimation(false);
    m->releaseDeviceObjects();
    m->releaseDeviceObjects();
#ifndef MORVANE_OLDER_BUILD
    // What is left is the poses.
    EXPECT_EQ(m->getSize(), base + 390 * qel::ModelSkeleton::getMemorySize(2) + qel::ModelSkeleton::getMemorySize(2));
    EXPECT_EQ(m->realTimeBuffer(), nullptr);
#endif
    EXPECT_EQ(m->cachedFrameCount(), 0u);
    m->onRecycled();
#ifndef MORVANE_OLDER_BUILD
    // Recycling drops the 390 frame poses. The real-time pose stays.
    EXPECT_EQ(m->getSize(), base + qel::ModelSkeleton::getMemorySize(2));
#endif
}

// The fallback buffer goes through a loss like the model's other buffers:
// told of the loss and kept (the older build lets it go), reset and blended
// again afterwards. From the loss to the reset the model makes no buffer for
// anyone.
TEST_F(LoadBuffers, DeviceLossReachesTheFallbackAndRefusesNewBuffers)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    ASSERT_TRUE(m->finishLoad(nullptr));
    auto s = skeletonFor(m);
    auto timeOf = [](int frame) { return static_cast<std::uint32_t>(frame * 100 / 3 + 1); };
    auto fillCache = [&] {
        // ASSERT inside the lambda only returns from the lambda; ASSERT_NO_FATAL_FAILURE at each
        // call passes the failure on.
        for (int frame = 0; frame < 384; ++frame) ASSERT_NE(skin(m, *s, timeOf(frame)), nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(fillCache());
    qel::IVertexBuffer* fallback = skin(m, *s, timeOf(384));
    ASSERT_NE(fallback, nullptr);
    ASSERT_EQ(fallback, m->fallbackBuffer());

    m->releaseDeviceObjects();
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(m->fallbackBuffer(), fallback);
    EXPECT_FALSE(info(fallback)->released);
    EXPECT_TRUE(info(fallback)->lost);
#else
    EXPECT_TRUE(info(fallback)->released);
    EXPECT_EQ(m->fallbackBuffer(), nullptr);
#endif
    rr->clearCalls();
    // Between the loss and the reset, neither call may create a buffer.
    EXPECT_EQ(m->createVertexBuffer(), nullptr);
    EXPECT_EQ(skin(m, *s, timeOf(384)), nullptr);
    EXPECT_EQ(refrender::count(rr->calls(), "createVertexBuffer"), 0u);

    m->restoreDeviceObjects();
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(m->fallbackBuffer(), fallback);
    EXPECT_FALSE(info(fallback)->lost);
#endif
    // The slots went with the loss: once they are full again, the fallback
    // (kept or made anew) is blended, and nothing reaches a lost buffer.
    ASSERT_NO_FATAL_FAILURE(fillCache());
    qel::IVertexBuffer* again = skin(m, *s, timeOf(385));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, m->fallbackBuffer());
    EXPECT_FALSE(info(again)->lost);
    EXPECT_FALSE(info(again)->released);
    qel::IVertexBuffer* made = m->createVertexBuffer();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(info(made)->lost);
    made->release();
    // No call reached a lost or released buffer.
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

// The client switches the stream mode between frames; the reset that
// follows remakes every skinned buffer the model keeps across a loss (the
// fallback among them) for the new mode, so none is blended with the other
// mode's vertex size.
TEST_F(LoadBuffers, StreamSwitchAtAResetRemakesTheSkinnedBuffers)
{
    for (bool from : {false, true}) {
        const bool to = !from;
        SCOPED_TRACE(from ? "one stream to several" : "several streams to one");
        ASSERT_NO_FATAL_FAILURE(start(1, from));
        LoadModel* m = skinnedModel();
        ASSERT_TRUE(m->finishLoad(nullptr));
        auto s = skeletonFor(m);
        auto timeOf = [](int frame) { return static_cast<std::uint32_t>(frame * 100 / 3 + 1); };
        for (int frame = 0; frame <= 384; ++frame) skin(m, *s, timeOf(frame));
        ASSERT_NE(m->fallbackBuffer(), nullptr);

        // The stream mode changes between the loss and the reset, as a client switch does.
        setStreamMode(to);
        m->releaseDeviceObjects();
        m->restoreDeviceObjects();
        // Single-stream buffers hold 44-byte vertices, several-stream position buffers 12 bytes.
        // Every skinned buffer, the fallback included, must have the new size.
        const unsigned size = to ? 44u : 12u;
        for (int frame = 0; frame <= 385; ++frame) {
            qel::IVertexBuffer* vb = skin(m, *s, timeOf(frame));
            ASSERT_NE(vb, nullptr);
            ASSERT_EQ(info(vb)->vertexSize, size) << "frame " << frame;
        }
        ASSERT_NE(m->fallbackBuffer(), nullptr);
        EXPECT_EQ(info(m->fallbackBuffer())->vertexSize, size);
        EXPECT_EQ(info(m->positionBuffer())->vertexSize, size);
        EXPECT_EQ(m->getVertexBufferTexcoord() == nullptr, to);
    }
}

// Hardware skinning's blend buffer that the device will not lock again after
// a reset is not handed out (nor is anything drawn with it) until a later
// ask refills it. (The older build lets the blend buffer go at the loss and
// makes it anew on demand.)
#ifndef MORVANE_OLDER_BUILD
TEST_F(LoadBuffers, BlendBufferTheResetCouldNotRefillWaitsForTheNextAsk)
{
    LoadModel* m = nullptr;
    std::unique_ptr<qel::Skeleton> s;
    ASSERT_NO_FATAL_FAILURE(startHardwareSkinned(m, s));
    const AnimationTime t = at(100);
    qel::IVertexBuffer* blendVb = m->getBlendVertexBuffer();
    ASSERT_NE(blendVb, nullptr);
    const std::vector<float> weights = floats(blendVb);
    m->releaseDeviceObjects();
    // The reset locks the texture coordinates, the positions, then the blend
    // buffer.
    rr->failNth("lockVertexBuffer", 3, 0);
    m->restoreDeviceObjects();
    // The failed blend lock leaves no blend buffer to hand out, and no index buffer either.
    EXPECT_EQ(m->getBlendVertexBuffer(), nullptr);
    EXPECT_EQ(m->getIndexBuffer(), nullptr);
    EXPECT_EQ(m->skinHardware(s.get(), &t), nullptr);
    rr->clearFailures();
    // With failures cleared, asking for the blend buffer refills it with the same weights, and
    // hardware skinning works again.
    qel::IVertexBuffer* again = m->getBlendVertexBuffer();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(info(again)->released);
    EXPECT_FALSE(info(again)->lost);
    EXPECT_EQ(floats(again), weights);
    EXPECT_EQ(m->skinHardware(s.get(), &t), m->positionBuffer());
}
#endif

TEST_F(LoadBuffers, RestoreBeforeReadyBuildsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LoadModel* m = skinnedModel();
    rr->clearCalls();
    m->releaseDeviceObjects();
    // The model is decoded but never completed, so the reset creates no vertex buffer.
    m->restoreDeviceObjects();
    EXPECT_EQ(refrender::count(rr->calls(), "createVertexBuffer"), 0u);
    EXPECT_EQ(m->positionBuffer(), nullptr);
}

}  // namespace

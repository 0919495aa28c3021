// Device loss and reset as a client drives them through the engine: what a
// model hands out afterwards (its index, texture-coordinate, position and
// blend buffers) is live, made for the stream mode in force and filled with
// the model's data, or nothing at all; the reference render module sees no
// misuse.
#include "instance/WalkerModel.h"
#include "model/FilledModelTestSupport.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"

#include <morvane/Bone.h>
#include <morvane/IIndexBuffer.h>
#include <morvane/IModelManager.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>
#include <morvane/Skeleton.h>

#include <cstring>
#include <memory>

namespace {

using testsupport::MzWriter;

const std::vector<std::uint16_t> INDICES = {0, 1, 2, 1, 3, 2};

// The walker's textured part on its two bones, laid out as a square of two
// triangles in the z = 0 plane whose bones stay put: the rest pose and every
// frame of its clip show the file's positions.
MzWriter::Model squareModel(const std::string& texture)
{
    MzWriter::Model m = insttest::walkerModel(texture);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        m.vertices[i].position = {{corners[i][0], corners[i][1], 0}};
        m.vertices[i].uv = {{0.125f * static_cast<float>(i + 1), 1.0f - 0.25f * static_cast<float>(i)}};
    }
    m.indices.assign(INDICES.begin(), INDICES.end());
    m.animations[0].name = "Stand";
    m.bones[0].translation.clear();
    return m;
}

std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

class DeviceReset : public filledmodel::LoadEngine {
protected:
    void TearDown() override
    {
        for (qel::ModelNode* n : m_nodes) n->release();
        m_nodes.clear();
        for (qel::ModelInstance* i : m_instances) delete i;
        m_instances.clear();
        if (m_model && getMorvane()) getMorvane()->getModelManager()->releaseModel(m_model);
        m_model = nullptr;
        LoadEngine::TearDown();
    }

    // An engine with the given stream mode, and the square's files on disk.
    void begin(bool singleStream, bool hardwareSkinning = false)
    {
        ASSERT_NO_FATAL_FAILURE(start(1, singleStream, hardwareSkinning));
        stolvar::getIoRequestManager()->setSynchronous(true);
        m_path = m_files.write("square.mz", MzWriter::write(squareModel(m_files.write("square.tga", "texture"))));
    }

    // The square, requested through the model manager and completed.
    qel::IModel* load()
    {
        m_model = m_engine->getModelManager()->createModel(m_path);
        EXPECT_NE(m_model, nullptr);
        if (!m_model) return nullptr;
        EXPECT_TRUE(m_model->requestLoad(1, 0, 0));
        EXPECT_TRUE(modeltest::pumpUntil([&] { return m_model->getLoadState() >= qel::MODEL_STATE_READY; }));
        EXPECT_EQ(m_model->getLoadState(), qel::MODEL_STATE_READY);
        return m_model;
    }

    // The position buffer, as the model hands it out for a pose that moves
    // nothing.
    static qel::IVertexBuffer* positionsOf(qel::IModel* model)
    {
        qel::Skeleton none;
        const qel::AnimationTime still{0, 0, 0, 0};
        return model->skinSoftware(&none, &still);
    }

    // The buffer is there, neither released nor lost, and was made by the
    // named creator.
    void expectLive(const void* buffer, const std::string& creator)
    {
        ASSERT_NE(buffer, nullptr);
        const refrender::ObjectInfo* i = info(buffer);
        ASSERT_NE(i, nullptr);
        EXPECT_FALSE(i->released);
        EXPECT_FALSE(i->lost);
        EXPECT_EQ(i->creator, creator);
    }

    // A buffer the model hands out is live, comes from the creator of the
    // stream mode and holds the square: positions first in each vertex,
    // texture coordinates, indices.
    void expectVertexBuffer(qel::IVertexBuffer* vb, bool singleStream, unsigned vertexSize, unsigned dataOffset,
                            bool texcoords)
    {
        ASSERT_NO_FATAL_FAILURE(
            expectLive(vb, singleStream ? "createSingleStreamVertexBuffer" : "createVertexBuffer"));
        const refrender::ObjectInfo* i = info(vb);
        ASSERT_EQ(i->vertexSize, vertexSize);
        ASSERT_EQ(i->bytes.size(), 4u * vertexSize);
        const MzWriter::Model square = squareModel("");
        for (std::size_t v = 0; v < 4; ++v) {
            const float* want = texcoords ? square.vertices[v].uv.data() : square.vertices[v].position.data();
            EXPECT_EQ(bytesOf(i->bytes.data() + v * vertexSize + dataOffset, texcoords ? 8 : 12),
                      bytesOf(want, texcoords ? 8 : 12))
                << "vertex " << v;
        }
    }

    void expectSoundBuffers(qel::IModel* model, bool singleStream)
    {
        SCOPED_TRACE(singleStream ? "handed out for one stream" : "handed out for several streams");
        qel::IIndexBuffer* ib = model->getIndexBuffer();
        ASSERT_NO_FATAL_FAILURE(expectLive(ib, singleStream ? "createSingleStreamIndexBuffer" : "createIndexBuffer"));
        EXPECT_EQ(heldBytes(ib), bytesOf(INDICES.data(), INDICES.size() * 2));
        expectVertexBuffer(positionsOf(model), singleStream, singleStream ? 44u : 12u, 0, false);
        if (singleStream) {
            EXPECT_EQ(model->getVertexBufferTexcoord(), nullptr);
            expectVertexBuffer(positionsOf(model), true, 44u, offsetof(qel::ModelVertex, uv), true);
        } else {
            expectVertexBuffer(model->getVertexBufferTexcoord(), false, 8u, 0, true);
        }
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    }

    modeltest::TempFiles m_files;
    std::string m_path;
    qel::IModel* m_model = nullptr;
    std::vector<qel::ModelNode*> m_nodes;
    std::vector<qel::ModelInstance*> m_instances;
};

// The client switches the stream mode, then the device is lost and reset:
// every buffer made for the other mode is made anew for this one (a skinned
// frame too), and the size the model reports counts each buffer as it was
// made.
TEST_F(DeviceReset, StreamModeSwitchTakesEffectAtTheReset)
{
    for (bool from : {false, true}) {
        const bool to = !from;
        SCOPED_TRACE(from ? "one stream to several" : "several streams to one");
        ASSERT_NO_FATAL_FAILURE(begin(from));
        qel::IModel* model = load();
        ASSERT_NE(model, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, from));
        const std::uint32_t base = model->getSize();
        auto skeleton = filledmodel::skeletonFor(model);
        const qel::AnimationTime t{0, 1000, 100, 0};
        ASSERT_TRUE(model->updateSkeleton(skeleton.get(), m_engine->getRenderSystem(), &t));
        const std::uint32_t posed = model->getSize();
        ASSERT_NE(model->skinSoftware(skeleton.get(), &t), nullptr);
        EXPECT_EQ(model->getSize(), posed + 4u * (from ? 44u : 12u));

        setStreamMode(to);
        m_engine->onDeviceLost();
#ifndef MORVANE_OLDER_BUILD
        EXPECT_EQ(model->getSize(), posed) << "the skinned frame goes with the size it was counted at";
#endif
        m_engine->onDeviceReset();
        ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, to));
        qel::IVertexBuffer* skinned = model->skinSoftware(skeleton.get(), &t);
        ASSERT_NE(skinned, nullptr);
        EXPECT_EQ(info(skinned)->vertexSize, to ? 44u : 12u);
        EXPECT_FALSE(info(skinned)->released);
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
        model->onRecycled();
        EXPECT_LE(model->getSize(), posed);
        EXPECT_GE(model->getSize(), base);
        m_engine->getModelManager()->releaseModel(m_model);
        m_model = nullptr;
    }
}

// A reset, with or without a loss before it, in either stream mode: a buffer
// the loss did not let go is still the one handed out afterwards, live and
// filled; one the loss let go is made anew and handed out in its place.
TEST_F(DeviceReset, ResetRefillsTheBuffersItKept)
{
    struct Row {
        const char* what;
        bool singleStream;
        bool loss;
    };
    const Row rows[] = {
        {"several streams, loss and reset", false, true},
        {"several streams, reset alone", false, false},
        {"one stream, loss and reset", true, true},
        {"one stream, reset alone", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(begin(row.singleStream));
        qel::IModel* model = load();
        ASSERT_NE(model, nullptr);
        const std::vector<const void*> before = {model->getIndexBuffer(), positionsOf(model),
                                                 model->getVertexBufferTexcoord()};
        if (row.loss) {
            m_engine->onDeviceLost();
            m_engine->onDeviceReset();
        } else {
            // The model manager's reset alone, as a client may call it.
            m_engine->getModelManager()->onDeviceReset();
        }
        ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, row.singleStream));
        const std::vector<const void*> after = {model->getIndexBuffer(), positionsOf(model),
                                                model->getVertexBufferTexcoord()};
        for (std::size_t b = 0; b < before.size(); ++b) {
            if (!before[b]) continue;
            const bool releasedByTheLoss = row.loss && info(before[b])->released && after[b] != before[b];
#ifndef MORVANE_OLDER_BUILD
            EXPECT_FALSE(releasedByTheLoss) << "buffer " << b;
#endif
            if (!releasedByTheLoss) {
                EXPECT_EQ(after[b], before[b]) << "buffer " << b;
            }
        }
        m_engine->getModelManager()->releaseModel(m_model);
        m_model = nullptr;
    }
}

// While the device is lost the model hands out none of its buffers, so
// nothing drawn or picked in the meantime reaches a lost one; after the
// reset they come back and picking finds the square again.
TEST_F(DeviceReset, LostModelHandsOutNothingAndPickingLocksNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin(false));
    auto* inst = new qel::ModelInstance();
    m_instances.push_back(inst);
    ASSERT_TRUE(inst->create(nullptr, m_path, nullptr, 0, 0));
    qel::IModel* model = inst->getModel();
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() >= qel::MODEL_STATE_READY; }));
    qel::IRenderSystem* rs = m_engine->getRenderSystem();
    const qel::Color4 white(1, 1, 1, 1);
    const qel::Vector3 origin(0.25f, 0.25f, -5), down(0, 0, 1);
    inst->update(0, 33, rs, white);
    ASSERT_TRUE(inst->hittest(origin, down, 1.0f));

    m_engine->onDeviceLost();
    inst->update(0, 33, rs, white);
    EXPECT_EQ(model->getIndexBuffer(), nullptr);
    EXPECT_EQ(model->getVertexBufferTexcoord(), nullptr);
    EXPECT_EQ(positionsOf(model), nullptr);
    EXPECT_FALSE(inst->hittest(origin, down, 1.0f));
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());

    m_engine->onDeviceReset();
    ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, false));
    inst->update(0, 33, rs, white);
    EXPECT_TRUE(inst->hittest(origin, down, 1.0f));
}

// From a device loss to its reset a model makes no buffer for a caller
// either, whether it was loaded before the loss or made and loaded during
// it; after the reset it does again, and hands out its own buffers live.
TEST_F(DeviceReset, NoBufferIsMadeWhileTheDeviceIsLost)
{
    for (bool madeDuringLoss : {false, true}) {
        SCOPED_TRACE(madeDuringLoss ? "model made during the loss" : "model loaded before the loss");
        ASSERT_NO_FATAL_FAILURE(begin(false));
        if (madeDuringLoss) m_engine->onDeviceLost();
        qel::IModel* model = load();
        ASSERT_NE(model, nullptr);
        if (!madeDuringLoss) m_engine->onDeviceLost();
        EXPECT_EQ(model->createVertexBuffer(), nullptr);
        EXPECT_EQ(model->getIndexBuffer(), nullptr);
        EXPECT_EQ(model->getVertexBufferTexcoord(), nullptr);
        EXPECT_EQ(positionsOf(model), nullptr);

        m_engine->onDeviceReset();
        qel::IVertexBuffer* made = model->createVertexBuffer();
        ASSERT_NO_FATAL_FAILURE(expectLive(made, "createVertexBuffer"));
        made->release();
        ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, false));
        m_engine->getModelManager()->releaseModel(m_model);
        m_model = nullptr;
    }
}

// The device refuses to lock a buffer while the load completes. The model
// still becomes ready, but never hands out a buffer it could not fill: it
// fills it at the next ask the device allows.
TEST_F(DeviceReset, BufferTheDeviceRefusedToFillIsFilledBeforeItIsHandedOut)
{
    struct Row {
        const char* what;
        bool singleStream;
        const char* operation;
        unsigned nth;
    };
    const Row rows[] = {
        {"index buffer", false, "lockIndexBuffer", 1},
        {"position buffer", false, "lockVertexBuffer", 1},
        {"texture coordinates", false, "lockVertexBuffer", 2},
        {"one-stream index buffer", true, "lockIndexBuffer", 1},
        {"one-stream vertices", true, "lockVertexBuffer", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(begin(row.singleStream));
        // Every lock from the refused one on fails until the device recovers.
        rr->failNth(row.operation, row.nth, 0);
        qel::IModel* model = load();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
        EXPECT_EQ(model->getIndexBuffer(), nullptr);
        EXPECT_EQ(model->getVertexBufferTexcoord(), nullptr);
        EXPECT_EQ(positionsOf(model), nullptr);

        rr->clearFailures();
        ASSERT_NO_FATAL_FAILURE(expectSoundBuffers(model, row.singleStream));
        m_engine->getModelManager()->releaseModel(m_model);
        m_model = nullptr;
    }
}

// The client's usual loop around a device reset, on a node: a reset with a
// loss while the model completes and the node updates, and a model manager's
// reset between update and draw. Nothing drawn afterwards is released.
TEST_F(DeviceReset, NodeDrawnAfterAResetBindsOnlyLiveBuffers)
{
    for (bool loss : {true, false}) {
        SCOPED_TRACE(loss ? "completed while lost" : "reset between update and draw");
        ASSERT_NO_FATAL_FAILURE(begin(false));
        qel::IRenderSystem* rs = m_engine->getRenderSystem();
        const qel::Color4 white(1, 1, 1, 1);
        qel::ModelNode* node = qel::ModelNodeCreater::create(m_path, nullptr, 0, 0);
        ASSERT_NE(node, nullptr);
        m_nodes.push_back(node);
        if (loss) m_engine->onDeviceLost();
        for (int i = 0; i < 4; ++i) stolvar::getIoRequestManager()->pump();
        node->update(0, 33, rs, white);
        if (loss) {
            m_engine->onDeviceReset();
        } else {
            m_engine->getModelManager()->onDeviceReset();
        }
        rr->clearCalls();
        node->render(rs, true);
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
        // The next frame draws the square.
        node->update(0, 33, rs, white);
        rr->clearCalls();
        node->render(rs, true);
        EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
        node->release();
        m_nodes.clear();
    }
}

}  // namespace

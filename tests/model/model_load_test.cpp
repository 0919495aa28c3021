// One model's whole road: a writer-made MZ file on disk, requested through
// the model manager, decoded on the I/O loader thread, completed on the
// pumping thread, then posed and skinned.
#include "model/FilledModelTestSupport.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"

#include <morvane/Bone.h>
#include <morvane/IModelManager.h>
#include <morvane/IVertexBuffer.h>
#include <morvane/Skeleton.h>

#include <memory>

namespace {

using testsupport::MzWriter;

MzWriter::Model walkingModel()
{
    MzWriter::Model m;  // the newest version
    MzWriter::Vertex v;
    v.position = {{1, 0, 0}};
    v.weights = {{1, 0, 0, 0}};
    v.bones = {{0, 0, 0, 0}};
    m.vertices.push_back(v);
    v.position = {{0, 1, 0}};
    v.weights = {{0.5f, 0.5f, 0, 0}};
    v.bones = {{0, 1, 0, 0}};
    m.vertices.push_back(v);
    v.position = {{0, 0, 1}};
    v.weights = {{0, 1, 0, 0}};
    v.bones = {{0, 1, 0, 0}};
    m.vertices.push_back(v);
    m.indices = {0, 1, 2};
    m.subModels.push_back({0, 0, 3, 0, 3, 1, "body"});
    MzWriter::Material material;
    material.name = "skin";
    m.materials.push_back(material);
    m.animations.push_back({"Walk", 0, 1000});

    MzWriter::Bone root;
    root.objectId = 0;
    root.name = "root";
    root.translation = {{0, {{0, 0, 0}}}, {1000, {{30, 0, 0}}}};
    MzWriter::Bone arm;
    arm.objectId = 1;
    arm.name = "arm";
    arm.parentId = 0;
    arm.translation = {{0, {{0, 3, 0}}}};
    m.bones = {root, arm};
    return m;
}

class LoadEndToEnd : public filledmodel::LoadEngine {};

TEST_F(LoadEndToEnd, RequestedModelIsDecodedCompletedPosedAndSkinned)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false));
    stolvar::getIoRequestManager()->setSynchronous(false);
    modeltest::TempFiles files;
    const std::string path = files.write("walker.mz", MzWriter::write(walkingModel()));

    qel::IModelManager* models = m_engine->getModelManager();
    ASSERT_EQ(models->findModel(path), nullptr);
    qel::IModel* model = models->createModel(path);
    ASSERT_NE(model, nullptr);
    std::vector<std::string> log;
    filledmodel::LogObserver observer(&log, "inst");
    modeltest::observe(model, &observer, "Inst1");
    rr->clearCalls();
    ASSERT_TRUE(model->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() >= qel::MODEL_STATE_READY; }));
    ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(log, std::vector<std::string>{"inst.loaded"});
    EXPECT_EQ(model->getNumFaces(), 1u);
    EXPECT_EQ(stolvar::getCacheManager()->getTotalSize(), model->getSize());
    EXPECT_EQ(refrender::count(rr->calls(), "createVertexBuffer"), 2u);
    EXPECT_EQ(refrender::count(rr->calls(), "createIndexBuffer"), 1u);

    const std::unique_ptr<qel::Skeleton> skeleton = filledmodel::skeletonFor(model);
    // Posed at the end of the frame that holds 180 ms (200 ms): the root has
    // moved 6 to the right.
    const qel::AnimationTime t{0, 1000, 180, 0};
    const float x = static_cast<float>(qel::ModelSkeleton::snapTime(180)) * 0.03f;
    ASSERT_TRUE(model->updateSkeleton(skeleton.get(), m_engine->getRenderSystem(), &t));
    EXPECT_NEAR(skeleton->getBone("ARM")->getTransformedPivot().x, x, 1e-3f);
    EXPECT_NEAR(skeleton->getBone("arm")->getTransformedPivot().y, 3.0f, 1e-3f);
    qel::IVertexBuffer* skinned = model->skinSoftware(skeleton.get(), &t);
    ASSERT_NE(skinned, nullptr);
    const std::vector<float> got = floats(skinned);
    const std::vector<float> want = {x + 1, 0, 0, x, 2.5f, 0, x, 3, 1};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << i;

    model->removeObserver(&observer);
    EXPECT_TRUE(models->releaseModel(model));
}

// A client releases the engine while it still holds a ready model, then
// starts another engine. The old model leaves with its engine: its buffers go
// back to the render system they came from, no later engine finds it by name
// (the same file loads afresh), and the old references given back later reach
// neither the new engine's manager nor its cache.
TEST_F(LoadEndToEnd, ModelOfAReleasedEngineIsNeverHandedToTheNext)
{
    ASSERT_NO_FATAL_FAILURE(start(1, false));
    stolvar::getIoRequestManager()->setSynchronous(false);
    modeltest::TempFiles files;
    const std::string path = files.write("walker.mz", MzWriter::write(walkingModel()));
    qel::IModelManager* models = m_engine->getModelManager();
    qel::IModel* old = models->createModel(path);
    ASSERT_NE(old, nullptr);
    std::vector<std::string> log;
    filledmodel::LogObserver observer(&log, "old");
    modeltest::observe(old, &observer, "Inst1");
    ASSERT_TRUE(old->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return old->getLoadState() >= qel::MODEL_STATE_READY; }));
    ASSERT_NE(old->getIndexBuffer(), nullptr);
    ASSERT_EQ(models->findModel(path), old);  // a second client's reference

    getMorvane()->release();
    m_engine = nullptr;
    EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();
    EXPECT_EQ(stolvar::getCacheManager()->findCache(path), nullptr);
    EXPECT_EQ(old->getLoadState(), qel::MODEL_STATE_FAILED);
    EXPECT_EQ(old->getIndexBuffer(), nullptr);
    EXPECT_EQ(old->getVertexBufferTexcoord(), nullptr);
    EXPECT_EQ(old->createVertexBuffer(), nullptr);

    ASSERT_NO_FATAL_FAILURE(start(1, false));
    stolvar::getIoRequestManager()->setSynchronous(false);
    qel::IModelManager* later = m_engine->getModelManager();
    EXPECT_EQ(later->findModel(path), nullptr);
    old->requestLoad(1, 0, 0);
    EXPECT_EQ(old->getLoadState(), qel::MODEL_STATE_FAILED);
    EXPECT_TRUE(old->requestAnimation("Walk"));
    EXPECT_EQ(stolvar::getIoRequestManager()->getPendingCount(), 0);
    qel::IModel* fresh = later->createModel(path);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    ASSERT_TRUE(fresh->requestLoad(1, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return fresh->getLoadState() >= qel::MODEL_STATE_READY; }));
    EXPECT_EQ(fresh->getLoadState(), qel::MODEL_STATE_READY);
    EXPECT_EQ(log, std::vector<std::string>{"old.loaded"}) << "the old model's observer hears nothing new";
    const std::size_t cached = stolvar::getCacheManager()->getCount();

    // The two old references come back through the new manager, the way an
    // old instance gives its model back; the new model keeps its own.
    old->removeObserver(&observer);
    EXPECT_TRUE(later->releaseModel(old));
    EXPECT_TRUE(later->releaseModel(old));
    EXPECT_EQ(stolvar::getCacheManager()->getCount(), cached);
    EXPECT_EQ(later->findModel(path), fresh);
    EXPECT_TRUE(later->releaseModel(fresh));
    EXPECT_TRUE(later->releaseModel(fresh));
    EXPECT_EQ(later->findModel(path), nullptr) << "the new model went with its own last reference";
    EXPECT_TRUE(rr->misuses().empty()) << rr->misuses().front();
}

}  // namespace

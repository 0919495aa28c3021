// One instance's whole road through the real model manager: a writer-made MZ
// file and its texture on disk, decoded on the loader thread, completed while
// the client pumps, then animated, skinned, queued and drawn.
#include "instance/InstanceTestSupport.h"
#include "instance/WalkerModel.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"

#include <morvane/Bone.h>
#include <morvane/RenderQueue.h>

#include <cstdint>

namespace {

using testsupport::MzWriter;

class InstanceEndToEnd : public insttest::InstanceTest {};

TEST_F(InstanceEndToEnd, WriterMadeModelLoadsAnimatesAndDraws)
{
    // Asynchronous requests let the model decode away from this thread, so each wait below has to
    // pump until the model or the queue is ready.
    stolvar::getIoRequestManager()->setSynchronous(false);
    modeltest::TempFiles files;
    const std::string texture = files.write("skin.tga", "texture bytes");
    // The model file is written by MzWriter from the walker description and refers to the
    // texture's path on disk, so loading it also asks for the texture.
    const std::string path = files.write("walker.mz", MzWriter::write(insttest::walkerModel(texture)));

    auto* first = new qel::ModelInstance();
    instances.push_back(first);
    ASSERT_TRUE(first->create(nullptr, path, nullptr, 0, 0));
    qel::IModel* model = first->getModel();
    // Any state from READY onward ends the wait, and the next line tells READY apart from the
    // others, so a failed load stops the test instead of timing out.
    ASSERT_TRUE(modeltest::pumpUntil([&] { return model->getLoadState() >= qel::MODEL_STATE_READY; }));
    ASSERT_EQ(model->getLoadState(), qel::MODEL_STATE_READY);
    ASSERT_EQ(first->getSubModelInstances().size(), 1u);
    EXPECT_EQ(first->getBone("ARM")->getParent(), first->getBone("root"));
    EXPECT_EQ(first->getCurrentAnimation(), "Walk");
    // The face counter grows by each live instance's faces; the second instance below takes it
    // from 2 to 4.
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], 2);

    qel::RenderQueue queue;
    // The queue stays empty until the texture has come back and a skinned buffer exists, so the
    // update, advance and queue steps repeat until something is queued. The queue is cleared on
    // each try so entries from earlier tries do not pile up.
    ASSERT_TRUE(modeltest::pumpUntil([&] {
        first->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
        first->advanceTime(33);
        queue.clear();
        first->updateRenderQueue(&queue, true, 0.3f);
        return !queue.empty();
    }));
    ASSERT_NE(first->getVertexBuffer(), nullptr);
    // Advancing 33 ms per try moves the walk clip off its first key, and that pose carries the
    // root's pivot to a positive x.
    EXPECT_GT(first->getBone("root")->getTransformedPivot().x, 0.0f) << "posed along the walk";

    // Clearing the recorder first means only this render's calls are searched.
    rr->clearCalls();
    queue.render(rs);
    const std::vector<const refrender::Call*> draws = refrender::find(rr->calls(), "drawIndexedRange");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->text, "drawIndexedRange(2,0,0,6,0,3)");
    ASSERT_NE(draws[0]->findStream(0), nullptr);
    // Stream 0 of the draw is the instance's skinned vertex buffer; both sides are compared
    // through the label the recorder gives that buffer.
    EXPECT_EQ(draws[0]->findStream(0)->buffer, rr->label(first->getVertexBuffer()));

    // A second instance finds the model cached and ready.
    auto* second = new qel::ModelInstance();
    instances.push_back(second);
    ASSERT_TRUE(second->create(nullptr, path, nullptr, 0, 0));
    // The manager hands back the cached model rather than loading the path again, so the second
    // instance's parts are initialised as soon as create returns.
    EXPECT_EQ(second->getModel(), model);
    EXPECT_TRUE(second->getSubModelInstances()[0]->isInitialised());
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], 4);

    // The cache recycles the model's frame caches: no instance keeps a
    // released skinned buffer.
    second->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    // A budget of zero makes the trim evict everything; the budget is then raised again so later
    // skinning is not evicted at once.
    stolvar::getCacheManager()->setBudget(0);
    stolvar::getCacheManager()->trim();
    stolvar::getCacheManager()->setBudget(SIZE_MAX);
    EXPECT_EQ(first->getVertexBuffer(), nullptr);
    EXPECT_EQ(second->getVertexBuffer(), nullptr);
    // The part's appearance drops its pointer together with the instance, so no stale buffer can
    // reach a draw.
    EXPECT_EQ(first->getSubModelInstances()[0]->getAppearance().vertexBuffer, nullptr);
    queue.clear();
    first->updateRenderQueue(&queue, true, 0.3f);
    // With no skinned buffer the instance queues nothing until its next update.
    EXPECT_TRUE(queue.empty());
    first->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
    // The next update skins again into a new buffer.
    EXPECT_NE(first->getVertexBuffer(), nullptr);

#ifndef MORVANE_OLDER_BUILD
    discard(first);
    discard(second);
    // Both discards have taken their faces back off the counter.
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], 0);
    // A discard defers the deletion, so the engine holds both instances until they are destroyed.
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 2u);
    engine->destroyAllDiscardedInstances();
    // Destroying the discarded instances drops the model's last user, and the manager no longer
    // finds it under its path.
    EXPECT_EQ(engine->getModelManager()->findModel(path), nullptr) << "the last instance let the model go";
#endif
}

// The decoder lets a sub-model name the material one past the last: that
// part has no layers, is never drawn, and keeps nothing else from drawing.
TEST_F(InstanceEndToEnd, PartWithMaterialIndexPastTheListIsLeftOut)
{
    stolvar::getIoRequestManager()->setSynchronous(false);
    modeltest::TempFiles files;
    const std::string texture = files.write("skin.tga", "texture bytes");
    MzWriter::Model m = insttest::walkerModel(texture);
    // The first part is rewritten and a second part, "ghost", is appended whose first field is 1,
    // which the comment above the test calls one past the material list.
    m.subModels[0] = {0, 0, 4, 0, 3, 1, "body"};
    m.subModels.push_back({1, 0, 4, 3, 3, 1, "ghost"});
    const std::string path = files.write("ghost.mz", MzWriter::write(m));

    auto* inst = new qel::ModelInstance();
    instances.push_back(inst);
    ASSERT_TRUE(inst->create(nullptr, path, nullptr, 0, 0));
    ASSERT_TRUE(modeltest::pumpUntil([&] { return inst->getModel()->getLoadState() >= qel::MODEL_STATE_READY; }));
    ASSERT_EQ(inst->getModel()->getLoadState(), qel::MODEL_STATE_READY);
    ASSERT_EQ(inst->getSubModelInstances().size(), 2u);
    // The decoder gives the ghost part a material with no layers rather than failing the load.
    EXPECT_EQ(inst->getSubModelInstances()[1]->getMaterial()->numLayers(), 0);

    qel::RenderQueue queue;
    // Both passes are queued on each try, so the checks below see the normal and the shadow
    // entries from the same frame.
    ASSERT_TRUE(modeltest::pumpUntil([&] {
        inst->update(0, 33, rs, qel::Color4(1, 1, 1, 1));
        queue.clear();
        inst->updateRenderQueue(&queue, true, 0.3f);
        inst->updateRenderQueue(&queue, false, 0.3f);
        return !queue.empty();
    }));
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE), 1u);
    // Only the body part is queued; the ghost part is left out of the opaque queue and, below, out
    // of the shadow queue.
    EXPECT_EQ(queue.getEntry(qel::RENDER_QUEUE_OPAQUE, 0).renderable, inst->getSubModelInstances()[0]);
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_SHADOW), 1u);
    EXPECT_EQ(queue.getEntry(qel::RENDER_QUEUE_SHADOW, 0).renderable, inst->getSubModelInstances()[0]);
    rr->clearCalls();
    queue.render(rs);
    // One draw comes from each queue, both for the body part with the same arguments.
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}),
              (std::vector<std::string>{"drawIndexedRange(2,0,0,3,0,3)", "drawIndexedRange(2,0,0,3,0,3)"}));
}

}  // namespace

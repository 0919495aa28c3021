// A part's draw record is filled by the frame's update and read when the
// frame is drawn. Whatever the client does in between (retexture a part or
// a cloak, lose and reset the device, let files arrive while the device is
// lost), the draw binds only live objects, and picking never locks what the
// device has lost.
#include "instance/NodeTestSupport.h"
#include "instance/WalkerModel.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"

#include <morvane/Cloke.h>
#include <morvane/IEffect.h>
#include <morvane/IModelManager.h>
#include <morvane/RenderQueue.h>

#include <string>
#include <vector>

namespace {

using insttest::FakeModel;
using qel::ModelNode;

const qel::Color4 WHITE(1, 1, 1, 1);

class DrawRecords : public nodetest::NodeTest {
protected:
    void TearDown() override
    {
        stolvar::getIoRequestManager()->setSynchronous(false);
        NodeTest::TearDown();
    }

    // The walker on disk, its part turned into a square of two triangles
    // facing -z (x and y from 0 to 1) that stays where it is; the pump
    // completes what was asked in the same call. With a ghost, the second
    // triangle is a part of its own without a material, never drawn.
    std::string squareOnDisk(bool ghost = false)
    {
        stolvar::getIoRequestManager()->setSynchronous(true);
        testsupport::MzWriter::Model m = insttest::walkerModel(files.write("skin.tga", "texture bytes"));
        const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        for (std::size_t i = 0; i < 4; ++i) m.vertices[i].position = {{corners[i][0], corners[i][1], corners[i][2]}};
        m.bones[0].translation.clear();
        if (ghost) {
            m.subModels[0] = {0, 0, 4, 0, 3, 1, "body"};
            m.subModels.push_back({1, 0, 4, 3, 3, 1, "ghost"});
        }
        return files.write("square.mz", testsupport::MzWriter::write(m));
    }
    static void pump() { stolvar::getIoRequestManager()->pump(); }
    static bool picked(ModelNode* n)
    {
        return n->hittest(qel::Vector3(0.25f, 0.5f, -5), qel::Vector3(0, 0, 1), 1.0f);
    }

    // From now on the texture manager's registry and the layers that took it
    // hold the texture: the test's own use goes.
    void letGo(const std::string& name)
    {
        qel::ITexture* t = rs->getTextureManager()->findTexture(name.c_str());
        ASSERT_NE(t, nullptr);
        t->release();  // the use findTexture took
        auto kept = std::find(textures.begin(), textures.end(), t);
        ASSERT_NE(kept, textures.end());
        textures.erase(kept);
        t->release();
    }

    // The textures bound on a stage while the calls were recorded.
    std::vector<std::string> bound(int stage) const
    {
        std::vector<std::string> out;
        const std::string head = "setTexture(" + std::to_string(stage) + ",";
        for (const std::string& text : rr->texts())
            if (text.compare(0, head.size(), head) == 0) out.push_back(text);
        return out;
    }
    std::string texCall(int stage, const std::string& name) const
    {
        qel::ITexture* t = rs->getTextureManager()->findTexture(name.c_str());
        const std::string call = "setTexture(" + std::to_string(stage) + "," + rr->label(t) + ")";
        if (t) t->release();  // the use findTexture took
        return call;
    }

    modeltest::TempFiles files;
};

// ---- retexturing between update and draw ----

enum class Retexture { SetTexture, ReplaceTexture, RestoreTexture, CloakTexture, CloakRestore, Flow };

struct RetextureCase {
    const char* name;
    Retexture how;
    const char* released;  // the texture the retexture lets go, held by the part alone
    const char* drawn;     // the texture the draw binds afterwards
    int stage;
};

void PrintTo(const RetextureCase& c, std::ostream* os) { *os << c.name; }

class RetextureBetweenUpdateAndDraw : public DrawRecords, public ::testing::WithParamInterface<RetextureCase> {};

TEST_P(RetextureBetweenUpdateAndDraw, DrawBindsTheNewTexture)
{
    const RetextureCase& c = GetParam();
    readyModel("hero.mz");
    keepTexture("other.tga");
    keepTexture("red.tga");
    keepTexture("flowA.tga");
    keepTexture("flowB.tga");
    const bool cloak = c.how == Retexture::CloakTexture || c.how == Retexture::CloakRestore;
    if (cloak) {
        keepTexture("cape.tga");
        FakeModel& cape = fake("cape.mz");
        cape.addPart("cape", insttest::material("cape.tga"));
        cape.makeBuffers(rs);
        cape.state = qel::MODEL_STATE_READY;
    }
    ModelNode* hero = node("hero.mz");
    qel::ModelInstance* inst = hero->getModelInstance();
    qel::SubModelInstance* part = inst->getSubModel("body");
    ASSERT_NE(part, nullptr);
    if (cloak) {
        ASSERT_TRUE(inst->setSubModel("body", "cape.mz", nullptr, 0));
        part = inst->getCloke("body")->getSubModelList().front();
    }
    // What the part wears before the frame.
    if (c.how == Retexture::RestoreTexture) part->setReplaceTexture(0, "red.tga");
    if (c.how == Retexture::CloakRestore) {
        ASSERT_TRUE(inst->setSubModelTexture("body", "red.tga"));
    }
    if (c.how == Retexture::Flow) part->setTextureFlow(true, 1.0f, "flowA.tga");
    letGo(c.released);

    hero->update(0.0f, 33.0f, rs, WHITE);
    switch (c.how) {
    case Retexture::SetTexture: part->setTexture(0, "other.tga"); break;
    case Retexture::ReplaceTexture: part->setReplaceTexture(0, "other.tga"); break;
    case Retexture::RestoreTexture: part->restoreTexture(0); break;
    case Retexture::CloakTexture: ASSERT_TRUE(inst->setSubModelTexture("body", "other.tga")); break;
    case Retexture::CloakRestore: ASSERT_TRUE(inst->setSubModelTexture("body", "")); break;
    case Retexture::Flow: part->setTextureFlow(true, 1.0f, "flowB.tga"); break;
    }
    ASSERT_EQ(rs->getTextureManager()->findTexture(c.released), nullptr) << "the retexture let its last use go";
    rr->clearCalls();
    hero->render(rs, true);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << c.name;
    const std::vector<std::string> calls = bound(c.stage);
    EXPECT_NE(std::find(calls.begin(), calls.end(), texCall(c.stage, c.drawn)), calls.end()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetextureBetweenUpdateAndDraw,
    ::testing::Values(RetextureCase{"setTexture", Retexture::SetTexture, "body.tga", "other.tga", 0},
                      RetextureCase{"setReplaceTexture", Retexture::ReplaceTexture, "body.tga", "other.tga", 0},
                      RetextureCase{"restoreTexture", Retexture::RestoreTexture, "red.tga", "body.tga", 0},
                      RetextureCase{"cloak_retextured", Retexture::CloakTexture, "cape.tga", "other.tga", 0},
                      RetextureCase{"cloak_restored", Retexture::CloakRestore, "red.tga", "cape.tga", 0},
                      RetextureCase{"flow_texture", Retexture::Flow, "flowA.tga", "flowB.tga", 1}),
    [](const ::testing::TestParamInfo<RetextureCase>& info) { return std::string(info.param.name); });

// ---- device loss and reset between update and draw ----

enum class Sequence { ArriveWhileLost, ResetWithoutLoss, QueueFilledWhileLost };

struct ResetCase {
    const char* name;
    Sequence sequence;
    bool hardwareSkinning;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetBetweenUpdateAndDraw : public DrawRecords, public ::testing::WithParamInterface<ResetCase> {};

// The frame is updated (and maybe queued) before the device comes back and
// drawn after, also when the file arrived while the device was lost and
// built its buffers then. The draw binds nothing released, and the next
// frame draws again.
TEST_P(ResetBetweenUpdateAndDraw, DrawBindsOnlyLiveBuffers)
{
    const ResetCase& c = GetParam();
    start(c.hardwareSkinning);
    const std::string path = squareOnDisk();
    ModelNode* hero = node(path);
    if (c.sequence == Sequence::ArriveWhileLost) engine->onDeviceLost();
    pump();
    pump();
    ASSERT_EQ(hero->getModelInstance()->getModel()->getLoadState(), qel::MODEL_STATE_READY);
    hero->update(0.0f, 33.0f, rs, WHITE);
    qel::RenderQueue queue;
    switch (c.sequence) {
    case Sequence::ArriveWhileLost:
        engine->onDeviceReset();
        hero->render(rs, true);
        break;
    case Sequence::ResetWithoutLoss:
        engine->getModelManager()->onDeviceReset();
        hero->render(rs, true);
        break;
    case Sequence::QueueFilledWhileLost:
        engine->onDeviceLost();
        hero->update(0.0f, 33.0f, rs, WHITE);
        hero->updateRenderQueue(&queue, true, 0.3f);
        hero->updateRenderQueue(&queue, false, 0.3f);
        engine->onDeviceReset();
        queue.render(rs);
        break;
    }
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    hero->update(0.0f, 33.0f, rs, WHITE);
    rr->clearCalls();
    hero->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u) << "drawn again after the next update";
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetBetweenUpdateAndDraw,
    ::testing::Values(ResetCase{"arrive_while_lost", Sequence::ArriveWhileLost, false},
                      ResetCase{"arrive_while_lost_hardware", Sequence::ArriveWhileLost, true},
                      ResetCase{"reset_without_loss", Sequence::ResetWithoutLoss, false},
                      ResetCase{"reset_without_loss_hardware", Sequence::ResetWithoutLoss, true},
                      ResetCase{"queue_filled_while_lost", Sequence::QueueFilledWhileLost, false},
                      ResetCase{"queue_filled_while_lost_hardware", Sequence::QueueFilledWhileLost, true}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// A model may make any of its buffers anew at a reset and let the old ones
// go without telling its observers. Records filled before (queued for the
// normal and the shadow pass, of the instance and of its cloak) take the
// model's current buffers when drawn or picked, and forget their skinned
// buffer, which may have gone with them, until the next update.
struct RemadeCase {
    const char* name;
    bool index;
    bool texcoord;
    bool hardwareSkinning;
};

void PrintTo(const RemadeCase& c, std::ostream* os) { *os << c.name; }

class BuffersRemadeAfterUpdate : public DrawRecords, public ::testing::WithParamInterface<RemadeCase> {
protected:
    // The model's skinned (position) buffer and the chosen ones, made anew;
    // the old ones released.
    void remake(FakeModel& m, bool index, bool texcoord)
    {
        qel::IBufferManager* bm = rs->getBufferManager();
        m.skinnedBuffer->release();
        m.skinnedBuffer = bm->createVertexBuffer(12, 3, 1, 0);
        if (index) {
            m.indexBuffer->release();
            m.indexBuffer = bm->createIndexBuffer(0, 3, 1, 0);
        }
        if (texcoord) {
            m.texcoordBuffer->release();
            m.texcoordBuffer = bm->createVertexBuffer(8, 3, 1, 0);
        }
    }
};

TEST_P(BuffersRemadeAfterUpdate, RecordsTakeTheNewOnes)
{
    const RemadeCase& c = GetParam();
    start(c.hardwareSkinning);
    FakeModel& hero = readyModel("hero.mz");
    keepTexture("cape.tga");
    FakeModel& cape = fake("cape.mz");
    cape.addPart("cape", insttest::material("cape.tga"));
    cape.makeBuffers(rs);
    cape.state = qel::MODEL_STATE_READY;
    qel::IEffect* effect = rs->getEffectManager()->createEffect("skinning.fx");
    ASSERT_NE(effect, nullptr);
    for (FakeModel* m : {&hero, &cape}) {
        m->effect = effect;
        m->blendBuffer = rs->getBufferManager()->createVertexBuffer(32, 3, 1, 0);
    }
    // Both the own part and a second one, hidden under the cloak.
    hero.addPart("belt", insttest::material("body.tga"));
    ModelNode* n = node("hero.mz");
    ASSERT_TRUE(n->getModelInstance()->setSubModel("belt", "cape.mz", nullptr, 0));
    const std::vector<qel::Vector3> corners = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    triangles(hero, corners);
    triangles(cape, corners);
    n->update(0.0f, 33.0f, rs, WHITE);
    ASSERT_TRUE(n->hittest(qel::Vector3(0, 0, -5), qel::Vector3(0, 0, 1), 1.0f));
    qel::RenderQueue queue;
    n->updateRenderQueue(&queue, true, 0.3f);
    n->updateRenderQueue(&queue, false, 0.3f);
    ASSERT_EQ(queue.getQueueSize(qel::RENDER_QUEUE_OPAQUE), 2u);

    remake(hero, c.index, c.texcoord);
    remake(cape, c.index, c.texcoord);
    EXPECT_FALSE(n->hittest(qel::Vector3(0, 0, -5), qel::Vector3(0, 0, 1), 1.0f)) << "nothing current to pick";
    queue.render(rs);
    n->render(rs, true);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());

    triangles(hero, corners);
    triangles(cape, corners);
    n->update(0.0f, 33.0f, rs, WHITE);
    EXPECT_TRUE(n->hittest(qel::Vector3(0, 0, -5), qel::Vector3(0, 0, 1), 1.0f));
    rr->clearCalls();
    n->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 2u) << "drawn again after the next update";
    EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    n->release();
    forget(n);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuffersRemadeAfterUpdate,
                         ::testing::Values(RemadeCase{"index", true, false, false},
                                           RemadeCase{"texcoord", false, true, false},
                                           RemadeCase{"all", true, true, false},
                                           RemadeCase{"index_hardware", true, false, true},
                                           RemadeCase{"texcoord_hardware", false, true, true}),
                         [](const ::testing::TestParamInfo<RemadeCase>& info) { return std::string(info.param.name); });

// ---- picking while the device is lost ----

// The client goes on updating while the device is lost, and picks
// meanwhile: nothing the device has lost is locked and the ray meets
// nothing. Once the device is back and the frame updated, picking answers
// again, also for an instance with a part that is never drawn.
TEST_F(DrawRecords, PickingWhileLostLocksNothingLost)
{
    const std::string path = squareOnDisk(true);
    ModelNode* hero = node(path);
    pump();
    pump();
    ASSERT_EQ(hero->getModelInstance()->getSubModelInstances().size(), 2u);
    ASSERT_EQ(hero->getModelInstance()->getSubModelInstances()[1]->getMaterial()->numLayers(), 0);
    hero->update(0.0f, 33.0f, rs, WHITE);
    ASSERT_TRUE(picked(hero));
    for (int manager = 0; manager < 2; ++manager) {
        if (manager)
            engine->getModelManager()->onDeviceLost();
        else
            engine->onDeviceLost();
        EXPECT_FALSE(picked(hero));
        hero->update(0.0f, 33.0f, rs, WHITE);
        EXPECT_FALSE(picked(hero));
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
        if (manager)
            engine->getModelManager()->onDeviceReset();
        else
            engine->onDeviceReset();
        hero->update(0.0f, 33.0f, rs, WHITE);
        hero->render(rs, true);
        EXPECT_TRUE(picked(hero));
        EXPECT_EQ(rr->misuses(), std::vector<std::string>());
    }
}

}  // namespace

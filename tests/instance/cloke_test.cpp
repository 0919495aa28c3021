// Cloaks: putting on, replacing and taking off; models not cached yet;
// skinning with the wearer's skeleton, tinting and drawing in place of the
// hidden part; retexturing and restoring the cloak's own texture; layerless
// cloak parts.
#include "instance/NodeTestSupport.h"

#include <morvane/Cloke.h>
#include <morvane/RenderQueue.h>

namespace {

using insttest::FakeModel;
using nodetest::NodeTest;
using qel::Cloke;
using qel::ModelInstance;

// Adds to the node fixture a way to put cloak models in the cache and to count what one update of
// a node queues, so each test can tell which parts end up drawn.
class ClokeTest : public NodeTest {
protected:
    // A cloak model of one part textured with texture (kept, so it is found
    // at once) in the cache.
    FakeModel& cloakModel(const std::string& name = "cloak.mz", const std::string& texture = "cloth.tga",
                          bool ready = true)
    {
        keepTexture(texture);
        FakeModel& m = fake(name);
        m.addPart("cloth", insttest::material(texture));
        // infoLoaded lets the cloak learn its part names when it is created; with ready false the
        // model gets no buffers and stays not ready, so a test can later call makeBuffers and
        // becomeReady to watch the cloak catch up.
        m.infoLoaded = true;
        if (ready) {
            m.makeBuffers(rs);
            m.state = qel::MODEL_STATE_READY;
        }
        return m;
    }
    // Queues the node once with the arguments every test here uses and sums the sizes of all
    // RENDER_QUEUE_COUNT queues, so the result counts entries whichever queue each one lands in.
    unsigned queued(qel::ModelNode* n)
    {
        qel::RenderQueue queue;
        n->updateRenderQueue(&queue, true, 0.3f);
        unsigned count = 0;
        for (unsigned q = 0; q < qel::RENDER_QUEUE_COUNT; ++q) count += queue.getQueueSize(q);
        return count;
    }
};

TEST_F(ClokeTest, PutOnReplaceAndTakeOff)
{
    readyModel();
    FakeModel& first = cloakModel();
    FakeModel& second = cloakModel("cape.mz", "cape.tga");
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    qel::SubModelInstance* body = inst->getSubModel("body");

    // An unknown part name fails, while taking off with a null file succeeds even with no cloak
    // on; the getters then give empty names.
    EXPECT_FALSE(inst->setSubModel("no such part", "cloak.mz", nullptr, 0));
    EXPECT_TRUE(inst->setSubModel("body", nullptr, nullptr, 0)) << "nothing to take off";
    EXPECT_EQ(inst->getCloke("body"), nullptr);
    EXPECT_EQ(inst->getClokeFilename("body"), "");
    EXPECT_EQ(inst->getClokeTextureFilename("body"), "");

    // Putting on finds the part without regard to case (BODY finds body), but the cloak is stored
    // under the exact string given, so every later lookup in this test uses BODY.
    ASSERT_TRUE(inst->setSubModel("BODY", "cloak.mz", nullptr, 0));
    EXPECT_FALSE(body->isVisible());
    Cloke* cloke = inst->getCloke("BODY");
    ASSERT_NE(cloke, nullptr);
    EXPECT_EQ(inst->getCloke("body"), nullptr) << "cloaks are kept under the name as given";
#ifndef MORVANE_OLDER_BUILD
    // Unless MORVANE_OLDER_BUILD is defined, the cloak registers as an observer of its model under
    // the tag shown and starts with no bone transform.
    EXPECT_TRUE(first.observes(cloke, "Cloke2"));
    EXPECT_EQ(cloke->getBoneTransform(), nullptr);
#else
    EXPECT_TRUE(first.observes(cloke, ""));
#endif
    // A cloak whose model is ready is initialised inside create.
    ASSERT_EQ(cloke->getSubModelList().size(), 1u);
    EXPECT_TRUE(cloke->getSubModelList()[0]->isInitialised());
    EXPECT_EQ(cloke->getSubModelList()[0]->getOwner(), inst);
    EXPECT_EQ(inst->getClokeFilename("BODY"), "cloak.mz");
    EXPECT_EQ(inst->getClokeTextureFilename("BODY"), "cloth.tga");

    // Replacing keeps the body hidden, drops the first cloak's observer from its model and reports
    // the new cloak's own texture name.
    ASSERT_TRUE(inst->setSubModel("BODY", "cape.mz", nullptr, 0));
    EXPECT_TRUE(first.observers.empty()) << "the replaced cloak let its model go";
    EXPECT_FALSE(body->isVisible());
    EXPECT_EQ(inst->getClokeTextureFilename("BODY"), "cape.tga");

    // A cloak file the manager cannot make: no entry; the part stays hidden.
    EXPECT_FALSE(inst->setSubModel("BODY", "cape.txt", nullptr, 0));
    EXPECT_EQ(inst->getCloke("BODY"), nullptr);
    EXPECT_TRUE(second.observers.empty());
    EXPECT_FALSE(body->isVisible());

    // An empty file name takes the cloak off just as null does, which makes the body visible
    // again.
    ASSERT_TRUE(inst->setSubModel("BODY", "cape.mz", nullptr, 0));
    ASSERT_TRUE(inst->setSubModel("BODY", "", nullptr, 0));
    EXPECT_TRUE(body->isVisible());
    EXPECT_EQ(inst->getCloke("BODY"), nullptr);
}

TEST_F(ClokeTest, SkinnedWithTheWearerAndDrawnInPlaceOfThePart)
{
    FakeModel& hero = readyModel();
    hero.addPart("boots", insttest::material("body.tga"));
    // With ready false the cloak's part already exists from the known names but is not
    // initialised, so the first update skins nothing and only the boots are queued, the body being
    // hidden.
    FakeModel& cloak = cloakModel("cloak.mz", "cloth.tga", false);
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    ASSERT_TRUE(inst->setSubModel("body", "cloak.mz", nullptr, 0));
    Cloke* cloke = inst->getCloke("body");
    ASSERT_EQ(cloke->getSubModelList().size(), 1u) << "pre-loaded from the known names";

    // The cloak's model is not ready: the wearer is drawn without it.
    n->update(0, 10, rs, qel::Color4::White);
    EXPECT_EQ(cloak.softwareSkins, 0);
    EXPECT_EQ(queued(n), 1u);

    // Once the model is ready the part initialises through the observer call; the next update
    // skins it once, and both the cloak and its part point at the model's skinned buffer.
    cloak.makeBuffers(rs);
    cloak.becomeReady();
    EXPECT_TRUE(cloke->getSubModelList()[0]->isInitialised());
    n->update(0, 10, rs, qel::Color4::White);
    EXPECT_EQ(cloak.softwareSkins, 1);
    EXPECT_EQ(cloke->getVertexBuffer(), cloak.skinnedBuffer);
    EXPECT_EQ(cloke->getSubModelList()[0]->getVertexBuffer(), cloak.skinnedBuffer);
    EXPECT_EQ(queued(n), 2u) << "boots and the cloak's part; the body is hidden";

    // Losing the device must clear both pointers, so neither the cloak nor its part keeps a buffer
    // the device has dropped.
    cloak.loseDevice();
    EXPECT_EQ(cloke->getVertexBuffer(), nullptr);
    EXPECT_EQ(cloke->getSubModelList()[0]->getVertexBuffer(), nullptr);

#ifndef MORVANE_OLDER_BUILD
    // The big-texture flag set on the node reaches the cloak's model and the first layer of the
    // cloak's part.
    n->setIsBigTexture(true);
    EXPECT_TRUE(cloak.bigTexture);
    EXPECT_TRUE(cloke->getSubModelList()[0]->getMaterial()->getLayer(0)->getIsBigTexture());
#endif
}

// A cloak model that is not cached yet is created, observed and requested
// once; its parts come with its load.
TEST_F(ClokeTest, UncachedCloakModelIsCreatedAndRequested)
{
    readyModel();
    keepTexture("cloth.tga");
    FakeModel& cloak = unborn("cloak.mz");
    cloak.addPart("cloth", insttest::material("cloth.tga"));
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    // The last argument, 5, reaches the load request as field a; mode holds the value field b must
    // have under each build.
    ASSERT_TRUE(inst->setSubModel("body", "cloak.mz", nullptr, 5));
    EXPECT_EQ(creator->created, std::vector<std::string>{"cloak.mz"});
    Cloke* cloke = inst->getCloke("body");
    ASSERT_NE(cloke, nullptr);
    EXPECT_EQ(cloke->getModel(), &cloak);
    EXPECT_EQ(cloak.infoStreams.size(), 1u);
    EXPECT_TRUE(cloke->getSubModelList().empty()) << "no names known yet";
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(cloak.observes(cloke, "Cloke1"));
    const std::int32_t mode = 0;
#else
    EXPECT_TRUE(cloak.observes(cloke, ""));
    const std::int32_t mode = 2;
#endif
    // One observer and one request: creating the cloak must ask for the uncached model only once.
    EXPECT_EQ(cloak.observers.size(), 1u);
    ASSERT_EQ(cloak.requests.size(), 1u);
    EXPECT_EQ(cloak.requests[0].flag, 1);
    EXPECT_EQ(cloak.requests[0].a, 5);
    EXPECT_EQ(cloak.requests[0].b, mode);

    // The part list arrives with the load, and the new part is owned by the wearer's instance.
    cloak.makeBuffers(rs);
    cloak.becomeReady();
    ASSERT_EQ(cloke->getSubModelList().size(), 1u);
    EXPECT_TRUE(cloke->getSubModelList()[0]->isInitialised());
    EXPECT_EQ(cloke->getSubModelList()[0]->getOwner(), inst);
    n->update(0, 10, rs, qel::Color4::White);
    EXPECT_EQ(queued(n), 1u) << "the cloak's part in place of the body";
}

// A tint reaches the cloak's parts too, though the part they replace is
// hidden.
TEST_F(ClokeTest, TintReachesTheCloaksParts)
{
    readyModel();
    cloakModel();
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    ASSERT_TRUE(inst->setSubModel("body", "cloak.mz", nullptr, 0));
    const qel::Color4 grey(0.5f, 0.5f, 0.5f, 1);
    // The tint given to update lands on the cloak's part although body is hidden; the colour call
    // that follows must then overwrite it, here with red at 0.25.
    n->update(0, 10, rs, grey);
    qel::SubModelInstance* part = inst->getCloke("body")->getSubModelList()[0];
    EXPECT_EQ(part->getAppearance().color, grey);
#ifndef MORVANE_OLDER_BUILD
    n->updateByColor(rs, qel::Color4(0.25f, 1, 1, 1));
#else
    n->updateColor(rs, qel::Color4(0.25f, 1, 1, 1));
#endif
    EXPECT_EQ(part->getAppearance().color, qel::Color4(0.25f, 1, 1, 1));
}

TEST_F(ClokeTest, TextureGateWaitsForTheCloak)
{
    readyModel();
    FakeModel& cloak = fake("cloak.mz");
    // never.tga is not kept, and perf option 0 stops it from being requested, so the cloak's
    // texture never loads.
    cloak.addPart("cloth", insttest::material("never.tga"));
    cloak.makeBuffers(rs);
    cloak.state = qel::MODEL_STATE_READY;
    stolvar::setPerfOption(0);  // the texture cannot be requested either
    qel::ModelNode* n = node();
    ASSERT_TRUE(n->getModelInstance()->setSubModel("body", "cloak.mz", nullptr, 0));
    n->update(0, 10, rs, qel::Color4::White);
    // While the cloak's texture is missing the instance is not textures-ready and nothing at all
    // is queued.
    EXPECT_EQ(queued(n), 0u);
    EXPECT_FALSE(n->getModelInstance()->isTexturesReady());
    // Taking the cloak off lifts the gate, so the body is queued again on the next update.
    ASSERT_TRUE(n->getModelInstance()->setSubModel("body", nullptr, nullptr, 0));
    n->update(0, 10, rs, qel::Color4::White);
    EXPECT_EQ(queued(n), 1u);
    // Sets every bit of the option again so later tests in the same process can request textures.
    stolvar::setPerfOption(0xFFFFFFFFu);
}

TEST_F(ClokeTest, RetextureAndRestoreTheCloaksOwnTexture)
{
    readyModel();
    keepTexture("a.blp");
    FakeModel& cloak = cloakModel("cloak.mz", "cloth.tga", false);
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    EXPECT_FALSE(inst->setSubModelTexture("body", "a.blp")) << "no cloak yet";
    ASSERT_TRUE(inst->setSubModel("body", "cloak.mz", nullptr, 0));
    qel::SubModelInstance* part = inst->getCloke("body")->getSubModelList()[0];
    // The layer is taken before the cloak's model is ready and the checks after becomeReady read
    // it, so init must keep the same layer object.
    const qel::MaterialLayer* layer = part->getMaterial()->getLayer(0);

    // Before the cloak's model is ready the replacement waits for init;
    // restoring drops it, so init does not bring it back.
    ASSERT_TRUE(inst->setSubModelTexture("body", "a.blp"));
    ASSERT_TRUE(inst->setSubModelTexture("body", ""));
    cloak.makeBuffers(rs);
    cloak.becomeReady();
    EXPECT_EQ(layer->getReplaceTextureName(), "");
    EXPECT_EQ(layer->getMainTexture().getName(), "cloth.tga");

    // After init the replacement applies at once, and restoring undoes it.
    ASSERT_TRUE(inst->setSubModelTexture("body", "a.blp"));
    EXPECT_EQ(layer->getReplaceTextureName(), "a.blp");
    EXPECT_EQ(layer->getMainTexture().getName(), "a.blp");
    // Null restores as the empty string does; the part still has a stage 0 texture and the
    // reported name is the cloak's own, not the replacement.
    ASSERT_TRUE(inst->setSubModelTexture("body", nullptr));
    EXPECT_EQ(layer->getReplaceTextureName(), "");
    EXPECT_EQ(layer->getMainTexture().getName(), "cloth.tga");
    EXPECT_NE(part->getTexture(0), nullptr);
    EXPECT_EQ(inst->getClokeTextureFilename("body"), "cloth.tga");
}

TEST_F(ClokeTest, LayerlessCloakPartsNeverCrash)
{
    readyModel();
    FakeModel& cloak = fake("bare.mz");
    // A default Material gives the part no layers: the texture name reads empty and textureLoaded
    // is true with nothing to wait for.
    cloak.addPart("empty", qel::Material());
    cloak.makeBuffers(rs);
    cloak.state = qel::MODEL_STATE_READY;
    qel::ModelNode* n = node();
    ModelInstance* inst = n->getModelInstance();
    ASSERT_TRUE(inst->setSubModel("body", "bare.mz", nullptr, 0));
    EXPECT_EQ(inst->getClokeTextureFilename("body"), "");
    EXPECT_TRUE(inst->getCloke("body")->textureLoaded());
    // Restoring and retexturing both report success though there is no layer to change.
    EXPECT_TRUE(inst->setSubModelTexture("body", ""));
    EXPECT_TRUE(inst->setSubModelTexture("body", "a.blp"));
    n->update(0, 10, rs, qel::Color4::White);
    EXPECT_EQ(queued(n), 0u) << "the body is hidden and the layerless part never drawn";
    // The layerless part never holds the instance's texture gate shut.
    EXPECT_TRUE(inst->isTexturesReady());
}

#ifdef MORVANE_OLDER_BUILD
TEST_F(ClokeTest, OlderBuildCountsCloaks)
{
    readyModel();
    cloakModel();
    qel::ModelNode* n = node();
    // Reading the counter first lets the test ignore cloaks made elsewhere; putting on must add
    // exactly one and taking off must give it back.
    const int before = engine->getCounters()[qel::COUNTER_CLOKES];
    ASSERT_TRUE(n->getModelInstance()->setSubModel("body", "cloak.mz", nullptr, 0));
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_CLOKES], before + 1);
    ASSERT_TRUE(n->getModelInstance()->setSubModel("body", nullptr, nullptr, 0));
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_CLOKES], before);
}
#endif

}  // namespace

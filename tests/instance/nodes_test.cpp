// Scene nodes: defaults and counters, bone attachment and the world matrix,
// model-type axis mappings, the child list and its walks, tints, release of
// owned children, local transforms, drawing and the node creator.
#include "instance/NodeTestSupport.h"

#include <morvane/Bone.h>
#include <morvane/Cloke.h>
#include <morvane/ConfigModelNode.h>
#include <morvane/RenderQueue.h>

namespace {

using insttest::FakeModel;
using nodetest::NodeTest;
using qel::Matrix4;
using qel::ModelNode;
using qel::Vector3;

void expectNear(const Vector3& got, const Vector3& want)
{
    // Vectors are compared component by component within 1e-4.
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

void expectMatrix(const Matrix4& got, const Matrix4& want)
{
    // Every one of the 16 entries is compared, with its row and column printed on failure.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], want[r][c], 1e-6f) << r << "," << c;
}

class NodesTest : public NodeTest {
protected:
    // A ready model whose bone "Hand" is turned 90 degrees about z and moved
    // by (10, 0, 0); its pivot (0, -10, 0) goes with the bone to (20, 0, 0),
    // which is not where the bone's matrix moves the origin.
    FakeModel& handModel(const std::string& name = "hero.mz")
    {
        // Worked: turning the pivot (0, -10, 0) by 90 degrees about z gives (10, 0, 0), and the
        // translation (10, 0, 0) brings it to (20, 0, 0); the bone's matrix alone takes the origin
        // only to (10, 0, 0).
        FakeModel& m = readyModel(name);
        qel::BoneData* hand = m.addBone("Hand", 1);
        hand->rotation.staticValue = qel::Quaternion(qel::Radian(qel::Math::HALF_PI), Vector3::UNIT_Z);
        hand->translation.staticValue = Vector3(10, 0, 0);
        hand->pivot = Vector3(0, -10, 0);
        m.posing = true;
        return m;
    }
    // Colour last given to one part of the node's instance.
    static qel::Color4 partColour(ModelNode* n, std::size_t part = 0)
    {
        return n->getModelInstance()->getSubModelInstances()[part]->getAppearance().color;
    }
    const qel::Color4 white{1, 1, 1, 1};
};

TEST_F(NodesTest, NewNodeDefaultsAndCounters)
{
    const int before = engine->getCounters()[qel::COUNTER_MODEL_NODES];
    auto* n = new ModelNode();
    // Every new node adds one to the engine's node counter, and release takes it off again.
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_MODEL_NODES], before + 1);
#ifndef MORVANE_OLDER_BUILD
    const int live = ModelNode::getCount();
#endif
    EXPECT_TRUE(n->isNeedUpdate());
    EXPECT_EQ(n->getName(), "");
    EXPECT_EQ(n->getStepLength(), 120);
    EXPECT_EQ(n->getBoundingBox(), qel::Rect(-100, -100, 100, 100));
    expectNear(n->getScale(), Vector3(1, 1, 1));
    EXPECT_EQ(n->getSurfaceDiffuse(), qel::Color4::White);
    EXPECT_EQ(n->getWorldSphere().getRadius(), 1.0f);
    EXPECT_EQ(n->getModelInstance(), nullptr);
    EXPECT_EQ(n->getChild(0), nullptr);
    // Reading the full transform works out the matrix and clears the update flag.
    expectMatrix(n->getFullTransform(), Matrix4::IDENTITY);
    EXPECT_FALSE(n->isNeedUpdate());
    // Without an instance nothing can hang from it, and nothing is hit.
    auto* other = new ModelNode();
    // A node without an instance has no bones, so nothing can be attached to it and a ray hits
    // nothing.
    EXPECT_FALSE(n->addChild(other, "root", true, 0, true));
    EXPECT_FALSE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    other->release();
    n->release();
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_MODEL_NODES], before);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(ModelNode::getCount(), live - 1);
#endif
}

TEST_F(NodesTest, ChildFollowsTheBoneOrOnlyItsPivot)
{
    handModel();
    readyModel("sword.mz");
    ModelNode* parent = node();
    ModelNode* sword = child("sword.mz");
    sword->setPosition(7, 7, 7);
    ASSERT_TRUE(parent->addChild(sword, "hand", true, 0, true));  // names compare without case
    // Attaching resets the child's position, so the (7, 7, 7) set before is dropped.
    expectNear(sword->getPosition(), Vector3::ZERO);
    EXPECT_EQ(sword->getParent(), parent);
    EXPECT_STREQ(sword->getBoneAttachedTo()->getName(), "Hand");

    parent->update(0, 16, rs, white);
    expectNear(sword->getBoneAttachedTo()->getTransformedPivot(), Vector3(20, 0, 0));
    // Turned by the bone, placed at its pivot.
    expectNear(sword->getFullTransform() * Vector3(1, 0, 0), Vector3(20, 1, 0));

    // Inheriting only translation skips the turn: (1, 0, 0) + (20, 0, 0) = (21, 0, 0).
    sword->setOnlyInheritTranslation(true);
    parent->update(0, 16, rs, white);
    expectNear(sword->getFullTransform() * Vector3(1, 0, 0), Vector3(21, 0, 0));

    // A parent that moves carries the child.
    parent->setPosition(0, 0, 5);
    parent->update(0, 16, rs, white);
    // The parent's move of (0, 0, 5) is added on top of the bone's placement.
    expectNear(sword->getFullTransform() * Vector3(1, 0, 0), Vector3(21, 0, 5));
}

TEST_F(NodesTest, ModelTypesMapTheirAxes)
{
    const float s = 0.133333f;
    const float t = 0.0133333f;
    // full and identity are the node's own part; a child's world matrix is
    // its parent's times that (the parent's bone is at rest).
    struct Case {
        std::int32_t parentType;  // -1: a root
        std::int32_t ownType;
        Matrix4 full;
        Matrix4 identity;
    };
    const Matrix4 T1(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    const Matrix4 T1c(s, 0, 0, 0, 0, 0, s, 0, 0, s, 0, 0, 0, 0, 0, 1);
    const Matrix4 T0(0, 0, -75, 0, 0, 75, 0, 0, 75, 0, 0, 0, 0, 0, 0, 1);
    const Matrix4 T2(0, 0, t, 0, 0, t, 0, 0, -t, 0, 0, 0, 0, 0, 0, 1);
    const Matrix4& I = Matrix4::IDENTITY;
    // Each row gives the parent's model type (-1 for a root), the node's own type and the node's
    // own part of each matrix.
    const Case cases[] = {
        {-1, 1, T1, I}, {-1, 0, T0, T0}, {-1, 2, I, I}, {-1, 3, I, I},
        {2, 1, T1c, I}, {0, 2, T2, T2},  {2, 2, I, I},  {2, 0, I, I},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        const std::string own = "own" + std::to_string(i) + ".mz";
        FakeModel& m = readyModel(own);
        m.modelType = c.ownType;
        ModelNode* n = nullptr;
        Matrix4 above = I;
        if (c.parentType < 0) {
            n = node(own);
        } else {
            const std::string up = "up" + std::to_string(i) + ".mz";
            readyModel(up).modelType = c.parentType;
            ModelNode* parent = node(up);
            n = child(own);
            ASSERT_TRUE(parent->addChild(n, "root", true, 0, true));
            // The parent's bone is at rest, so its full transform is all the child inherits from
            // above.
            above = parent->getFullTransform();
        }
        expectMatrix(n->getFullTransform(), above * c.full);
        expectMatrix(n->getFullTransform_Identity(), above * c.identity);
        ++i;
    }
}

TEST_F(NodesTest, AddChildRefusesLoopsAndUnknownBones)
{
    readyModel();
    ModelNode* a = node();
    ModelNode* b = child("hero.mz");
    ModelNode* c = child("hero.mz");
    ASSERT_TRUE(a->addChild(b, "root", true, 0, true));
    ASSERT_TRUE(b->addChild(c, "root", true, 0, true));
    // Attaching a node to itself, to one of its own descendants or to a node it already hangs
    // under is refused; an unknown bone is refused as well.
    EXPECT_FALSE(a->addChild(a, "root", true, 0, true));
    EXPECT_FALSE(c->addChild(a, "root", true, 0, true));
    EXPECT_FALSE(c->addChild(b, "root", true, 0, true));
    EXPECT_FALSE(a->addChild(c, "no such bone", true, 0, true));
    EXPECT_EQ(c->getParent(), b);
    // Moving a child to another parent takes it out of the first.
    ASSERT_TRUE(a->addChild(c, "ROOT", true, 0, true));
    EXPECT_EQ(b->numChildren(), 0);
    EXPECT_EQ(a->numChildren(), 2);
    EXPECT_EQ(a->getChild(1), c);
    EXPECT_EQ(a->getChild(2), nullptr);

    // A node that is not a child comes back unchanged.
    ModelNode* stranger = child("hero.mz");
    // removeChild returns a node that is not a child unchanged and leaves the list alone.
    EXPECT_EQ(a->removeChild(stranger), stranger);
    EXPECT_EQ(a->numChildren(), 2);
    stranger->release();

    // A removed child loses its parent and bone, and is marked to work out its transform again.
    EXPECT_EQ(a->removeChild(b), b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getBoneAttachedTo(), nullptr);
    EXPECT_TRUE(b->isNeedUpdate());
    b->release();
    a->destroyAllChildren();
    EXPECT_EQ(a->numChildren(), 0);
}

TEST_F(NodesTest, BeforePreLoadNothingHangsAndTheLineNamesTheNode)
{
    // A fake with no information is not pre-loaded, so the node has no bones to attach to.
    fake("late.mz");
    readyModel("sword.mz");
    ModelNode* n = node("late.mz");
    n->setName("Knight");
    ModelNode* sword = child("sword.mz");
    testsupport::TraceCapture trace;
    EXPECT_FALSE(n->addChild(sword, "root", true, 0, true));
    // The failure line starts with the node's name.
    EXPECT_TRUE(trace.contains("Knight 模型预加载失败！"));
    EXPECT_EQ(sword->getParent(), nullptr);
    sword->release();
}

TEST_F(NodesTest, BoneSearchSurvivesRemovals)
{
    handModel();
    ModelNode* parent = node();
    ModelNode* kids[4];
    const char* bones[4] = {"hand", "root", "HAND", "Hand"};
    for (int i = 0; i < 4; ++i) {
        kids[i] = child("hero.mz");
        // The fourth child is attached with type 1; the others use type 0.
        ASSERT_TRUE(parent->addChild(kids[i], bones[i], true, i == 3 ? 1 : 0, true));
    }
    // The search matches names without regard to case and returns kids[0]; kids[1] is on "root"
    // and is skipped.
    EXPECT_EQ(parent->getFirstChildNodeByBone("HaNd", 0), kids[0]);
    // The search position is at kids[1]; removing it moves the search on.
    parent->destroyChild(kids[1]);
    EXPECT_EQ(parent->getNextChildNodeByBone(0), kids[2]);
    parent->destroyChild(kids[2]);
    // kids[3] has type 1, so the type-0 search ends.
    EXPECT_EQ(parent->getNextChildNodeByBone(0), nullptr);
    EXPECT_EQ(parent->getFirstChildNodeByBone("hand", 1), kids[3]);
    // A null bone name finds nothing.
    EXPECT_EQ(parent->getFirstChildNodeByBone(nullptr, 0), nullptr);
}

// A child that takes itself (and its next sibling) out of its parent while
// the parent's update walks the list.
class LeavingNode : public ModelNode {
public:
    ModelNode* sibling = nullptr;
    int updates = 0;
    void update(float ignored, float ms, qel::IRenderSystem* rs, const qel::Color4& colour) override
    {
        ++updates;
        ModelNode* parent = getParent();
        // The sibling is destroyed before this node removes itself, so the parent's walk loses two
        // entries during one child's update.
        if (parent && sibling) parent->destroyChild(sibling);
        if (parent) parent->removeChild(this);
        // The base update still runs after the node has left its parent.
        ModelNode::update(ignored, ms, rs, colour);
    }
};

TEST_F(NodesTest, UpdateWalkSurvivesChildrenLeaving)
{
    readyModel();
    ModelNode* parent = node();
    auto* first = new LeavingNode();
    ASSERT_TRUE(first->create("hero.mz", nullptr, 0, 0));
    auto* second = new LeavingNode();
    ASSERT_TRUE(second->create("hero.mz", nullptr, 0, 0));
    auto* third = new LeavingNode();
    ASSERT_TRUE(third->create("hero.mz", nullptr, 0, 0));
    first->sibling = second;
    ASSERT_TRUE(parent->addChild(first, "root", true, 0, true));
    ASSERT_TRUE(parent->addChild(second, "root", true, 0, true));
    // The third child is not owned by the parent, so it outlives its removal.
    ASSERT_TRUE(parent->addChild(third, "root", false, 0, true));
    parent->update(0, 10, rs, white);
    // second was destroyed by first before the walk reached it; first and third were each updated
    // once.
    EXPECT_EQ(first->updates, 1);
    EXPECT_EQ(third->updates, 1);
    EXPECT_EQ(parent->numChildren(), 0);
    first->release();
    third->release();
}

TEST_F(NodesTest, UpdatePosesBeforeChildrenAndAdvancesLast)
{
    FakeModel& hero = readyModel();
    ModelNode* parent = node();
    ModelNode* kid = child("hero.mz");
    // The last argument leaves the child without the parent's colour.
    ASSERT_TRUE(parent->addChild(kid, "root", true, 0, false));
    parent->setGlobalDiffuse(qel::Color4(0.5f, 0.5f, 0.5f, 1));
    parent->update(0, 300, rs, white);
    // Both instances were posed at time 0; both clocks then moved.
    EXPECT_EQ(hero.poses, 2);
    EXPECT_EQ(hero.posedAt.current, 0u);
    EXPECT_EQ(parent->getModelInstance()->getAnimationTime()->current, 300u);
    EXPECT_EQ(kid->getModelInstance()->getAnimationTime()->current, 300u);

    // Inactive: nothing.
    parent->setActive(false);
    parent->update(0, 300, rs, white);
    EXPECT_EQ(hero.poses, 2);
    parent->setActive(true);

    // Optimised children of types 4 and 5 are only clocked.
    ModelNode* fast = child("hero.mz");
    ASSERT_TRUE(parent->addChild(fast, "root", true, 4, true));
    ModelNode::m_sIsOptimize = true;
    parent->update(0, 100, rs, white);
    ModelNode::m_sIsOptimize = false;
    // Two new poses, from parent and kid: the type-4 child is only clocked while the optimisation
    // switch is on.
    EXPECT_EQ(hero.poses, 4);
    EXPECT_EQ(fast->getModelInstance()->getAnimationTime()->current, 100u);
}

// A node's colour is the one it is given times its own tint; a child gets
// its parent's tinted colour when it inherits it, the untinted one
// otherwise. updateByColor tints the whole subtree whatever the flags, and
// leaves hidden parts alone.
TEST_F(NodesTest, TintReachesTheInstanceAndTheChildrenThatInheritIt)
{
    FakeModel& hero = readyModel();
    hero.addPart("cape", insttest::material("body.tga"));
    ModelNode* parent = node();
    ModelNode* heir = child("hero.mz");
    ModelNode* other = child("hero.mz");
    ASSERT_TRUE(parent->addChild(heir, "root", true, 0, true));
    ASSERT_TRUE(parent->addChild(other, "root", true, 0, false));
    parent->setGlobalDiffuse(qel::Color4(0.5f, 0.25f, 1, 1));
    heir->setGlobalDiffuse(qel::Color4(1, 1, 0.5f, 1));
    parent->getModelInstance()->getSubModel("cape")->setVisible(false);

    // Worked: the given (0.8, 0.4, 0.2) times the parent's tint (0.5, 0.25, 1) is (0.4, 0.1, 0.2).
    // The heir multiplies that by its own (1, 1, 0.5), giving (0.4, 0.1, 0.1). The other child
    // keeps the untinted (0.8, 0.4, 0.2).
    parent->update(0, 10, rs, qel::Color4(0.8f, 0.4f, 0.2f, 1));
    EXPECT_EQ(partColour(parent), qel::Color4(0.4f, 0.1f, 0.2f, 1));
    EXPECT_EQ(partColour(heir), qel::Color4(0.4f, 0.1f, 0.1f, 1));
    EXPECT_EQ(partColour(other), qel::Color4(0.8f, 0.4f, 0.2f, 1));
    const qel::Color4 hidden = partColour(parent, 1);

#ifndef MORVANE_OLDER_BUILD
    // Worked: (0.5, 0.5, 0.5) times the parent's tint is (0.25, 0.125, 0.5), and the heir's own
    // tint halves the last component. The non-inheriting child also gets the parent's tinted
    // colour, while the hidden cape keeps its earlier colour.
    parent->updateByColor(rs, qel::Color4(0.5f, 0.5f, 0.5f, 1));
#else
    parent->updateColor(rs, qel::Color4(0.5f, 0.5f, 0.5f, 1));
#endif
    EXPECT_EQ(partColour(parent), qel::Color4(0.25f, 0.125f, 0.5f, 1));
    EXPECT_EQ(partColour(heir), qel::Color4(0.25f, 0.125f, 0.25f, 1));
    EXPECT_EQ(partColour(other), qel::Color4(0.25f, 0.125f, 0.5f, 1));
    EXPECT_EQ(partColour(parent, 1), hidden);
    EXPECT_EQ(partColour(other, 1), qel::Color4(0.25f, 0.125f, 0.5f, 1));
}

// Releasing a node releases the children it owns (and theirs); a child it
// does not own only loses its parent and lives on.
TEST_F(NodesTest, ReleaseFreesOnlyTheOwnedChildren)
{
    readyModel();
    ModelNode* parent = node();
    // forget stops the fixture from releasing the parent a second time.
    forget(parent);
    ModelNode* owned = child("hero.mz");
    ModelNode* grandchild = child("hero.mz");
    ModelNode* lent = child("hero.mz");
    ASSERT_TRUE(parent->addChild(owned, "root", true, 0, true));
    ASSERT_TRUE(owned->addChild(grandchild, "root", true, 0, true));
    ASSERT_TRUE(parent->addChild(lent, "root", false, 0, true));
    const int before = engine->getCounters()[qel::COUNTER_MODEL_NODES];
    parent->release();
    // The parent, its owned child and that child's own child make the three nodes freed.
    ASSERT_EQ(engine->getCounters()[qel::COUNTER_MODEL_NODES], before - 3) << "the lent child was released";
    EXPECT_EQ(lent->getParent(), nullptr);
    // The lent child still updates on its own after losing its parent.
    lent->update(0, 10, rs, white);
    EXPECT_EQ(lent->getModelInstance()->getAnimationTime()->current, 10u);
    lent->release();
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_MODEL_NODES], before - 4);
}

TEST_F(NodesTest, QueuesByPassTypeAndOptimisation)
{
    readyModel();
    ModelNode* parent = node();
    ModelNode* kids[3];
    const qel::SubModelType types[3] = {0, 3, 4};
    for (int i = 0; i < 3; ++i) {
        kids[i] = child("hero.mz");
        ASSERT_TRUE(parent->addChild(kids[i], "root", true, types[i], true));
    }
    parent->update(0, 10, rs, white);
    auto queued = [&](bool normalPass) {
        qel::RenderQueue queue;
        parent->updateRenderQueue(&queue, normalPass, 0.3f);
        unsigned n = 0;
        for (unsigned q = 0; q < qel::RENDER_QUEUE_COUNT; ++q) n += queue.getQueueSize(q);
        return n;
    };
    // The normal pass queues the parent and all three children.
    EXPECT_EQ(queued(true), 4u);
    // The shadow pass leaves out the children of types 3 and 4, keeping the parent and the type-0
    // child.
    EXPECT_EQ(queued(false), 2u);  // types 3 and 4 cast no shadow
    ModelNode::m_sIsOptimize = true;
    // With the optimisation switch on, one of the three children drops out of the normal pass.
    EXPECT_EQ(queued(true), 3u);
    ModelNode::m_sIsOptimize = false;

    // render draws the subtree through its own queue.
    rr->reset();
    // render fills a queue of its own and draws it, one draw for each of the four nodes.
    parent->render(rs, true);
    EXPECT_EQ(refrender::select(rr->calls(), {"drawIndexedRange"}).size(), 4u);
    parent->setActive(false);
    EXPECT_EQ(queued(true), 0u);
}

TEST_F(NodesTest, MemorySizeAndRecreate)
{
    readyModel();
    readyModel("other.mz");
    ModelNode* parent = node();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(parent->addChild(child("hero.mz"), "root", true, 0, true));
    // Each of the three instances reports 1048576 bytes.
    EXPECT_EQ(parent->getMemorySize(), 3u * 1048576u);
#ifndef MORVANE_OLDER_BUILD
    // The switch reaches every instance of the subtree.
    parent->setIsBigTexture(true);
    for (ModelNode* n : {parent, parent->getChild(0), parent->getChild(1)})
        EXPECT_TRUE(n->getModelInstance()->getSubModelInstances()[0]->getMaterial()->getLayer(0)->getIsBigTexture());
#endif
    // A node with children keeps its instance.
    qel::ModelInstance* before = parent->getModelInstance();
    // A node with children refuses a new model and keeps its instance.
    EXPECT_FALSE(parent->create("other.mz", nullptr, 0, 0));
    EXPECT_EQ(parent->getModelInstance(), before);

    ModelNode* lone = node();
    before = lone->getModelInstance();
    // A name no model can be made from fails and leaves the old instance in place.
    EXPECT_FALSE(lone->create("not a model.txt", nullptr, 0, 0));
    EXPECT_EQ(lone->getModelInstance(), before);
    ASSERT_TRUE(lone->create("other.mz", nullptr, 0, 0));
    EXPECT_NE(lone->getModelInstance(), before);
    // The new instance points back at its node.
    EXPECT_EQ(lone->getModelInstance()->getModelNode(), lone);
    EXPECT_EQ(lone->getModelInstance()->getFileName(), "other.mz");
}

TEST_F(NodesTest, TranslateAndRotateUseTheNodesOwnFrame)
{
    readyModel();
    ModelNode* n = node();
    n->yaw(qel::Radian(qel::Math::HALF_PI));
    // Worked: yawing 90 degrees about y turns (0, 0, 1) into (1, 0, 0), so the node moves along x.
    n->translate(0, 0, 1);  // turned by the node's orientation
    expectNear(n->getPosition(), Vector3(1, 0, 0));
    // The parts are drawn where the node is.
    expectMatrix(n->getModelInstance()->getSubModelInstances().front()->getWorldTransform(), n->getFullTransform());
    // The translation sits in the last row of the matrix.
    EXPECT_NEAR(n->getFullTransform()[3][0], 1.0f, 1e-6f);
    const Matrix4 axes = n->getLocalAxes();
    // The third column of the local axes is the node's z axis after its orientation.
    expectNear(Vector3(axes[0][2], axes[1][2], axes[2][2]), n->getOrientation() * Vector3::UNIT_Z);
    n->setScale(2, 2, 2);
    // scale multiplies each component: (2, 2, 2) times (1, 0.5, 2) is (2, 1, 4).
    n->scale(Vector3(1, 0.5f, 2));
    expectNear(n->getScale(), Vector3(2, 1, 4));

    // A later rotation turns what the earlier ones did: yaw then roll sends
    // x to -z (roll then yaw would send it to y).
    n->resetOrientation();
    n->yaw(qel::Radian(qel::Math::HALF_PI));
    n->roll(qel::Radian(qel::Math::HALF_PI));
    expectNear(n->getOrientation() * Vector3::UNIT_X, Vector3(0, 0, -1));

    // Four floats are w, x, y, z.
    n->getFullTransform();
    n->setOrientation(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(n->isNeedUpdate());
    const qel::Quaternion& q = n->getOrientation();
    EXPECT_EQ(q.w, 0.1f);
    EXPECT_EQ(q.x, 0.2f);
    EXPECT_EQ(q.y, 0.3f);
    EXPECT_EQ(q.z, 0.4f);

    // An offset given through a matrix is the point the matrix makes of it:
    // turned 90 degrees about z and moved by (0, 0, 5).
    n->resetOrientation();
    n->setPosition(1, 1, 1);
    const Matrix4 m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1);
    // Worked: (1, 0, 0) through the matrix is its first row (0, 1, 0) plus (0, 0, 5), so (1, 1, 1)
    // becomes (1, 2, 6).
    n->translate(m, Vector3(1, 0, 0));
    expectNear(n->getPosition(), Vector3(1, 2, 6));
    // (0, 2, 0) becomes twice the second row, (-2, 0, 0), plus (0, 0, 5), so (1, 2, 6) becomes
    // (-1, 2, 11).
    n->translate(m, 0, 2, 0);
    expectNear(n->getPosition(), Vector3(-1, 2, 11));
}

TEST_F(NodesTest, CreatesFromAConfigRecord)
{
    FakeModel& hero = readyModel();
    hero.addPart("cape", insttest::material("cape.tga"));
    FakeModel& sword = readyModel("sword.mz");
    sword.addAnimation("Swing", 0, 500);
    keepTexture("cloth.tga");
    FakeModel& cloak = fake("cloak.mz");
    cloak.addPart("cloth", insttest::material("cloth.tga"));
    cloak.state = qel::MODEL_STATE_READY;
    FakeModel& bare = fake("bare.mz");
    bare.addPart("empty", qel::Material());  // no layer
    bare.addBone("root", 0);
    bare.state = qel::MODEL_STATE_READY;

    // A null record or one naming a file that is not a model yields no node.
    EXPECT_EQ(qel::ModelNodeCreater::create(nullptr, 0), nullptr);
    qel::ConfigModelNode bad;
    bad.modelFile = "hero.txt";
    EXPECT_EQ(qel::ModelNodeCreater::create(&bad, 0), nullptr);

    qel::ConfigModelNode config;
    config.name = "Hero";
    config.modelFile = "hero.mz";
    config.scale = Vector3(2, 2, 2);
    config.diffuse = qel::Color4(0.5f, 0.5f, 0.5f, 1);
    config.stepLength = 80;
    config.boundingBox = qel::Rect(-1, -2, 3, 4);
    qel::ConfigSubModelMaterial mat;
    // Part names in material records match without regard to case; the record for "missing" is
    // skipped.
    mat.subModelName = "BODY";
    mat.blendMode = 2;
    mat.twoSided = 1;
    mat.clampU = 1;
    mat.color = qel::Color4(1, 0, 0, 1);
    config.materials.push_back(mat);
    mat.subModelName = "missing";
    config.materials.push_back(mat);
    qel::ConfigBoneAttachment attach;
    attach.boneName = "Root";
    attach.modelFile = "sword.mz";
    attach.scale = Vector3(3, 3, 3);
    attach.animation = "Swing";
    config.attachments.push_back(attach);
    // An attachment on a bone that does not exist is dropped, so only the sword hangs from the
    // node.
    attach.boneName = "missing";
    config.attachments.push_back(attach);
    // Replacing "cape" with the cloak model adds a cloak under that name and hides the cape part.
    config.replaces.push_back({"cape", "cloak.mz", ""});
    ModelNode* n = qel::ModelNodeCreater::create(&config, 0);
    ASSERT_NE(n, nullptr);
    roots.push_back(n);

    EXPECT_EQ(n->getName(), "Hero");
    EXPECT_EQ(n->getStepLength(), 80);
    EXPECT_EQ(n->getBoundingBox(), qel::Rect(-1, -2, 3, 4));
    expectNear(n->getScale(), Vector3(2, 2, 2));
    EXPECT_EQ(n->getSurfaceDiffuse(), qel::Color4(0.5f, 0.5f, 0.5f, 1));
    qel::ModelInstance* inst = n->getModelInstance();
    const qel::MaterialLayer* layer = inst->getSubModel("body")->getMaterial()->getLayer(0);
    EXPECT_EQ(layer->getBlendMode(), 2);
    EXPECT_TRUE(layer->getTwoSided());
    EXPECT_TRUE(layer->getClampU());
    EXPECT_EQ(layer->getColor(), qel::Color4(1, 0, 0, 1));
    ASSERT_EQ(n->numChildren(), 1);
    ModelNode* kid = n->getChild(0);
    EXPECT_EQ(kid->getModelInstance()->getCurrentAnimation(), "Swing");
    expectNear(kid->getScale(), Vector3(3, 3, 3));
    ASSERT_NE(inst->getCloke("cape"), nullptr);
    EXPECT_FALSE(inst->getSubModel("cape")->isVisible());

    // A part without layers takes no override and does not crash.
    qel::ConfigModelNode plain;
    plain.modelFile = "bare.mz";
    qel::ConfigSubModelMaterial none;
    none.subModelName = "empty";
    none.texture = "x.tga";
    plain.materials.push_back(none);
    ModelNode* p = qel::ModelNodeCreater::create(&plain, 0);
    ASSERT_NE(p, nullptr);
    roots.push_back(p);
    // The override is skipped for a part with no layer rather than adding one.
    EXPECT_EQ(p->getModelInstance()->getSubModel("empty")->getMaterial()->numLayers(), 0);
}

// Each layer flag of a material record lands on its own part, and so does
// the texture.
TEST_F(NodesTest, ConfigRecordSetsEachLayerFlagAndTheTexture)
{
    using Flag = std::uint8_t qel::ConfigSubModelMaterial::*;
    using Getter = bool (qel::MaterialLayer::*)() const;
    // Each row pairs a part with one record flag and the layer getter that should report it.
    const struct {
        const char* part;
        Flag flag;
        Getter getter;
    } flags[] = {
        {"unlit", &qel::ConfigSubModelMaterial::unlit, &qel::MaterialLayer::getUnlit},
        {"nofog", &qel::ConfigSubModelMaterial::noFog, &qel::MaterialLayer::getNoFog},
        {"nodepthwrite", &qel::ConfigSubModelMaterial::noDepthWrite, &qel::MaterialLayer::getNoDepthWrite},
        {"nodepthcheck", &qel::ConfigSubModelMaterial::noDepthCheck, &qel::MaterialLayer::getNoDepthCheck},
        {"texgen", &qel::ConfigSubModelMaterial::texCoordGeneration, &qel::MaterialLayer::getTexCoordGeneration},
        {"clampu", &qel::ConfigSubModelMaterial::clampU, &qel::MaterialLayer::getClampU},
        {"clampv", &qel::ConfigSubModelMaterial::clampV, &qel::MaterialLayer::getClampV},
    };
    FakeModel& hero = readyModel();
    qel::ITexture* cloth = keepTexture("cloth.tga");
    qel::ConfigModelNode config;
    config.modelFile = "hero.mz";
    for (const auto& f : flags) {
        hero.addPart(f.part, insttest::material("body.tga"));
        qel::ConfigSubModelMaterial mat;
        mat.subModelName = f.part;
        mat.color = qel::Color4::White;
        // Each part's record sets exactly one flag.
        mat.*f.flag = 1;
        config.materials.push_back(mat);
    }
    // Only the first record, the one for "unlit", names a texture.
    config.materials.front().texture = "cloth.tga";
    ModelNode* n = qel::ModelNodeCreater::create(&config, 0);
    ASSERT_NE(n, nullptr);
    roots.push_back(n);
    qel::ModelInstance* inst = n->getModelInstance();
    for (const auto& f : flags) {
        SCOPED_TRACE(f.part);
        const qel::MaterialLayer* layer = inst->getSubModel(f.part)->getMaterial()->getLayer(0);
        // Each part shows its own flag and none of the others.
        for (const auto& g : flags) EXPECT_EQ((layer->*g.getter)(), g.getter == f.getter) << g.part;
    }
    EXPECT_EQ(inst->getSubModel("unlit")->getTexture(0), cloth);
    EXPECT_EQ(inst->getSubModel("unlit")->getMaterial()->getLayer(0)->getTextureName(), "cloth.tga");
    EXPECT_EQ(inst->getSubModel("nofog")->getMaterial()->getLayer(0)->getTextureName(), "body.tga");
    // Parts without a texture in their record keep the one from the model.
    EXPECT_EQ(inst->getSubModel("body")->getMaterial()->getLayer(0)->getTextureName(), "body.tga");
}

#ifdef MORVANE_OLDER_BUILD
// The older node draws through the engine's queue, emptied before it is
// filled and after it is drawn, and deletes its instance at once.
TEST_F(NodesTest, OlderNodeDrawsThroughTheEnginesQueueAndDeletesItsInstance)
{
    FakeModel& hero = readyModel();
    ModelNode* n = node();
    n->update(0, 10, rs, white);
    qel::RenderQueue* queue = engine->getRenderQueue();
    // These entries stand for ones left in the engine's queue before render.
    n->updateRenderQueue(queue, true, 0.3f);  // left over from elsewhere
    rr->clearCalls();
    n->render(rs, true);
    EXPECT_EQ(refrender::count(rr->calls(), "drawIndexedRange"), 1u);
    // After drawing, the engine's queue is empty again.
    EXPECT_TRUE(queue->empty());

    const int parts = engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES];
    const int faces = engine->getCounters()[qel::COUNTER_FACES];
    // Creating again deletes the old instance at once, so the counters and observers stay level.
    ASSERT_TRUE(n->create("hero.mz", nullptr, 0, 0));  // replaces the instance
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES], parts);
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], faces);
    EXPECT_EQ(hero.observers.size(), 1u);
    forget(n);
    n->release();
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_SUBMODEL_INSTANCES], parts - 1);
    EXPECT_EQ(engine->getCounters()[qel::COUNTER_FACES], faces - 1);
    EXPECT_TRUE(hero.observers.empty());
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 0u);
}
#endif

TEST_F(NodesTest, CreateChildPlacesTheNewNode)
{
    readyModel();
    readyModel("sword.mz");
    ModelNode* parent = node();
    // An unknown bone or a file that is not a model gives no child.
    EXPECT_EQ(parent->createChild("no bone", "sword.mz", Vector3::ZERO, qel::Quaternion::IDENTITY), nullptr);
    EXPECT_EQ(parent->createChild("root", "sword.txt", Vector3::ZERO, qel::Quaternion::IDENTITY), nullptr);
    // Moved, then turned: the position is not turned by the orientation.
    const qel::Quaternion yaw(qel::Radian(qel::Math::HALF_PI), Vector3::UNIT_Y);
    ModelNode* kid = parent->createChild("root", "sword.mz", Vector3(1, 2, 3), yaw);
    ASSERT_NE(kid, nullptr);
    expectNear(kid->getPosition(), Vector3(1, 2, 3));
    // The position is kept as given, while the yaw turns x to -z.
    expectNear(kid->getOrientation() * Vector3::UNIT_X, Vector3(0, 0, -1));
    EXPECT_EQ(parent->numChildren(), 1);
}

}  // namespace

// Bones, skeletons and posing: the worked examples of the pose, the time
// snap, parent order, billboards, the shared work table, and the instance
// side (Skeleton, Bone) reading a pose.
#include "model/FilledModelTestSupport.h"

#include <morvane/Animation.h>
#include <morvane/Bone.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Math.h>
#include <morvane/Skeleton.h>

#include <cmath>
#include <memory>

namespace {

using filledmodel::addKey;
using filledmodel::bone;
using qel::AnimationTime;
using qel::BoneData;
using qel::Matrix4;
using qel::ModelSkeleton;
using qel::Quaternion;
using qel::Vector3;

// Tolerance for every float comparison of transformed points and matrix elements in this file.
const float EPS = 1e-4f;

// Owns the records of one test's bone list.
struct Bones {
    // Deletes every record handed to add, so tests pass freshly allocated BoneData (from bone() or
    // new BoneData) and never free them themselves.
    ~Bones()
    {
        for (BoneData* b : list) delete b;
    }
    BoneData* add(BoneData* b)
    {
        list.push_back(b);
        return b;
    }
    std::vector<BoneData*> list;
};

// Only the third field, the current time, varies between poses in this file; the other three
// fields are the same for every call.
AnimationTime at(std::uint32_t current) { return AnimationTime{0, 0xFFFFFFFFu, current, 0}; }

Matrix4 translation(float x, float y, float z) { return Matrix4::getTrans(x, y, z); }

void expectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, EPS);
    EXPECT_NEAR(got.y, want.y, EPS);
    EXPECT_NEAR(got.z, want.z, EPS);
}

void expectMatrixNear(const Matrix4& got, const Matrix4& want)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], want[r][c], EPS) << "element " << r << "," << c;
}

// Real-time mode lives in the model manager; posing without one snaps.
class RealTime {
public:
    // The destructor switches real-time mode off before releasing the manager, so later tests in
    // the same process pose with time snapping again.
    explicit RealTime(bool on) : m_manager(new qel::ModelManager()) { m_manager->setRealTimeAnimation(on); }
    ~RealTime()
    {
        m_manager->setRealTimeAnimation(false);
        m_manager->release();
    }

private:
    qel::ModelManager* m_manager;
};

TEST(PosingTest, WorldMatrixScalesThenRotatesThenTranslates)
{
    Bones bones;
    bones.add(bone(-1, Vector3(1, 2, 3), Vector3(2, 2, 2)));
    // A quarter turn about z on a second root: (1, 0, 0) scaled by 2 becomes
    // (0, 2, 0), then moves by (1, 2, 3).
    bones.add(bone(-1, Vector3(1, 2, 3), Vector3(2, 2, 2), Quaternion(qel::Radian(qel::Math::HALF_PI), Vector3(0, 0, 1))));
    ModelSkeleton pose;
    // The arguments are no render system, the bone list, the time and the version gate. With the
    // gate off, the first root maps (1, 0, 0): scaled by 2 it becomes (2, 0, 0), then the move
    // gives (3, 2, 3).
    pose.update(nullptr, bones.list, at(0), false);
    // A pose holds one state per record in the list, in list order.
    ASSERT_EQ(pose.getStateCount(), 2u);
    expectNear(pose.getStates()[0].fullTransform * Vector3(1, 0, 0), Vector3(3, 2, 3));
    expectNear(pose.getStates()[1].fullTransform * Vector3(1, 0, 0), Vector3(1, 4, 3));
    // Without the version gate the pivot is carried by the world matrix.
    expectNear(pose.getStates()[0].transformedPivot, Vector3(1, 2, 3));
}

TEST(PosingTest, BoneWithoutKeysPosesToTheInverseBindMatrixBehindTheVersionGate)
{
    Bones bones;
    BoneData* b = bones.add(bone());
    b->initialMatrix = translation(5, 0, 0);
    b->pivot = Vector3(7, 7, 7);
    ModelSkeleton pose;
    // With the gate on and no keys, the skinning matrix is the inverse of the bind matrix:
    // translation (5, 0, 0) poses as (-5, 0, 0). The transformed pivot becomes the origin even
    // though the record's pivot is (7, 7, 7).
    pose.update(nullptr, bones.list, at(0), true);
    expectMatrixNear(pose.getStates()[0].fullTransform, translation(-5, 0, 0));
    expectNear(pose.getStates()[0].transformedPivot, Vector3(0, 0, 0));

    // Without the gate the same bone is the identity and keeps its pivot.
    ModelSkeleton old;
    old.update(nullptr, bones.list, at(0), false);
    expectMatrixNear(old.getStates()[0].fullTransform, Matrix4::IDENTITY);
    expectNear(old.getStates()[0].transformedPivot, Vector3(7, 7, 7));
}

TEST(PosingTest, BindMatrixChangedAfterAPoseIsInvertedAgain)
{
    // Posing keeps each bone's inverse bind matrix; a record whose bind
    // matrix changes afterwards (or a copy given another) must not keep the
    // old inverse.
    Bones bones;
    BoneData* b = bones.add(bone());
    b->initialMatrix = translation(5, 0, 0);
    ModelSkeleton pose;
    pose.update(nullptr, bones.list, at(0), true);
    expectMatrixNear(pose.getStates()[0].fullTransform, translation(-5, 0, 0));

    b->initialMatrix = Matrix4::getScale(2, 4, 8);
    // The same pose object is updated again after the bind matrix changed. Scale (2, 4, 8) must
    // invert to (0.5, 0.25, 0.125), which shows the inverse is recomputed rather than reused.
    pose.update(nullptr, bones.list, at(0), true);
    expectMatrixNear(pose.getStates()[0].fullTransform, Matrix4::getScale(0.5f, 0.25f, 0.125f));

    // The copy starts with b's scale bind matrix and is then given a translation. A fresh pose of
    // both records must keep two independent inverses.
    BoneData* copy = bones.add(new BoneData(*b));
    copy->initialMatrix = translation(0, 3, 0);
    ModelSkeleton other;
    other.update(nullptr, bones.list, at(0), true);
    expectMatrixNear(other.getStates()[0].fullTransform, Matrix4::getScale(0.5f, 0.25f, 0.125f));
    expectMatrixNear(other.getStates()[1].fullTransform, translation(0, -3, 0));

    // A singular bind matrix inverts to the identity, as Matrix4::inverse does.
    b->initialMatrix = Matrix4::ZERO;
    pose.update(nullptr, bones.list, at(0), true);
    expectMatrixNear(pose.getStates()[0].fullTransform, Matrix4::IDENTITY);
}

TEST(PosingTest, VersionGateComposesWithTheParentsWorldMatrixNotItsSkinningMatrix)
{
    Bones bones;
    BoneData* parent = bones.add(bone(-1, Vector3(10, 0, 0)));
    parent->initialMatrix = translation(10, 0, 0);
    BoneData* child = bones.add(bone(0, Vector3(0, 1, 0)));
    child->initialMatrix = translation(10, 1, 0);

    ModelSkeleton pose;
    // Parent bind matrix (10, 0, 0) and child bind matrix (10, 1, 0) match where the bones
    // actually sit, so both skinning matrices come out as the identity.
    pose.update(nullptr, bones.list, at(0), true);
    // Both bones sit in their bind pose: skinning leaves vertices in place.
    expectMatrixNear(pose.getStates()[0].fullTransform, Matrix4::IDENTITY);
    expectMatrixNear(pose.getStates()[1].fullTransform, Matrix4::IDENTITY);
    // The child's pivot lands at (10, 1, 0), the point its bind matrix names. That happens only if
    // the child builds on the parent's world matrix; the parent's identity skinning matrix would
    // not move it.
    expectNear(pose.getStates()[1].transformedPivot, Vector3(10, 1, 0));
}

TEST(PosingTest, ChildListedBeforeItsParentIsPosedAfterIt)
{
    Bones bones;
    const Quaternion quarter(qel::Radian(qel::Math::HALF_PI), Vector3(0, 0, 1));
    // The child is listed first and names index 1, the bone after it, as its parent.
    bones.add(bone(1, Vector3(0, 1, 0), Vector3(1, 1, 1), quarter));
    bones.add(bone(-1, Vector3(1, 0, 0), Vector3(1, 1, 1), quarter));
    bones.list[0]->pivot = Vector3(1, 0, 0);
    ModelSkeleton pose;
    pose.update(nullptr, bones.list, at(0), false);
    const qel::BoneState& c = pose.getStates()[0];
    // Parent: rotate a quarter, move by (1, 0, 0). Child first rotates a
    // quarter and moves by (0, 1, 0) in the parent's frame.
    expectNear(c.fullTransform * Vector3(0, 0, 0), Vector3(0, 0, 0));
    // The two quarter turns compose into a half turn about z. That maps the pivot (1, 0, 0) to
    // (-1, 0, 0), while the origin still maps to the origin.
    expectNear(c.transformedPivot, Vector3(-1, 0, 0));
    const Quaternion half = quarter * quarter;
    EXPECT_NEAR(c.fullRotation.z, half.z, EPS);
    EXPECT_NEAR(c.fullRotation.w, half.w, EPS);
}

// Parent ids the reader rejects must still never reach outside the list or
// loop: such a bone is posed as a root.
TEST(PosingTest, InvalidParentsArePosedAsRoots)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> parents;
    };
    // Cases include an index past the end, a negative index, a bone naming itself, cycles of two
    // and three bones, and a value with bits set above 16 bits.
    const Case cases[] = {
        {"past the end", {-1, 7}},
        {"negative", {-1, -5}},
        {"itself", {-1, 1}},
        {"two-bone cycle", {1, 0}},
        {"three-bone cycle", {2, 0, 1}},
        {"high bits set", {-1, 0x10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bones bones;
        // Every bone adds (1, 0, 0), so a bone's x position counts how many bones its chain
        // walked.
        for (std::int32_t p : c.parents) bones.add(bone(p, Vector3(1, 0, 0)));
        ModelSkeleton pose;
        pose.update(nullptr, bones.list, at(0), false);
        for (std::uint32_t i = 0; i < pose.getStateCount(); ++i) {
            const Vector3 origin = pose.getStates()[i].fullTransform * Vector3(0, 0, 0);
            EXPECT_TRUE(std::isfinite(origin.x));
            // Each bone adds (1, 0, 0) to its chain; no chain can be longer
            // than the list.
            EXPECT_GE(origin.x, 1.0f - EPS);
            EXPECT_LE(origin.x, static_cast<float>(c.parents.size()) + EPS);
        }
    }
}

TEST(PosingTest, LongChainsPoseWithoutDeepRecursion)
{
    Bones bones;
    const int n = 20000;
    // Every bone's parent is listed after it: the worst order.
    for (int i = 0; i < n; ++i) bones.add(bone(i + 1 < n ? i + 1 : -1, Vector3(0, 0, 1)));
    ModelSkeleton pose;
    pose.update(nullptr, bones.list, at(0), false);
    // Bone 0 is at the far end of a chain of n bones, each adding 1 in z, so it sits near z = n.
    // The loose tolerance allows for float error built up over 20000 sums.
    EXPECT_NEAR((pose.getStates()[0].fullTransform * Vector3(0, 0, 0)).z, static_cast<float>(n), 1.0f);
}

TEST(PosingTest, TimeSnapsToTheEndOfItsThirtiethOfASecond)
{
    Bones bones;
    BoneData* b = bones.add(bone());
    // The two keys make x equal the time itself, so the posed x reads off the time after snapping.
    addKey(b->translation, 0, Vector3(0, 0, 0));
    addKey(b->translation, 100000, Vector3(100000, 0, 0));
    auto poseX = [&](std::uint32_t t) {
        ModelSkeleton pose;
        pose.update(nullptr, bones.list, at(t), false);
        return pose.getStates()[0].fullTransform[3][0];
    };
    struct Row {
        std::uint32_t time;
        float snapped;
    };
    // Times snap up to the end of their thirtieth of a second. 0 and 33 both become 33, 34 becomes
    // 66, 67 becomes 100, and 1000 becomes 1033.
    const Row rows[] = {{0, 33}, {33, 33}, {34, 66}, {66, 66}, {67, 100}, {1000, 1033}};
    for (const Row& r : rows) {
        EXPECT_NEAR(poseX(r.time), r.snapped, 1e-2f) << r.time;
        EXPECT_EQ(ModelSkeleton::snapTime(r.time), static_cast<std::uint32_t>(r.snapped)) << r.time;
    }
    RealTime realTime(true);
    // With real-time mode on, time 34 is used as is, with no snap.
    EXPECT_NEAR(poseX(34), 34.0f, 1e-2f);
}

TEST(PosingTest, BillboardMatrixTurnsTowardTheCamera)
{
    // A camera at (0, 0, 10) looking down -z.
    const Matrix4 view = translation(0, 0, -10);
    Matrix4 out;
    // The function returns a reference to its output argument, so the test checks the address
    // rather than a copy.
    EXPECT_EQ(&qel::makeBillboardMatrix(out, view, Vector3(0, 0, 0)), &out);
    // Columns 0, 1, 2 hold f = (0, 0, 1), r = (1, 0, 0), u = (0, 1, 0).
    expectMatrixNear(out, Matrix4(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1));
}

TEST(PosingTest, WorkTableGrowsForLargeSkeletonsAndIsRebuiltAfterRelease)
{
    // After a release, creating a skeleton rebuilds the shared table at 128 entries.
    ModelSkeleton::releaseWorkTable();
    EXPECT_EQ(ModelSkeleton::getWorkTableCapacity(), 0u);
    auto pose = std::make_unique<ModelSkeleton>();
    EXPECT_EQ(ModelSkeleton::getWorkTableCapacity(), 128u);

    Bones bones;
    for (int i = 0; i < 200; ++i) bones.add(bone(i - 1, Vector3(1, 0, 0)));
    pose->update(nullptr, bones.list, at(0), false);
    // Posing 200 bones grows the table to exactly 200 entries. Bone 199 ends a chain of 200 unit
    // steps, so its x is 200.
    EXPECT_EQ(ModelSkeleton::getWorkTableCapacity(), 200u);
    EXPECT_NEAR(pose->getStates()[199].fullTransform[3][0], 200.0f, EPS);

    // A skeleton that outlives the table makes a new one before it writes.
    ModelSkeleton::releaseWorkTable();
    pose->update(nullptr, bones.list, at(0), false);
    // The table is rebuilt at the size the update needs, 200, not at the default 128.
    EXPECT_EQ(ModelSkeleton::getWorkTableCapacity(), 200u);
    EXPECT_NEAR(pose->getStates()[199].fullTransform[3][0], 200.0f, EPS);
}

TEST(SkeletonTest, FindsBonesByIndexAndByNameIgnoringCase)
{
    Bones bones;
    qel::Skeleton skeleton;
    qel::Bone* b = skeleton.createBones(50);
    for (int i = 0; i < 50; ++i) {
        BoneData* data = bones.add(bone());
        // The names run "Bone00" to "Bone49", always two digits.
        std::snprintf(data->name, sizeof data->name, "Bone%02d", i);
        b[i].setBoneData(data);
        b[i].setBoneIndex(static_cast<std::uint32_t>(i));
        b[i].setSkeleton(&skeleton);
    }
    EXPECT_EQ(skeleton.getBone(static_cast<std::uint16_t>(49)), &b[49]);
    // An index at or beyond the bone count returns null rather than reading past the array.
    EXPECT_EQ(skeleton.getBone(static_cast<std::uint16_t>(50)), nullptr);
    EXPECT_EQ(skeleton.getBone(static_cast<std::uint16_t>(1000)), nullptr);
    EXPECT_EQ(skeleton.getBone("bONE07"), &b[7]);
    // Name lookup ignores case but compares the whole text, so "Bone7" does not match "Bone07".
    EXPECT_EQ(skeleton.getBone("Bone7"), nullptr);
    EXPECT_STREQ(b[7].getName(), "Bone07");

    // A skeleton that has bones keeps them.
    EXPECT_EQ(skeleton.createBones(30), b);
    // The second createBones call neither resizes nor replaces the 50 bones.
    EXPECT_EQ(skeleton.getBoneCount(), 50u);
}

TEST(SkeletonTest, BonesReadTheAttachedPoseAndTheRestPoseWithoutOne)
{
    Bones bones;
    bones.add(bone(-1, Vector3(1, 2, 3)));
    BoneData* second = bones.add(bone(0, Vector3(0, 1, 0)));
    second->pivot = Vector3(0, 0, 1);
    second->initialMatrix = translation(4, 5, 6);

    qel::Skeleton skeleton;
    qel::Bone* b = skeleton.createBones(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        b[i].setBoneData(bones.list[i]);
        b[i].setSkeleton(&skeleton);
        b[i].setBoneIndex(i);
    }
    b[1].setParent(&b[0]);
    // With no pose attached, the bone answers rest values: an origin pivot, an identity transform
    // and an identity rotation. getPivot and getInitialMatrix still read the record itself.
    expectNear(b[1].getTransformedPivot(), Vector3(0, 0, 0));
    EXPECT_EQ(b[1].getFullTransform(), Matrix4::IDENTITY);
    EXPECT_EQ(b[1].getFullRotation(), Quaternion::IDENTITY);
    expectNear(b[1].getPivot(), Vector3(0, 0, 1));
    EXPECT_EQ(b[1].getInitialMatrix(), translation(4, 5, 6));

    ModelSkeleton pose;
    pose.update(nullptr, bones.list, at(0), false);
    skeleton.setModelSkeleton(&pose);
    // Once a pose is attached, the pivot is the parent's offset (1, 2, 3), plus the child's own
    // (0, 1, 0), plus its pivot (0, 0, 1), giving (1, 3, 4).
    expectNear(b[1].getTransformedPivot(), Vector3(1, 3, 4));
    // The bone returns a reference into the pose's state array, not a copy.
    EXPECT_EQ(&b[1].getFullTransform(), &pose.getStates()[1].fullTransform);
}

// A bone reads its pose only from a pose that holds it: a pose not yet made,
// or one of a model with fewer bones, answers the rest pose, never a state
// past the pose's end.
TEST(SkeletonTest, BonesOutsideTheAttachedPoseReadTheRestPose)
{
    Bones bones;
    bones.add(bone(-1, Vector3(1, 2, 3)));
    bones.add(bone(0, Vector3(0, 1, 0)));
    ModelSkeleton posed;
    posed.update(nullptr, bones.list, at(0), false);
    ModelSkeleton unposed;

    const struct {
        const char* name;
        ModelSkeleton* pose;
        std::uint32_t index;
        bool readsPose;
    } cases[] = {
        {"first bone of the pose", &posed, 0, true},
        {"last bone of the pose", &posed, 1, true},
        {"one past the pose", &posed, 2, false},
        {"far past the pose", &posed, 40, false},
        {"a pose never updated", &unposed, 0, false},
        {"no pose", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        qel::Skeleton skeleton;
        // 41 bones make index 40 a valid bone, so "far past the pose" exercises the pose's bounds,
        // not the skeleton's.
        qel::Bone* b = skeleton.createBones(41);
        b[c.index].setBoneData(bones.list[0]);
        b[c.index].setSkeleton(&skeleton);
        b[c.index].setBoneIndex(c.index);
        skeleton.setModelSkeleton(c.pose);
        const qel::Bone& one = b[c.index];
        if (c.readsPose) {
            const qel::BoneState& state = c.pose->getStates()[c.index];
            EXPECT_EQ(&one.getTransformedPivot(), &state.transformedPivot) << c.name;
            EXPECT_EQ(&one.getFullTransform(), &state.fullTransform) << c.name;
            EXPECT_EQ(&one.getFullRotation(), &state.fullRotation) << c.name;
        } else {
            // Every bone outside the pose shares the same static fallback values, so comparing
            // addresses shows the fallback was taken.
            EXPECT_EQ(&one.getTransformedPivot(), &qel::Bone::FALLBACK_PIVOT) << c.name;
            EXPECT_EQ(&one.getFullTransform(), &qel::Bone::FALLBACK_TRANSFORM) << c.name;
            EXPECT_EQ(&one.getFullRotation(), &qel::Bone::FALLBACK_ROTATION) << c.name;
        }
    }
}

TEST(SkeletonTest, CopiesOwnTheirBones)
{
    Bones bones;
    bones.add(bone());
    bones.add(bone(0));
    std::strcpy(bones.list[1]->name, "tip");
    auto original = std::make_unique<qel::Skeleton>();
    qel::Bone* b = original->createBones(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        b[i].setBoneData(bones.list[i]);
        b[i].setSkeleton(original.get());
        b[i].setBoneIndex(i);
    }
    b[1].setParent(&b[0]);

    qel::Skeleton copy(*original);
    qel::Skeleton assigned;
    // The target of the assignment already holds 5 bones; after assignment it must hold exactly
    // the source's 2.
    assigned.createBones(5);
    assigned = *original;
    auto& same = assigned;  // self-assignment through an alias
    assigned = same;
    original.reset();  // the copies must not share (or free twice) its bones

    // Each copy must find the tip by a case-insensitive name. The tip's parent must be the copy's
    // own bone 0, and its skeleton pointer must be the copy.
    for (qel::Skeleton* s : {&copy, &assigned}) {
        ASSERT_EQ(s->getBoneCount(), 2u);
        qel::Bone* tip = s->getBone("TIP");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->getParent(), s->getBone(static_cast<std::uint16_t>(0)));
        EXPECT_EQ(tip->getSkeleton(), s);
    }
}

TEST(AnimationTest, ConstructionIgnoresItsThirdArgument)
{
    qel::Animation walk(100, 900, true, "Walk", false);
    EXPECT_EQ(walk.getName(), "Walk");
    EXPECT_EQ(walk.getTimeStart(), 100u);
    EXPECT_EQ(walk.getTimeEnd(), 900u);
    EXPECT_FALSE(walk.isLoaded());
    walk.setLoaded(true);
    walk.setTimeEnd(950);
    // Copying carries the loaded flag and the end time changed after construction.
    qel::Animation copy = walk;
    EXPECT_TRUE(copy.isLoaded());
    EXPECT_EQ(copy.getTimeEnd(), 950u);
}

// Billboard bones face the render system's camera.
class BillboardPosing : public filledmodel::LoadEngine {};

TEST_F(BillboardPosing, BillboardBonesUseTheCameraViewMatrix)
{
    ASSERT_NO_FATAL_FAILURE(start());
    rr->setCameraViewMatrix(translation(0, 0, -10));
    Bones bones;
    for (int kind = 3; kind <= 7; ++kind) {
        BoneData* b = bones.add(bone(-1, Vector3(0, 0, 0)));
        // Bones 0 to 3 set flags[3] to flags[6] one each; the fifth bone sets none.
        if (kind <= 6) b->flags[kind] = 1;
    }
    ModelSkeleton pose;
    pose.update(m_engine->getRenderSystem(), bones.list, at(0), false);
    // The camera is the same one used in the billboard matrix test, so each billboard bone must
    // match that facing matrix exactly.
    const Matrix4 facing(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    for (int i = 0; i < 4; ++i) {
        // The kind is the flag index minus 2, so flags[3] to flags[6] give kinds 1 to 4, and a
        // bone with none of these flags gives 0.
        EXPECT_EQ(pose.getStates()[i].billboardKind, i + 1);
        expectMatrixNear(pose.getStates()[i].fullTransform, facing);
    }
    EXPECT_EQ(pose.getStates()[4].billboardKind, 0);
    expectMatrixNear(pose.getStates()[4].fullTransform, Matrix4::IDENTITY);
}

TEST_F(BillboardPosing, EngineReleaseFreesTheWorkTable)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Bones bones;
    bones.add(bone(-1, Vector3(1, 0, 0)));
    auto pose = std::make_unique<ModelSkeleton>();
    // Starting the engine and creating a skeleton leaves a non-empty shared table.
    EXPECT_GT(ModelSkeleton::getWorkTableCapacity(), 0u);
    getMorvane()->release();
    EXPECT_EQ(ModelSkeleton::getWorkTableCapacity(), 0u);
    ASSERT_NO_FATAL_FAILURE(start());
    // The pose made before the engine restart rebuilds the table before writing, and it still
    // poses its one bone at x = 1.
    pose->update(nullptr, bones.list, at(0), false);
    EXPECT_NEAR(pose->getStates()[0].fullTransform[3][0], 1.0f, EPS);
}

}  // namespace

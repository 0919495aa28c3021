// Hit-testing: the ray test by winding and by scale, rays and triangles that
// can never hit, bad indices, index ranges past the buffer, the vertex
// stride, hidden parts and cloaks, the walk over a node's subtree, and the
// bind pose that hardware skinning leaves in the positions.
#include "instance/NodeTestSupport.h"
#include "model/ModelTestSupport.h"
#include "support/MzWriter.h"

#include <morvane/Cloke.h>

#include <cmath>
#include <limits>

namespace {

using insttest::FakeModel;
using nodetest::NodeTest;
using qel::ModelNode;
using qel::Vector3;
using testsupport::MzWriter;

const std::vector<Vector3> TRIANGLE = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
const std::vector<Vector3> REVERSED = {{-1, -1, 0}, {0, 1, 0}, {1, -1, 0}};

class HittestTest : public NodeTest {
protected:
    // A ready model of one part over the given triangles, its node updated
    // once so the instance has its skinned buffer.
    ModelNode* placed(const std::vector<Vector3>& corners, const std::string& name = "hero.mz",
                      unsigned vertexSize = 12)
    {
        FakeModel& m = readyModel(name);
        triangles(m, corners, vertexSize);
        m.parts.front().setIndexRange(0, static_cast<std::uint16_t>(corners.size()));
        ModelNode* n = node(name);
        n->update(0, 0, rs, qel::Color4::White);
        return n;
    }
};

TEST_F(HittestTest, RayAgainstOneTriangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        const std::vector<Vector3>* corners;
        Vector3 origin;
        Vector3 direction;
        float scale;
        bool hit;
    };
    const Case cases[] = {
        {"straight through", &TRIANGLE, {0, 0, -5}, {0, 0, 1}, 1.0f, true},
        {"from behind, as a line", &TRIANGLE, {0, 0, 5}, {0, 0, 1}, 1.0f, true},
        {"other winding", &REVERSED, {0, 0, -5}, {0, 0, 1}, 1.0f, false},
        {"beside the edge", &TRIANGLE, {0, -1.5f, -5}, {0, 0, 1}, 1.0f, false},
        {"beside the edge, doubled", &TRIANGLE, {0, -1.5f, -5}, {0, 0, 1}, 2.0f, true},
        {"halved", &TRIANGLE, {0, -0.9f, -5}, {0, 0, 1}, 0.5f, false},
        {"shrunk to a point", &TRIANGLE, {0, 0, -5}, {0, 0, 1}, 0.0f, false},
        {"shrunk to the ray", &TRIANGLE, {0, -1.0f / 3.0f, -5}, {0, 0, 1}, 0.0f, false},
        {"no direction", &TRIANGLE, {0, 0, -5}, {0, 0, 0}, 1.0f, false},
        {"broken direction", &TRIANGLE, {0, 0, -5}, {nan, 0, 1}, 1.0f, false},
        {"broken scale", &TRIANGLE, {0, 0, -5}, {0, 0, 1}, nan, false},
    };
    ModelNode* n = placed(TRIANGLE, "one.mz");
    ModelNode* r = placed(REVERSED, "two.mz");
    for (const Case& c : cases) {
        ModelNode* target = c.corners == &TRIANGLE ? n : r;
        EXPECT_EQ(target->hittest(c.origin, c.direction, c.scale), c.hit) << c.what;
        EXPECT_EQ(target->getModelInstance()->hittest(c.origin, c.direction, c.scale), c.hit) << c.what;
    }
}

TEST_F(HittestTest, FollowsTheNodeAndSkipsBrokenCorners)
{
    ModelNode* n = placed(TRIANGLE);
    n->setPosition(5, 0, 0);
    EXPECT_TRUE(n->hittest(Vector3(5, 0, -5), Vector3(0, 0, 1), 1.0f));
    EXPECT_FALSE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));

    const float inf = std::numeric_limits<float>::infinity();
    ModelNode* broken = placed({{-1, -1, 0}, {1, -1, 0}, {0, inf, 0}}, "broken.mz");
    EXPECT_FALSE(broken->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    // Not ready or not yet skinned: nothing is locked or hit.
    FakeModel& late = readyModel("late.mz");
    triangles(late, TRIANGLE);
    ModelNode* fresh = node("late.mz");
    rr->reset();
    EXPECT_FALSE(fresh->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    EXPECT_TRUE(refrender::select(rr->calls(), {"lock"}).empty());
}

// On a turned, scaled and moved node the corners are placed exactly as the
// node's matrix places a point: rays aimed at points just inside and just
// outside each placed edge, and at the placed corners themselves, hit when
// the triangle placed through Matrix4 is hit, to the last bit.
TEST_F(HittestTest, PlacedCornersAreTheNodeMatrixTimesThePositions)
{
    ModelNode* n = placed(TRIANGLE);
    n->setScale(1.7f, 0.3f, 2.9f);
    n->setOrientation(qel::Quaternion(qel::Radian(0.7f), Vector3(0.6f, 0.8f, 0.0f)));
    n->setPosition(3.1f, -2.3f, 0.7f);
    const qel::Matrix4& world = n->getFullTransform();
    Vector3 corners[3];
    for (int k = 0; k < 3; ++k) corners[k] = world * TRIANGLE[static_cast<std::size_t>(k)];
    const Vector3 direction = (corners[1] - corners[0]).crossProduct(corners[2] - corners[0]);
    int hits = 0, misses = 0;
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = corners[k];
        const Vector3& b = corners[(k + 1) % 3];
        for (int step = 0; step <= 8; ++step) {
            const Vector3 onEdge = a + (b - a) * (float(step) / 8.0f);
            const Vector3 centre = (corners[0] + corners[1] + corners[2]) / 3.0f;
            for (float off : {-1e-6f, 0.0f, 1e-6f}) {
                const Vector3 target = onEdge + (onEdge - centre) * off;
                const Vector3 origin = target - direction;
                Vector3 scaled[3];
                for (int c = 0; c < 3; ++c) scaled[c] = centre + (corners[c] - centre) * 1.0f;
                const bool want = qel::Math::rayTriangleIntersection(origin, direction, scaled);
                (want ? hits : misses)++;
                EXPECT_EQ(n->hittest(origin, direction, 1.0f), want) << "edge " << k << " step " << step << " off " << off;
            }
        }
    }
    // Both outcomes occur, so the edges are really being probed.
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
}

TEST_F(HittestTest, ReadsPositionsAtTheVertexStride)
{
    // 44-byte vertices, as a single-stream model has them; the triangle is
    // made of vertices 3 to 5. Rays inside it and beside each edge.
    FakeModel& m = readyModel();
    std::vector<Vector3> vertices = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    vertices.insert(vertices.end(), TRIANGLE.begin(), TRIANGLE.end());
    buffers(m, vertices, {3, 4, 5}, 44);
    ModelNode* n = node();
    n->update(0, 0, rs, qel::Color4::White);
    const struct {
        float x, y;
        bool hit;
    } rays[] = {{0, 0, true},       {0.5f, -0.5f, true}, {-0.5f, -0.5f, true}, {0, 0.5f, true},
                {0, 1.5f, false},   {0.9f, 0.5f, false}, {-0.9f, 0.5f, false}, {0, -1.5f, false},
                {1.5f, -0.5f, false}, {-1.5f, -0.5f, false}, {9, 9, false}};
    for (const auto& r : rays)
        EXPECT_EQ(n->hittest(Vector3(r.x, r.y, -5), Vector3(0, 0, 1), 1.0f), r.hit) << r.x << "," << r.y;
}

TEST_F(HittestTest, BadIndexEndsTheTestWithErrorLines)
{
    testsupport::TraceCapture trace;
    FakeModel& m = readyModel();
    m.addPart("second", insttest::material("body.tga"), 3, 3);
    // The first part's triangle names vertex 7 of 3; the second would be hit.
    buffers(m, TRIANGLE, {0, 1, 7, 0, 1, 2});
    keepTexture("cloth.tga");
    FakeModel& cloak = fake("cloak.mz");
    cloak.addPart("cloth", insttest::material("cloth.tga"));
    cloak.state = qel::MODEL_STATE_READY;
    ModelNode* n = node();
    ASSERT_TRUE(n->getModelInstance()->setSubModel("body", "cloak.mz", nullptr, 0));
    n->getModelInstance()->getSubModel("body")->setVisible(true);
    n->update(0, 0, rs, qel::Color4::White);
    rr->clearMisuses();

    EXPECT_FALSE(n->getModelInstance()->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    std::vector<std::string> errors;
    for (const stolvar::TraceLine& line : trace.lines()) {
        if (line.level != 8) continue;
        errors.push_back(line.text);
        EXPECT_EQ(line.file, "..\\Src\\Morvane\\ModelInstance");
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Invalid cloke, model filename:hero.mz"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Cloke filename:cloak.mz"), std::string::npos) << errors[1];
    EXPECT_TRUE(rr->misuses().empty()) << "both buffers are unlocked";

    // The node still asks its children.
    readyModel("kid.mz");
    FakeModel& kidModel = *models.back();
    triangles(kidModel, TRIANGLE);
    ModelNode* kid = child("kid.mz");
    ASSERT_TRUE(n->addChild(kid, "root", true, 0, true));
    n->update(0, 0, rs, qel::Color4::White);
    EXPECT_TRUE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
}

TEST_F(HittestTest, IndexRangeEndsWithTheBuffer)
{
    FakeModel& m = readyModel();
    triangles(m, TRIANGLE);
    // The part claims 3 triangles; the buffer holds one, which is tested.
    m.parts.front().setIndexRange(0, 9);
    ModelNode* n = node();
    n->update(0, 0, rs, qel::Color4::White);
    EXPECT_TRUE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    // A range starting inside the buffer but ending past it.
    m.parts.front().setIndexRange(2, 9);
    n->getModelInstance()->getSubModelInstances().front()->init(&m.parts.front(), 0);
    EXPECT_FALSE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
}

TEST_F(HittestTest, HiddenPartsAreSkippedAndCloaksTested)
{
    ModelNode* n = placed(TRIANGLE);
    qel::ModelInstance* inst = n->getModelInstance();
    keepTexture("cloth.tga");
    FakeModel& cloak = fake("cloak.mz");
    cloak.addPart("cloth", insttest::material("cloth.tga"));
    cloak.state = qel::MODEL_STATE_READY;
    triangles(cloak, {{4, -1, 0}, {6, -1, 0}, {5, 1, 0}});
    ASSERT_TRUE(inst->setSubModel("body", "cloak.mz", nullptr, 0));
    n->update(0, 0, rs, qel::Color4::White);
    EXPECT_FALSE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f)) << "the own part is hidden";
    EXPECT_TRUE(n->hittest(Vector3(5, 0, -5), Vector3(0, 0, 1), 1.0f)) << "the cloak's part is tested";
    ASSERT_TRUE(inst->setSubModel("body", "", nullptr, 0));
    EXPECT_TRUE(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f));
    EXPECT_FALSE(n->hittest(Vector3(5, 0, -5), Vector3(0, 0, 1), 1.0f));
}

// A writer-made model whose one bone moves its triangle by (100, 0, 0):
// software skinning tests the moved triangle, hardware skinning the bind
// pose, since the bones are applied only in the effect.
TEST_F(HittestTest, HardwareSkinningTestsTheBindPose)
{
    MzWriter::Model model;
    for (const Vector3& p : TRIANGLE) {
        MzWriter::Vertex v;
        v.position = {{p.x, p.y, p.z}};
        v.weights = {{1, 0, 0, 0}};
        model.vertices.push_back(v);
    }
    model.indices = {0, 1, 2};
    model.subModels.push_back({0, 0, 3, 0, 3, 1, "body"});
    MzWriter::Material material;
    material.name = "skin";
    material.layers.push_back({"", 0});
    model.materials.push_back(material);
    model.animations.push_back({"Stand", 0, 1000});
    MzWriter::Bone root;
    root.name = "root";
    root.translation = {{0, {{100, 0, 0}}}, {1000, {{100, 0, 0}}}};
    model.bones.push_back(root);
    modeltest::TempFiles files;
    const std::string path = files.write("moved.mz", MzWriter::write(model));

    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware skinning" : "software skinning");
        start(hardware);
        stolvar::getIoRequestManager()->setSynchronous(false);
        ModelNode* n = node(path);
        ASSERT_NE(n, nullptr);
        qel::IModel* m = n->getModelInstance()->getModel();
        ASSERT_TRUE(modeltest::pumpUntil([&] { return m->getLoadState() >= qel::MODEL_STATE_READY; }));
        ASSERT_EQ(m->getLoadState(), qel::MODEL_STATE_READY);
        n->update(0, 10, rs, qel::Color4::White);
        ASSERT_NE(n->getModelInstance()->getVertexBuffer(), nullptr);
        EXPECT_EQ(n->hittest(Vector3(0, 0, -5), Vector3(0, 0, 1), 1.0f), hardware);
        EXPECT_EQ(n->hittest(Vector3(100, 0, -5), Vector3(0, 0, 1), 1.0f), !hardware);
        for (ModelNode* r : roots) r->release();
        roots.clear();
    }
}

}  // namespace

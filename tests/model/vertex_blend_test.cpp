// Software skinning's two blend paths, plain and SSE, held against each other
// on the same vertices: every kind of weight (none, negative, below the
// several-stream floor, NaN), both output layouts, and a vertex that names a
// missing bone.
#include <gtest/gtest.h>

#include "model/VertexBlend.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using qel::Matrix4;
using qel::ModelVertex;
namespace vb = qel::vertexblend;

// There are 40 bones. randomVertices draws each bone index below its boneLimit, so with BONES
// every index falls inside the table.
constexpr std::uint32_t BONES = 40;

// Every element of every matrix is random in [-2, 2), with no row kept affine, so the two paths
// are compared on arbitrary matrix values.
std::vector<Matrix4> randomBones(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<Matrix4> bones(BONES);
    for (Matrix4& m : bones)
        for (auto& row : m.m)
            for (float& e : row) e = d(rng);
    return bones;
}

// Weights of every kind the blends tell apart.
std::vector<ModelVertex> randomVertices(std::mt19937& rng, std::uint32_t count, std::uint32_t boneLimit)
{
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::vector<ModelVertex> v(count);
    for (ModelVertex& x : v) {
        // Zeroing the whole vertex, padding included, makes fields that are never set compare
        // equal under the memcmp calls later.
        std::memset(&x, 0, sizeof x);
        for (float& p : x.position) p = pos(rng);
        for (int k = 0; k < 4; ++k) {
            // Cases 0 to 3 each come up one time in seven: zero, negative, the tiny 0.00005, and
            // negative zero, which has different bits from 0.0f. The other three in seven are
            // uniform in [0, 1).
            switch (rng() % 7) {
            case 0: x.weights[k] = 0.0f; break;
            case 1: x.weights[k] = -0.25f; break;
            case 2: x.weights[k] = 0.00005f; break;
            case 3: x.weights[k] = -0.0f; break;
            default: x.weights[k] = weight(rng); break;
            }
            x.bones[k] = static_cast<std::uint8_t>(rng() % boneLimit);
        }
        // These run in order: one vertex in eight loses all weights, one in fifty gets a NaN, and
        // one in four then gets four equal quarters, which can write over the NaN.
        if (rng() % 8 == 0) std::memset(x.weights, 0, sizeof x.weights);
        if (rng() % 50 == 0) x.weights[rng() % 4] = std::numeric_limits<float>::quiet_NaN();
        if (rng() % 4 == 0)
            for (float& w : x.weights) w = 0.25f;
    }
    return v;
}

// Every test in this fixture compares SSE with plain, so it is skipped when SSE is not available.
class VertexBlendPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vb::hasPath(vb::PATH_SSE)) GTEST_SKIP() << "this build has only the plain path";
    }
};

TEST_F(VertexBlendPaths, SeveralStreamPositionsAgreeBitForBit)
{
    std::mt19937 rng(5);
    const std::vector<Matrix4> bones = randomBones(rng);
    // Each count gets fresh vertices from the same generator, so the runs differ from one another
    // and stay repeatable.
    for (std::uint32_t count : {1u, 2u, 3u, 17u, 1000u}) {
        const std::vector<ModelVertex> v = randomVertices(rng, count, BONES);
        // The third field is false here. With true, as in the missing-bone test, a weighted vertex
        // that names a bone past the count ends the blend.
        const vb::Bones table{bones.data(), BONES, false};
        // One spare float past the end shows that neither path writes there.
        std::vector<float> plain(count * 3 + 1, 7.0f);
        std::vector<float> sse(count * 3 + 1, 7.0f);
        // The return value is the number of vertices blended, which here is all of them.
        EXPECT_EQ(vb::blendPositions(v.data(), count, table, plain.data(), vb::PATH_PLAIN), count);
        EXPECT_EQ(vb::blendPositions(v.data(), count, table, sse.data(), vb::PATH_SSE), count);
        // Both buffers are compared byte for byte, spare float included, so NaN and negative-zero
        // results must have the same bits on both paths.
        EXPECT_EQ(std::memcmp(plain.data(), sse.data(), plain.size() * sizeof(float)), 0) << count << " vertices";
        EXPECT_EQ(sse.back(), 7.0f);
    }
}

TEST_F(VertexBlendPaths, SingleStreamVerticesAgreeAndKeepEverythingButThePosition)
{
    std::mt19937 rng(6);
    const std::vector<Matrix4> bones = randomBones(rng);
    const std::vector<ModelVertex> v = randomVertices(rng, 777, BONES);
    const vb::Bones table{bones.data(), BONES, false};
    // The outputs start as copies of the input, so any field the blend leaves alone still matches
    // the source.
    std::vector<ModelVertex> plain(v);
    std::vector<ModelVertex> sse(v);
    EXPECT_EQ(vb::blendVertices(v.data(), 777, table, plain.data(), vb::PATH_PLAIN), 777u);
    EXPECT_EQ(vb::blendVertices(v.data(), 777, table, sse.data(), vb::PATH_SSE), 777u);
    EXPECT_EQ(std::memcmp(plain.data(), sse.data(), v.size() * sizeof(ModelVertex)), 0);
    for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(std::memcmp(&sse[i].weights, &v[i].weights, sizeof(ModelVertex) - 12), 0) << "vertex " << i;
}

TEST_F(VertexBlendPaths, BothStopAtTheSameVertexNamingAMissingBone)
{
    std::mt19937 rng(7);
    const std::vector<Matrix4> bones = randomBones(rng);
    std::vector<ModelVertex> v = randomVertices(rng, 300, BONES);
    // With four equal weights, slot 2 carries 0.25, so its bone counts.
    for (int k = 0; k < 4; ++k) v[211].weights[k] = 0.25f;
    // 40 + 3 = 43, past the 40-entry table.
    v[211].bones[2] = BONES + 3;
    // Past the table but unweighted: not a reason to stop.
    v[100].weights[1] = 0.0f;
    v[100].bones[1] = 200;
    const vb::Bones table{bones.data(), BONES, true};

    std::vector<float> plain(300 * 3, 7.0f);
    std::vector<float> sse(300 * 3, 7.0f);
    // 211 is the number of vertices finished before the one with the missing bone; vertex 100
    // passes because its out-of-range bone has zero weight.
    EXPECT_EQ(vb::blendPositions(v.data(), 300, table, plain.data(), vb::PATH_PLAIN), 211u);
    EXPECT_EQ(vb::blendPositions(v.data(), 300, table, sse.data(), vb::PATH_SSE), 211u);
    // The buffer holds what was written up to there and nothing after it.
    EXPECT_EQ(std::memcmp(plain.data(), sse.data(), plain.size() * sizeof(float)), 0);
    // From float 211 * 3 = 633 on, every float still holds the 7.0f fill.
    for (std::size_t i = 211 * 3; i < plain.size(); ++i) ASSERT_EQ(sse[i], 7.0f) << "float " << i;

    std::vector<ModelVertex> plainVertices(v);
    std::vector<ModelVertex> sseVertices(v);
    EXPECT_EQ(vb::blendVertices(v.data(), 300, table, plainVertices.data(), vb::PATH_PLAIN), 211u);
    EXPECT_EQ(vb::blendVertices(v.data(), 300, table, sseVertices.data(), vb::PATH_SSE), 211u);
    EXPECT_EQ(std::memcmp(plainVertices.data(), sseVertices.data(), v.size() * sizeof(ModelVertex)), 0);
}

// Traced: bones[0] stays 0 from the memset. (2,0,0) moved by bone 0 is (3,0,0), times 0.75 gives
// (2.25,0,0). Moved by bone 1 it is (2,10,0), times 0.25 gives (0.5,2.5,0). The sum is (2.75, 2.5,
// 0).
TEST(VertexBlendTest, WeightedSumOfPosedPositions)
{
    // Bone 0 moves by (1, 0, 0), bone 1 by (0, 10, 0); three quarters on 0.
    std::vector<Matrix4> bones = {Matrix4::getTrans(1, 0, 0), Matrix4::getTrans(0, 10, 0)};
    ModelVertex v;
    std::memset(&v, 0, sizeof v);
    v.position[0] = 2.0f;
    v.weights[0] = 0.75f;
    v.weights[1] = 0.25f;
    v.bones[1] = 1;
    const vb::Bones table{bones.data(), 2, false};
    for (vb::Path path : {vb::PATH_PLAIN, vb::PATH_SSE}) {
        // This test is outside the fixture, so the plain path runs even when SSE is not available.
        if (!vb::hasPath(path)) continue;
        float out[3];
        ASSERT_EQ(vb::blendPositions(&v, 1, table, out, path), 1u);
        EXPECT_FLOAT_EQ(out[0], 2.75f);
        EXPECT_FLOAT_EQ(out[1], 2.5f);
        EXPECT_FLOAT_EQ(out[2], 0.0f);
    }
}

}  // namespace

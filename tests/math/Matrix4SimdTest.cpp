// The hot paths' inline matrix arithmetic gives the bits of the plain
// arithmetic: products summed row by row in order, and the placing transform
// as a stored rotation scaled row by row.
#include <gtest/gtest.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <qmathx/qmathx.h>

#include "math/Matrix4Simd.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using qel::Matrix4;
using qel::Quaternion;
using qel::Vector3;

Matrix4 randomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    Matrix4 m;
    for (auto& row : m.m)
        for (float& e : row) e = d(rng);
    return m;
}

bool sameBytes(const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The portable product, b applied first: what the vector product and the
// operator must match.
Matrix4 plainProduct(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    qmx::MatrixMultiply(r.ptr(), b.ptr(), a.ptr());
    return r;
}

// Written over either operand, with infinities among the factors, the
// product still has the plain product's bits, and so has the operator.
TEST(Matrix4SimdTest, ProductsOverAnOperandMatchThePlainProductBitForBit)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        const Matrix4 a = randomMatrix(rng);
        Matrix4 b = randomMatrix(rng);
        if (i % 50 == 0) b.m[i % 4][(i / 4) % 4] = std::numeric_limits<float>::infinity();
        const Matrix4 want = plainProduct(a, b);
        ASSERT_TRUE(sameBytes(a * b, want)) << "pair " << i;
        Matrix4 left = a;
        qel::simd::multiply(left, left, b);
        Matrix4 right = b;
        qel::simd::multiply(right, a, right);
        ASSERT_TRUE(sameBytes(left, want)) << "pair " << i;
        ASSERT_TRUE(sameBytes(right, want)) << "pair " << i;
    }
}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Matrix4SimdTest, ProductsMatchThePlainProductBitForBit)
{
    // Values whose sums depend on their order: a large term cancelling, a
    // tiny one lost or kept, infinities meeting zeros, NaN, signed zeros.
    const float big = 1.0e8f, tiny = 1.0e-8f, denormal = 1.0e-40f;
    const struct {
        const char* name;
        Matrix4 a, b;
    } cases[] = {
        {"cancelling sums", Matrix4(big, 1, -big, tiny, 1, big, 3, -big, -big, tiny, big, 1, 3, -1, 2, big),
         Matrix4(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)},
        {"infinity times zero", Matrix4::IDENTITY, Matrix4(INF, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"NaN spreads", Matrix4(1, 2, 3, 4, 5, NaN, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), Matrix4::IDENTITY},
        {"signed zeros", Matrix4(-0.0f, 0, -0.0f, 0, 0, -0.0f, 0, -0.0f, -0.0f, -0.0f, 0, 0, 0, 0, -0.0f, 1),
         Matrix4(-0.0f, 1, 0, -0.0f, 1, -0.0f, -0.0f, 0, 0, 0, -0.0f, 1, -0.0f, -0.0f, 0, -0.0f)},
        {"denormals", Matrix4(denormal, 1, 0, 0, 0, denormal, 1, 0, 1, 0, denormal, 0, denormal, denormal, 0, 1),
         Matrix4(3, denormal, 0, 0, denormal, 3, 0, 0, 0, 0, 3, 0, 1, 1, 1, 1)},
    };
    for (const auto& c : cases) {
        const Matrix4 want = plainProduct(c.a, c.b);
        EXPECT_TRUE(sameBytes(qel::simd::product(c.a, c.b), want)) << c.name;
        EXPECT_TRUE(sameBytes(c.a * c.b, want)) << c.name;
        EXPECT_TRUE(sameBytes(qel::simd::product(c.b, c.a), plainProduct(c.b, c.a))) << c.name << ", swapped";
    }
    std::mt19937 rng(17);
    for (int i = 0; i < 500; ++i) {
        const Matrix4 a = randomMatrix(rng);
        const Matrix4 b = randomMatrix(rng);
        const Matrix4 want = plainProduct(a, b);
        ASSERT_TRUE(sameBytes(qel::simd::product(a, b), want)) << "pair " << i;
        ASSERT_TRUE(sameBytes(a * b, want)) << "pair " << i;
    }
}

// The placing transform as it was first written: the rotation stored, each
// of its first three rows scaled in place (the fourth column untouched),
// then the translation.
Matrix4 plainTransform(const Vector3& position, const Vector3& scale, const Quaternion& orientation)
{
    Matrix4 m;
    qmx::MatrixRotationQuaternion(m.ptr(), orientation.ptr());
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] *= scale.x;
        m.m[1][j] *= scale.y;
        m.m[2][j] *= scale.z;
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

TEST(Matrix4SimdTest, ComposeMatchesAStoredRotationScaledRowByRow)
{
    const struct {
        const char* name;
        Vector3 position, scale;
        Quaternion orientation;
    } cases[] = {
        {"identity", Vector3(0, 0, 0), Vector3(1, 1, 1), Quaternion(0, 0, 0, 1)},
        {"turned and stretched", Vector3(3, -2, 7.5f), Vector3(2, 0.5f, 3),
         Quaternion(0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f)},
        {"not unit length", Vector3(1, 2, 3), Vector3(1, 1, 1), Quaternion(0.7f, -1.3f, 0.2f, 2.9f)},
        {"zero and negative scale", Vector3(-1, -1, -1), Vector3(0, -2, -0.0f),
         Quaternion(0.5f, 0.5f, -0.5f, 0.5f)},
        // The fourth column is never scaled: an infinite or NaN scale must
        // leave it 0, not 0 times infinity.
        {"infinite scale", Vector3(0, 0, 0), Vector3(INF, 1, -INF), Quaternion(0.6f, 0, 0, 0.8f)},
        {"NaN scale", Vector3(0, 0, 0), Vector3(1, NaN, 1), Quaternion(0, 0.6f, 0, 0.8f)},
        {"NaN orientation and position", Vector3(NaN, 0, INF), Vector3(1, 1, 1), Quaternion(NaN, 0, 0, 1)},
        {"large rotation terms", Vector3(1e30f, -1e30f, 0), Vector3(1e-30f, 1e30f, 1),
         Quaternion(1e19f, 3e18f, -2e19f, 1e19f)},
    };
    for (const auto& c : cases) {
        const Matrix4 want = plainTransform(c.position, c.scale, c.orientation);
        Matrix4 got;
        std::memset(&got, 0x7F, sizeof got);
        qel::simd::compose(got, c.position, c.scale, c.orientation);
        EXPECT_TRUE(sameBytes(got, want)) << c.name;
        std::memset(&got, 0x7F, sizeof got);
        qel::simd::composePortable(got, c.position, c.scale, c.orientation);
        EXPECT_TRUE(sameBytes(got, want)) << c.name << ", portable";
        std::memset(&got, 0x7F, sizeof got);
        got.transform(c.position, c.scale, c.orientation);
        EXPECT_TRUE(sameBytes(got, want)) << c.name << ", Matrix4::transform";
    }
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> d(-4.0f, 4.0f);
    for (int i = 0; i < 500; ++i) {
        const Vector3 position(d(rng), d(rng), d(rng)), scale(d(rng), d(rng), d(rng));
        const Quaternion orientation(d(rng), d(rng), d(rng), d(rng));
        const Matrix4 want = plainTransform(position, scale, orientation);
        Matrix4 got, portable;
        qel::simd::compose(got, position, scale, orientation);
        qel::simd::composePortable(portable, position, scale, orientation);
        ASSERT_TRUE(sameBytes(got, want)) << "case " << i;
        ASSERT_TRUE(sameBytes(portable, want)) << "case " << i;
    }
}

TEST(Matrix4SimdTest, SameBitsComparesBitsNotValues)
{
    Matrix4 a = Matrix4::IDENTITY;
    Matrix4 b = a;
    EXPECT_TRUE(qel::simd::sameBits(a, b));
    b.m[3][2] = -0.0f;
    a.m[3][2] = 0.0f;
    EXPECT_FALSE(qel::simd::sameBits(a, b));
    a.m[3][2] = b.m[3][2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(qel::simd::sameBits(a, b));
    b.m[0][0] = 2.0f;
    EXPECT_FALSE(qel::simd::sameBits(a, b));
}

}  // namespace

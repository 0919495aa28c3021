// The hot paths' matrix products give the bits of Matrix4's own operators.
#include <gtest/gtest.h>
#include <morvane/Matrix4.h>

#include "math/Matrix4Simd.h"

#include <cstring>
#include <limits>
#include <random>

namespace {

using qel::Matrix4;

Matrix4 randomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    Matrix4 m;
    for (auto& row : m.m)
        for (float& e : row) e = d(rng);
    return m;
}

TEST(Matrix4SimdTest, ProductsMatchTheOperatorBitForBit)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        const Matrix4 a = randomMatrix(rng);
        Matrix4 b = randomMatrix(rng);
        if (i % 50 == 0) b.m[i % 4][(i / 4) % 4] = std::numeric_limits<float>::infinity();
        const Matrix4 want = a * b;
        const Matrix4 got = qel::simd::product(a, b);
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "pair " << i;
        // The result may be written over either operand.
        Matrix4 left = a;
        qel::simd::multiply(left, left, b);
        Matrix4 right = b;
        qel::simd::multiply(right, a, right);
        ASSERT_EQ(std::memcmp(&want, &left, sizeof want), 0);
        ASSERT_EQ(std::memcmp(&want, &right, sizeof want), 0);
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

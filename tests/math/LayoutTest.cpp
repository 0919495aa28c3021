// Layouts that cross into the render system and stored data, and the older
// build's absences.
#include <morvane/AABB.h>
#include <morvane/Box.h>
#include <morvane/Color3.h>
#include <morvane/Color4.h>
#include <morvane/Matrix4.h>
#include <morvane/Plane.h>
#include <morvane/Point.h>
#include <morvane/Quaternion.h>
#include <morvane/Ray.h>
#include <morvane/Rect.h>
#include <morvane/Sphere.h>
#include <morvane/Vector2.h>
#include <morvane/Vector3.h>
#include <morvane/Vector4.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

using namespace qel;

namespace {

// Primary template: reports false unless the specialisation below is well formed for T.
template <class T, class = void>
struct HasTransformCoord : std::false_type {};
// Chosen only when calling transformCoord with a Matrix4 on a const T compiles, so a missing
// member gives false at compile time instead of a build error.
template <class T>
struct HasTransformCoord<T, std::void_t<decltype(std::declval<const T&>().transformCoord(std::declval<const Matrix4&>()))>>
    : std::true_type {};

template <class T, class = void>
struct HasIntersectLine : std::false_type {};
template <class T>
struct HasIntersectLine<T, std::void_t<decltype(std::declval<const T&>().IntersectLine(std::declval<const Vector3&>(),
                                                                                       std::declval<const Vector3&>()))>>
    : std::true_type {};

template <class T, class = void>
struct HasCentredOrtho : std::false_type {};
// Probes for a static orthogonalProjection taking four floats; only that form of the call counts.
template <class T>
struct HasCentredOrtho<T, std::void_t<decltype(T::orthogonalProjection(1.0f, 1.0f, 1.0f, 1.0f))>> : std::true_type {};

// Copies count floats' worth of bytes from the start of value; count × sizeof(float) must not
// exceed sizeof(T).
template <class T>
void bytesOf(const T& value, float* out, size_t count)
{
    std::memcpy(out, reinterpret_cast<const unsigned char*>(&value), count * sizeof(float));
}

}  // namespace

TEST(Layout, ValueTypesArePlainFloatTuples)
{
    // Each size is a whole number of 4-byte floats, so every type is exactly its float fields with
    // no padding or hidden members.
    EXPECT_EQ(sizeof(Vector2), 8u);
    EXPECT_EQ(sizeof(Vector3), 12u);
    EXPECT_EQ(sizeof(Vector4), 16u);
    EXPECT_EQ(sizeof(Color3), 12u);
    EXPECT_EQ(sizeof(Color4), 16u);
    EXPECT_EQ(sizeof(Quaternion), 16u);
    EXPECT_EQ(sizeof(Matrix4), 64u);
    EXPECT_EQ(sizeof(Plane), 16u);
    EXPECT_EQ(sizeof(Sphere), 16u);
    EXPECT_EQ(sizeof(Point), 8u);
    EXPECT_EQ(sizeof(Rect), 16u);
    EXPECT_EQ(sizeof(Box), 24u);
    EXPECT_TRUE(std::is_trivially_copyable<Vector3>::value);
    EXPECT_TRUE(std::is_trivially_copyable<Matrix4>::value);
    EXPECT_TRUE(std::is_trivially_copyable<Quaternion>::value);
    EXPECT_FALSE(std::is_polymorphic<Vector3>::value);
    EXPECT_TRUE(std::is_polymorphic<Ray>::value);  // the one math type with a virtual table
    EXPECT_EQ(offsetof(Quaternion, w), 12u);
    EXPECT_EQ(offsetof(Color4, a), 12u);
    EXPECT_EQ(offsetof(Box, front), 16u);
    EXPECT_EQ(offsetof(Box, right), 8u);
}

TEST(Layout, MatrixIsRowMajorWithTranslationInTheFourthRow)
{
    const Matrix4 t = Matrix4::getTrans(7, 8, 9);
    float raw[16];
    bytesOf(t, raw, 16);
    // Translation occupies elements 12 to 14, the fourth row, with 1 at element 15.
    EXPECT_EQ(raw[12], 7.0f);
    EXPECT_EQ(raw[13], 8.0f);
    EXPECT_EQ(raw[14], 9.0f);
    EXPECT_EQ(raw[15], 1.0f);
    const Matrix4 m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    bytesOf(m, raw, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(raw[i], static_cast<float>(i));
    // m[2][1] reads row 2, column 1, which is element 2 × 4 + 1 = 9 of the storage.
    EXPECT_EQ(m[2][1], 9.0f);
}

TEST(Layout, SphereRadiusFirstAndAABBFields)
{
    float raw[4];
    bytesOf(Sphere(Vector3(1, 2, 3), 4), raw, 4);
    // The radius comes first at float 0, followed by the centre's x, y and z, so z lands at float
    // 3.
    EXPECT_EQ(raw[0], 4.0f);
    EXPECT_EQ(raw[1], 1.0f);
    EXPECT_EQ(raw[3], 3.0f);

    const AABB box(1, 2, 3, 4, 5, 6);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&box);
    float lo[3], hi[3], firstCorner[3];
    std::memcpy(lo, bytes, 12);
    std::memcpy(hi, bytes + 12, 12);
    EXPECT_EQ(lo[2], 3.0f);
    EXPECT_EQ(hi[0], 4.0f);
    EXPECT_EQ(bytes[24], 0u);  // the null flag
    // After the one-byte flag at offset 24, the next float data starts at offset 28.
    std::memcpy(firstCorner, bytes + 28, 12);
    EXPECT_EQ(firstCorner[0], 1.0f);
    // 124 bytes is 28 plus 96, which is eight runs of three 4-byte floats from offset 28.
    EXPECT_EQ(sizeof(AABB), 124u);
    const AABB empty;
    // A default-constructed AABB has the flag set to 1, whereas the six-float constructor clears
    // it.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&empty)[24], 1u);
}

TEST(OlderBuild, AbsencesAreCompiledOut)
{
#ifdef MORVANE_OLDER_BUILD
    EXPECT_FALSE(HasTransformCoord<Vector3>::value);
    EXPECT_FALSE(HasIntersectLine<Plane>::value);
    EXPECT_FALSE(HasCentredOrtho<Matrix4>::value);
#else
    EXPECT_TRUE(HasTransformCoord<Vector3>::value);
    EXPECT_TRUE(HasIntersectLine<Plane>::value);
    EXPECT_TRUE(HasCentredOrtho<Matrix4>::value);
#endif
}

// Vectors and colours.
#include <morvane/Color3.h>
#include <morvane/Color4.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector2.h>
#include <morvane/Vector3.h>
#include <morvane/Vector4.h>
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"

using namespace qel;
using mathtest::nearVec;
using mathtest::sameRotation;

TEST(VectorConstants, HoldTheirValuesAtLoad)
{
    // Colours default to white, and every Color4 constant is opaque with alpha 1.
    EXPECT_EQ(Vector3::ZERO, Vector3(0, 0, 0));
    EXPECT_EQ(Vector3::UNIT_X, Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::UNIT_Y, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::UNIT_Z, Vector3(0, 0, 1));
    EXPECT_EQ(Vector3::NEGATIVE_UNIT_X, Vector3(-1, 0, 0));
    EXPECT_EQ(Vector3::NEGATIVE_UNIT_Y, Vector3(0, -1, 0));
    EXPECT_EQ(Vector3::NEGATIVE_UNIT_Z, Vector3(0, 0, -1));
    EXPECT_EQ(Vector3::UNIT_SCALE, Vector3(1, 1, 1));
    EXPECT_EQ(Vector2::ZERO, Vector2(0, 0));
    EXPECT_EQ(Vector2::UNIT_X, Vector2(1, 0));
    EXPECT_EQ(Vector2::UNIT_Y, Vector2(0, 1));
    EXPECT_EQ(Vector2::NEGATIVE_UNIT_X, Vector2(-1, 0));
    EXPECT_EQ(Vector2::NEGATIVE_UNIT_Y, Vector2(0, -1));
    EXPECT_EQ(Vector2::UNIT_SCALE, Vector2(1, 1));
    EXPECT_EQ(Color3::Black, Color3(0, 0, 0));
    EXPECT_EQ(Color3::White, Color3(1, 1, 1));
    EXPECT_EQ(Color3::Red, Color3(1, 0, 0));
    EXPECT_EQ(Color3::Green, Color3(0, 1, 0));
    EXPECT_EQ(Color3::Blue, Color3(0, 0, 1));
    EXPECT_EQ(Color4::Black, Color4(0, 0, 0, 1));
    EXPECT_EQ(Color4::White, Color4(1, 1, 1, 1));
    EXPECT_EQ(Color4::Red, Color4(1, 0, 0, 1));
    EXPECT_EQ(Color4::Green, Color4(0, 1, 0, 1));
    EXPECT_EQ(Color4::Blue, Color4(0, 0, 1, 1));
    EXPECT_EQ(Color4(), Color4(1, 1, 1, 1));
    EXPECT_EQ(Color3(), Color3(1, 1, 1));
}

TEST(Vector3Ops, Construction)
{
    const float f[3] = {1, 2, 3};
    const int i[3] = {4, 5, 6};
    EXPECT_EQ(Vector3(f), Vector3(1, 2, 3));
    // An int array is converted component by component, just like a float array.
    EXPECT_EQ(Vector3(i), Vector3(4, 5, 6));
    // Building or assigning a Vector4 from a Vector3 sets w to 1, replacing an earlier 7, unless w
    // is passed explicitly, as with 5.
    const Vector4 p(Vector3(1, 2, 3));
    EXPECT_EQ(p, Vector4(1, 2, 3, 1));
    Vector4 q(0, 0, 0, 7);
    q = Vector3(1, 1, 1);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(Vector4(Vector3(1, 2, 3), 5).w, 5.0f);
    Vector3 v(1, 2, 3);
    // operator[] returns a writable reference, and index 1 is y.
    v[1] = 9;
    EXPECT_EQ(v.y, 9.0f);
}

TEST(Vector3Ops, ArithmeticIsPerComponent)
{
    const Vector3 a(1, 2, 3), b(2, 2, 2);
    EXPECT_EQ(a + b, Vector3(3, 4, 5));
    EXPECT_EQ(a - b, Vector3(-1, 0, 1));
    EXPECT_EQ(a * b, Vector3(2, 4, 6));
    EXPECT_EQ(a / b, Vector3(0.5f, 1, 1.5f));
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(2.0f * a, Vector3(2, 4, 6));
    // Division by a scalar multiplies by the float reciprocal.
    const float inv3 = 1.0f / 3.0f;
    EXPECT_EQ(Vector3(1, 2, 10) / 3.0f, Vector3(1 * inv3, 2 * inv3, 10 * inv3));
    Vector3 c = a;
    // Multiplying and dividing by (2, 2, 2), then adding and subtracting a, are all exact here, so
    // c returns to a exactly.
    c *= b;
    c /= b;
    c += a;
    c -= a;
    EXPECT_EQ(c, a);
    // 1*2 + 2*2 + 3*2 = 12.
    EXPECT_EQ(a.dotProduct(b), 12.0f);
    EXPECT_EQ(Vector3(1, 0, 0).crossProduct(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_EQ(a.midPoint(b), Vector3(1.5f, 2, 2.5f));
    EXPECT_EQ(a.Min(b), Vector3(1, 2, 2));
    EXPECT_EQ(a.Max(b), Vector3(2, 2, 3));
    Vector3 fl = a;
    // makeFloor keeps the per-component minimum in place, the same result as Min.
    fl.makeFloor(b);
    EXPECT_EQ(fl, Vector3(1, 2, 2));
    // Reflecting about the +Y normal flips the Y part: v - 2(v·n)n = (1, -1, 0) + (0, 2, 0).
    EXPECT_EQ(Vector3(1, -1, 0).reflect(Vector3(0, 1, 0)), Vector3(1, 1, 0));
}

TEST(Vector3Ops, OrderingNeedsEveryComponent)
{
    EXPECT_TRUE(Vector3(1, 2, 3) < Vector3(2, 3, 4));
    // < and > hold only when every component satisfies them, so (1, 5, 3) is neither below nor
    // above (2, 3, 4).
    EXPECT_FALSE(Vector3(1, 5, 3) < Vector3(2, 3, 4));
    EXPECT_FALSE(Vector3(1, 5, 3) > Vector3(2, 3, 4));
    EXPECT_TRUE(Vector2(3, 3) > Vector2(2, 2));
    EXPECT_FALSE(Vector2(3, 1) > Vector2(2, 2));
}

TEST(Vector3Ops, NormalizeReturnsThePreviousLength)
{
    Vector3 v(3, 4, 0);
    // normalize returns the length before scaling: (3, 4, 0) has length 5 and becomes (0.6, 0.8,
    // 0).
    EXPECT_EQ(v.normalize(), 5.0f);
    EXPECT_TRUE(nearVec(v, Vector3(0.6f, 0.8f, 0), 1e-7f));
    Vector3 zero(0, 0, 0);
    // A zero vector reports length 0 and is left unchanged.
    EXPECT_EQ(zero.normalize(), 0.0f);
    EXPECT_EQ(zero, Vector3::ZERO);
    EXPECT_TRUE(nearVec(Vector3(0, 0, 5).direction(), Vector3::UNIT_Z));
    EXPECT_EQ(Vector3(2, 3, 6).length(), 7.0f);
    EXPECT_EQ(Vector3(2, 3, 6).lengthF(), 7.0f);
    EXPECT_EQ(Vector3(2, 3, 6).squaredLength(), 49.0f);
    // isZeroLength treats 1e-7 as zero but not 1e-5.
    EXPECT_TRUE(Vector3(1e-7f, 0, 0).isZeroLength());
    EXPECT_FALSE(Vector3(1e-5f, 0, 0).isZeroLength());
}

TEST(Vector2Ops, NormalizeAndQuirks)
{
    Vector2 tiny(1e-9f, 0);
    // A length of 1e-9 is returned, but the vector is left as it was instead of being scaled up.
    EXPECT_EQ(tiny.normalize(), 1e-9f);
    EXPECT_EQ(tiny, Vector2(1e-9f, 0));
    Vector2 v(3, 4);
    EXPECT_EQ(v.normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    // crossProduct is the perpendicular of the argument, whatever this is.
    EXPECT_EQ(Vector2(5, 7).crossProduct(Vector2(1, 2)), Vector2(-2, 1));
    // The perpendicular of (x, y) is (-y, x), so (5, 7) gives (-7, 5).
    EXPECT_EQ(Vector2(5, 7).perpendicular(), Vector2(-7, 5));
    EXPECT_FLOAT_EQ(Vector2(0, 2).normalisedCopy().y, 1.0f);
    EXPECT_EQ(Vector2(1, 2).dotProduct(Vector2(3, 4)), 11.0f);
}

TEST(Vector3Ops, PerpendicularIsNotNormalised)
{
    EXPECT_EQ(Vector3(1, 0, 0).perpendicular(), Vector3(0, 0, 1));
    // The result keeps the input's length: (0, 2, 0) gives (0, 0, -2).
    EXPECT_EQ(Vector3(0, 2, 0).perpendicular(), Vector3(0, 0, -2));
}

TEST(Vector3Ops, RotationTo)
{
    // Equal directions give exactly the identity.
    EXPECT_EQ(Vector3(1, 0, 0).getRotationTo(Vector3(1, 0, 0)), Quaternion::IDENTITY);
    // +X to +Y is 90° about +Z. The half angle of 45° puts 0.7071 in both z and w.
    const Quaternion q = Vector3(1, 0, 0).getRotationTo(Vector3(0, 1, 0));
    EXPECT_NEAR(q.x, 0.0f, 1e-7f);
    EXPECT_NEAR(q.y, 0.0f, 1e-7f);
    EXPECT_NEAR(q.z, 0.7071068f, 1e-6f);
    EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);
    EXPECT_TRUE(nearVec(q * Vector3(1, 0, 0), Vector3(0, 1, 0)));
    // Unnormalised inputs turn the same way.
    EXPECT_TRUE(sameRotation(Vector3(5, 0, 0).getRotationTo(Vector3(0, 0.5f, 0)), q));
}

TEST(Vector3Ops, RotationToNearlyOppositeStaysFinite)
{
    const Vector3 starts[] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, -3), Vector3(1, 2, 3)};
    for (const Vector3& s : starts) {
        // Each start is paired with its exact opposite and with one nudged by 1e-5 in X. Both must
        // yield a finite unit quaternion that turns the start's direction onto the destination's.
        const Vector3 dests[] = {-s, -s + Vector3(1e-5f, 0, 0)};
        for (const Vector3& d : dests) {
            const Quaternion q = s.getRotationTo(d);
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
            EXPECT_NEAR(q.LengthSq(), 1.0f, 1e-4f);
            EXPECT_TRUE(nearVec(q * s.direction(), d.direction(), 1e-3f));
        }
    }
}

TEST(Vector3Ops, EqualityWithTolerances)
{
    // Under the default tolerance an offset of 0.0005 passes and 0.1 fails.
    EXPECT_TRUE(Vector3(1, 2, 3).positionEquals(Vector3(1.0005f, 2, 3)));
    EXPECT_FALSE(Vector3(1, 2, 3).positionEquals(Vector3(1.1f, 2, 3)));
    // (0.9999, 0.01, 0) is about 0.01 rad from +X, inside the 0.02 allowed.
    EXPECT_TRUE(Vector3(1, 0, 0).directionEquals(Vector3(0.9999f, 0.01f, 0), Radian(0.02f)));
    EXPECT_FALSE(Vector3(1, 0, 0).directionEquals(Vector3(0, 1, 0), Radian(0.5f)));
}

TEST(Vector3Ops, RandomDeviantTurnsByTheAngle)
{
    // The generator is global: seeding makes the deviants repeatable, and seed 1 is restored at
    // the end. Each deviant must stay unit length at 0.3 rad from v.
    Math::SeedRandom(7);
    const Vector3 v(0, 0, 1);
    for (int i = 0; i < 20; ++i) {
        const Vector3 d = v.randomDeviant(Radian(0.3f));
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(std::acos(d.dotProduct(v)), 0.3f, 1e-3f);
    }
    const Vector2 d2 = Vector2(1, 0).randomDeviant(0.0f);
    // A zero angle leaves the Vector2 unchanged.
    EXPECT_EQ(d2, Vector2(1, 0));
    Math::SeedRandom(1);
}

#ifndef MORVANE_OLDER_BUILD
TEST(Vector3Ops, TransformCoordDividesByW)
{
    Matrix4 m = Matrix4::IDENTITY;
    m[3][3] = 2.0f;
    m[3][0] = 4.0f;
    // m[3][0] = 4 adds 4 to x, and m[3][3] = 2 makes w 2: (2 + 4, 4, 6) / 2 = (3, 2, 3).
    EXPECT_EQ(Vector3(2, 4, 6).transformCoord(m), Vector3(3, 2, 3));
    // The plain product does not divide.
    EXPECT_EQ(m * Vector3(2, 4, 6), Vector3(6, 4, 6));
}
#endif

TEST(ColorOps, DivisionByAColourIsReversed)
{
    // Each channel is the right operand over the left: (1, 2, 3) over (2, 2, 2) gives (0.5, 1,
    // 1.5), and the Color4 alpha is 4 / 2 = 2.
    EXPECT_EQ(Color3(2, 2, 2) / Color3(1, 2, 3), Color3(0.5f, 1, 1.5f));
    EXPECT_EQ(Color4(2, 2, 2, 2) / Color4(1, 2, 3, 4), Color4(0.5f, 1, 1.5f, 2));
    EXPECT_EQ(Color4(1, 2, 3, 4) + Color4(1, 1, 1, 1), Color4(2, 3, 4, 5));
    EXPECT_EQ(Color4(1, 2, 3, 4) * 2.0f, Color4(2, 4, 6, 8));
    EXPECT_EQ(Color3(1, 2, 3) * Color3(2, 2, 2), Color3(2, 4, 6));
}

TEST(ColorOps, ConversionsFromVectorsAndEachOther)
{
    // A Vector3 or Color3 becomes an opaque Color4 with alpha 1, a Vector4 supplies its w as
    // alpha, and converting to Color3 drops the fourth value.
    EXPECT_EQ(Color4(Vector3(0.1f, 0.2f, 0.3f)), Color4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(Color4(Vector4(0.1f, 0.2f, 0.3f, 0.4f)), Color4(0.1f, 0.2f, 0.3f, 0.4f));
    Color4 c(0, 0, 0, 0.5f);
    c = Color3(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(c, Color4(0.1f, 0.2f, 0.3f, 1));
    Color3 c3;
    c3 = Color4(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c3, Color3(0.1f, 0.2f, 0.3f));
    c3 = Vector4(1, 2, 3, 4);
    EXPECT_EQ(c3, Color3(1, 2, 3));
}

TEST(ColorOps, PackingWrapsInsteadOfClamping)
{
    // Channels are scaled by 255, truncated, and only the low byte kept. 0.5 gives 127 (0x7F), 1.5
    // gives 382 with low byte 0x7E, and huge, NaN or infinite values give 0.
    const struct {
        Color4 c;
        uint32_t argb;
    } cases[] = {
        {Color4(1, 0.5f, 0, 1), 0xFFFF7F00u},
        {Color4(1.5f, 0, 0, 1), 0xFF7E0000u},
        {Color4(-0.5f, 0, 0, 1), 0xFF810000u},  // -127 wraps to 0x81
        {Color4(0, 0, 0, 0), 0x00000000u},
        {Color4(1e30f, 0, 0, 1), 0xFF000000u},
        {Color4(std::nanf(""), 0, 0, 1), 0xFF000000u},
        {Color4(INFINITY, -INFINITY, 0, 1), 0xFF000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.c.getAsARGB(), c.argb) << std::hex << c.argb;
    const Color4 c(0.2f, 0.4f, 0.6f, 0.8f);  // 51, 102, 153, 204
    // RGBA puts red in the top byte, ARGB puts alpha there, and ABGR puts alpha then blue. A
    // Color3 fills the alpha byte with 0xFF.
    EXPECT_EQ(c.getAsRGBA(), 0x336699CCu);
    EXPECT_EQ(c.getAsARGB(), 0xCC336699u);
    EXPECT_EQ(c.getAsABGR(), 0xCC996633u);
    const Color3 c3(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(c3.getAsRGBA(), 0x336699FFu);
    EXPECT_EQ(c3.getAsARGB(), 0xFF336699u);
    EXPECT_EQ(c3.getAsABGR(), 0xFF996633u);
}

TEST(ColorOps, UnpackingReadsTheSamePositions)
{
    Color4 c;
    c.setAsARGB(0x80FF0040u);
    // 0x80FF0040 reads as alpha 0x80, red 0xFF, green 0 and blue 0x40, each byte divided by 255.
    EXPECT_EQ(c, Color4(1, 0, static_cast<float>(0x40 / 255.0), static_cast<float>(128 / 255.0)));
    Color4 d;
    // Packing and unpacking in the same layout round-trip exactly for values that came from bytes.
    d.setAsRGBA(c.getAsRGBA());
    EXPECT_EQ(d, c);
    d.setAsABGR(c.getAsABGR());
    EXPECT_EQ(d, c);
    Color3 c3;
    c3.setAsARGB(0x00FF0000u);  // the alpha byte is ignored
    EXPECT_EQ(c3, Color3(1, 0, 0));
    // In RGBA the low byte is alpha, so 0x00FF00FF is green. In ABGR blue is the second-highest
    // byte, so 0x12FF0000 is blue.
    c3.setAsRGBA(0x00FF00FFu);
    EXPECT_EQ(c3, Color3(0, 1, 0));
    c3.setAsABGR(0x12FF0000u);
    EXPECT_EQ(c3, Color3(0, 0, 1));
}

TEST(ColorOps, FromStringAsARGB)
{
    const struct {
        const char* text;
        Color4 start;
        uint32_t argb;
    } cases[] = {
        {"#80FF0000", Color4(), 0x80FF0000u},
        {"00FF00", Color4(), 0xFF00FF00u},
        {"#00FF00", Color4(), 0xFF00FF00u},
        {"FF00", Color4(), 0x0000FF00u},     // four digits: alpha 0
        {"zz", Color4(), 0xFF000000u},       // no digits: opaque black
        {"  12345678", Color4(), 0x12345678u},
        {"123456789A", Color4(), 0x12345678u},  // at most eight digits
    };
    // A leading '#' or spaces are skipped and at most eight hex digits are read. Six digits get
    // alpha 0xFF, four digits are read as a plain number with alpha 0, and no digits give opaque
    // black.
    for (const auto& c : cases) {
        Color4 col = c.start;
        col.fromStringAsARGB(c.text);
        EXPECT_EQ(col.getAsARGB(), c.argb) << c.text;
    }
    Color4 unchanged(0.1f, 0.2f, 0.3f, 0.4f);
    // An empty string leaves every channel as it was.
    unchanged.fromStringAsARGB("");
    EXPECT_EQ(unchanged, Color4(0.1f, 0.2f, 0.3f, 0.4f));
    Color4 half;
    half.fromStringAsARGB("#80FF0000");
    // 0x80 is 128, so alpha is 128/255.
    EXPECT_EQ(half.a, static_cast<float>(128 / 255.0));
    EXPECT_EQ(half.r, 1.0f);
}

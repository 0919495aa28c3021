// Math's scalar functions, angles and the random generator.
#include <morvane/Angle.h>
#include <morvane/Degree.h>
#include <morvane/Math.h>
#include <morvane/Radian.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using qel::Angle;
using qel::Degree;
using qel::Math;
using qel::Radian;

namespace {

// Restores the generator and angle unit whatever a test does to them.
class MathStateTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // nullptr hands draws back to the built-in generator; ScriptedDrawsFeedTheFloatForms
        // relies on the same call.
        Math::setRandomSource(nullptr);
        Math::SeedRandom(1);
        Math::setAngleUnit(Math::ANGLE_UNIT_DEGREE);
    }
};

// Replays a fixed list of draws. values is not owned and must outlive the registration, and next
// is the index of the following draw.
struct Script {
    const int* values;
    int next;
};

// Has the callback shape setRandomSource takes, with context being the Script passed alongside.
// Each call returns one value and advances next, so values must hold at least as many entries as
// draws made.
int scripted(void* context)
{
    Script* s = static_cast<Script*>(context);
    return s->values[s->next++];
}

}  // namespace

TEST(MathConstants, FloatsAreTheStoredOnesBitForBit)
{
    // The constants are compared bit for bit with float literals, so any change in how they are
    // produced shows here.
    EXPECT_EQ(Math::PI, 3.14159274f);
    EXPECT_EQ(Math::PI, static_cast<float>(std::atan(1.0) * 4.0));
    EXPECT_EQ(Math::TWO_PI, 6.28318548f);
    EXPECT_EQ(Math::HALF_PI, 1.57079637f);
    EXPECT_EQ(Math::fDeg2Rad, 0.0174532924f);
    EXPECT_EQ(Math::fRad2Deg, 57.2957764f);
    EXPECT_EQ(Math::fSqrt2, 1.41421366f);
    EXPECT_NE(Math::fSqrt2, static_cast<float>(std::sqrt(2.0)));  // one ulp above, kept as stored
    EXPECT_EQ(Math::fSqrt3, 1.73205078f);
    EXPECT_EQ(Math::fSqrt5, 2.23606801f);
    EXPECT_TRUE(std::isinf(Math::POS_INFINITY) && Math::POS_INFINITY > 0);
    EXPECT_EQ(Math::NEG_INFINITY, -Math::POS_INFINITY);
    EXPECT_EQ(Math::inf(), Math::POS_INFINITY);
    // inf() returns a reference to one shared object, so two calls give the same address.
    EXPECT_EQ(&Math::inf(), &Math::inf());
}

TEST(MathTables, BuiltAtLoadWith4096Entries)
{
    ASSERT_NE(Math::mSinTable, nullptr);
    ASSERT_NE(Math::mTanTable, nullptr);
    // The factor is 4096 / TWO_PI, about 651.9 entries per radian, so entry 1024 is a quarter turn
    // with sin exactly 1.
    EXPECT_EQ(Math::mTrigTableSize, 4096);
    EXPECT_FLOAT_EQ(Math::mTrigTableFactor, 651.89862f);
    EXPECT_EQ(Math::mSinTable[0], 0.0f);
    EXPECT_EQ(Math::mSinTable[1024], 1.0f);
}

TEST(MathTables, LookupsReadTheDocumentedEntries)
{
    EXPECT_EQ(Math::Sin(0.0f, true), 0.0f);
    // Negative angles read backwards from the last entry.
    EXPECT_EQ(Math::Sin(-0.001f, true), Math::mSinTable[4095]);
    // HALF_PI * factor is 1023.99999 in double and truncates to entry 1023.
    EXPECT_EQ(Math::Cos(0.0f, true), Math::mSinTable[1023]);
    EXPECT_NEAR(Math::Cos(0.0f, true), 0.99999881f, 1e-7f);
    EXPECT_LT(Math::Cos(0.0f, true), 1.0f);
    // The table index truncates angle * factor: 0.5 * 651.9 ≈ 325.9 reads entry 325.
    EXPECT_EQ(Math::Tan(0.5f, true), Math::mTanTable[static_cast<int>(0.5f * Math::mTrigTableFactor)]);
    // Angles beyond a turn wrap.
    EXPECT_NEAR(Math::Sin(Math::TWO_PI * 3 + 1.0f, true), std::sin(1.0f), 3e-3f);
    // Negative tangents mirror, close to the true value.
    EXPECT_NEAR(Math::Tan(-0.1f, true), std::tan(-0.1f), 3e-3f);
}

TEST(MathTables, HostileAnglesStayInsideTheTable)
{
    // Huge finite angles read some entry of the table (their value is noise).
    const float huge[] = {1e30f, -1e30f, 3.4e38f, -3.4e38f, 2147483648.0f, -2147483648.0f};
    for (float a : huge) {
        EXPECT_LE(std::fabs(Math::Sin(a, true)), 1.0f) << a;
        EXPECT_FALSE(std::isnan(Math::Tan(a, true))) << a;
    }
    // Infinities and NaN come out as NaN from all three lookups instead of selecting an entry.
    const float nonFinite[] = {Math::POS_INFINITY, Math::NEG_INFINITY, std::numeric_limits<float>::quiet_NaN()};
    for (float a : nonFinite) {
        EXPECT_TRUE(std::isnan(Math::Sin(a, true))) << a;
        EXPECT_TRUE(std::isnan(Math::Cos(a, true))) << a;
        EXPECT_TRUE(std::isnan(Math::Tan(a, true))) << a;
    }
}

TEST(MathTables, WithoutTablesTheRuntimeFunctionsAnswer)
{
    // Without the second argument the runtime functions answer, so cos 0 and sin of a right angle
    // are exact.
    EXPECT_EQ(Math::Cos(0.0f), 1.0f);
    EXPECT_EQ(Math::Sin(Radian(Math::HALF_PI)), 1.0f);
    EXPECT_FLOAT_EQ(Math::Tan(0.5f), std::tan(0.5f));
}

TEST(MathScalar, RoundHalvesAwayFromZero)
{
    const struct {
        float in;
        int out;
    } cases[] = {{0.5f, 1}, {-0.5f, -1}, {0.49f, 0}, {2.5f, 3}, {-2.5f, -3}, {0.0f, 0}, {-0.0f, 0}, {7.4f, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(Math::Round(c.in), c.out) << c.in;
}

TEST(MathScalar, FloatToIntConversionsSaturate)
{
    // Out-of-range values saturate. Round bottoms out at -INT_MAX, while IFloor reaches INT_MIN
    // and maps NaN to 0.
    EXPECT_EQ(Math::Round(1e20f), INT_MAX);
    EXPECT_EQ(Math::Round(-1e20f), -INT_MAX);
    EXPECT_EQ(Math::ICeil(1e20f), INT_MAX);
    EXPECT_EQ(Math::IFloor(-1e20f), INT_MIN);
    EXPECT_EQ(Math::IFloor(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Math::ICeil(1.2f), 2);
    EXPECT_EQ(Math::IFloor(-1.2f), -2);
    EXPECT_EQ(Math::IAbs(-5), 5);
    // IAbs(INT_MIN) comes back as INT_MIN, since +2147483648 does not fit in an int.
    EXPECT_EQ(Math::IAbs(INT_MIN), INT_MIN);
}

TEST(MathScalar, InverseTrigonometryClamps)
{
    // Arguments outside [-1, 1] clamp to the end values instead of giving NaN: ACos(2) is 0,
    // ACos(-2) is PI, and ASin(±2) is ±HALF_PI.
    EXPECT_EQ(Math::ACos(2.0f).valueRadians(), 0.0f);
    EXPECT_EQ(Math::ACos(-2.0f).valueRadians(), Math::PI);
    EXPECT_EQ(Math::ASin(2.0f).valueRadians(), Math::HALF_PI);
    EXPECT_EQ(Math::ASin(-2.0f).valueRadians(), -Math::HALF_PI);
    EXPECT_FLOAT_EQ(Math::ACos(0.0f).valueRadians(), Math::HALF_PI);
    EXPECT_FLOAT_EQ(Math::ATan2(1.0f, 1.0f).valueRadians(), Math::PI / 4);
}

TEST(MathScalar, SignsClampsAndEquality)
{
    EXPECT_EQ(Math::Sign(-3.0f), -1.0f);
    EXPECT_EQ(Math::Sign(0.0f), 0.0f);
    EXPECT_EQ(Math::ISign(9), 1);
    // Sign of an angle returns an angle in the same unit, here -1 radian.
    EXPECT_EQ(Math::Sign(Radian(-2.0f)).valueRadians(), -1.0f);

    int v = 10;
    Math::clamp(v, 0, 5);
    EXPECT_EQ(v, 5);
    // The upper bound is tested first: with low > high a high value ends at high...
    v = 10;
    Math::clamp(v, 5, 3);
    EXPECT_EQ(v, 3);
    // ...and a low one at low.
    v = 1;
    Math::clamp(v, 5, 3);
    EXPECT_EQ(v, 5);
    float f = -1.0f;
    Math::clamp(f, 0.0f, 1.0f);
    EXPECT_EQ(f, 0.0f);

    // RealEqual compares the absolute difference with the tolerance: 0.05 passes against 0.1, and
    // 0.2 fails.
    EXPECT_TRUE(Math::RealEqual(1.0f, 1.05f, 0.1f));
    EXPECT_FALSE(Math::RealEqual(1.0f, 1.2f, 0.1f));
    // Sqrt of a Degree keeps the unit: 16 degrees gives 4 degrees.
    EXPECT_EQ(Math::Sqrt(Degree(16.0f)).valueDegrees(), 4.0f);
    EXPECT_EQ(Math::SqrtF_Table(9.0f), 3.0f);
    EXPECT_EQ(Math::InvSqrt(4.0f), 0.5f);
    EXPECT_EQ(Math::Pow(2.0f, 10.0f), 1024.0f);
}

TEST(MathScalar, PowersOfTwo)
{
    const struct {
        unsigned in, next, last;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {5, 8, 4}, {64, 64, 64}, {65, 128, 64}, {0x80000000u, 0x80000000u, 0x80000000u}};
    for (const auto& c : cases) {
        EXPECT_EQ(Math::NextP2(c.in), c.next) << c.in;
        EXPECT_EQ(Math::LastP2(c.in), c.last) << c.in;
    }
    // No power of two above 2^31: the calls return instead of looping forever.
    EXPECT_EQ(Math::NextP2(0x80000001u), 0u);
    EXPECT_EQ(Math::LastP2(0xFFFFFFFFu), 0x80000000u);
}

TEST_F(MathStateTest, GeneratorFollowsTheClassicSequenceFromSeedOne)
{
    Math::SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(Math::Rand(), e);
    // Reseeding with 1 restarts the sequence, so the first draw is 41 again.
    Math::SeedRandom(1);
    EXPECT_EQ(Math::Rand(), 41);
}

TEST_F(MathStateTest, ScriptedDrawsFeedTheFloatForms)
{
    // 32767 is the top of the draw range. UnitRandom divides by it, so 32767 gives 1, 0 gives 0,
    // and 16384 gives 16384/32767.
    const int values[] = {32767, 0, 32767, 0, 16384};
    Script script{values, 0};
    Math::setRandomSource(&scripted, &script);
    EXPECT_EQ(Math::UnitRandom(), 1.0f);
    // A draw of 0 puts RangeRandom at its low end, 2. SymmetricRandom maps 32767 to 1 and 0 to -1.
    EXPECT_EQ(Math::RangeRandom(2.0f, 5.0f), 2.0f);
    EXPECT_EQ(Math::SymmetricRandom(), 1.0f);
    EXPECT_EQ(Math::SymmetricRandom(), -1.0f);
    EXPECT_EQ(Math::UnitRandom(), static_cast<float>(16384 / 32767.0));
    // Five calls consumed exactly five draws, one each.
    EXPECT_EQ(script.next, 5);
    Math::setRandomSource(nullptr);
    Math::SeedRandom(1);
    EXPECT_EQ(Math::Rand(), 41);
}

TEST_F(MathStateTest, AngleUnitDecidesPlainAngles)
{
    EXPECT_EQ(Math::getAngleUnit(), Math::ANGLE_UNIT_DEGREE);
    // In degree mode a plain Angle of 1 is one degree, 0.0174533 radians, and valueAngleUnits
    // reports radians as degrees.
    EXPECT_FLOAT_EQ(Radian(Angle(1.0f)).valueRadians(), 0.0174533f);
    EXPECT_EQ(Degree(Angle(90.0f)).valueDegrees(), 90.0f);
    EXPECT_EQ(Radian(1.0f).valueAngleUnits(), Math::fRad2Deg);
    Math::setAngleUnit(Math::ANGLE_UNIT_RADIAN);
    // In radian mode the same plain values are read as radians.
    EXPECT_EQ(Radian(Angle(1.0f)).valueRadians(), 1.0f);
    EXPECT_EQ(Degree(Angle(1.0f)).valueDegrees(), Math::fRad2Deg);
    EXPECT_EQ(Radian(1.0f).valueAngleUnits(), 1.0f);
    EXPECT_EQ(Math::AngleUnitsToRadians(2.0f), 2.0f);
    // These two ignore the unit.
    EXPECT_EQ(Math::DegreesToRadians(180.0f), 180.0f * Math::fDeg2Rad);
    EXPECT_EQ(Math::RadiansToDegrees(1.0f), Math::fRad2Deg);
}

TEST(Angles, MixedArithmeticConvertsTheOtherOperandFirst)
{
    const Radian r(1.0f);
    const Degree d(90.0f);
    // Mixed operators convert the right operand to the left one's unit. r + d adds 90 degrees as
    // radians, and d - r subtracts 1 radian as degrees.
    EXPECT_EQ((r + d).valueRadians(), 1.0f + 90.0f * Math::fDeg2Rad);
    EXPECT_EQ((d - r).valueDegrees(), 90.0f - 1.0f * Math::fRad2Deg);
    EXPECT_EQ(Degree(Radian(Math::PI)).valueDegrees(), Math::PI * Math::fRad2Deg);
    EXPECT_EQ(Radian(Degree(180.0f)).valueRadians(), 180.0f * Math::fDeg2Rad);
    Radian acc(0.5f);
    // Compound operators also accept the other unit: (0.5 + 180° in radians - 0.5) * 2.
    acc += Degree(180.0f);
    acc -= Radian(0.5f);
    acc *= 2.0f;
    EXPECT_EQ(acc.valueRadians(), (0.5f + 180.0f * Math::fDeg2Rad - 0.5f) * 2.0f);
    EXPECT_TRUE(Radian(1.0f) < Radian(2.0f));
    EXPECT_TRUE(Degree(3.0f) >= Degree(3.0f));
    EXPECT_EQ((-Degree(4.0f)).valueDegrees(), -4.0f);
    EXPECT_EQ((Degree(4.0f) / 2.0f).valueDegrees(), 2.0f);
    EXPECT_EQ(Radian().valueRadians(), 0.0f);
}

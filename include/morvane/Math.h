#pragma once
// The engine's scalar math: rounding, roots, trigonometry with optional
// 4096-entry tables, clamped inverse trigonometry, the random generator,
// angle-unit conversion and powers of two; and the geometric tests of the
// math value types (intersections, face normals, tangents, reflection).
//
// The float constants are compile-time constants so that no static
// initialiser anywhere in the library can read them before they are set.
#include <morvane/Export.h>
#include <morvane/Degree.h>
#include <morvane/Radian.h>

#include <cmath>
#include <limits>
#include <list>
#include <utility>
#include <vector>

namespace qel {

class AABB;
class Matrix4;
class Plane;
class Ray;
class Sphere;
class Vector3;
class Vector4;

class MORVANE_API Math {
public:
    enum AngleUnit { ANGLE_UNIT_DEGREE = 0, ANGLE_UNIT_RADIAN = 1 };

    // Replaces the generator for tests: while set, each draw returns
    // source(context) (expected within 0..32767). Null restores the generator.
    using RandomSource = int (*)(void* context);

    explicit Math(unsigned int trigTableSize = 4096);
    ~Math();
    Math(const Math&) = delete;
    Math& operator=(const Math&) = delete;

    // ---- trigonometry ----
    static float Sin(const Radian& r, bool useTables = false) { return Sin(r.valueRadians(), useTables); }
    static float Sin(float radians, bool useTables = false);
    static float Cos(const Radian& r, bool useTables = false) { return Cos(r.valueRadians(), useTables); }
    static float Cos(float radians, bool useTables = false);
    static float Tan(const Radian& r, bool useTables = false) { return Tan(r.valueRadians(), useTables); }
    static float Tan(float radians, bool useTables = false);
    static Radian ATan(float value) { return Radian(static_cast<float>(std::atan(static_cast<double>(value)))); }
    static Radian ATan2(float a, float b)
    {
        return Radian(static_cast<float>(std::atan2(static_cast<double>(a), static_cast<double>(b))));
    }
    static Radian ACos(float value);
    static Radian ASin(float value);

    // ---- roots and powers ----
    static float Sqr(float x) { return x * x; }
    static float Sqrt(float x) { return std::sqrt(x); }
    static Radian Sqrt(const Radian& x) { return Radian(std::sqrt(x.valueRadians())); }
    static Degree Sqrt(const Degree& x) { return Degree(std::sqrt(x.valueDegrees())); }
    static float SqrtF(float x) { return std::sqrt(x); }
    static Radian SqrtF(const Radian& x) { return Radian(std::sqrt(x.valueRadians())); }
    static Degree SqrtF(const Degree& x) { return Degree(std::sqrt(x.valueDegrees())); }
    static float SqrtF_Table(float x) { return std::sqrt(x); }
    static Radian SqrtF_Table(const Radian& x) { return Radian(std::sqrt(x.valueRadians())); }
    static Degree SqrtF_Table(const Degree& x) { return Degree(std::sqrt(x.valueDegrees())); }
    static float InvSqrt(float x) { return 1.0f / std::sqrt(x); }
    static float Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
    static float Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
    static float Pow(float x, float y)
    {
        return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
    }

    // ---- absolute value and sign ----
    static float Abs(float x) { return std::fabs(x); }
    static Degree Abs(const Degree& d) { return Degree(std::fabs(d.valueDegrees())); }
    static Radian Abs(const Radian& r) { return Radian(std::fabs(r.valueRadians())); }
    static int IAbs(int v);
    static float Sign(float x);
    static int ISign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
    static Radian Sign(const Radian& r) { return Radian(Sign(r.valueRadians())); }
    static Degree Sign(const Degree& d) { return Degree(Sign(d.valueDegrees())); }

    // ---- rounding (results saturate at the int range; NaN gives 0) ----
    static float Ceil(float x) { return std::ceil(x); }
    static float Floor(float x) { return std::floor(x); }
    static int ICeil(float x);
    static int IFloor(float x);
    static int Round(float x);

    // ---- clamping and comparison ----
    static void clamp(int& v, int low, int high);
    static void clamp(float& v, float low, float high);
    static bool RealEqual(float a, float b, float tolerance = std::numeric_limits<float>::epsilon())
    {
        return std::fabs(b - a) <= tolerance;
    }

    // ---- random numbers ----
    // The generator: state = state * 214013 + 2531011, draw = (state >> 16) &
    // 0x7FFF, seeded with 1 when the library loads.
    static int Rand();
    static void SeedRandom(unsigned int seed);
    static void setRandomSource(RandomSource source, void* context = nullptr);
    static float UnitRandom();
    static float RangeRandom(float low, float high);
    static float SymmetricRandom();

    // ---- angle units ----
    static void setAngleUnit(AngleUnit unit) { msAngleUnit = unit; }
    static AngleUnit getAngleUnit() { return msAngleUnit; }
    static float AngleUnitsToRadians(float units);
    static float RadiansToAngleUnits(float radians);
    static float AngleUnitsToDegrees(float units);
    static float DegreesToAngleUnits(float degrees);
    static float DegreesToRadians(float degrees) { return degrees * fDeg2Rad; }
    static float RadiansToDegrees(float radians) { return radians * fRad2Deg; }

    // ---- powers of two ----
    // NextP2 of a value above 2^31 has no power to return and gives 0.
    static unsigned int NextP2(unsigned int n);
    static unsigned int LastP2(unsigned int n);

    static const float& inf();

    // ---- geometry ----
    static bool pointInTri2D(float px, float py, float ax, float ay, float bx, float by, float cx,
                             float cy);
    static bool rayTriangleIntersection(const Vector3& origin, const Vector3& direction,
                                        const Vector3* triangle);
    static std::pair<bool, float> intersects(const Ray& ray, const Plane& plane);
    static std::pair<bool, float> intersects(const Ray& ray, const std::vector<Plane>& planes,
                                             bool normalIsOutside);
    static std::pair<bool, float> intersects(const Ray& ray, const std::list<Plane>& planes,
                                             bool normalIsOutside);
    static std::pair<bool, float> intersects(const Ray& ray, const Sphere& sphere,
                                             bool discardInside = true);
    static std::pair<bool, float> intersects(const Ray& ray, const AABB& box);
    static bool intersects(const Sphere& sphere, const AABB& box);
    static bool intersects(const Plane& plane, const AABB& box);
    static bool intersects(const Sphere& sphere, const Plane& plane);
    static Vector3 calculateBasicFaceNormal(const Vector3& v1, const Vector3& v2, const Vector3& v3);
    static Vector4 calculateFaceNormal(const Vector3& v1, const Vector3& v2, const Vector3& v3);
    static Vector3 calculateBasicFaceNormalWithoutNormalize(const Vector3& v1, const Vector3& v2,
                                                            const Vector3& v3);
    static Vector4 calculateFaceNormalWithoutNormalize(const Vector3& v1, const Vector3& v2,
                                                       const Vector3& v3);
    static Vector3 calculateTangentSpaceVector(const Vector3& position1, const Vector3& position2,
                                               const Vector3& position3, float u1, float v1, float u2,
                                               float v2, float u3, float v3);
    static Matrix4 buildReflectionMatrix(const Plane& p);

    // ---- constants ----
    static constexpr float POS_INFINITY = std::numeric_limits<float>::infinity();
    static constexpr float NEG_INFINITY = -std::numeric_limits<float>::infinity();
    // atan(1) * 4 in double, stored as float; the others from that float.
    static constexpr float PI = static_cast<float>(3.14159265358979323846);
    static constexpr float TWO_PI = PI * 2;
    static constexpr float HALF_PI = PI * 0.5f;
    static constexpr float fDeg2Rad = PI / 180;
    static constexpr float fRad2Deg = 180 / PI;
    // Stored values, kept bit for bit (fSqrt2 is one ulp above the nearest float).
    static constexpr float fSqrt2 = 1.41421366f;
    static constexpr float fSqrt3 = 1.73205078f;
    static constexpr float fSqrt5 = 2.23606801f;

    static AngleUnit msAngleUnit;
    static int mTrigTableSize;
    static float mTrigTableFactor;
    static float* mSinTable;
    static float* mTanTable;

protected:
    void buildTrigTables();
    static float SinTable(float value);
    static float TanTable(float value);
};

}  // namespace qel

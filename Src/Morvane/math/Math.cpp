/*
 * Gives the static maths helpers: sine and tangent lookup tables, saturating float-to-int
 * rounding, clamping, a 15-bit pseudo-random generator that a caller may replace, angle-unit
 * conversion, powers of two, and ray, sphere, box and plane tests. The tables, their size and the
 * angle unit are class statics, filled by a Math constructor and emptied by its destructor.
 * SinTable and TanTable compute directly whenever a table pointer is null. The random state and
 * the optional source are file-level globals shared by every Rand caller.
 */
#include <morvane/AABB.h>
#include <morvane/Math.h>
#include <morvane/Matrix4.h>
#include <morvane/Plane.h>
#include <morvane/Ray.h>
#include <morvane/Sphere.h>
#include <morvane/Vector3.h>
#include <morvane/Vector4.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace qel {

namespace {

// The generator runs on the client's render thread only, like the rest of Math.
uint32_t s_randState = 1;
// When set, Rand returns this callback's result for s_randContext, and the built-in state is
// neither read nor advanced. Setting it back to null resumes the generator where it stopped.
Math::RandomSource s_randSource = nullptr;
void* s_randContext = nullptr;

// Float to int without the undefined behaviour of an out-of-range cast.
int saturateToInt(float f)
{
    // NaN is the only value unequal to itself, and it maps to 0.
    if (f != f)
        return 0;
    // 2147483648 is 2^31, exactly representable in float and one past INT_MAX, so anything at or
    // above it saturates.
    if (f >= 2147483648.0f)
        return INT_MAX;
    if (f < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(f);
}

// trunc(v) mod size for v >= 0, without casting values beyond the int range.
int tableIndex(double v, int size)
{
    // Below 2^31 the int cast is defined: for example, v = 5000.7 with size 4096 gives 5000 % 4096
    // = 904.
    const double t = std::trunc(v);
    if (t < 2147483648.0)
        return static_cast<int>(t) % size;
    // A product that overflowed the float range has no place in the table.
    if (!std::isfinite(t))
        return 0;
    // For finite t at or above 2^31, fmod of the truncated value stays within [0, size), so a huge
    // angle still lands on a real slot.
    return static_cast<int>(std::fmod(t, static_cast<double>(size)));
}

// Shared by the vector and list overloads; Planes only needs to be iterable over Plane.
template <class Planes>
std::pair<bool, float> intersectsPlanes(const Ray& ray, const Planes& planes, bool normalIsOutside)
{
    // normalIsOutside picks which side of each plane counts as outside the volume.
    const Plane::Side outside = normalIsOutside ? Plane::SIDE_POSITIVE : Plane::SIDE_NEGATIVE;
    bool allInside = true;
    std::pair<bool, float> ret(false, 0.0f);
    // Only the planes the origin lies outside are tested, and the farthest hit
    // among them wins; callers rely on exactly this answer.
    for (const Plane& plane : planes) {
        if (plane.getSide(ray.getOrigin()) == outside) {
            allInside = false;
            const std::pair<bool, float> hit = Math::intersects(ray, plane);
            if (hit.first) {
                ret.first = true;
                if (hit.second > ret.second)
                    ret.second = hit.second;
            }
        }
    }
    // An origin that lies outside no plane counts as a hit at distance 0. An empty plane set also
    // ends here.
    if (allInside)
        return std::pair<bool, float>(true, 0.0f);
    // ret.second starts at 0 and only hits in front of the origin set ret.first. So false means
    // that no outside plane is met at t >= 0.
    return ret;
}

}  // namespace

// Writes the shared statics, so the last Math built decides the tables. A size of 0 allocates no
// tables and leaves every lookup computing directly. The factor maps radians to slots: size 4096
// gives about 651.9 slots per radian.
Math::Math(unsigned int trigTableSize)
{
    msAngleUnit = ANGLE_UNIT_DEGREE;
    mTrigTableSize = static_cast<int>(trigTableSize);
    mTrigTableFactor = static_cast<float>(mTrigTableSize) / TWO_PI;
    if (mTrigTableSize > 0) {
        mSinTable = new float[mTrigTableSize];
        mTanTable = new float[mTrigTableSize];
        buildTrigTables();
    }
}

// The tables are class statics, so destroying any Math object frees the tables every caller reads.
Math::~Math()
{
    delete[] mSinTable;
    delete[] mTanTable;
    // Lookups after unload fall back to direct computation rather than freed memory.
    mSinTable = nullptr;
    mTanTable = nullptr;
    mTrigTableSize = 0;
}

void Math::buildTrigTables()
{
    for (int i = 0; i < mTrigTableSize; ++i) {
        // Entry i holds the value at i/size of a full turn. It is computed in double and stored as
        // float.
        const float angle = static_cast<float>(i) * TWO_PI / static_cast<float>(mTrigTableSize);
        mSinTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        mTanTable[i] = static_cast<float>(std::tan(static_cast<double>(angle)));
    }
}

// The result is the entry at or below the angle's slot, with no interpolation, so accuracy is
// limited to one slot width.
float Math::SinTable(float value)
{
    // No entry stands for an infinite angle; the sine of one is NaN anyway.
    if (!std::isfinite(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (mSinTable == nullptr)
        return static_cast<float>(std::sin(static_cast<double>(value)));
    // The index is formed in double: HALF_PI * factor is 1023.99999 there and
    // must truncate to 1023, where float would round it up to 1024.
    const double scaled = static_cast<double>(value) * static_cast<double>(mTrigTableFactor);
    int idx;
    // A negative angle mirrors the positive index from the table's end: with size 4096, a scaled
    // value of -0.5 gives tableIndex 0 and so slot 4095. tableIndex only returns values in [0,
    // size), so idx always stays within the table.
    if (value >= 0.0f)
        idx = tableIndex(scaled, mTrigTableSize);
    else
        idx = mTrigTableSize - tableIndex(-scaled, mTrigTableSize) - 1;
    return mSinTable[idx];
}

float Math::TanTable(float value)
{
    if (!std::isfinite(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (mTanTable == nullptr)
        return static_cast<float>(std::tan(static_cast<double>(value)));
    // Unlike SinTable, the product is rounded to float before indexing. Near a slot boundary, the
    // index can therefore differ by one from what the double product would give.
    const float scaled = value * mTrigTableFactor;
    int idx;
    // Negative angles read the table backwards from its last entry, as the
    // sine table does; tan(2pi - a) = -tan(a) keeps that close.
    if (value >= 0.0f)
        idx = tableIndex(static_cast<double>(scaled), mTrigTableSize);
    else
        idx = mTrigTableSize - tableIndex(-static_cast<double>(scaled), mTrigTableSize) - 1;
    return mTanTable[idx];
}

float Math::Sin(float radians, bool useTables)
{
    if (useTables)
        return SinTable(radians);
    return static_cast<float>(std::sin(static_cast<double>(radians)));
}

// The table path reads the sine table a quarter turn ahead, so it shares SinTable's slot
// resolution and its fallback when no table exists.
float Math::Cos(float radians, bool useTables)
{
    if (useTables)
        return SinTable(radians + HALF_PI);
    return static_cast<float>(std::cos(static_cast<double>(radians)));
}

float Math::Tan(float radians, bool useTables)
{
    if (useTables)
        return TanTable(radians);
    return static_cast<float>(std::tan(static_cast<double>(radians)));
}

// Out-of-range input is clamped instead of yielding NaN: 1.5 gives 0 and -2 gives PI. NaN fails -1
// < value, so it also gives PI.
Radian Math::ACos(float value)
{
    if (-1.0f < value) {
        if (value < 1.0f)
            return Radian(static_cast<float>(std::acos(static_cast<double>(value))));
        return Radian(0.0f);
    }
    return Radian(PI);
}

// Same clamping as ACos: 2 gives HALF_PI, -2 gives -HALF_PI, and NaN falls to -HALF_PI.
Radian Math::ASin(float value)
{
    if (-1.0f < value) {
        if (value < 1.0f)
            return Radian(static_cast<float>(std::asin(static_cast<double>(value))));
        return Radian(HALF_PI);
    }
    return Radian(-HALF_PI);
}

int Math::IAbs(int v)
{
    // Through unsigned so that INT_MIN wraps instead of overflowing.
    return v >= 0 ? v : static_cast<int>(0u - static_cast<unsigned int>(v));
}

// Both zeros and NaN give 0, since NaN fails both comparisons.
float Math::Sign(float x)
{
    if (x > 0.0f)
        return 1.0f;
    if (x < 0.0f)
        return -1.0f;
    return 0.0f;
}

// ICeil and IFloor saturate past the int range, so 3e9 gives INT_MAX, and NaN gives 0.
int Math::ICeil(float x) { return saturateToInt(std::ceil(x)); }

int Math::IFloor(float x) { return saturateToInt(std::floor(x)); }

// 2.5 gives floor(3.0) = 3 and -2.5 gives -3. NaN fails both tests and gives 0. Large negative
// values stop at -INT_MAX, not INT_MIN.
int Math::Round(float x)
{
    // The half is added in float, so halves round away from zero.
    if (x > 0.0f)
        return saturateToInt(std::floor(static_cast<float>(x + 0.5f)));
    if (x < 0.0f)
        return -saturateToInt(std::floor(static_cast<float>(0.5f - x)));
    return 0;
}

// high is tested first, so when low > high, a value above high becomes high, and one below low but
// not above high becomes low.
void Math::clamp(int& v, int low, int high)
{
    if (v > high)
        v = high;
    else if (v < low)
        v = low;
}

// A NaN v fails both tests and comes back unchanged.
void Math::clamp(float& v, float low, float high)
{
    if (v > high)
        v = high;
    else if (v < low)
        v = low;
}

// The built-in path is a linear congruential step on 32-bit unsigned state that keeps bits 16 to
// 30, so results run from 0 to 32767. The same seed replays the same sequence.
int Math::Rand()
{
    if (s_randSource != nullptr)
        return s_randSource(s_randContext);
    s_randState = s_randState * 214013u + 2531011u;
    return static_cast<int>((s_randState >> 16) & 0x7FFFu);
}

// The state is only read while no source is set, but seeding still takes effect once the source is
// cleared.
void Math::SeedRandom(unsigned int seed) { s_randState = seed; }

void Math::setRandomSource(RandomSource source, void* context)
{
    s_randSource = source;
    s_randContext = context;
}

// Dividing by 32767 makes the built-in range [0, 1] with both ends reachable. A source returning
// larger values goes past 1.
float Math::UnitRandom()
{
    const int r = Rand();
    return static_cast<float>(r / 32767.0);
}

// For example, with low 2, high 6 and u 0.25, the result is 3. If low > high, the range simply
// runs the other way.
float Math::RangeRandom(float low, float high)
{
    const float u = UnitRandom();
    return low + u * (high - low);
}

float Math::SymmetricRandom()
{
    const float u = UnitRandom();
    return u * 2.0f - 1.0f;
}

// Every conversion reads the shared msAngleUnit. This one treats any unit other than degree as
// radians already, while AngleUnitsToDegrees treats any unit other than radian as degrees.
float Math::AngleUnitsToRadians(float units)
{
    return msAngleUnit == ANGLE_UNIT_DEGREE ? units * fDeg2Rad : units;
}

float Math::RadiansToAngleUnits(float radians)
{
    return msAngleUnit == ANGLE_UNIT_DEGREE ? radians * fRad2Deg : radians;
}

float Math::AngleUnitsToDegrees(float units)
{
    return msAngleUnit == ANGLE_UNIT_RADIAN ? units * fRad2Deg : units;
}

float Math::DegreesToAngleUnits(float degrees)
{
    return msAngleUnit == ANGLE_UNIT_RADIAN ? degrees * fDeg2Rad : degrees;
}

// Returns the smallest power of two at or above n: 5 gives 8, 8 stays 8, and 0 gives 1 because the
// loop never runs.
unsigned int Math::NextP2(unsigned int n)
{
    // Doubling past 2^31 would wrap to 0 and never end.
    if (n > 0x80000000u)
        return 0;
    unsigned int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Returns the largest power of two at or below n: 5 takes NextP2's 8 and halves it to 4, while 8
// stays 8. For 0, NextP2's 1 differs from n, so the result is 1 / 2 = 0.
unsigned int Math::LastP2(unsigned int n)
{
    if (n > 0x80000000u)
        return 0x80000000u;
    const unsigned int p = NextP2(n);
    return p == n ? p : p / 2;
}

// A function-local static, so every caller gets a reference to the same object.
const float& Math::inf()
{
    static float s_inf = std::numeric_limits<float>::infinity();
    return s_inf;
}

// Takes the sign of each edge's cross product with the point, and the point is inside when all
// three agree, in either winding. A zero cross product counts as non-negative, so a point on an
// edge counts as inside for only one of the two windings.
bool Math::pointInTri2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy)
{
    const bool b1 = ((bx - ax) * (py - by) - (by - ay) * (px - bx)) >= 0.0f;
    const bool b2 = ((cx - bx) * (py - cy) - (cy - by) * (px - cx)) >= 0.0f;
    if (b1 != b2)
        return false;
    const bool b3 = ((ax - cx) * (py - ay) - (ay - cy) * (px - ax)) >= 0.0f;
    return b2 == b3;
}

// triangle must point to three vertices. For each edge, the triple product w·(e × direction) shows
// which side of the plane through that edge and the direction the origin is on. Any positive
// result rejects, so no distance is ever computed.
bool Math::rayTriangleIntersection(const Vector3& origin, const Vector3& direction, const Vector3* triangle)
{
    // An infinite line and one winding only: the instance hit test relies on both.
    static const int kPrev[3] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // kPrev pairs each vertex with the one before it, giving the edges 2→0, 0→1 and 1→2.
        const int j = kPrev[i];
        const Vector3 e = triangle[i] - triangle[j];
        const Vector3 w = origin - triangle[j];
        const Vector3 c = e.crossProduct(direction);
        if (w.dotProduct(c) > 0.0f)
            return false;
    }
    return true;
}

// Solves n·(o + t·dir) + d = 0 for t, and treats |n·dir| below FLT_EPSILON as parallel. For
// example, with n (0,1,0), d -5, origin y 1 and dir (0,1,0), t = -((1 - 5) / 1) = 4.
std::pair<bool, float> Math::intersects(const Ray& ray, const Plane& plane)
{
    const float denom = plane.normal.dotProduct(ray.getDirection());
    if (std::fabs(denom) < FLT_EPSILON)
        return std::pair<bool, float>(false, 0.0f);
    const float nom = plane.normal.dotProduct(ray.getOrigin()) + plane.d;
    const float t = -(nom / denom);
    // A plane behind the origin reports false with its negative distance.
    return std::pair<bool, float>(t >= 0.0f, t);
}

std::pair<bool, float> Math::intersects(const Ray& ray, const std::vector<Plane>& planes, bool normalIsOutside)
{
    return intersectsPlanes(ray, planes, normalIsOutside);
}

std::pair<bool, float> Math::intersects(const Ray& ray, const std::list<Plane>& planes, bool normalIsOutside)
{
    return intersectsPlanes(ray, planes, normalIsOutside);
}

// Solves the quadratic for t, taking the nearer root or, if that one is behind the origin, the
// farther one. Keeping a lets dir be of any non-zero length. A tangent ray (d = 0) counts as a
// hit, and an origin inside with discardInside false reports the exit point.
std::pair<bool, float> Math::intersects(const Ray& ray, const Sphere& sphere, bool discardInside)
{
    const Vector3& dir = ray.getDirection();
    const Vector3 o = ray.getOrigin() - sphere.getCenter();
    const float radius = sphere.getRadius();
    // Starting inside or on the surface counts as a hit at 0 only when discardInside is set.
    if (o.squaredLength() <= radius * radius && discardInside)
        return std::pair<bool, float>(true, 0.0f);
    const float a = dir.dotProduct(dir);
    const float b = 2.0f * o.dotProduct(dir);
    const float c = o.dotProduct(o) - radius * radius;
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f)
        return std::pair<bool, float>(false, 0.0f);
    const float root = std::sqrt(d);
    float t = (-b - root) / (2.0f * a);
    if (t < 0.0f)
        t = (-b + root) / (2.0f * a);
    // A sphere wholly behind the origin still reports true with a negative t.
    return std::pair<bool, float>(true, t);
}

// A null box never hits. An origin strictly inside returns distance 0 without any face being
// tried.
std::pair<bool, float> Math::intersects(const Ray& ray, const AABB& box)
{
    if (box.isNull())
        return std::pair<bool, float>(false, 0.0f);
    const Vector3& min = box.getMinimum();
    const Vector3& max = box.getMaximum();
    const Vector3& origin = ray.getOrigin();
    const Vector3& dir = ray.getDirection();
    if (origin > min && origin < max)
        return std::pair<bool, float>(true, 0.0f);

    // Only faces the ray approaches from outside are tried, and the nearest face hit with t > 0
    // wins. An origin exactly on a face plane skips that face, since it is neither below nor above
    // it.
    bool hit = false;
    float lowt = 0.0f;
    // Tries one face: axis a at value `face`, the other two axes b and c.
    auto tryFace = [&](int a, float face, int b, int c) {
        // dir[a] is non-zero here, because each caller first checks its sign.
        const float t = (face - origin[a]) / dir[a];
        if (t > 0.0f) {
            const Vector3 p = origin + dir * t;
            // The bounds are inclusive, so a hit exactly on a box edge counts.
            if (p[b] >= min[b] && p[b] <= max[b] && p[c] >= min[c] && p[c] <= max[c] && (!hit || t < lowt)) {
                hit = true;
                lowt = t;
            }
        }
    };
    if (origin.x < min.x && dir.x > 0.0f)
        tryFace(0, min.x, 1, 2);
    if (origin.x > max.x && dir.x < 0.0f)
        tryFace(0, max.x, 1, 2);
    if (origin.y < min.y && dir.y > 0.0f)
        tryFace(1, min.y, 0, 2);
    if (origin.y > max.y && dir.y < 0.0f)
        tryFace(1, max.y, 0, 2);
    if (origin.z < min.z && dir.z > 0.0f)
        tryFace(2, min.z, 0, 1);
    if (origin.z > max.z && dir.z < 0.0f)
        tryFace(2, max.z, 0, 1);
    return std::pair<bool, float>(hit, lowt);
}

// A null box never meets a sphere. For example, a box from 0 to 1 on each axis and centre (1.8,
// 1.8, 1.8) with radius 1 gives an axis gap of 0.8 each, so the result is true, though the nearest
// corner is about 1.39 away.
bool Math::intersects(const Sphere& sphere, const AABB& box)
{
    if (box.isNull())
        return false;
    const Vector3& center = sphere.getCenter();
    const float radius = sphere.getRadius();
    const Vector3& min = box.getMinimum();
    const Vector3& max = box.getMaximum();
    // Axis by axis only: near edges and corners this is generous, as callers expect.
    for (unsigned i = 0; i < 3; ++i) {
        if (center[i] < min[i] && min[i] - center[i] > radius)
            return false;
        if (center[i] > max[i] && center[i] - max[i] > radius)
            return false;
    }
    return true;
}

// getAllCorners must give eight corners. A corner exactly on the plane reports SIDE_NONE, which
// differs from the rest, so a box touching the plane at one corner counts; if all corners are
// SIDE_NONE, the result is false.
bool Math::intersects(const Plane& plane, const AABB& box)
{
    if (box.isNull())
        return false;
    const Vector3* corners = box.getAllCorners();
    const Plane::Side first = plane.getSide(corners[0]);
    for (int i = 1; i < 8; ++i) {
        if (plane.getSide(corners[i]) != first)
            return true;
    }
    return false;
}

// The centre's signed distance is n·c + d, which is a true distance only for a unit-length normal;
// otherwise the test is scaled by the normal's length.
bool Math::intersects(const Sphere& sphere, const Plane& plane)
{
    return std::fabs(plane.normal.dotProduct(sphere.getCenter()) + plane.d) <= sphere.getRadius();
}

// The normal follows the right-hand rule over v1, v2, v3, so swapping any two vertices flips it.
Vector3 Math::calculateBasicFaceNormal(const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    Vector3 normal = (v2 - v1).crossProduct(v3 - v1);
    normal.normalize();
    return normal;
}

Vector4 Math::calculateFaceNormal(const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    const Vector3 normal = calculateBasicFaceNormal(v1, v2, v3);
    // w = -n·v1 makes (n, w) a plane equation n·p + w = 0 that v1 satisfies.
    return Vector4(normal.x, normal.y, normal.z, -(normal.dotProduct(v1)));
}

Vector3 Math::calculateBasicFaceNormalWithoutNormalize(const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    return (v2 - v1).crossProduct(v3 - v1);
}

// Same plane form, but n keeps the cross product's length, twice the triangle's area, and w is
// scaled with it.
Vector4 Math::calculateFaceNormalWithoutNormalize(const Vector3& v1, const Vector3& v2, const Vector3& v3)
{
    const Vector3 normal = calculateBasicFaceNormalWithoutNormalize(v1, v2, v3);
    return Vector4(normal.x, normal.y, normal.z, -(normal.dotProduct(v1)));
}

// Builds tangent and binormal from the two edges weighted by texture-coordinate differences, and
// normalises both. If tangent × binormal points against the face normal, both are flipped, so the
// returned tangent's handedness follows that normal. The binormal serves only this check.
Vector3 Math::calculateTangentSpaceVector(const Vector3& position1, const Vector3& position2,
                                          const Vector3& position3, float u1, float v1, float u2, float v2,
                                          float u3, float v3)
{
    const Vector3 side0 = position1 - position2;
    const Vector3 side1 = position3 - position1;
    Vector3 normal = side1.crossProduct(side0);
    normal.normalize();
    const float deltaV0 = v1 - v2;
    const float deltaV1 = v3 - v1;
    Vector3 tangent = side0 * deltaV1 - side1 * deltaV0;
    tangent.normalize();
    const float deltaU0 = u1 - u2;
    const float deltaU1 = u3 - u1;
    Vector3 binormal = side0 * deltaU1 - side1 * deltaU0;
    binormal.normalize();
    const Vector3 cross = tangent.crossProduct(binormal);
    if (cross.dotProduct(normal) < 0.0f) {
        tangent = -tangent;
        binormal = -binormal;
    }
    return tangent;
}

// The 3×3 part is I - 2nnᵀ, which assumes a unit normal. For example, with normal (0,1,0) and d
// -2, the diagonal reads 1, -1, 1 and row 1's fourth-column entry is 4.
Matrix4 Math::buildReflectionMatrix(const Plane& p)
{
    const float a = p.normal.x, b = p.normal.y, c = p.normal.z, d = p.d;
    // The plane terms stay in the fourth column, where stored data expects them.
    return Matrix4(-2 * a * a + 1, -2 * a * b, -2 * a * c, -2 * a * d,
                   -2 * b * a, -2 * b * b + 1, -2 * b * c, -2 * b * d,
                   -2 * c * a, -2 * c * b, -2 * c * c + 1, -2 * c * d,
                   0, 0, 0, 1);
}

}  // namespace qel

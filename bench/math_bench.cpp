// Matrix products, node placing transforms, batch vector transforms and slerp
// through the engine's math types, each against a plain scalar loop doing the
// same arithmetic.
// Each case reports per product, point or blend: ours_ns, reference_ns and
// ratio = ours / reference; a ratio above 1.2 means a hidden copy, call or
// allocation crept into a path that runs per bone or per vertex every frame.
#include "BenchReport.h"

#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using qel::Matrix4;
using qel::Quaternion;
using qel::Vector3;

namespace {

// These counts are also the units passed to comparePair for per-item figures; the bone chain
// passes kBones - 1.
constexpr int kBones = 64;
constexpr int kPoints = 10000;
constexpr int kBlends = 1024;

// A linear congruential generator with a fixed seed. Each data set creates its own instance, so
// the fixtures are the same on every run.
struct Rng {
    uint32_t state = 12345;
    float next(float lo, float hi)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of state divided by 2^24 give a value in [0, 1) that is scaled to [lo,
        // hi). For example, state >> 8 = 8388608 returns the midpoint.
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// ---- matrix products: world = parent * local for a bone chain ----

struct BoneData {
    std::vector<Matrix4> local, world;
    // The local matrices are random in [-1, 1]; world is overwritten on every pass.
    BoneData() : local(kBones), world(kBones)
    {
        Rng rng;
        for (Matrix4& m : local)
            for (int i = 0; i < 16; ++i)
                m.ptr()[i] = rng.next(-1, 1);
    }
};

void matrixMultiplyEngine(BoneData& d)
{
    // world[0] is a copy, so only 63 products are performed, which is why the benchmark counts
    // kBones - 1 units.
    d.world[0] = d.local[0];
    for (int i = 1; i < kBones; ++i)
        d.world[i] = d.world[i - 1] * d.local[i];
    benchmark::DoNotOptimize(d.world.data());
    benchmark::ClobberMemory();
}

void matrixMultiplyReference(BoneData& d)
{
    d.world[0] = d.local[0];
    for (int n = 1; n < kBones; ++n) {
        // (parent * local) applies local first: row-vector product local . parent.
        const float* a = d.local[n].ptr();
        const float* b = d.world[n - 1].ptr();
        float r[16];
        // Computes r[i*4+j] as the sum over k of a[i*4+k] * b[k*4+j], with a as the local matrix
        // and b as the parent's world matrix.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r[i * 4 + j] = a[i * 4 + 0] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                               a[i * 4 + 3] * b[12 + j];
        float* out = d.world[n].ptr();
        for (int k = 0; k < 16; ++k)
            out[k] = r[k];
    }
    benchmark::DoNotOptimize(d.world.data());
    benchmark::ClobberMemory();
}

// ---- placing: each node's matrix from position, scale and orientation ----

constexpr int kNodes = 600;

struct PlaceData {
    std::vector<Vector3> position, scale;
    std::vector<Quaternion> orientation;
    std::vector<Matrix4> out;
    PlaceData() : position(kNodes), scale(kNodes), orientation(kNodes), out(kNodes)
    {
        Rng rng;
        for (int i = 0; i < kNodes; ++i) {
            position[i] = Vector3(rng.next(-10, 10), rng.next(-10, 10), rng.next(-10, 10));
            scale[i] = Vector3(rng.next(0.5f, 2), rng.next(0.5f, 2), rng.next(0.5f, 2));
            orientation[i] = Quaternion(rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1));
            // The rotation formulas in placeReference assume unit quaternions.
            orientation[i].normalize();
        }
    }
};

void placeEngine(PlaceData& d)
{
    for (int i = 0; i < kNodes; ++i)
        d.out[i].transform(d.position[i], d.scale[i], d.orientation[i]);
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

void placeReference(PlaceData& d)
{
    for (int i = 0; i < kNodes; ++i) {
        const float x = d.orientation[i].x, y = d.orientation[i].y, z = d.orientation[i].z,
                    w = d.orientation[i].w;
        const float sx = d.scale[i].x, sy = d.scale[i].y, sz = d.scale[i].z;
        float* m = d.out[i].ptr();
        // Each rotation row is scaled by the matching axis scale. Identity orientation (0, 0, 0,
        // 1) with scale (2, 2, 2) gives m[0] = m[5] = m[10] = 2.
        m[0] = (1 - 2 * y * y - 2 * z * z) * sx;
        m[1] = (2 * x * y + 2 * z * w) * sx;
        m[2] = (2 * x * z - 2 * y * w) * sx;
        m[3] = 0;
        m[4] = (2 * x * y - 2 * z * w) * sy;
        m[5] = (1 - 2 * x * x - 2 * z * z) * sy;
        m[6] = (2 * y * z + 2 * x * w) * sy;
        m[7] = 0;
        m[8] = (2 * x * z + 2 * y * w) * sz;
        m[9] = (2 * y * z - 2 * x * w) * sz;
        m[10] = (1 - 2 * x * x - 2 * y * y) * sz;
        m[11] = 0;
        m[12] = d.position[i].x;
        m[13] = d.position[i].y;
        m[14] = d.position[i].z;
        // Elements 3, 7 and 11 are 0 and element 15 is 1, with translation in 12 to 14, so the
        // matrix is affine.
        m[15] = 1;
    }
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

// ---- batch vector transform: 10,000 points by one matrix ----

struct PointData {
    std::vector<Vector3> in, out;
    Matrix4 m;
    PointData() : in(kPoints), out(kPoints)
    {
        Rng rng;
        for (Vector3& v : in)
            v = Vector3(rng.next(-10, 10), rng.next(-10, 10), rng.next(-10, 10));
        m.transform(Vector3(1, 2, 3), Vector3(1.5f, 1.5f, 1.5f), Quaternion(0.1f, 0.2f, 0.3f, 0.927f));
    }
};

void vectorTransformEngine(PointData& d)
{
    for (int i = 0; i < kPoints; ++i)
        d.out[i] = d.m * d.in[i];
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

void vectorTransformReference(PointData& d)
{
    const float* m = d.m.ptr();
    for (int i = 0; i < kPoints; ++i) {
        const float x = d.in[i].x, y = d.in[i].y, z = d.in[i].z;
        // The point is treated as having w = 1: elements 12 to 14 add the translation, and no
        // perspective divide is done.
        const float rx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float ry = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float rz = x * m[2] + y * m[6] + z * m[10] + m[14];
        d.out[i].x = rx;
        d.out[i].y = ry;
        d.out[i].z = rz;
    }
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

// ---- slerp: one blend per bone track ----

struct BlendData {
    std::vector<Quaternion> a, b, out;
    std::vector<float> t;
    BlendData() : a(kBlends), b(kBlends), out(kBlends), t(kBlends)
    {
        Rng rng;
        for (int i = 0; i < kBlends; ++i) {
            a[i] = Quaternion(rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1));
            b[i] = Quaternion(rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1));
            a[i].normalize();
            b[i].normalize();
            t[i] = rng.next(0, 1);
        }
    }
};

void slerpEngine(BlendData& d)
{
    for (int i = 0; i < kBlends; ++i)
        d.out[i] = Quaternion::Slerp(d.t[i], d.a[i], d.b[i]);
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

void slerpReference(BlendData& d)
{
    for (int i = 0; i < kBlends; ++i) {
        const Quaternion& p = d.a[i];
        const Quaternion& q = d.b[i];
        const float t = d.t[i];
        // A negative dot product flips the sign of the second quaternion's weight, so the blend
        // takes the shorter arc.
        float cosom = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
        float sign = 1.0f;
        if (cosom < 0.0f) {
            cosom = -cosom;
            sign = -1.0f;
        }
        float k0, k1;
        // When the quaternions are nearly parallel, sin(omega) approaches 0, so plain linear
        // weights are used instead. For t = 0.5 and cosom = 0, omega = π/2 and both weights are
        // about 0.707.
        if (1.0f - cosom > 1e-6f) {
            const float omega = std::acos(cosom);
            const float invSin = 1.0f / std::sin(omega);
            k0 = std::sin((1.0f - t) * omega) * invSin;
            k1 = std::sin(t * omega) * invSin;
        } else {
            k0 = 1.0f - t;
            k1 = t;
        }
        k1 *= sign;
        Quaternion& o = d.out[i];
        o.x = k0 * p.x + k1 * q.x;
        o.y = k0 * p.y + k1 * q.y;
        o.z = k0 * p.z + k1 * q.z;
        o.w = k0 * p.w + k1 * q.w;
    }
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
}

// Both sides run in alternating rounds of enough passes to last about 0.1 ms,
// and each keeps its median round, so that a busy machine skews neither side
// alone.
template <class Data>
void comparePair(benchmark::State& state, void (*ours)(Data&), void (*reference)(Data&), int units,
                 const char* label)
{
    Data d;
    int passes = 1;
    // The pass count doubles until the engine's side lasts at least 0.1 ms (100000 ns) or reaches
    // 2^20 passes. At 30 µs per pass this gives 1, 2, then 4, and stops at 4 because 4 × 30 µs =
    // 120 µs exceeds 0.1 ms.
    while (benchreport::nanosecondsOf([&] {
               for (int i = 0; i < passes; ++i) ours(d);
           }) < 100000.0 && passes < (1 << 20))
        passes *= 2;
    std::vector<double> a, b;
    // Each benchmark iteration adds one round of each side, and the medians are taken over these
    // rounds.
    for (auto _ : state) {
        a.push_back(benchreport::nanosecondsOf([&] {
            for (int i = 0; i < passes; ++i) ours(d);
        }));
        b.push_back(benchreport::nanosecondsOf([&] {
            for (int i = 0; i < passes; ++i) reference(d);
        }));
    }
    // Round times are divided by passes times units. For example, 4 passes of 63 products divide
    // each round by 252.
    const double perUnit = double(passes) * units;
    benchreport::report(state, benchreport::median(a) / perUnit, benchreport::median(b) / perUnit, label);
    // The items counted are the engine's units only; the reference rounds are not included.
    state.SetItemsProcessed(state.iterations() * passes * units);
}

void BM_MatrixMultiply(benchmark::State& state)
{
    comparePair<BoneData>(state, matrixMultiplyEngine, matrixMultiplyReference, kBones - 1, "plain scalar loop");
}

void BM_PlaceTransform(benchmark::State& state)
{
    comparePair<PlaceData>(state, placeEngine, placeReference, kNodes, "plain scalar loop");
}

void BM_VectorTransform(benchmark::State& state)
{
    comparePair<PointData>(state, vectorTransformEngine, vectorTransformReference, kPoints, "plain scalar loop");
}

void BM_Slerp(benchmark::State& state)
{
    comparePair<BlendData>(state, slerpEngine, slerpReference, kBlends, "plain scalar loop");
}

BENCHMARK(BM_MatrixMultiply);
BENCHMARK(BM_PlaceTransform);
BENCHMARK(BM_VectorTransform);
BENCHMARK(BM_Slerp);

}  // namespace

BENCHMARK_MAIN();

// Matrix products, batch vector transforms and slerp through the engine's
// math types, each against a plain scalar loop doing the same arithmetic.
// After the runs the program prints engine / reference for each pair; a
// ratio above 1.2 means a hidden copy, call or allocation crept into a path
// that runs per bone or per vertex every frame.
#include <morvane/Matrix4.h>
#include <morvane/Quaternion.h>
#include <morvane/Vector3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using qel::Matrix4;
using qel::Quaternion;
using qel::Vector3;

namespace {

constexpr int kBones = 64;
constexpr int kPoints = 10000;
constexpr int kBlends = 1024;

struct Rng {
    uint32_t state = 12345;
    float next(float lo, float hi)
    {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// ---- matrix products: world = parent * local for a bone chain ----

struct BoneData {
    std::vector<Matrix4> local, world;
    BoneData() : local(kBones), world(kBones)
    {
        Rng rng;
        for (Matrix4& m : local)
            for (int i = 0; i < 16; ++i)
                m.ptr()[i] = rng.next(-1, 1);
    }
};

void BM_MatrixMultiply_Engine(benchmark::State& state)
{
    BoneData d;
    for (auto _ : state) {
        d.world[0] = d.local[0];
        for (int i = 1; i < kBones; ++i)
            d.world[i] = d.world[i - 1] * d.local[i];
        benchmark::DoNotOptimize(d.world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kBones - 1));
}

void BM_MatrixMultiply_Reference(benchmark::State& state)
{
    BoneData d;
    for (auto _ : state) {
        d.world[0] = d.local[0];
        for (int n = 1; n < kBones; ++n) {
            // (parent * local) applies local first: row-vector product local . parent.
            const float* a = d.local[n].ptr();
            const float* b = d.world[n - 1].ptr();
            float r[16];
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
    state.SetItemsProcessed(state.iterations() * (kBones - 1));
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

void BM_VectorTransform_Engine(benchmark::State& state)
{
    PointData d;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i)
            d.out[i] = d.m * d.in[i];
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_VectorTransform_Reference(benchmark::State& state)
{
    PointData d;
    for (auto _ : state) {
        const float* m = d.m.ptr();
        for (int i = 0; i < kPoints; ++i) {
            const float x = d.in[i].x, y = d.in[i].y, z = d.in[i].z;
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
    state.SetItemsProcessed(state.iterations() * kPoints);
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

void BM_Slerp_Engine(benchmark::State& state)
{
    BlendData d;
    for (auto _ : state) {
        for (int i = 0; i < kBlends; ++i)
            d.out[i] = Quaternion::Slerp(d.t[i], d.a[i], d.b[i]);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlends);
}

void BM_Slerp_Reference(benchmark::State& state)
{
    BlendData d;
    for (auto _ : state) {
        for (int i = 0; i < kBlends; ++i) {
            const Quaternion& p = d.a[i];
            const Quaternion& q = d.b[i];
            const float t = d.t[i];
            float cosom = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
            float sign = 1.0f;
            if (cosom < 0.0f) {
                cosom = -cosom;
                sign = -1.0f;
            }
            float k0, k1;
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
    state.SetItemsProcessed(state.iterations() * kBlends);
}

// Repetitions, and the fastest of them kept, so that a busy machine skews
// both sides of a pair less.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

#define MORVANE_MATH_BENCH(fn) \
    BENCHMARK(fn)->Repetitions(5)->ComputeStatistics("min", fastest)->DisplayAggregatesOnly(true)
MORVANE_MATH_BENCH(BM_MatrixMultiply_Reference);
MORVANE_MATH_BENCH(BM_MatrixMultiply_Engine);
MORVANE_MATH_BENCH(BM_VectorTransform_Reference);
MORVANE_MATH_BENCH(BM_VectorTransform_Engine);
MORVANE_MATH_BENCH(BM_Slerp_Reference);
MORVANE_MATH_BENCH(BM_Slerp_Engine);

// Keeps the fastest CPU time per iteration of every benchmark so that the
// pairs can be compared once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                m_times[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        static const char* const kPairs[] = {"MatrixMultiply", "VectorTransform", "Slerp"};
        std::printf("\nengine / reference (should be <= 1.2):\n");
        for (const char* pair : kPairs) {
            const auto e = m_times.find(std::string("BM_") + pair + "_Engine");
            const auto r = m_times.find(std::string("BM_") + pair + "_Reference");
            if (e == m_times.end() || r == m_times.end() || r->second <= 0.0)
                continue;
            std::printf("  %-16s %.3f\n", pair, e->second / r->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

// Frustum culling cost per box: Camera::isVisible(AABB) and
// Camera::intersectAABB over 10,000 boxes of which about half are visible,
// each against a reference run in the same process: a plain loop that tests
// the eight corners of every box against the six planes one by one, the
// textbook form of the same test.
//
// Reported per box: ours_ns, reference_ns, ratio (ours / reference, lower is
// better), visible_fraction of the set, and allocations_per_pass, which must
// stay 0.
#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <morvane/AABB.h>
#include <morvane/Camera.h>
#include <morvane/Viewport.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<unsigned long long> g_allocations{0};

constexpr int BOXES = 10000;

struct Rng {
    unsigned state = 12345;
    float next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / 16777216.0f;
    }
};

struct Scene {
    qel::Viewport viewport;
    qel::Camera camera{&viewport};
    std::vector<qel::AABB> boxes;

    Scene() {
        viewport.setValues(0, 0, 1280, 720);
        camera.setPosition(10, 20, 30);
        camera.lookAt(60, 10, -400);
        camera.setFarDistance(800);
        camera.update();
        // Boxes from a pebble to a house, scattered through a volume a
        // little wider and deeper than the frustum, so that about half of
        // them are in view.
        const qel::Matrix4 toWorld = camera.getViewMatrix().inverse();
        const float t = 0.41421357f;  // tan(fov / 2)
        const float aspect = camera.getAspect();
        Rng rng;
        boxes.reserve(BOXES);
        for (int i = 0; i < BOXES; ++i) {
            const float depth = rng.next(-100, 950);
            const float spread = (depth > 10 ? depth : 10) * t * 1.35f;
            const qel::Vector3 c =
                toWorld * qel::Vector3(rng.next(-1, 1) * spread * aspect, rng.next(-1, 1) * spread, -depth);
            const qel::Vector3 h(rng.next(0.5f, 20), rng.next(0.5f, 20), rng.next(0.5f, 20));
            boxes.emplace_back(c - h, c + h);
        }
    }
};

Scene* g_scene = nullptr;

// The textbook test: a plane rejects the box when all eight corners lie
// behind it; the first corner in front moves on to the next plane.
bool referenceVisible(const qel::Plane* planes, const qel::AABB& box) {
    const qel::Vector3* corners = box.getAllCorners();
    for (int p = 0; p < 6; ++p) {
        const qel::Plane& pl = planes[p];
        bool allBehind = true;
        for (int c = 0; c < 8; ++c) {
            if (pl.normal.x * corners[c].x + pl.normal.y * corners[c].y + pl.normal.z * corners[c].z + pl.d >= 0.0f) {
                allBehind = false;
                break;
            }
        }
        if (allBehind) return false;
    }
    return true;
}

int referenceIntersect(const qel::Plane* planes, const qel::AABB& box) {
    const qel::Vector3* corners = box.getAllCorners();
    int inside = 0;
    for (int p = 0; p < 6; ++p) {
        const qel::Plane& pl = planes[p];
        int negative = 0, positive = 0;
        for (int c = 0; c < 8; ++c) {
            const float d = pl.normal.x * corners[c].x + pl.normal.y * corners[c].y + pl.normal.z * corners[c].z + pl.d;
            if (d < 0.0f) ++negative;
            else if (d > 0.0f) ++positive;
        }
        if (negative == 8) return 0;
        if (positive == 8) ++inside;
    }
    return inside == 6 ? 1 : 2;
}

template <class Fn>
double secondsPerPass(Fn fn, int passes) {
    const double start = benchreport::cpuSeconds();
    for (int n = 0; n < passes; ++n) fn();
    return (benchreport::cpuSeconds() - start) / passes;
}

// The machine is shared: both sides run in alternating rounds and each keeps
// its fastest round, so that a busy moment skews neither alone.
template <class Ours, class Reference>
void report(benchmark::State& state, Ours ours, Reference reference) {
    Scene& s = *g_scene;
    ours();
    reference();
    const unsigned long long before = g_allocations.load();
    ours();
    const double allocations = double(g_allocations.load() - before);

    double best = 1e9, bestReference = 1e9;
    for (auto _ : state) {
        best = std::min(best, secondsPerPass(ours, 20));
        bestReference = std::min(bestReference, secondsPerPass(reference, 20));
    }

    int visible = 0;
    for (const qel::AABB& b : s.boxes) visible += s.camera.isVisible(b) ? 1 : 0;
    benchreport::report(state, best * 1e9 / BOXES, bestReference * 1e9 / BOXES, "plain loop over corners and planes");
    state.counters["visible_fraction"] = double(visible) / BOXES;
    state.counters["allocations_per_pass"] = allocations;
}

void BM_IsVisibleAABB(benchmark::State& state) {
    Scene& s = *g_scene;
    const qel::Plane* planes = &s.camera.getFrustumPlane(0);
    int sink = 0;
    report(
        state,
        [&] {
            int n = 0;
            for (const qel::AABB& b : s.boxes) n += s.camera.isVisible(b) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            sink += n;
        },
        [&] {
            int n = 0;
            for (const qel::AABB& b : s.boxes) n += referenceVisible(planes, b) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            sink -= n;
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_IsVisibleAABB)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IntersectAABB(benchmark::State& state) {
    Scene& s = *g_scene;
    const qel::Plane* planes = &s.camera.getFrustumPlane(0);
    report(
        state,
        [&] {
            int n = 0;
            for (const qel::AABB& b : s.boxes) n += static_cast<int>(s.camera.intersectAABB(b));
            benchmark::DoNotOptimize(n);
        },
        [&] {
            int n = 0;
            for (const qel::AABB& b : s.boxes) n += referenceIntersect(planes, b);
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(BM_IntersectAABB)->Unit(benchmark::kMillisecond)->Iterations(50);

// Both forms must agree box for box, or the comparison means nothing.
bool agree(const Scene& s) {
    const qel::Plane* planes = &s.camera.getFrustumPlane(0);
    for (const qel::AABB& b : s.boxes) {
        if (s.camera.isVisible(b) != referenceVisible(planes, b)) return false;
        if (static_cast<int>(s.camera.intersectAABB(b)) != referenceIntersect(planes, b)) return false;
    }
    return true;
}

}  // namespace

// Counts every allocation of the process; a culling pass makes none.
// (GCC cannot see that these replace the global pair and warns about free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    Scene scene;
    if (!agree(scene)) {
        std::fprintf(stderr, "the camera and the reference loop disagree on some box\n");
        return 1;
    }
    g_scene = &scene;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Per box: ours_ns for the camera's test, reference_ns for a plain loop over the eight\n"
                "corners and six planes, ratio = ours / reference (lower is better);\n"
                "allocations_per_pass must stay 0.\n");
    g_scene = nullptr;
    return 0;
}

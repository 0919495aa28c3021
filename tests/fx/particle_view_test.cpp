// The camera-facing frames of four particles side by side against the same
// frames one particle at a time: the same bits, whatever the positions.
#include "fx/ParticleView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using qel::Vector3;
namespace view = qel::particleview;

namespace {

// Compares all LANES vectors byte for byte rather than with ==, so a NaN must match a NaN with the
// same bits and -0 must stay apart from +0.
bool sameBits(const Vector3* a, const Vector3* b)
{
    return std::memcmp(a, b, sizeof(Vector3) * view::LANES) == 0;
}

}  // namespace

TEST(ParticleViewTest, SideBySideFramesMatchOneAtATime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The smallest positive subnormal float, to check that both paths treat denormals alike.
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        Vector3 eye, up;
        // One position per lane, so each case fills the whole side-by-side batch.
        Vector3 positions[view::LANES];
    };
    const Case cases[] = {
        {"ordinary", Vector3(0.0f, 5.0f, -10.0f), Vector3(0.0f, 1.0f, 0.0f),
         {Vector3(1.0f, 2.0f, 3.0f), Vector3(-7.5f, 0.25f, 9.0f), Vector3(0.1f, -3.0f, 2.0f), Vector3(100.0f, 1.0f, -1.0f)}},
        {"at the eye, or straight above it", Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f),
         {Vector3(1.0f, 1.0f, 1.0f), Vector3(1.0f, 9.0f, 1.0f), Vector3(1.0f, -9.0f, 1.0f), Vector3(2.0f, 1.0f, 1.0f)}},
        {"extreme", Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.6f, 0.8f),
         {Vector3(3e38f, 3e38f, 1.0f), Vector3(tiny, tiny, 0.0f), Vector3(nan, 1.0f, 2.0f), Vector3(inf, 0.0f, 1.0f)}},
        {"small and odd", Vector3(1e-20f, -1e-20f, 3e-21f), Vector3(0.6f, 0.0f, 0.8f),
         {Vector3(0.0f, 0.0f, 0.0f), Vector3(-1e-19f, 2e-20f, 0.0f), Vector3(1.0f / 3.0f, 2.0f / 7.0f, -5.0f / 9.0f),
          Vector3(-0.0f, 0.0f, -0.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both functions take pointers, so the array points into the case's own positions.
        const Vector3* positions[view::LANES];
        for (int i = 0; i < view::LANES; ++i) positions[i] = &c.positions[i];
        view::Frames wide, plain;
        // The same eye, up and positions go to the side-by-side path and to the one-at-a-time
        // path, so any difference comes from the path alone.
        view::frames(c.eye, c.up, positions, wide);
        view::framesPortable(c.eye, c.up, positions, plain);
        // Forward, right and up are each compared across every lane.
        EXPECT_TRUE(sameBits(wide.forward, plain.forward));
        EXPECT_TRUE(sameBits(wide.right, plain.right));
        EXPECT_TRUE(sameBits(wide.up, plain.up));
    }
}

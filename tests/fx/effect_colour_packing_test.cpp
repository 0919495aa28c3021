// A particle's colour packed through SSE2 doubles against Color4::getAsARGB:
// the same bits for ordinary, rounding-edge, negative, large and
// non-finite channels, and products past the int range that keep low bits.
#include "fx/EffectColourPacking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using qel::Color4;

TEST(EffectColourPackingTest, PackedLikeGetAsARGB)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float channels[] = {0.0f,   -0.0f,  1.0f,    0.5f,        0.4980392f, 0.49803925f, 1.0f / 255.0f,
                              0.999f, 1.001f, 255.0f,  -0.25f,      -1.0f,      -3.5f,       1e6f,
                              8.4e6f, 3e9f,   -3e9f,   1e30f,       inf,        -inf,        nan,
                              std::numeric_limits<float>::denorm_min(), 8421504.0f, 8421505.0f, -8421505.0f, 16000001.0f};
    for (float r : channels) {
        for (float g : {0.25f, r}) {
            for (float b : {1.0f, r}) {
                for (float a : {0.75f, r}) {
                    const Color4 c(r, g, b, a);
                    EXPECT_EQ(qel::packEffectColour(c), qel::packEffectColourPortable(c))
                        << r << " " << g << " " << b << " " << a;
                }
            }
        }
    }
}

// Fixed point, byte packing and half floats for the pixel-format code.
#include <morvane/Bitwise.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using qel::Bitwise;

// Each row gives a value at n bits and the expected value at p bits, so the largest n-bit value
// maps to the largest p-bit one. For example, 128 at 8 bits becomes 128 × 257 = 32896, because
// 65535 / 255 = 257. A source width above 32, as in the last row, yields 0.
TEST(Bitwise, FixedToFixedRescales)
{
    const struct {
        unsigned value, n, p, out;
    } cases[] = {
        {255, 8, 16, 65535}, {128, 8, 16, 32896}, {0xFFFF, 16, 8, 255}, {0, 5, 8, 0},
        {31, 5, 8, 255},     {16, 5, 8, 132},     {200, 8, 8, 200},     {0xFFFFFFFFu, 32, 8, 255},
        {1, 1, 32, 0xFFFFFFFFu}, {5, 40, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bitwise::fixedToFixed(c.value, c.n, c.p), c.out) << c.value << " " << c.n << "->" << c.p;
}

TEST(Bitwise, FloatFixedConversions)
{
    // 0.5 × 255 = 127.5 comes out as 128, and 0.999 × 255 = 254.7 comes out as 255, so the scaled
    // value is rounded. Out-of-range and NaN inputs clamp to the ends.
    EXPECT_EQ(Bitwise::floatToFixed(0.5f, 8), 128u);
    EXPECT_EQ(Bitwise::floatToFixed(0.999f, 8), 255u);
    EXPECT_EQ(Bitwise::floatToFixed(1.5f, 8), 255u);
    EXPECT_EQ(Bitwise::floatToFixed(-1.0f, 8), 0u);
    EXPECT_EQ(Bitwise::floatToFixed(std::nanf(""), 8), 0u);
    EXPECT_EQ(Bitwise::floatToFixed(1.0f, 32), 0xFFFFFFFFu);
    EXPECT_EQ(Bitwise::fixedToFloat(255, 8), 1.0f);
    EXPECT_EQ(Bitwise::fixedToFloat(0, 8), 0.0f);
    EXPECT_FLOAT_EQ(Bitwise::fixedToFloat(1, 1), 1.0f);
}

TEST(Bitwise, IntWriteAndReadByWidth)
{
    // Six bytes leave room past the widest write, so buf[n] can act as a guard byte filled with
    // 0xEE.
    unsigned char buf[6];
    for (int n = 1; n <= 4; ++n) {
        std::memset(buf, 0xEE, sizeof buf);
        Bitwise::intWrite(buf, n, 0x12345678u);
        // Width 4 is special-cased because shifting a 32-bit unsigned by 32 is undefined.
        const unsigned mask = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
        EXPECT_EQ(Bitwise::intRead(buf, n), 0x12345678u & mask) << n;
        EXPECT_EQ(buf[n], 0xEE) << "wrote past " << n << " bytes";
    }
    // Three bytes: most significant first.
    Bitwise::intWrite(buf, 3, 0xA1B2C3u);
    EXPECT_EQ(buf[0], 0xA1);
    EXPECT_EQ(buf[1], 0xB2);
    EXPECT_EQ(buf[2], 0xC3);
    // Two and four bytes: machine order.
    Bitwise::intWrite(buf, 2, 0xBEEFu);
    // Reading back through memcpy into a native uint16_t checks host byte order without assuming
    // either endianness.
    uint16_t w;
    std::memcpy(&w, buf, 2);
    EXPECT_EQ(w, 0xBEEF);
    // Other widths write nothing and read 0.
    std::memset(buf, 0xEE, sizeof buf);
    Bitwise::intWrite(buf, 5, 0u);
    Bitwise::intWrite(buf, 0, 0u);
    for (unsigned char b : buf)
        EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(Bitwise::intRead(buf, 5), 0u);
    EXPECT_EQ(Bitwise::intRead(buf, -1), 0u);
}

TEST(Bitwise, FloatToHalfTruncates)
{
    const struct {
        float in;
        uint16_t out;
    } cases[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},   {65536.0f, 0x7C00}, {-1e-10f, 0x0000}, {0.0f, 0x0000},
        {65504.0f, 0x7BFF},  {65519.0f, 0x7BFF}, {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -14), 0x0400},
    };
    // -1e-10 underflows to positive zero rather than 0x8000. 65519 stays at the largest finite
    // half, 0x7BFF. 2^-24 and 2^-14 land on the smallest subnormal and the smallest normal.
    for (const auto& c : cases)
        EXPECT_EQ(Bitwise::floatToHalf(c.in), c.out) << c.in;
    // Shifting off the 10 mantissa bits leaves the exponent field, which for 1.0 is the bias, 15.
    EXPECT_EQ(Bitwise::floatToHalf(1.0f) >> 10, 15);
    // The dropped mantissa bits never round up.
    EXPECT_EQ(Bitwise::floatToHalfI(0x3F800FFFu), 0x3C00);
    EXPECT_EQ(Bitwise::floatToHalfI(0xFF800000u), 0xFC00);
    // A NaN whose payload lies only in the dropped bits stays a NaN.
    EXPECT_EQ(Bitwise::floatToHalfI(0x7F800001u), 0x7C01);
    EXPECT_EQ(Bitwise::floatToHalfI(0x7FC00000u), 0x7E00);
}

TEST(Bitwise, HalfToFloat)
{
    EXPECT_EQ(Bitwise::halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(Bitwise::halfToFloat(0x3C00), 1.0f);
    // In this direction the sign of zero is kept, though floatToHalf drops it on the way back.
    EXPECT_EQ(Bitwise::halfToFloatI(0x8000), 0x80000000u);
    EXPECT_EQ(Bitwise::halfToFloatI(0x7C00), 0x7F800000u);
    EXPECT_TRUE(std::isnan(Bitwise::halfToFloat(0x7E00)));
}

TEST(Bitwise, EveryHalfSurvivesTheRoundTrip)
{
    // The counter is 32 bits wide so the loop can reach 0xFFFF and stop; a 16-bit counter would
    // wrap to 0 and never end.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const uint16_t half = static_cast<uint16_t>(h);
        if (half == 0x8000)
            continue;  // negative zero: too small to keep its sign, checked below
        // Exact equality here also pins every NaN payload and both infinities, not just the finite
        // values.
        EXPECT_EQ(Bitwise::floatToHalf(Bitwise::halfToFloat(half)), half) << std::hex << h;
    }
    EXPECT_EQ(Bitwise::floatToHalf(Bitwise::halfToFloat(0x8000)), 0x0000);
}

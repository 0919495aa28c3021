// The byte resampler behind linear scaling: every form (1 to 4 channels) and
// every path the machine runs must give, byte for byte, the blend worked out
// pixel by pixel the plainest way, on strided boxes whose padding stays
// untouched.
#include <gtest/gtest.h>

#include <morvane/Image.h>
#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include "image/ImageResampler.h"
#include "image/LargestAllocation.h"
#include "image/PixelConverter.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace qel;

namespace {

using Bytes = std::vector<std::uint8_t>;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct Tap {
    u32 first, second, weight;
};

// One axis at a 16.48 position: the two source indices and the 12-bit
// weight of the second.
Tap tap(u64 position, u32 extent)
{
    u64 t = position >> 36;
    t = t > 0x800 ? t - 0x800 : 0;
    const u32 first = u32(std::min<u64>(t >> 12, extent - 1));
    return {first, std::min(first + 1, extent - 1), u32(t & 0xFFF)};
}

struct Layout {
    u32 width, height, pitch;  // pitch in pixels
    std::size_t offset;        // bytes before the first pixel
};

// Each destination pixel from its four source neighbours, with the weights
// multiplied out in 64 bits and rounded once.
void referenceScale(const Bytes& src, const Layout& s, Bytes& dst, const Layout& d, u32 channels)
{
    const u64 stepX = (u64(s.width) << 48) / d.width, stepY = (u64(s.height) << 48) / d.height;
    for (u32 y = 0; y < d.height; ++y) {
        const Tap ty = tap((stepY >> 1) - 1 + stepY * y, s.height);
        for (u32 x = 0; x < d.width; ++x) {
            const Tap tx = tap((stepX >> 1) - 1 + stepX * x, s.width);
            const u64 fx = tx.weight, fy = ty.weight;
            const u64 w11 = (4096 - fx) * (4096 - fy), w21 = fx * (4096 - fy), w12 = (4096 - fx) * fy,
                      w22 = fx * fy;
            auto at = [&](u32 px, u32 py, u32 c) {
                return u64(src[s.offset + (std::size_t(py) * s.pitch + px) * channels + c]);
            };
            for (u32 c = 0; c < channels; ++c) {
                const u64 sum = at(tx.first, ty.first, c) * w11 + at(tx.second, ty.first, c) * w21 +
                                at(tx.first, ty.second, c) * w12 + at(tx.second, ty.second, c) * w22;
                dst[d.offset + (std::size_t(y) * d.pitch + x) * channels + c] = std::uint8_t((sum + 0x800000) >> 24);
            }
        }
    }
}

PixelBox boxOf(Bytes& bytes, const Layout& l, PixelFormat format)
{
    const PixelBox whole(l.pitch, l.height, 1, format, bytes.data() + l.offset);
    return whole.getSubVolume(Box(0, 0, 0, l.width, l.height, 1));
}

std::vector<PixelConverter::Path> machinePaths()
{
    std::vector<PixelConverter::Path> paths;
    for (int p = PixelConverter::PATH_PORTABLE; p <= PixelConverter::machinePath(); ++p)
        paths.push_back(PixelConverter::Path(p));
    return paths;
}

struct Size {
    u32 sw, sh, dw, dh;
};

// Identity, halving (with and without a remainder of pixels a step does not
// cover), doubling, odd ratios both ways, single rows and columns, and
// widths whose 16.48 step wraps.
constexpr Size kSizes[] = {
    {1, 1, 1, 1},    {1, 1, 5, 3},     {4, 1, 2, 1},     {5, 1, 1, 7},    {1, 6, 4, 1},     {2, 2, 1, 1},
    {7, 5, 3, 2},    {16, 16, 8, 8},   {16, 16, 32, 32}, {13, 9, 29, 17}, {33, 7, 64, 3},   {64, 64, 17, 50},
    {40, 3, 41, 3},  {3, 40, 3, 39},   {37, 11, 37, 11}, {34, 6, 17, 3},  {128, 4, 64, 2},  {35, 6, 17, 3},
    {34, 7, 17, 3},  {70000, 1, 5, 1}, {3, 2, 70000, 2},
};

constexpr PixelFormat kFormats[] = {PF_L8, PF_BYTE_LA, PF_R8G8B8, PF_A8R8G8B8};

enum Fill { RANDOM, WHITE, CHECKER };

Bytes filled(std::size_t n, Fill fill, std::mt19937& rng)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = fill == RANDOM ? std::uint8_t(rng()) : fill == WHITE ? 0xFF : ((i / 3) % 2 ? 0xFF : 0x00);
    return bytes;
}

}  // namespace

TEST(ImageResampler, LinearByteMatchesThePlainBlendOnEveryPath)
{
    std::mt19937 rng(33);
    for (PixelFormat format : kFormats) {
        const u32 channels = PixelUtil::getNumElemBytes(format);
        for (const Size& size : kSizes)
            for (Fill fill : {RANDOM, WHITE, CHECKER}) {
                SCOPED_TRACE(PixelUtil::getFormatName(format) + " " + std::to_string(size.sw) + "x" +
                             std::to_string(size.sh) + " -> " + std::to_string(size.dw) + "x" +
                             std::to_string(size.dh) + " fill " + std::to_string(int(fill)));
                // Both boxes sit inside wider rows, off their buffer's start.
                const Layout s{size.sw, size.sh, size.sw + 3, 1};
                const Layout d{size.dw, size.dh, size.dw + 2, 2};
                Bytes src = filled(s.offset + std::size_t(s.pitch) * s.height * channels, fill, rng);
                Bytes expected(d.offset + std::size_t(d.pitch) * d.height * channels, 0xEE);
                referenceScale(src, s, expected, d, channels);

                Bytes viaScale(expected.size(), 0xEE);
                Image::scale(boxOf(src, s, format), boxOf(viaScale, d, format), Image::FILTER_LINEAR);
                ASSERT_EQ(viaScale, expected);
                for (PixelConverter::Path path : machinePaths()) {
                    Bytes out(expected.size(), 0xEE);
                    ImageResampler::linearByte(boxOf(src, s, format), boxOf(out, d, format), path);
                    ASSERT_EQ(out, expected) << "path " << int(path);
                }
            }
    }
}

// Halving both ways blends each 2 x 2 block with nearly equal weights, so the
// result sits next to a rounding tie whenever the block's sum is 2 below a
// multiple of 4; which way it falls hangs on the order of the samples. Every
// block of a set of values that reaches such ties, equal corners included,
// side by side in one row pair.
TEST(ImageResampler, HalvingFallsOnTiesAsTheBlendDoes)
{
    const std::uint8_t values[] = {0, 1, 2, 3, 4, 5, 127, 128, 129, 253, 254, 255};
    Bytes top, bottom;
    for (std::uint8_t a : values)
        for (std::uint8_t b : values)
            for (std::uint8_t c : values)
                for (std::uint8_t d : values) {
                    top.insert(top.end(), {a, b});
                    bottom.insert(bottom.end(), {c, d});
                }
    const u32 blocks = u32(top.size() / 2);
    for (PixelFormat format : kFormats) {
        SCOPED_TRACE(PixelUtil::getFormatName(format));
        const u32 channels = PixelUtil::getNumElemBytes(format);
        // Each channel of a pixel takes the same sample, shifted by one block
        // per channel so that the channels differ.
        const u32 width = 2 * blocks;
        Bytes src(std::size_t(width) * 2 * channels);
        for (u32 x = 0; x < width; ++x)
            for (u32 c = 0; c < channels; ++c) {
                const u32 from = (x + 2 * c) % width;
                src[(std::size_t(x)) * channels + c] = top[from];
                src[(std::size_t(width) + x) * channels + c] = bottom[from];
            }
        const Layout s{width, 2, width, 0}, d{blocks, 1, blocks, 0};
        Bytes expected(std::size_t(blocks) * channels);
        referenceScale(src, s, expected, d, channels);
        for (PixelConverter::Path path : machinePaths()) {
            Bytes out(expected.size(), 0xEE);
            ImageResampler::linearByte(boxOf(src, s, format), boxOf(out, d, format), path);
            ASSERT_EQ(out, expected) << "path " << int(path);
        }
    }
}

// Textures are scaled one after another on the loader thread: once a thread
// has scaled a picture, scaling one like it again asks nothing of the heap.
TEST(ImageResampler, WarmScalingAsksNothingOfTheHeap)
{
    if (!codectest::LargestAllocation::available()) GTEST_SKIP() << "the heap cannot be watched here";
    std::mt19937 rng(7);
    for (PixelFormat format : kFormats)
        for (const Size& size : {Size{64, 64, 32, 32}, Size{30, 20, 70, 45}, Size{50, 40, 33, 17}}) {
            SCOPED_TRACE(PixelUtil::getFormatName(format) + " " + std::to_string(size.sw) + " -> " +
                         std::to_string(size.dw));
            const u32 channels = PixelUtil::getNumElemBytes(format);
            const Layout s{size.sw, size.sh, size.sw, 0}, d{size.dw, size.dh, size.dw, 0};
            Bytes src = filled(std::size_t(s.pitch) * s.height * channels, RANDOM, rng);
            Bytes out(std::size_t(d.pitch) * d.height * channels);
            for (PixelConverter::Path path : machinePaths()) {
                ImageResampler::linearByte(boxOf(src, s, format), boxOf(out, d, format), path);
                codectest::LargestAllocation probe;
                ImageResampler::linearByte(boxOf(src, s, format), boxOf(out, d, format), path);
                Image::scale(boxOf(src, s, format), boxOf(out, d, format), Image::FILTER_LINEAR);
                EXPECT_EQ(probe.bytes(), 0u) << "path " << int(path);
            }
        }
}

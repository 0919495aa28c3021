// Bulk conversion: the direct integer converters against the general path,
// the order of the special cases, and boxes with gaps between rows.
#include <gtest/gtest.h>

#include <morvane/PixelBox.h>
#include <morvane/PixelUtil.h>

#include "image/PixelConverter.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace qel;

namespace {

using Bytes = std::vector<std::uint8_t>;

const struct Pair {
    PixelFormat src, dst;
} kDirectPairs[] = {
    {PF_L8, PF_L16},           {PF_L8, PF_A8R8G8B8},       {PF_L8, PF_A8B8G8R8},       {PF_L8, PF_B8G8R8A8},
    {PF_L16, PF_L8},           {PF_R8G8B8, PF_B8G8R8},     {PF_R8G8B8, PF_A8R8G8B8},   {PF_R8G8B8, PF_A8B8G8R8},
    {PF_R8G8B8, PF_B8G8R8A8},  {PF_B8G8R8, PF_R8G8B8},     {PF_B8G8R8, PF_A8R8G8B8},   {PF_B8G8R8, PF_A8B8G8R8},
    {PF_B8G8R8, PF_B8G8R8A8},  {PF_A8R8G8B8, PF_L8},       {PF_A8R8G8B8, PF_R8G8B8},   {PF_A8R8G8B8, PF_B8G8R8},
    {PF_A8R8G8B8, PF_A8B8G8R8}, {PF_A8R8G8B8, PF_B8G8R8A8}, {PF_A8R8G8B8, PF_R8G8B8A8}, {PF_A8B8G8R8, PF_L8},
    {PF_A8B8G8R8, PF_A8R8G8B8}, {PF_A8B8G8R8, PF_B8G8R8A8}, {PF_A8B8G8R8, PF_R8G8B8A8}, {PF_B8G8R8A8, PF_L8},
    {PF_B8G8R8A8, PF_A8R8G8B8}, {PF_B8G8R8A8, PF_A8B8G8R8}, {PF_B8G8R8A8, PF_R8G8B8A8}, {PF_X8R8G8B8, PF_A8R8G8B8},
    {PF_X8R8G8B8, PF_A8B8G8R8}, {PF_X8R8G8B8, PF_B8G8R8A8}, {PF_X8R8G8B8, PF_R8G8B8A8}, {PF_X8B8G8R8, PF_A8R8G8B8},
    {PF_X8B8G8R8, PF_A8B8G8R8}, {PF_X8B8G8R8, PF_B8G8R8A8}, {PF_X8B8G8R8, PF_R8G8B8A8}, {PF_R8G8B8A8, PF_A8R8G8B8},
    {PF_R8G8B8A8, PF_A8B8G8R8}, {PF_R8G8B8A8, PF_B8G8R8A8}, {PF_A8R8G8B8, PF_R5G6B5},   {PF_A8R8G8B8, PF_A1R5G5B5},
    {PF_A8R8G8B8, PF_A4R4G4B4}, {PF_A8B8G8R8, PF_R5G6B5},   {PF_A8B8G8R8, PF_A1R5G5B5}, {PF_A8B8G8R8, PF_A4R4G4B4},
};

// The formats games load their pictures in: every pair among them has a
// direct converter too.
const PixelFormat kCommonFormats[] = {PF_L8,       PF_A8,       PF_R5G6B5,   PF_A1R5G5B5, PF_A4R4G4B4,
                                      PF_R8G8B8,   PF_B8G8R8,   PF_A8R8G8B8, PF_A8B8G8R8, PF_X8R8G8B8};

std::vector<Pair> allDirectPairs()
{
    std::vector<Pair> pairs(std::begin(kDirectPairs), std::end(kDirectPairs));
    for (PixelFormat s : kCommonFormats)
        for (PixelFormat d : kCommonFormats) {
            bool listed = s == d;
            for (const Pair& p : kDirectPairs) listed = listed || (p.src == s && p.dst == d);
            if (!listed) pairs.push_back({s, d});
        }
    return pairs;
}

// Every path this machine runs, the portable one first.
std::vector<PixelConverter::Path> machinePaths()
{
    std::vector<PixelConverter::Path> paths;
    for (int p = PixelConverter::PATH_PORTABLE; p <= PixelConverter::machinePath(); ++p)
        paths.push_back(PixelConverter::Path(p));
    return paths;
}

std::string pathName(PixelConverter::Path path)
{
    switch (path) {
    case PixelConverter::PATH_PORTABLE: return "portable";
    case PixelConverter::PATH_SSE: return "sse";
    case PixelConverter::PATH_AVX2: return "avx2";
    default: return "best";
    }
}

std::uint32_t bytesOf(PixelFormat f) { return PixelUtil::getNumElemBytes(f); }

template <class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const char* s) {
        return s;
    } catch (const std::string& s) {
        return s;
    } catch (...) {
        return "<other exception>";
    }
    return "<no exception>";
}

}  // namespace

TEST(PixelConversion, ExactlyTheListedPairsHaveDirectConverters)
{
    const std::vector<Pair> pairs = allDirectPairs();
    for (int s = 0; s < PF_COUNT; ++s)
        for (int d = 0; d < PF_COUNT; ++d) {
            bool listed = false;
            for (const Pair& p : pairs) listed = listed || (p.src == s && p.dst == d);
            EXPECT_EQ(PixelConverter::hasDirect(PixelFormat(s), PixelFormat(d)), listed)
                << PixelUtil::getFormatName(PixelFormat(s)) << " -> " << PixelUtil::getFormatName(PixelFormat(d));
        }
}

// Every direct converter, on every path the machine runs, must give the
// bytes of the general unpack/pack path: every value of a 1- or 2-byte
// source, every extreme of each byte and a broad random set of the wider
// ones, laid out in rows of an odd width with padding after each row (its
// own on each side), which must stay untouched.
TEST(PixelConversion, DirectConvertersMatchGeneralPath)
{
    std::mt19937 rng(7);
    const std::uint32_t randomCount = 40000, width = 253, srcPad = 3, dstPad = 5;
    for (const Pair& p : allDirectPairs()) {
        SCOPED_TRACE(PixelUtil::getFormatName(p.src) + " -> " + PixelUtil::getFormatName(p.dst));
        const std::uint32_t sb = bytesOf(p.src), db = bytesOf(p.dst);

        Bytes pixels;
        if (sb <= 2) {
            for (std::uint32_t v = 0; v < (1u << (8 * sb)); ++v)
                for (std::uint32_t byte = 0; byte < sb; ++byte) pixels.push_back(static_cast<std::uint8_t>(v >> (8 * byte)));
        } else {
            // Each byte alone at 0x00, 0x01, 0x7F, 0x80, 0xFE and 0xFF over a
            // background of the other extremes, then random pixels.
            const std::uint8_t extremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
            for (std::uint8_t background : {std::uint8_t(0x00), std::uint8_t(0xFF)})
                for (std::uint32_t byte = 0; byte < sb; ++byte)
                    for (std::uint8_t e : extremes) {
                        Bytes pixel(sb, background);
                        pixel[byte] = e;
                        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
                    }
            for (std::uint32_t i = 0; i < randomCount * sb; ++i) pixels.push_back(static_cast<std::uint8_t>(rng()));
        }
        const std::uint32_t count = static_cast<std::uint32_t>(pixels.size() / sb);
        const std::uint32_t height = (count + width - 1) / width;
        pixels.resize(std::size_t(width) * height * sb, 0x5A);

        Bytes src(std::size_t(width + srcPad) * height * sb, 0xA5);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(&src[std::size_t(y) * (width + srcPad) * sb], &pixels[std::size_t(y) * width * sb],
                        std::size_t(width) * sb);
        const PixelBox srcBox =
            PixelBox(width + srcPad, height, 1, p.src, src.data()).getSubVolume(Box(0, 0, 0, width, height, 1));
        auto dstBox = [&](Bytes& out) {
            return PixelBox(width + dstPad, height, 1, p.dst, out.data()).getSubVolume(Box(0, 0, 0, width, height, 1));
        };

        Bytes general(std::size_t(width + dstPad) * height * db, 0xEF);
        PixelConverter::convertGeneral(srcBox, dstBox(general));
        for (PixelConverter::Path path : machinePaths()) {
            SCOPED_TRACE(pathName(path));
            Bytes direct(general.size(), 0xEF);
            ASSERT_TRUE(PixelConverter::convertDirect(srcBox, dstBox(direct), path));
            for (std::size_t i = 0; i < direct.size(); i += db) {
                if (std::memcmp(&direct[i], &general[i], db) != 0) {
                    ADD_FAILURE() << "pixel " << (i / db) % (width + dstPad) << " of row " << i / db / (width + dstPad)
                                  << " differs";
                    break;
                }
            }
        }

        // The public entry point takes the same road, except into an X byte,
        // which it fills with alpha (WorkedValues holds that).
        if (p.dst == PF_X8R8G8B8) continue;
        Bytes viaBulk(std::size_t(count) * db, 0);
        PixelUtil::bulkPixelConversion(pixels.data(), p.src, viaBulk.data(), p.dst, count);
        Bytes expected;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* g = &general[(std::size_t(i / width) * (width + dstPad) + i % width) * db];
            expected.insert(expected.end(), g, g + db);
        }
        EXPECT_EQ(viaBulk, expected);
    }
}

// Where a direct converter has a vector path, it must give the plain loop's
// bytes for every run length around the vector step, at every source
// alignment, in consecutive boxes and in windows with gaps between rows.
TEST(PixelConversion, VectorPathsMatchPortablePaths)
{
    std::mt19937 rng(5);
    const std::vector<PixelConverter::Path> paths = machinePaths();
    for (const Pair& p : allDirectPairs()) {
        SCOPED_TRACE(PixelUtil::getFormatName(p.src) + " -> " + PixelUtil::getFormatName(p.dst));
        const std::uint32_t sb = bytesOf(p.src), db = bytesOf(p.dst);
        for (std::uint32_t width = 0; width <= 70; ++width)
            for (std::uint32_t offset = 0; offset < 4; ++offset) {
                const std::uint32_t height = 3, pitch = width + 2;
                Bytes src(offset + std::size_t(pitch) * height * sb);
                for (auto& b : src) b = static_cast<std::uint8_t>(rng());
                const PixelBox whole(pitch, height, 1, p.src, src.data() + offset);
                for (const PixelBox& in : {PixelBox(width, height, 1, p.src, src.data() + offset),
                                           whole.getSubVolume(Box(1, 0, 0, 1 + width, height, 1))}) {
                    Bytes portable(std::size_t(width) * height * db, 0xEF);
                    ASSERT_TRUE(PixelConverter::convertDirect(in, PixelBox(width, height, 1, p.dst, portable.data()),
                                                              PixelConverter::PATH_PORTABLE));
                    for (std::size_t k = 1; k < paths.size(); ++k) {
                        Bytes vector(portable.size(), 0xCD);
                        ASSERT_TRUE(PixelConverter::convertDirect(in, PixelBox(width, height, 1, p.dst, vector.data()),
                                                                  paths[k]));
                        ASSERT_EQ(vector, portable)
                            << pathName(paths[k]) << ", width " << width << ", offset " << offset;
                    }
                }
            }
    }
}

// The integer path for 8-bit channels into narrower integer formats must
// give the general path's bytes: every value of every source byte, plus
// random pixels, for every pair it takes.
TEST(PixelConversion, PackedPathMatchesGeneralPath)
{
    std::mt19937 rng(3);
    int pairs = 0;
    for (int s = 0; s < PF_COUNT; ++s) {
        for (int d = 0; d < PF_COUNT; ++d) {
            const PixelFormat sf = PixelFormat(s), df = PixelFormat(d);
            const std::uint32_t sb = bytesOf(sf), db = bytesOf(df);
            if (!sb || !db || PixelUtil::isCompressed(sf)) continue;
            Bytes src;
            for (std::uint32_t byte = 0; byte < sb; ++byte)
                for (int v = 0; v < 256; ++v) {
                    Bytes pixel(sb);
                    for (auto& b : pixel) b = static_cast<std::uint8_t>(rng());
                    pixel[byte] = static_cast<std::uint8_t>(v);
                    src.insert(src.end(), pixel.begin(), pixel.end());
                }
            const std::uint32_t count = static_cast<std::uint32_t>(src.size() / sb);
            Bytes packed(std::size_t(count) * db, 0xCD), general(std::size_t(count) * db, 0xEF);
            const PixelBox srcBox(count, 1, 1, sf, src.data());
            if (!PixelConverter::convertPacked(srcBox, PixelBox(count, 1, 1, df, packed.data()))) continue;
            ++pairs;
            PixelConverter::convertGeneral(srcBox, PixelBox(count, 1, 1, df, general.data()));
            EXPECT_EQ(packed, general) << PixelUtil::getFormatName(sf) << " -> " << PixelUtil::getFormatName(df);
        }
    }
    // Ten byte-channel sources into the sixteen integer formats of at most
    // eight bits a channel.
    EXPECT_EQ(pairs, 10 * 16);
}

TEST(PixelConversion, WorkedValues)
{
    Bytes out(4);
    Bytes rgb = {0x11, 0x22, 0x33};
    PixelUtil::bulkPixelConversion(rgb.data(), PF_R8G8B8, out.data(), PF_A8R8G8B8, 1);
    EXPECT_EQ(out, (Bytes{0x33, 0x22, 0x11, 0xFF}));

    // A pixel packed into X8R8G8B8 has a zero X byte; converted, it is opaque.
    std::uint8_t x[4];
    PixelUtil::packColor(1.0f, 1.0f, 1.0f, 1.0f, PF_X8R8G8B8, x);
    PixelUtil::bulkPixelConversion(x, PF_X8R8G8B8, out.data(), PF_A8R8G8B8, 1);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    // A destination X byte receives the source's alpha.
    Bytes argb = {0x10, 0x20, 0x30, 0x40};
    PixelUtil::bulkPixelConversion(argb.data(), PF_A8R8G8B8, out.data(), PF_X8B8G8R8, 1);
    EXPECT_EQ(out, (Bytes{0x30, 0x20, 0x10, 0x40}));
    PixelUtil::bulkPixelConversion(argb.data(), PF_A8R8G8B8, out.data(), PF_X8R8G8B8, 1);
    EXPECT_EQ(out, argb);

    // An X source into a format without alpha reads as its alpha twin.
    Bytes xbgr = {0x01, 0x02, 0x03, 0x99};
    Bytes three(3);
    PixelUtil::bulkPixelConversion(xbgr.data(), PF_X8B8G8R8, three.data(), PF_B8G8R8, 1);
    EXPECT_EQ(three, (Bytes{0x03, 0x02, 0x01}));

    // L16 keeps the high byte; L8 widens by 257.
    const std::uint16_t l16 = 0xABCD;
    std::uint8_t l8 = 0;
    PixelUtil::bulkPixelConversion(const_cast<std::uint16_t*>(&l16), PF_L16, &l8, PF_L8, 1);
    EXPECT_EQ(l8, 0xAB);
    std::uint16_t wide = 0;
    l8 = 0x12;
    PixelUtil::bulkPixelConversion(&l8, PF_L8, &wide, PF_L16, 1);
    EXPECT_EQ(wide, 0x12 * 257);

    // A pair without a direct converter: R5G6B5 white-ish through floats.
    const std::uint16_t r5 = 0xF81F;  // red 31, green 0, blue 31
    PixelUtil::bulkPixelConversion(const_cast<std::uint16_t*>(&r5), PF_R5G6B5, out.data(), PF_A8B8G8R8, 1);
    EXPECT_EQ(out, (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
}

TEST(PixelConversion, CompressedFormats)
{
    Bytes blocks(32), copy(32, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 7);
    PixelUtil::bulkPixelConversion(PixelBox(8, 8, 1, PF_DXT1, blocks.data()), PixelBox(8, 8, 1, PF_DXT1, copy.data()));
    EXPECT_EQ(copy, blocks);

    const char* text = "This method can not be used to compress or decompress images";
    EXPECT_EQ(thrownText([&] {
                  PixelUtil::bulkPixelConversion(PixelBox(4, 4, 1, PF_DXT1, blocks.data()),
                                                 PixelBox(4, 4, 1, PF_DXT5, copy.data()));
              }),
              text);
    EXPECT_EQ(thrownText([&] {
                  PixelUtil::bulkPixelConversion(PixelBox(4, 4, 1, PF_A8R8G8B8, blocks.data()),
                                                 PixelBox(4, 4, 1, PF_DXT3, copy.data()));
              }),
              text);
}

// Boxes that are windows into larger buffers: only the window's pixels move,
// each side stepping by its own pitches.
TEST(PixelConversion, StridedBoxesTouchOnlyTheirPixels)
{
    const std::uint32_t sw = 6, sh = 5, sd = 2;
    Bytes src(sw * sh * sd * 3);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i);
    const PixelBox srcWhole(sw, sh, sd, PF_R8G8B8, src.data());
    const PixelBox srcPart = srcWhole.getSubVolume(Box(1, 1, 0, 4, 4, 2));

    const std::uint32_t dw = 5, dh = 4, dd = 3;
    for (PixelFormat target : {PF_R8G8B8, PF_A8R8G8B8, PF_A4R4G4B4}) {
        SCOPED_TRACE(PixelUtil::getFormatName(target));
        const std::uint32_t db = bytesOf(target);
        Bytes dst(dw * dh * dd * db, 0xEE);
        const PixelBox dstWhole(dw, dh, dd, target, dst.data());
        const PixelBox dstPart = dstWhole.getSubVolume(Box(2, 0, 1, 5, 3, 3));
        PixelUtil::bulkPixelConversion(srcPart, dstPart);

        for (std::uint32_t z = 0; z < dd; ++z)
            for (std::uint32_t y = 0; y < dh; ++y)
                for (std::uint32_t x = 0; x < dw; ++x) {
                    const std::uint8_t* d = &dst[((z * dh + y) * dw + x) * db];
                    const bool inside = x >= 2 && x < 5 && y < 3 && z >= 1;
                    if (!inside) {
                        EXPECT_EQ(Bytes(d, d + db), Bytes(db, 0xEE)) << x << "," << y << "," << z;
                        continue;
                    }
                    const std::uint8_t* s = &src[(((z - 1) * sh + (y + 1)) * sw + (x - 2 + 1)) * 3];
                    Bytes expected(db);
                    PixelUtil::bulkPixelConversion(const_cast<std::uint8_t*>(s), PF_R8G8B8, expected.data(), target,
                                                   1);
                    EXPECT_EQ(Bytes(d, d + db), expected) << x << "," << y << "," << z;
                }
    }
}

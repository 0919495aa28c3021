// The JPG codec and saveJpg.
#include "image/CodecTestUtil.h"
#include "image/JpegFixtures.h"
#include "image/ImageTestUtil.h"
#include "image/JpegSource.h"
#include "support/TraceCapture.h"

#include <morvane/Image.h>
#include <morvane/SaveJpg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace codectest;

namespace {

// The source path the codec's trace lines are expected to carry.
const char* const JPG_FILE = "..\\Src\\Morvane\\ImageCodecJpg";

bool fileExists(const std::string& path) {
    struct stat st;
    // stat succeeds only when something exists at the path.
    return ::stat(path.c_str(), &st) == 0;
}

// The codec's bytes for a reference decode: grey tripled, colour as B,G,R,
// four components cut to their first three.
Bytes expectedFrom(const Reference& r) {
    // For example, RGB (10, 20, 30) becomes 30, 20, 10; four components are taken in stored order
    // without any colour conversion.
    Bytes out;
    out.reserve(std::size_t(r.width) * r.height * 3);
    for (std::size_t p = 0; p < std::size_t(r.width) * r.height; ++p) {
        const std::uint8_t* k = &r.pixels[p * r.components];
        if (r.components == 1) out.insert(out.end(), {k[0], k[0], k[0]});
        if (r.components == 3) out.insert(out.end(), {k[2], k[1], k[0]});
        if (r.components == 4) out.insert(out.end(), {k[0], k[1], k[2]});
    }
    return out;
}

}  // namespace

TEST(JpgCodec, DecodesEveryComponentLayoutInItsOwnByteOrder) {
    const struct {
        const char* name;
        int components;
        J_COLOR_SPACE space;
        bool progressive;
    } cases[] = {
        {"grey", 1, JCS_GRAYSCALE, false},
        {"colour", 3, JCS_RGB, false},
        {"colour progressive", 3, JCS_RGB, true},
        {"cmyk", 4, JCS_CMYK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 x 21 is not a multiple of 8 or 16 either way.
        const unsigned w = 37, h = 21;  // odd sizes: partial blocks on both edges
        const Bytes file = encodeJpeg(w, h, c.components, c.space, photoLike(w, h, c.components), 90, c.progressive);
        // An independent decode of the same file gives the expected pixels.
        const Reference ref = referenceDecode(file);
        ASSERT_EQ(ref.components, c.components);
        const DecodedImage d = decode("jpg", file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.depth, 1u);
        EXPECT_EQ(d.numMipmaps, 1);
        EXPECT_EQ(d.flags, 0u);
        EXPECT_EQ(d.format, qel::PF_R8G8B8);
        EXPECT_EQ(d.size, w * h * 3);
        EXPECT_EQ(d.pixels, expectedFrom(ref));
    }
}

TEST(JpgCodec, PureRedIsStoredBlueGreenRed) {
    Bytes red;
    for (int i = 0; i < 16 * 16; ++i) red.insert(red.end(), {255, 0, 0});
    // Quality 100 keeps the pure red close to exact; only rounding error is allowed.
    const DecodedImage d = decode("jpg", encodeJpeg(16, 16, 3, JCS_RGB, red, 100));
    ASSERT_TRUE(d.ok);
    // The first pixel's bytes are blue, green and red, in that order.
    EXPECT_LE(d.pixels[0], 3);
    EXPECT_LE(d.pixels[1], 3);
    EXPECT_GE(d.pixels[2], 252);
}

TEST(JpgCodec, TwoComponentsAreRefusedWithoutTouchingTheRecord) {
    const Bytes file = encodeJpeg(8, 8, 2, JCS_UNKNOWN, photoLike(8, 8, 2));
    testsupport::TraceCapture capture;
    // Preset values must come back unchanged, which proves the codec refuses before it writes any
    // field of the record.
    qel::CodecImageData preset;
    preset.width = 77;
    preset.height = 66;
    preset.format = qel::PF_A8;
    const DecodedImage d = decode("jpg", file, 0, preset);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.width, 77u);
    EXPECT_EQ(d.height, 66u);
    EXPECT_EQ(d.format, qel::PF_A8);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("JPG Channels must be 1,3,4;"), std::string::npos);
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, JPG_FILE);
    EXPECT_EQ(lines[0].line, 222);

    // The size query does not look at the components.
    const Size s = dimensions("jpg", file);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.height, 8u);
    EXPECT_EQ(s.depth, 1u);
}

TEST(JpgCodec, ReadsOnlyFromTheStreamPosition) {
    // 13 filler bytes before the JPEG; decoding starts at offset 13 and must neither need nor read
    // them.
    Bytes file(13, 0xAB);
    const Bytes jpg = encodeJpeg(20, 10, 3, JCS_RGB, photoLike(20, 10, 3));
    file.insert(file.end(), jpg.begin(), jpg.end());
    const DecodedImage d = decode("jpg", file, 13);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, expectedFrom(referenceDecode(jpg)));
}

TEST(JpgCodec, SizeQueryMatchesDecode) {
    const Bytes file = encodeJpeg(123, 45, 1, JCS_GRAYSCALE, photoLike(123, 45, 1));
    const Size s = dimensions("jpg", file);
    const DecodedImage d = decode("jpg", file);
    ASSERT_TRUE(s.ok && d.ok);
    EXPECT_EQ(s.width, d.width);
    EXPECT_EQ(s.height, d.height);
}

TEST(JpgCodec, DataThatEndEarlyFailWithoutStalling) {
    const struct {
        const char* name;
        bool progressive;
        bool arithmetic;
    } cases[] = {{"baseline", false, false}, {"progressive", true, false}, {"arithmetic", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = encodeJpeg(64, 64, 3, JCS_RGB, photoLike(64, 64, 3), 90, c.progressive, c.arithmetic);
        const DecodedImage whole = decode("jpg", file);
        ASSERT_TRUE(whole.ok);
        // Without its end-of-image marker the file is still whole.
        const DecodedImage noEnd = decode("jpg", prefix(file, file.size() - 2));
        ASSERT_TRUE(noEnd.ok);
        EXPECT_EQ(noEnd.pixels, whole.pixels);
        // Cut in the middle of the entropy-coded data, or inside the header.
        EXPECT_FALSE(decode("jpg", prefix(file, file.size() / 2)).ok);
        EXPECT_FALSE(decode("jpg", prefix(file, 100)).ok);
        EXPECT_FALSE(dimensions("jpg", prefix(file, 100)).ok);
    }
    EXPECT_FALSE(decode("jpg", Bytes()).ok);
}

TEST(JpgCodec, HugeClaimsWithLittleDataFailFast) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        Bytes file = encodeJpeg(16, 16, 3, JCS_RGB, photoLike(16, 16, 3), 90, progressive);
        // Claim 30000 x 30000 in the frame header (SOF0 or SOF2).
        std::size_t sof = 0;
        // sof stays 0 when no marker is found; offset 0 holds the start-of-image marker, so 0 can
        // never be a real match.
        for (std::size_t i = 0; i + 1 < file.size() && !sof; ++i)
            if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) sof = i;
        ASSERT_GT(sof, 0u);
        // 30000 is 0x7530: high byte 0x75, low byte 0x30, for both height and width.
        file[sof + 5] = file[sof + 7] = 30000 >> 8;
        file[sof + 6] = file[sof + 8] = 30000 & 0xFF;
        // The size query reads only the header, so it succeeds. The decode must fail, because the
        // data cover only 16 x 16.
        EXPECT_TRUE(dimensions("jpg", file).ok);
        EXPECT_FALSE(decode("jpg", file).ok);
    }
}

TEST(JpgCodec, RefusesProgressiveFilesWithTooManyScans) {
    const Bytes file = encodeJpeg(16, 16, 3, JCS_RGB, photoLike(16, 16, 3), 90, true);
    // Repeat the first scan (DC, all components): libjpeg only warns about
    // the bogus progression and decodes the copies like the original, so
    // the scan count is all that stops it.
    std::size_t first = 0, next = 0;
    // The first start-of-scan marker.
    for (std::size_t i = 0; i + 1 < file.size() && !first; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) first = i;
    ASSERT_GT(first, 0u);
    for (std::size_t i = first + 2; i + 1 < file.size() && !next; ++i)
        if (file[i] == 0xFF && file[i + 1] != 0x00 && (file[i + 1] < 0xD0 || file[i + 1] > 0xD7)) next = i;
    ASSERT_GT(next, first);
    auto withCopies = [&](int copies) {
        // The copies go straight after the first scan, so the file holds that scan copies + 1
        // times, followed by all its other scans.
        Bytes out(file.begin(), file.begin() + next);
        for (int i = 0; i < copies; ++i) out.insert(out.end(), file.begin() + first, file.begin() + next);
        out.insert(out.end(), file.begin() + next, file.end());
        return out;
    };
    // 50 under and 10 over the limit, margins wide enough for the file's own scans to change
    // neither outcome.
    EXPECT_TRUE(decode("jpg", withCopies(qel::JpegSource::MAX_SCANS - 50)).ok);
    EXPECT_FALSE(decode("jpg", withCopies(qel::JpegSource::MAX_SCANS + 10)).ok);
}

TEST(JpgCodec, DoesNotEncode) {
    qel::ImageCodec* jpg = codec("jpg");
    ASSERT_NE(jpg, nullptr);
    EXPECT_STREQ(jpg->getExtension(), "jpg");
    testsupport::TraceCapture capture;
    stolvar::MemoryStream out;
    qel::CodecImageData record;
    EXPECT_FALSE(jpg->encode());
    // A failed encode must write nothing to the stream.
    EXPECT_FALSE(jpg->encodeToFile(&out, &record));
    EXPECT_EQ(out.getLength(), 0u);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Code to JPG Not Implemented Yet!"), std::string::npos);
    EXPECT_EQ(lines[0].line, 327);
    EXPECT_NE(lines[1].text.find("Code to JPG Not Implemented Yet!"), std::string::npos);
    EXPECT_EQ(lines[1].line, 333);
    EXPECT_EQ(lines[1].file, JPG_FILE);
}

TEST(SaveJpg, WritesTheBufferBottomRowFirstAndDecodesBack) {
    imagetest::ScratchDir dir;
    const std::string path = dir.file("saved.jpg");
    const unsigned w = 48, h = 32;
    // Flat 16 x 16 areas (whole colour-subsampled blocks) survive
    // compression almost unchanged.
    Bytes rgb(w * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(y * w + x) * 3];
            // Red steps 40, 100, 160 across three 16-pixel columns, and green is 30 in the top
            // half and 200 in the bottom, so every 16 x 16 area is flat.
            p[0] = static_cast<std::uint8_t>(40 + 60 * (x / 16));
            p[1] = static_cast<std::uint8_t>(y < 16 ? 30 : 200);
            p[2] = 128;
        }
    ASSERT_TRUE(saveJpg(path, w, h, rgb.data(), 100));
    registerImageCodec();
    qel::Image image;
    ASSERT_TRUE(image.load(path));
    ASSERT_EQ(image.getWidth(), w);
    ASSERT_EQ(image.getHeight(), h);
    ASSERT_EQ(image.getFormat(), qel::PF_R8G8B8);
    // Colour is smoothed across area edges, so only the middle of each area is compared.
    for (unsigned y = 4; y < h; y += 16)
        for (unsigned x = 4; x < w; x += 8) {
            // Row y of the loaded picture comes from buffer row h - 1 - y, because the buffer is
            // written bottom row first.
            const std::uint8_t* in = &rgb[((h - 1 - y) * w + x) * 3];
            const std::uint8_t* out = image.getData() + (y * w + x) * 3;
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            // The loaded bytes are B, G, R, so the first byte is compared with the source's third.
            EXPECT_NEAR(out[0], in[2], 4);
            EXPECT_NEAR(out[1], in[1], 4);
            EXPECT_NEAR(out[2], in[0], 4);
        }
}

TEST(SaveJpg, QualityDecidesTheSize) {
    imagetest::ScratchDir dir;
    const Bytes rgb = photoLike(64, 64, 3);
    ASSERT_TRUE(saveJpg(dir.file("low.jpg"), 64, 64, rgb.data(), 10));
    ASSERT_TRUE(saveJpg(dir.file("high.jpg"), 64, 64, rgb.data(), 95));
    // Out-of-range qualities are clamped by libjpeg, not refused.
    ASSERT_TRUE(saveJpg(dir.file("odd.jpg"), 64, 64, rgb.data(), 400));
    EXPECT_LT(imagetest::ScratchDir::read(dir.file("low.jpg")).size(),
              imagetest::ScratchDir::read(dir.file("high.jpg")).size());
    const Bytes high = imagetest::ScratchDir::read(dir.file("high.jpg"));
    ASSERT_GE(high.size(), 4u);
    // The file starts with the start-of-image marker and ends with end-of-image.
    EXPECT_EQ(high[0], 0xFF);
    EXPECT_EQ(high[1], 0xD8);
    EXPECT_EQ(high[high.size() - 2], 0xFF);
    EXPECT_EQ(high[high.size() - 1], 0xD9);
}

TEST(SaveJpg, FailuresLeaveNoFile) {
    imagetest::ScratchDir dir;
    const Bytes rgb = photoLike(4, 4, 3);
    // A null buffer is refused before any file is opened.
    EXPECT_FALSE(saveJpg(dir.file("null.jpg"), 4, 4, nullptr, 80));
    EXPECT_FALSE(fileExists(dir.file("null.jpg")));
    // Opening a file in a folder that does not exist fails.
    EXPECT_FALSE(saveJpg(dir.file("missing/folder.jpg"), 4, 4, rgb.data(), 80));
    // libjpeg refuses an empty picture after the file was opened.
    EXPECT_FALSE(saveJpg(dir.file("empty.jpg"), 0, 4, rgb.data(), 80));
    EXPECT_FALSE(fileExists(dir.file("empty.jpg")));
    // An existing file is replaced.
    imagetest::ScratchDir::write(dir.file("old.jpg"), Bytes(100000, 7));
    ASSERT_TRUE(saveJpg(dir.file("old.jpg"), 4, 4, rgb.data(), 80));
    EXPECT_LT(imagetest::ScratchDir::read(dir.file("old.jpg")).size(), 100000u);
}

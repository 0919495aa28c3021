// Every prefix and many damaged copies of a fixture of each codec: a decode
// may fail or succeed, but it ends, stays inside its buffers and, when it
// succeeds, hands back a consistent record.
#include "image/codecs1/Codecs1Util.h"
#include "image/codecs1/JpegFixtures.h"
#include "support/ImageWriters.h"

#include <gtest/gtest.h>

#include <png.h>

#include <random>

using namespace codecs1;

namespace {

// libpng write callback. It appends each chunk of output to the Bytes vector passed as the io
// pointer.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes palettePngWithTransparency() {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToVector, nullptr);
    // 9 x 5 pixels, 4 bits each, palette colour, Adam7 interlace: the decoder must unpack sub-byte
    // pixels across the seven passes.
    png_set_IHDR(png, info, 9, 5, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = png_color{png_byte(i * 16), png_byte(i), png_byte(255 - i)};
    png_set_PLTE(png, info, palette, 16);
    const png_byte alpha[4] = {0, 50, 100, 150};
    // Alpha is given for the first four palette entries only; the other twelve stay opaque.
    png_set_tRNS(png, info, alpha, 4, nullptr);
    png_write_info(png, info);
    // With packing on, rows can be passed one byte per pixel, and libpng packs two 4-bit indices
    // into each byte.
    png_set_packing(png);
    std::vector<Bytes> rows(5, Bytes(9));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < 5; ++y) {
        // (x + 3y) & 15 keeps every index inside the 16-entry palette. For example, x = 8 and y =
        // 4 gives 20 & 15 = 4.
        for (int x = 0; x < 9; ++x) rows[y][x] = png_byte((x + y * 3) & 15);
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Fixture {
    const char* name;
    const char* extension;
    Bytes file;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    f.push_back({"jpg colour", "jpg", encodeJpeg(19, 11, 3, JCS_RGB, photoLike(19, 11, 3))});
    f.push_back({"jpg progressive", "jpg", encodeJpeg(19, 11, 3, JCS_RGB, photoLike(19, 11, 3), 80, true)});
    f.push_back({"png palette tRNS interlaced", "png", palettePngWithTransparency()});

    testsupport::TgaFile tga;
    tga.width = 7;
    tga.height = 3;
    tga.imageType = 10;
    tga.bitsPerPixel = 32;
    tga.idLength = 3;
    // 7 x 3 = 21 pixels of 4 bytes each, 84 bytes. The first byte changes every fourth pixel, so
    // run-length packets have runs to find.
    for (int i = 0; i < 21; ++i) tga.pixels.insert(tga.pixels.end(), {std::uint8_t(i / 4), 1, 2, 3});
    f.push_back({"tga 32 run-length", "tga", tga.bytes()});
    tga.imageType = 2;
    f.push_back({"tga 32 raw", "tga", tga.bytes()});
    tga.bitsPerPixel = 16;
    tga.imageType = 10;
    // At 16 bits the same 21 pixels need 2 bytes each, so the buffer is cut to 42.
    tga.pixels.resize(42);
    f.push_back({"tga 16 run-length", "tga", tga.bytes()});

    testsupport::BmpFile bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.bits = 4;
    bmp.palette.assign(64, 0x33);
    // Five 4-bit pixels take 20 bits, so each row holds 3 bytes. The 64 palette bytes make 16
    // entries of 4 bytes each.
    bmp.rows.assign(3, Bytes{0x12, 0x34, 0x50});
    f.push_back({"bmp 4", "bmp", bmp.bytes()});
    bmp.bits = 16;
    bmp.compression = 3;
    bmp.infoSize = 56;
    bmp.palette.clear();
    // Compression 3 is BMP bit fields. The masks split each 16-bit pixel into 5, 6 and 5 bits, and
    // the larger infoSize makes room for them in the header.
    bmp.extraHeader = {0xF800, 0x07E0, 0x001F, 0};
    bmp.rows.assign(3, Bytes(10, 0x5A));
    f.push_back({"bmp 16 bit fields", "bmp", bmp.bytes()});
    return f;
}

// A failed decode is accepted as it is. A successful one must have a pixel buffer of the size its
// record claims, and nonzero sides.
void checkRecord(const Decoded& d) {
    if (!d.ok) return;
    EXPECT_EQ(d.pixels.size(), d.record.size);
    EXPECT_GT(d.record.width, 0u);
    EXPECT_GT(d.record.height, 0u);
}

}  // namespace

TEST(Codecs1Hostile, EveryPrefixOfEveryFixture) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // The whole fixture must decode first, so that any trouble on a prefix comes from the cut
        // alone.
        ASSERT_TRUE(decode(f.extension, f.file).ok) << "the whole fixture decodes";
        // Lengths run from 0 up to one byte short of the full file. Each cut is checked by decode
        // and by dimensions.
        for (std::size_t n = 0; n < f.file.size(); ++n) {
            const Bytes cut = prefix(f.file, n);
            checkRecord(decode(f.extension, cut));
            dimensions(f.extension, cut);
        }
    }
}

TEST(Codecs1Hostile, DamagedBytes) {
    // The fixed seed makes every run damage the same positions in the same way.
    std::mt19937 random(8);
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = f.file;
            // Rounds cycle through 1 to 4 replaced bytes. A replacement may happen to equal the
            // byte it overwrites.
            const int flips = 1 + round % 4;
            for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
            checkRecord(decode(f.extension, damaged));
            dimensions(f.extension, damaged);
        }
    }
}

TEST(Codecs1Hostile, HugeClaimsInTinyFilesAreRefusedBeforeAllocating) {
    // Each header claims far more pixels than its file can hold.
    testsupport::TgaFile tga;
    // 30000 x 30000 pixels at 3 bytes is 2,700,000,000 bytes claimed, backed by only 3 bytes of
    // pixel data.
    tga.width = 30000;
    tga.height = 30000;
    tga.bitsPerPixel = 24;
    tga.pixels = {1, 2, 3};
    EXPECT_FALSE(decode("tga", tga.bytes()).ok);
    tga.imageType = 10;
    tga.packets = {0xFF, 1, 2, 3};
    EXPECT_FALSE(decode("tga", tga.bytes()).ok);
    testsupport::BmpFile bmp;
    bmp.width = 30000;
    bmp.height = 30000;
    bmp.bits = 32;
    bmp.rows = {Bytes(16, 1)};
    EXPECT_FALSE(decode("bmp", bmp.bytes()).ok);
}

TEST(Codecs1Registry, FourCodecsUnderTheirExtensionsInAnyCase) {
    for (const char* extension : {"jpg", "png", "tga", "bmp"}) {
        SCOPED_TRACE(extension);
        qel::ImageCodec* lower = codec(extension);
        ASSERT_NE(lower, nullptr);
        EXPECT_STREQ(lower->getExtension(), extension);
        std::string upper = extension;
        // Every extension listed is all lower-case letters, so shifting each one by 'A' - 'a'
        // gives its upper-case form.
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(qel::ImageCodec::getCodec(upper.c_str()), lower);
    }
}

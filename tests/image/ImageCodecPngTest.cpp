// The PNG codec, on files written with libpng.
#include "image/CodecTestUtil.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <png.h>

#include <string>

using namespace codectest;

namespace {

// Source file name that the PNG codec's trace lines carry; the refusal and encode tests compare
// each captured line's file against it.
const char* const PNG_FILE = "..\\Src\\Morvane\\ImageCodecPng";

// One layout for encodePng: the libpng colour type and bit depth, whether a tRNS chunk is written,
// and whether Adam7 interlacing is used; name only labels the SCOPED_TRACE.
struct PngSpec {
    const char* name;
    int colorType;
    int bitDepth;
    bool transparency;
    bool interlaced;
};

// At 1 bit a 13-pixel row needs two bytes with three bits left over, so the decoder's handling of
// a partial last byte is exercised.
const unsigned W = 13, H = 7;  // odd sizes: partial bytes at low depths, every interlace pass

// Samples per pixel in the rows encodePng builds; the default branch serves RGB_ALPHA, the only
// other type the cases use.
int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Sample c of pixel (x, y), below 2^bitDepth. 16-bit samples have equal
// bytes, so cutting them to 8 bits gives the same value whichever byte is kept.
unsigned sample(const PngSpec& s, unsigned x, unsigned y, int c) {
    // Mixing x, y and channel makes neighbouring pixels and channels differ; for example, pixel
    // (1, 0), channel 0 gives 31 + 3 = 34.
    const unsigned v = (x * 31 + y * 17 + c * 59 + 3) & 0xFF;
    // Multiplying by 257 copies the byte into both halves: 34 becomes 0x2222.
    if (s.bitDepth == 16) return v * 257;
    // Palette indices keep the low bits, so they stay below the 1 << bitDepth entries written to
    // PLTE; at depth 4, 34 % 16 = 2.
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) return v % (1u << s.bitDepth);
    // Grey and colour samples keep the high bits instead; at depth 4, 34 >> 4 = 2.
    return v >> (8 - s.bitDepth);
}

// Palette colour as a pure function of the index, so expected() can rebuild any entry without the
// palette encodePng wrote; each channel is cut to a byte.
png_color paletteEntry(unsigned i) {
    return png_color{static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i), static_cast<png_byte>(i ^ 0x3C)};
}

// tRNS alpha for palette entries 0, 1 and 2 only; expected() gives every later entry 255.
const png_byte PALETTE_ALPHA[3] = {0, 128, 200};

// libpng write callback: png_set_write_fn stores &out as the io pointer, so every block libpng
// emits is appended to the caller's vector.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes encodePng(const PngSpec& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Output goes to appendToVector with &out; the null flush function means no flushing is done.
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_IHDR(png, info, W, H, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (unsigned i = 0; i < 256; ++i) palette[i] = paletteEntry(i);
        // Only 1 << bitDepth entries are written, exactly the index range sample() produces for a
        // palette.
        png_set_PLTE(png, info, palette, 1 << s.bitDepth);
        if (s.transparency) png_set_tRNS(png, info, PALETTE_ALPHA, 3, nullptr);
    } else if (s.transparency) {
        // The colour of pixel (0, 0) is the transparent one.
        png_color_16 key = {};
        // The key is pixel (0, 0)'s colour, so at least that pixel is transparent; gray takes
        // channel 0, the one grey rows hold.
        key.red = static_cast<png_uint_16>(sample(s, 0, 0, 0));
        key.green = static_cast<png_uint_16>(sample(s, 0, 0, 1));
        key.blue = static_cast<png_uint_16>(sample(s, 0, 0, 2));
        key.gray = static_cast<png_uint_16>(sample(s, 0, 0, 0));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // The rows below hold one sample per byte; png_set_packing makes libpng pack samples under 8
    // bits into bytes.
    if (s.bitDepth < 8) png_set_packing(png);
    const int channels = channelsOf(s.colorType);
    const unsigned sampleBytes = s.bitDepth == 16 ? 2 : 1;
    // One buffer per row: 13 pixels x 3 channels x 2 bytes = 78 bytes for 16-bit RGB.
    std::vector<Bytes> rows(H, Bytes(W * channels * sampleBytes));
    std::vector<png_bytep> pointers;
    for (unsigned y = 0; y < H; ++y) {
        for (unsigned x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(s, x, y, c);
                png_bytep p = &rows[y][(x * channels + c) * sampleBytes];
                if (sampleBytes == 2) {
                    // PNG stores 16-bit samples with the high byte first.
                    p[0] = static_cast<png_byte>(v >> 8);
                    p[1] = static_cast<png_byte>(v);
                } else {
                    p[0] = static_cast<png_byte>(v);
                }
            }
        pointers.push_back(rows[y].data());
    }
    // Full rows are passed even for interlaced files; libpng extracts each Adam7 pass from them.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Widens a sample to 8 bits: 2-bit 3 x 0x55 = 255 and 4-bit 15 x 0x11 = 255 reach full range,
// 1-bit becomes 0 or 255, and 16-bit keeps its high byte.
std::uint8_t to8(const PngSpec& s, unsigned v) {
    switch (s.bitDepth) {
    case 1:
        return v ? 255 : 0;
    case 2:
        return static_cast<std::uint8_t>(v * 0x55);
    case 4:
        return static_cast<std::uint8_t>(v * 0x11);
    case 16:
        return static_cast<std::uint8_t>(v >> 8);
    default:
        return static_cast<std::uint8_t>(v);
    }
}

// What the codec should store, and how many bytes a pixel.
Bytes expected(const PngSpec& s, int& outChannels) {
    Bytes out;
    outChannels = 0;
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            // Palette pixels become the entry's RGB, plus an alpha byte when tRNS is present.
            if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
                const unsigned i = sample(s, x, y, 0);
                const png_color e = paletteEntry(i);
                out.insert(out.end(), {e.red, e.green, e.blue});
                // Index 1 gives alpha 128; index 3 or above is missing from tRNS and stays opaque.
                if (s.transparency) out.push_back(i < 3 ? PALETTE_ALPHA[i] : 255);
                outChannels = s.transparency ? 4 : 3;
            } else if (s.colorType == PNG_COLOR_TYPE_GRAY) {
                out.push_back(to8(s, sample(s, x, y, 0)));
                outChannels = 1;
            } else {
                const int channels = channelsOf(s.colorType);
                bool transparent = s.transparency;
                // Only the three colour samples are compared with pixel (0, 0), matching the key
                // encodePng wrote; for grey files this reads channels past the one encoded.
                for (int c = 0; c < 3; ++c) transparent = transparent && sample(s, x, y, c) == sample(s, 0, 0, c);
                for (int c = 0; c < channels; ++c) out.push_back(to8(s, sample(s, x, y, c)));
                if (s.transparency) out.push_back(transparent ? 0 : 255);
                // RGB with tRNS thus yields 4 stored bytes per pixel: three colour bytes and the
                // alpha made from the key.
                outChannels = channels + (s.transparency ? 1 : 0);
            }
        }
    return out;
}

}  // namespace

TEST(PngCodec, DecodesEveryColourTypeAndDepthTo8BitSamples) {
    const PngSpec cases[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey 1 interlaced", PNG_COLOR_TYPE_GRAY, 1, false, true},
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"rgb 16 tRNS", PNG_COLOR_TYPE_RGB, 16, true, false},
        {"rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, false},
        {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, false},
        {"palette 4 tRNS interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"rgba 16 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
    };
    for (const PngSpec& s : cases) {
        SCOPED_TRACE(s.name);
        int channels = 0;
        const Bytes want = expected(s, channels);
        const DecodedImage d = decode("png", encodePng(s));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, W);
        EXPECT_EQ(d.height, H);
        EXPECT_EQ(d.depth, 1u);
        EXPECT_EQ(d.numMipmaps, 1);
        EXPECT_EQ(d.flags, 0u);
        // Size follows the stored channel count: 13 x 7 x 4 = 364 bytes for RGBA.
        EXPECT_EQ(d.size, W * H * channels);
        // The format is inferred from channels: 4 gives R8G8B8A8, 3 gives R8G8B8, and grey's
        // single channel is stored as A8.
        const qel::PixelFormat format = channels == 4 ? qel::PF_R8G8B8A8 : channels == 3 ? qel::PF_R8G8B8 : qel::PF_A8;
        EXPECT_EQ(d.format, format);
        EXPECT_EQ(d.pixels, want);
    }
}

TEST(PngCodec, InterlacedFilesDecodeLikeTheirTwins) {
    for (int depth : {1, 8, 16}) {
        PngSpec plain = {"", PNG_COLOR_TYPE_GRAY, depth, false, false};
        PngSpec laced = plain;
        laced.interlaced = true;
        const Bytes a = encodePng(plain), b = encodePng(laced);
        // The two files must differ, or equal pixels would not show that interlaced decoding
        // works.
        ASSERT_NE(a, b);
        EXPECT_EQ(decode("png", a).pixels, decode("png", b).pixels) << depth;
    }
}

TEST(PngCodec, GreyWithAlphaIsRefusedButItsSizeIsRead) {
    const PngSpec cases[] = {
        {"grey + alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey + tRNS", PNG_COLOR_TYPE_GRAY, 8, true, false},
    };
    // Entries pair with cases by index: the expected trace line and text for each refused file.
    const int lines[] = {115, 179};
    const char* texts[] = {"Unsupported PNG color type - PNG_COLOR_TYPE_GRAY_ALPHA.", "Unsupported PNG bit-depth or type"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        const Bytes file = encodePng(cases[i]);
        testsupport::TraceCapture capture;
        EXPECT_FALSE(decode("png", file).ok);
        const auto traced = capture.lines();
        ASSERT_EQ(traced.size(), 1u);
        EXPECT_NE(traced[0].text.find(texts[i]), std::string::npos);
        EXPECT_EQ(traced[0].line, lines[i]);
        EXPECT_EQ(traced[0].file, PNG_FILE);
        EXPECT_EQ(traced[0].level, 8);
        // Even after decoding is refused, the size query succeeds with the file's dimensions.
        const Size s = dimensions("png", file);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.width, W);
        EXPECT_EQ(s.height, H);
        EXPECT_EQ(s.depth, 1u);
    }
}

TEST(PngCodec, ShortOrDamagedDataFail) {
    const Bytes file = encodePng({"", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false});
    EXPECT_TRUE(decode("png", file).ok);
    // Ends inside the image data.
    EXPECT_FALSE(decode("png", prefix(file, file.size() - 20)).ok);
    // Ends inside the header chunks.
    EXPECT_FALSE(decode("png", prefix(file, 30)).ok);
    // A file cut inside its header chunks also fails the size query.
    EXPECT_FALSE(dimensions("png", prefix(file, 30)).ok);
    // A flipped byte in the image data breaks the chunk's checksum.
    std::size_t idat = 0;
    // Scans for the four bytes "IDAT" and keeps the last match; i + 4 < size keeps the window
    // inside the file.
    for (std::size_t i = 0; i + 4 < file.size(); ++i)
        if (std::string(file.begin() + i, file.begin() + i + 4) == "IDAT") idat = i;
    ASSERT_GT(idat, 0u);
    Bytes damaged = file;
    // The tag is followed by chunk data, so 10 bytes past it lands inside the compressed pixels
    // and breaks the chunk's CRC.
    damaged[idat + 10] ^= 0x40;
    EXPECT_FALSE(decode("png", damaged).ok);
    Bytes notPng = file;
    // Changing byte 1 of the signature makes both decode and the size query refuse the file.
    notPng[1] = 'X';
    EXPECT_FALSE(decode("png", notPng).ok);
    EXPECT_FALSE(dimensions("png", notPng).ok);
}

TEST(PngCodec, ReadsFromTheStreamPosition) {
    const PngSpec layout = {"", PNG_COLOR_TYPE_RGB, 8, false, false};
    Bytes file(9, 0x55);
    const Bytes png = encodePng(layout);
    file.insert(file.end(), png.begin(), png.end());
    int channels = 0;
    // Nine filler bytes precede the PNG and 9 is passed as the start, so decoding must begin at
    // the stream's position rather than at offset 0.
    const DecodedImage d = decode("png", file, 9);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, expected(layout, channels));
}

TEST(PngCodec, DoesNotEncode) {
    qel::ImageCodec* png = codec("png");
    ASSERT_NE(png, nullptr);
    EXPECT_STREQ(png->getExtension(), "png");
    testsupport::TraceCapture capture;
    stolvar::MemoryStream out;
    qel::CodecImageData record;
    // Both encode paths return false and leave the stream empty; each writes one trace line, but
    // only the first line's text is checked.
    EXPECT_FALSE(png->encode());
    EXPECT_FALSE(png->encodeToFile(&out, &record));
    EXPECT_EQ(out.getLength(), 0u);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("Code to PNG Not Implemented Yet!"), std::string::npos);
    EXPECT_EQ(lines[0].line, 205);
    EXPECT_EQ(lines[1].line, 211);
    EXPECT_EQ(lines[1].file, PNG_FILE);
}

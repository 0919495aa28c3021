// Hostile input for every codec: every prefix and many damaged copies of a
// fixture of each end in a clear result, a picture that loads keeps every
// promise its size, format and levels make, and headers that claim far more
// than their files hold buy no memory.
#include "image/CodecTestUtil.h"
#include "image/JpegFixtures.h"
#include "image/LargestAllocation.h"
#include "support/BlpWriter.h"
#include "support/BmpWriter.h"
#include "support/DdsWriter.h"
#include "support/LoadedImageCheck.h"
#include "support/SfpWriter.h"
#include "support/TgaWriter.h"

#include <gtest/gtest.h>

#include <png.h>

#include <memory>
#include <random>

using namespace codectest;

namespace {

// libpng write callback: png_set_write_fn stores the output vector as the io pointer, and each
// block of encoded bytes is appended to it in the order libpng hands them over.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Builds a 9 x 5 PNG with a 16-entry palette at 4 bits per index, Adam7 interlacing and a tRNS
// chunk that covers only the first 4 entries, so one small file makes a decoder unpack sub-byte
// indices, merge seven interlace passes and give opaque alpha to entries past the transparency
// table.
Bytes palettePngWithTransparency() {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_IHDR(png, info, 9, 5, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    // Entry i is (16i, i, 255 - i); entry 3, for example, is (48, 3, 252).
    for (int i = 0; i < 16; ++i) palette[i] = png_color{png_byte(i * 16), png_byte(i), png_byte(255 - i)};
    png_set_PLTE(png, info, palette, 16);
    // Only indices 0 to 3 get alpha values here; the other 12 palette entries have none in the
    // tRNS chunk.
    const png_byte alpha[4] = {0, 50, 100, 150};
    png_set_tRNS(png, info, alpha, 4, nullptr);
    png_write_info(png, info);
    // Set after png_write_info: each row then holds one index per byte, and libpng packs two of
    // them into every output byte.
    png_set_packing(png);
    std::vector<Bytes> rows(5, Bytes(9));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < 5; ++y) {
        // The index is (x + 3y) & 15; the sums run from 0 to 20, so every one of the 16 indices
        // appears somewhere. Pixel (8, 4) gives 20 & 15 = 4.
        for (int x = 0; x < 9; ++x) rows[y][x] = png_byte((x + y * 3) & 15);
        pointers.push_back(rows[y].data());
    }
    // With interlacing on, png_write_image makes all seven passes itself from the full set of row
    // pointers, so every row must be filled before this call.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One undamaged file per case: name labels failures, and extension picks the codec through the
// registry.
struct Fixture {
    const char* name;
    const char* extension;
    Bytes file;
    // Whether the undamaged file decodes; the hand-made BLP1 need not.
    bool decodes = true;
};

// Builds every fixture again on each call. Seed 42 makes the random texture payloads the same on
// every run, so a failing prefix or damaged copy can be reproduced.
std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    std::mt19937 rng(42);
    // 19 x 11 is odd both ways, so the JPEG has partial blocks on its right and bottom edges.
    f.push_back({"jpg colour", "jpg", encodeJpeg(19, 11, 3, JCS_RGB, photoLike(19, 11, 3))});
    f.push_back({"jpg progressive", "jpg", encodeJpeg(19, 11, 3, JCS_RGB, photoLike(19, 11, 3), 80, true)});
    f.push_back({"png palette tRNS interlaced", "png", palettePngWithTransparency()});

    testsupport::TgaFile tga;
    tga.width = 7;
    tga.height = 3;
    // Type 10 is run-length true colour in the TGA format. The 3-byte image ID field moves the
    // pixel data away from the end of the fixed header.
    tga.imageType = 10;
    tga.bitsPerPixel = 32;
    tga.idLength = 3;
    // 21 pixels for 7 x 3 at four bytes each. The first byte changes only every fourth pixel (i /
    // 4), so neighbouring pixels repeat in groups that a run-length coding can merge.
    for (int i = 0; i < 21; ++i) tga.pixels.insert(tga.pixels.end(), {std::uint8_t(i / 4), 1, 2, 3});
    f.push_back({"tga 32 run-length", "tga", tga.bytes()});
    // The same pixels, uncompressed (type 2).
    tga.imageType = 2;
    f.push_back({"tga 32 raw", "tga", tga.bytes()});
    tga.bitsPerPixel = 16;
    tga.imageType = 10;
    // At 16 bits a pixel takes two bytes, so 7 x 3 needs 42 bytes; resize keeps the first 42 of
    // the 84 bytes.
    tga.pixels.resize(42);
    f.push_back({"tga 16 run-length", "tga", tga.bytes()});

    testsupport::BmpFile bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.bits = 4;
    // 64 bytes are 16 palette entries of 4 bytes, enough for every 4-bit index.
    bmp.palette.assign(64, 0x33);
    // 5 four-bit pixels take two and a half bytes, so 3 bytes carry each row, with the last nibble
    // zero.
    bmp.rows.assign(3, Bytes{0x12, 0x34, 0x50});
    f.push_back({"bmp 4", "bmp", bmp.bytes()});
    bmp.bits = 16;
    // Compression 3 means bit fields: the masks in extraHeader pick 5-6-5 red, green and blue,
    // with a zero fourth mask, and they travel in a 56-byte info header.
    bmp.compression = 3;
    bmp.infoSize = 56;
    bmp.palette.clear();
    bmp.extraHeader = {0xF800, 0x07E0, 0x001F, 0};
    // 5 pixels of 2 bytes make a 10-byte row.
    bmp.rows.assign(3, Bytes(10, 0x5A));
    f.push_back({"bmp 16 bit fields", "bmp", bmp.bytes()});
    {
        testsupport::DdsFile dds;
        dds.width = 12;
        dds.height = 8;
        dds.fourCC = "DXT5";
        // Four levels: 12x8, 6x4, 3x2 and 1x1.
        dds.withLevels(4);
        // DXT5 uses 16 bytes per 4x4 block. 12x8 is 3 x 2 = 6 blocks, 6x4 is 2 blocks, and 3x2 and
        // 1x1 each round up to one block.
        dds.data = randomBytes(rng, 6 * 16 + 2 * 16 + 16 + 16);
        f.push_back({"dds dxt5 chain", "dds", testsupport::writeDds(dds)});
        dds.fourCC = "DXT1";
        dds.rgbBitCount = 1;
        // DXT1 blocks are 8 bytes, so the same block counts give 6*8 + 2*8 + 8 + 8. resize keeps a
        // prefix of the DXT5 payload.
        dds.data.resize(6 * 8 + 2 * 8 + 8 + 8);
        f.push_back({"dds dxt1 chain", "dds", testsupport::writeDds(dds)});
    }
    {
        testsupport::Blp2File blp;
        blp.width = 8;
        blp.height = 4;
        // Raw levels at 4 bytes per pixel: 8x4 is 128 bytes, 4x2 is 32, 2x1 is 8 and 1x1 is 4.
        blp.levels = {randomBytes(rng, 128), randomBytes(rng, 32), randomBytes(rng, 8), randomBytes(rng, 4)};
        f.push_back({"blp2 raw", "blp", testsupport::writeBlp2(blp)});
        blp.encoding = testsupport::Blp2File::PALETTE;
        blp.alphaDepth = 1;
        blp.palette = std::vector<std::uint32_t>(256, 0x80402010);
        // One index byte per pixel plus 1 alpha bit per pixel, rounded up to whole bytes: 32 + 4 =
        // 36, 8 + 1 = 9, 2 + 1 = 3 and 1 + 1 = 2.
        blp.levels = {randomBytes(rng, 36), randomBytes(rng, 9), randomBytes(rng, 3), randomBytes(rng, 2)};
        f.push_back({"blp2 palette", "blp", testsupport::writeBlp2(blp)});
        blp.encoding = testsupport::Blp2File::DXT;
        blp.alphaDepth = 8;
        blp.alphaEncoding = 7;
        // 8x4 is two DXT5 blocks (32 bytes); every smaller level fits in one 16-byte block.
        blp.levels = {randomBytes(rng, 32), randomBytes(rng, 16), randomBytes(rng, 16), randomBytes(rng, 16)};
        f.push_back({"blp2 dxt5", "blp", testsupport::writeBlp2(blp)});
    }
    {
        // A BLP1 whose "JPEG" is a tiny hand-made stream: the codec must
        // refuse or decode it without help from the test.
        testsupport::Blp1File blp;
        blp.width = 8;
        blp.height = 8;
        // A JPEG start-of-image marker, then a quantisation table segment of length 0x43 for table
        // 0; its 64 entries are appended as ones on the next line.
        blp.jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
        blp.jpeg.resize(blp.jpeg.size() + 64, 1);
        // A baseline frame header for 8 x 8 with three components, followed straight by the
        // end-of-image marker. No Huffman table or scan segment comes before that marker.
        blp.jpeg.insert(blp.jpeg.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x01, 0x11, 0x00,
                                         0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xD9});
        blp.headerBytes = 20;
        f.push_back({"blp1", "blp", testsupport::writeBlp1(blp), false});
    }
    {
        testsupport::SfpFile sfp;
        sfp.width = 5;
        sfp.height = 3;
        sfp.palette = {0x1234, 0xF800, 0x07E0};
        sfp.rows = {{0x01, 0xC2, 0, 1, 2}, {0x81, 2, 0x02}, {0x04}};
        f.push_back({"sfp colour key", "sfp", testsupport::writeSfp(sfp)});
        sfp.alpha = true;
        sfp.rows = {{0x01, 0xC2, 0, 5, 1, 9, 2, 31}, {0x41, 7, 0x82, 2, 1, 2}, {0x04}};
        f.push_back({"sfp alpha", "sfp", testsupport::writeSfp(sfp)});
    }
    return f;
}

// The DDS and BLP codecs take another road with texture compression off.
std::vector<bool> compressionModes(const Fixture& f) {
    const std::string ext = f.extension;
    // Only these two codecs are run in both modes. Every other codec runs once under the current
    // global setting, so the setting does not change for them.
    if (ext == "dds" || ext == "blp") return {true, false};
    return {qel::Image::isTextureCompressionValid()};
}

// Loads through the registry like a client would and checks what a loaded
// picture promises; the header query must end too.
void loadAndCheck(const Fixture& f, const Bytes& file, const std::string& what) {
    registerImageCodec();
    qel::Image image;
    stolvar::MemoryStream stream(static_cast<const void*>(file.data()), static_cast<std::uint32_t>(file.size()));
    // A failed load must leave no pixel buffer behind, so a half-decoded result cannot pass as a
    // picture.
    if (image.load(&stream, f.extension)) {
        EXPECT_GT(image.getWidth(), 0u) << what;
        EXPECT_GT(image.getHeight(), 0u) << what;
        EXPECT_EQ(testsupport::checkLoadedImage(image), "") << what;
        // Touch every byte so that a sanitizer sees any buffer shorter than its size.
        unsigned sum = 0;
        for (std::uint32_t i = 0; i < image.getSize(); ++i) sum += image.getData()[i];
        (void)sum;
    } else {
        EXPECT_EQ(image.getData(), nullptr) << what;
    }
    dimensions(f.extension, file);
}

// Scope guard for the process-wide texture-compression flag. It sets the flag for one loop body
// and restores the old value on exit, which also covers an ASSERT that returns early, so later
// tests see the old setting.
class CompressionMode {
public:
    explicit CompressionMode(bool valid) : m_was(qel::Image::isTextureCompressionValid()) {
        qel::Image::setTextureCompressionValid(valid);
    }
    ~CompressionMode() { qel::Image::setTextureCompressionValid(m_was); }

private:
    bool m_was;
};

// PNG chunks with their CRC, for files cut right after a chunk header.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    // Bitwise reflected CRC-32 with polynomial 0xEDB88320, the checksum PNG puts on each chunk. 0u
    // - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBigEndian(Bytes& out, std::uint32_t v) {
    // Most significant byte first, the order PNG uses for chunk lengths and IHDR fields.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void pngChunk(Bytes& out, const char* type, const Bytes& body) {
    putBigEndian(out, static_cast<std::uint32_t>(body.size()));
    // The CRC covers the type and the body but not the length, so the type's position is recorded
    // before it is written.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out, crc32(&out[typeAt], 4 + body.size()));
}

// Signature and IHDR (8-bit, the given colour type).
Bytes pngHead(std::uint32_t width, std::uint32_t height, std::uint8_t colorType) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    // Bit depth 8, the colour type, then compression, filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
    pngChunk(out, "IHDR", ihdr);
    return out;
}

// Builds a bare 148-byte BLP2 header: only the magic, the three encoding bytes, the size and the
// first mip level's offset and byte count are set. Every other field, including all further level
// entries, stays zero.
Bytes blp2Header(std::uint8_t encoding, std::uint8_t alphaDepth, std::uint8_t alphaEncoding, std::uint32_t width,
                 std::uint32_t height, std::uint32_t offset, std::uint32_t size) {
    Bytes f(148, 0);
    f[0] = 'B', f[1] = 'L', f[2] = 'P', f[3] = '2';
    f[8] = encoding, f[9] = alphaDepth, f[10] = alphaEncoding;
    testsupport::putU32(f, 12, width);
    testsupport::putU32(f, 16, height);
    testsupport::putU32(f, testsupport::BLP2_OFFSETS_AT, offset);
    testsupport::putU32(f, testsupport::BLP2_SIZES_AT, size);
    return f;
}

}  // namespace

// The whole fixture is asserted to decode first, so a failing prefix cannot come from a broken
// fixture. Then every prefix is loaded, from the empty file up to the full one.
TEST(ImageCodecHostile, EveryPrefixEndsCleanly) {
    testsupport::TraceCapture quiet;
    for (const Fixture& f : fixtures()) {
        for (bool compressed : compressionModes(f)) {
            // Built inside the mode loop, so the flag is restored after each mode before the next
            // is set.
            CompressionMode mode(compressed);
            SCOPED_TRACE(std::string(f.name) + (compressed ? "" : ", decompressing"));
            if (f.decodes) {
                ASSERT_TRUE(decode(f.extension, f.file).ok) << "the whole fixture decodes";
            }
            // n runs up to and including the full size, so the whole file also goes through
            // loadAndCheck.
            for (std::size_t n = 0; n <= f.file.size(); ++n)
                loadAndCheck(f, prefix(f.file, n), "prefix " + std::to_string(n));
        }
    }
}

TEST(ImageCodecHostile, SeededDamageEndsCleanly) {
    testsupport::TraceCapture quiet;
    // A fixed seed makes every damaged copy reproducible from its round number.
    std::mt19937 rng(2024);
    for (const Fixture& f : fixtures()) {
        for (bool compressed : compressionModes(f)) {
            CompressionMode mode(compressed);
            SCOPED_TRACE(std::string(f.name) + (compressed ? "" : ", decompressing"));
            for (int round = 0; round < 400; ++round) {
                Bytes file = f.file;
                // One to four hits per copy; two hits can land on the same byte.
                const int hits = 1 + rng() % 4;
                for (int i = 0; i < hits; ++i) {
                    // Every fixture has at least one byte, so the modulo never divides by zero.
                    const std::size_t at = rng() % file.size();
                    // Three kinds of damage: a random byte, 0xFF (all ones in a size field, or a
                    // JPEG marker prefix), or a single flipped bit.
                    switch (rng() % 3) {
                    case 0: file[at] = static_cast<std::uint8_t>(rng()); break;
                    case 1: file[at] = 0xFF; break;
                    default: file[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                    }
                }
                loadAndCheck(f, file, "round " + std::to_string(round));
            }
        }
    }
}

TEST(ImageCodecHostile, HugeClaimsInTinyFilesAreRefusedBeforeAllocating) {
    // Without a heap watcher the size checks below could not be made, so the test is skipped
    // rather than passed.
    if (!LargestAllocation::available()) GTEST_SKIP() << "the heap cannot be watched here";
    struct Case {
        std::string name;
        const char* extension;
        Bytes file;
        bool compressed;
    };
    std::vector<Case> cases;
    {
        testsupport::TgaFile tga;
        // 30000 x 30000 at 3 bytes per pixel claims 2.7e9 bytes, backed by one pixel of data.
        tga.width = 30000;
        tga.height = 30000;
        tga.bitsPerPixel = 24;
        tga.pixels = {1, 2, 3};
        cases.push_back({"tga raw", "tga", tga.bytes(), true});
        tga.imageType = 10;
        // A packet header of 0xFF has its high bit set, which makes it a run of 0x7F + 1 = 128
        // copies of the colour (1, 2, 3).
        tga.packets = {0xFF, 1, 2, 3};
        cases.push_back({"tga run-length", "tga", tga.bytes(), true});
    }
    {
        testsupport::BmpFile bmp;
        bmp.width = 30000;
        bmp.height = 30000;
        bmp.bits = 32;
        // 30000 x 30000 x 4 claims 3.6e9 bytes, backed by 16 bytes.
        bmp.rows = {Bytes(16, 1)};
        cases.push_back({"bmp", "bmp", bmp.bytes(), true});
    }
    // libpng would allocate and clear what an ancillary chunk claims before
    // it finds the file ends right after the chunk's header.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "eXIf", "iCCP"}) {
        // A 1 x 1 RGB image, so the picture itself needs almost nothing.
        Bytes png = pngHead(1, 1, 2);
        // 0x7FFFFFFF is the largest length PNG allows. Only the chunk type follows it: the file
        // ends with no body and no CRC.
        putBigEndian(png, 0x7FFFFFFF);
        png.insert(png.end(), type, type + 4);
        cases.push_back({std::string("png ") + type + " of 2 GiB", "png", png, true});
    }
    {
        // Colour type 6 is RGBA, so 30000 squared times 4 bytes. The IDAT body is a zlib header,
        // one empty final fixed block and the Adler-32 of no input: a valid stream that yields no
        // data.
        Bytes png = pngHead(30000, 30000, 6);
        pngChunk(png, "IDAT", Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        pngChunk(png, "IEND", Bytes{});
        cases.push_back({"png 30000 x 30000", "png", png, true});
    }
    {
        Bytes pcx(128, 0);
        // Manufacturer byte 10, run-length encoding, 8 bits per plane and 3 planes. The maximum x
        // and y below are 0xFFFF with the minimums left at zero, which claims 65536 x 65536.
        pcx[0] = 10, pcx[2] = 1, pcx[3] = 8, pcx[65] = 3;
        testsupport::putU16(pcx, 8, 0xFFFF);
        testsupport::putU16(pcx, 10, 0xFFFF);
        testsupport::putU16(pcx, 68, 1);
        pcx.insert(pcx.end(), 64, 0xFF);
        cases.push_back({"pcx", "pcx", pcx, true});
    }
    {
        testsupport::SfpFile sfp;
        sfp.width = 60000;
        sfp.height = 60000;
        sfp.alpha = true;
        sfp.rows = {{0x3F}};
        cases.push_back({"sfp", "sfp", testsupport::writeSfp(sfp), true});
    }
    {
        testsupport::DdsFile dds;
        // With compression off, the codec would have to expand 2^32 pixels from 64 bytes of block
        // data.
        dds.width = dds.height = 65536;
        dds.data = Bytes(64, 0);
        cases.push_back({"dds decompressing", "dds", testsupport::writeDds(dds), false});
    }
    {
        // 2147549185 x 2147418113 x 4 bytes is 2^64 + 4: a wrapping product
        // once passed this file with its 4 bytes of data.
        Bytes raw = blp2Header(3, 0, 0, 2147549185u, 2147418113u, 148, 4);
        raw.insert(raw.end(), 4, 0x11);
        // Both modes, since the BLP codec takes a different path in each.
        for (bool compressed : {true, false}) cases.push_back({"blp2 raw of 2^64 + 4 bytes", "blp", raw, compressed});
        // 2^30 x 2^30 blocks of 16 bytes are 2^64: a level of 0 bytes.
        const Bytes dxt5 = blp2Header(2, 8, 7, 4294967293u, 4294967293u, 148, 1);
        for (bool compressed : {true, false}) cases.push_back({"blp2 dxt5 of 2^64 bytes", "blp", dxt5, compressed});
        // 65536 squared is 2^32 pixels at 4 bytes each, backed by 16 bytes.
        Bytes big = blp2Header(3, 0, 0, 65536, 65536, 148, 16);
        big.insert(big.end(), 16, 0);
        cases.push_back({"blp2 raw 65536 x 65536", "blp", big, true});
    }
    {
        testsupport::Blp1File blp;
        blp.width = blp.height = 30000;
        blp.jpeg = encodeJpeg(16, 16, 3, JCS_RGB, photoLike(16, 16, 3));
        // The JPEG's own frame header claims the BLP size.
        for (std::size_t i = 0; i + 8 < blp.jpeg.size(); ++i) {
            if (blp.jpeg[i] == 0xFF && blp.jpeg[i + 1] == 0xC0) {
                blp.jpeg[i + 5] = 30000 >> 8, blp.jpeg[i + 6] = 30000 & 0xFF;
                blp.jpeg[i + 7] = 30000 >> 8, blp.jpeg[i + 8] = 30000 & 0xFF;
                break;
            }
        }
        blp.headerBytes = 20;
        cases.push_back({"blp1", "blp", testsupport::writeBlp1(blp), true});
    }
    // The JPEG codec alone sizes its picture from the header before any
    // data are read, as the format's decoder must: it is not in this table.

    {
        // The probe must see a large block, or every check below passes blind.
        LargestAllocation probe;
        // volatile keeps the 8 MiB allocation and the write from being removed, so the probe must
        // report at least that block.
        std::unique_ptr<volatile char[]> block(new volatile char[8u << 20]);
        block[0] = 1;
        ASSERT_GE(probe.bytes(), std::size_t(8u << 20));
    }
    testsupport::TraceCapture quiet;
    for (const Case& c : cases) {
        CompressionMode mode(c.compressed);
        SCOPED_TRACE(c.name + (c.compressed ? "" : ", decompressing"));
        registerImageCodec();
        qel::Image image;
        stolvar::MemoryStream stream(static_cast<const void*>(c.file.data()), static_cast<std::uint32_t>(c.file.size()));
        // Started just before the load, so it measures only what the codec allocates.
        LargestAllocation largest;
        EXPECT_FALSE(image.load(&stream, c.extension));
        // Every case must fail while its largest single allocation stays under 1 MiB.
        EXPECT_LT(largest.bytes(), std::size_t(1) << 20);
    }
}

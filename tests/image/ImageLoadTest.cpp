// Loading a picture by name reads the file through its own fast paths (a read
// buffer, rows scattered straight to their place); what comes out must be
// exactly what decoding the same bytes from memory gives, for pictures taller
// than one scattered read and larger than the read buffer, and for files cut
// short.
#include "image/ImageTestUtil.h"
#include "support/BmpWriter.h"
#include "support/TgaWriter.h"

#include <morvane/Image.h>

#include <gtest/gtest.h>

namespace {

using imagetest::Bytes;

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    // Bytes vary with position and seed. The i / 997 term nudges the pattern so it does not repeat
    // every 256 bytes.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 167 + i / 997 + seed) & 0xFF);
    return b;
}

Bytes tga(std::uint16_t width, std::uint16_t height, std::uint8_t bits)
{
    testsupport::TgaFile f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = bits;
    // A five-byte ID field means the pixels do not start right after the header.
    f.idLength = 5;
    // bits / 8 bytes per pixel: 3, 4, or 2 for the 16-bit case.
    f.pixels = pattern(std::size_t(width) * height * (bits / 8), bits);
    return f.bytes();
}

Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bits)
{
    testsupport::BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    // Pixel bytes only; at width 333 and 24 bits that is 999 bytes per row.
    const std::size_t row = std::size_t(width) * (bits / 8);
    // A negative height asks for top-down rows, and the row count is its magnitude.
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    // Row y is seeded with y, so rows differ from one another.
    for (std::uint32_t y = 0; y < rows; ++y) f.rows.push_back(pattern(row, y));
    return f.bytes();
}

Bytes cut(Bytes bytes, std::size_t missing)
{
    // Drops the last missing bytes; missing must not exceed the size.
    bytes.resize(bytes.size() - missing);
    return bytes;
}

TEST(ImageLoadByName, GivesExactlyWhatDecodingFromMemoryGives)
{
    struct Case {
        const char* name;
        const char* extension;
        Bytes bytes;
        bool loads;
    };
    // The TGA cut by one byte fails both ways, while both cut BMPs still load. Their three-byte
    // cuts take, by their names, the last row's padding and two pixel bytes.
    const Case cases[] = {
        {"tga 24 bits, 1100 rows", "tga", tga(333, 1100, 24), true},
        {"tga 32 bits, 2050 rows", "tga", tga(70, 2050, 32), true},
        {"tga 16 bits (widened)", "tga", tga(101, 40, 16), true},
        {"tga one byte short", "tga", cut(tga(333, 1100, 24), 1), false},
        {"bmp 24 bits with row padding", "bmp", bmp(333, 1100, 24), true},
        {"bmp 24 bits top-down", "bmp", bmp(333, -1100, 24), true},
        {"bmp 32 bits, 1030 rows", "bmp", bmp(90, 1030, 32), true},
        {"bmp missing the last padding and two pixel bytes", "bmp", cut(bmp(333, 1100, 24), 3), true},
        {"bmp of one-pixel rows missing three bytes", "bmp", cut(bmp(1, 1500, 24), 3), true},
    };
    registerImageCodec();
    imagetest::ScratchDir dir;
    for (const Case& c : cases) {
        const std::string file = std::string("picture.") + c.extension;
        imagetest::ScratchDir::write(dir.file(file), c.bytes);
        qel::Image byName;
        // Loading by name and loading from memory must agree on success.
        EXPECT_EQ(byName.load(file), c.loads) << c.name;
        qel::Image fromMemory;
        stolvar::MemoryStream stream = imagetest::streamOf(c.bytes);
        EXPECT_EQ(fromMemory.load(&stream, c.extension), c.loads) << c.name;
        // A refused file leaves nothing to compare.
        if (!c.loads) continue;
        EXPECT_EQ(byName.getWidth(), fromMemory.getWidth()) << c.name;
        EXPECT_EQ(byName.getHeight(), fromMemory.getHeight()) << c.name;
        EXPECT_EQ(byName.getFormat(), fromMemory.getFormat()) << c.name;
        ASSERT_EQ(byName.getSize(), fromMemory.getSize()) << c.name;
        // The sizes were asserted equal just above, so comparing getSize bytes covers both
        // buffers.
        EXPECT_TRUE(std::memcmp(byName.getData(), fromMemory.getData(), byName.getSize()) == 0) << c.name;
    }
}

}  // namespace

/*
 * Tests DataChunk, a walker over chunks held in a Stream. Each chunk is a four-byte tag, a
 * little-endian 32-bit size and then that many data bytes. beginChunk reads the first chunk from
 * the stream's current position, and nextChunk reads the ones after it. Each returns null once no
 * whole chunk is left, and with skipData the chunk's data pointer stays null. The helpers build
 * raw bytes for walk, which collects every tag and data block, or just the sizes when skipping.
 */
#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stolvar;

namespace {

// Puts the low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
std::string le32(u32 v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The four tag characters go in as written, then the 4-byte size, then the data: an 8-byte header
// before the data.
std::string chunk(const char* tagText, u32 size, const std::string& data) { return tagText + le32(size) + data; }

struct Seen {
    u32 tag;
    std::string data;
};

std::vector<Seen> walk(const std::string& bytes, bool skipData = false) {
    MemoryStream s(static_cast<const void*>(bytes.data()), static_cast<u32>(bytes.size()));
    DataChunk walker;
    std::vector<Seen> seen;
    for (DataChunk::Chunk* c = walker.beginChunk(&s, skipData); c; c = walker.nextChunk(&s, skipData)) {
        if (skipData) {
            EXPECT_EQ(c->data, nullptr);
            seen.push_back({c->tag, std::string(c->size, '.')});
        } else {
            EXPECT_NE(c->data, nullptr);
            seen.push_back({c->tag, std::string(reinterpret_cast<char*>(c->data), c->size)});
        }
        // The cap of 100 chunks ends a walk that would otherwise never return null.
        if (seen.size() > 100) break;
    }
    return seen;
}

TEST(DataChunk, TagsAndSizesAreLittleEndian) {
    // "REVM" on disk is the tag MVER, 0x4D564552.
    std::vector<Seen> seen = walk(chunk("REVM", 4, "\x01\x02\x03\x04") + chunk("SQES", 0, "") + chunk("XETV", 3, "abc"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].tag, 0x4D564552u);
    EXPECT_EQ(seen[0].data, "\x01\x02\x03\x04");
    EXPECT_EQ(seen[1].tag, 0x53455153u);
    // A zero-size chunk still comes back with a data pointer that is not null (checked inside
    // walk), and empty data.
    EXPECT_EQ(seen[1].data, "");
    EXPECT_EQ(seen[2].data, "abc");
}

TEST(DataChunk, DamagedEndStopsTheWalkWithoutOverreading) {
    const std::string good = chunk("REVM", 2, "ok");
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t chunks;
    } cases[] = {
        {"size one past the end", good + chunk("XETV", 4, "abc"), 1},
        {"huge size", good + chunk("XETV", 0xFFFFFFF0u, "abc"), 1},
        {"truncated header", good + "XETV\x01", 1},
        {"empty stream", "", 0},
        {"exact fit", good + chunk("XETV", 3, "abc"), 2},
    };
    // Each case is walked both with and without data. A chunk whose size goes past the bytes that
    // are left is not counted, and that includes a size near the u32 limit.
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.bytes).size(), c.chunks) << c.what;
        EXPECT_EQ(walk(c.bytes, true).size(), c.chunks) << c.what << " (skipping data)";
    }
}

TEST(DataChunk, WalksFromTheCurrentPositionAndLeavesTheStreamAfterTheChunk) {
    std::string bytes = "HEAD" + chunk("REVM", 2, "ok") + "tail";
    MemoryStream s(static_cast<const void*>(bytes.data()), static_cast<u32>(bytes.size()));
    // Skips the four-byte "HEAD" prefix, so the walk starts where the chunk does.
    ASSERT_TRUE(s.seek(4, SEEK_ORIGIN_BEGIN));
    DataChunk walker;
    DataChunk::Chunk* c = walker.beginChunk(&s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tag, 0x4D564552u);
    // 4 prefix bytes + 8 header bytes + 2 data bytes = 14, so the stream is left just past the
    // chunk's data.
    EXPECT_EQ(s.getPosition(), 14u);
    EXPECT_EQ(walker.nextChunk(&s), nullptr) << "four bytes left are no chunk";
    EXPECT_EQ(walker.beginChunk(nullptr), nullptr);
}

}  // namespace

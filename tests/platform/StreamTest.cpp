#include "TempDir.h"

#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace stolvar;

namespace {

std::string readAll(Stream& s) {
    std::string out(s.getLength(), '\0');
    s.seekToBegin();
    out.resize(s.read(out.data(), static_cast<u32>(out.size())));
    return out;
}

// The same seek contract for every stream: targets outside 0..length are
// refused and leave the position where it was.
void checkSeekContract(Stream& s) {
    ASSERT_EQ(s.getLength(), 10u);
    struct Case {
        long offset;
        int origin;
        bool ok;
        u32 position;  // after the call
    } cases[] = {
        {4, SEEK_ORIGIN_BEGIN, true, 4},  {10, SEEK_ORIGIN_BEGIN, true, 10}, {11, SEEK_ORIGIN_BEGIN, false, 10},
        {-1, SEEK_ORIGIN_BEGIN, false, 10}, {-3, SEEK_ORIGIN_CURRENT, true, 7}, {4, SEEK_ORIGIN_CURRENT, false, 7},
        {-8, SEEK_ORIGIN_CURRENT, false, 7}, {3, SEEK_ORIGIN_CURRENT, true, 10}, {0, 2, false, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.seek(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
        EXPECT_EQ(s.getPosition(), c.position) << c.offset << "/" << c.origin;
    }
    char buf[4];
    EXPECT_EQ(s.read(buf, 4), 0u) << "read at the end";
    ASSERT_TRUE(s.seek(8, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(s.read(buf, 4), 2u) << "short read, never past the end";
    EXPECT_EQ(std::string(buf, 2), "89");
}

TEST(MemoryStream, CallersBufferIsReadAndWrittenInPlaceButNeverGrown) {
    char bytes[10];
    std::memcpy(bytes, "0123456789", 10);
    MemoryStream s(static_cast<void*>(bytes), 10);
    checkSeekContract(s);

    s.seekToBegin();
    EXPECT_EQ(s.write("ab", 2), 2u);
    EXPECT_EQ(std::string(bytes, 10), "ab23456789");
    ASSERT_TRUE(s.seek(8, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(s.write("XYZW", 4), 2u) << "writes stop at the end of the caller's buffer";
    EXPECT_EQ(s.getLength(), 10u);
    EXPECT_EQ(s.getBuffer(), reinterpret_cast<u8*>(bytes));
    EXPECT_FALSE(s.setLength(11));
    EXPECT_TRUE(s.setLength(4));
    EXPECT_EQ(s.getPosition(), 4u) << "position follows a shortened length";
    EXPECT_TRUE(s.setLength(10)) << "back up to the caller's size";
}

TEST(MemoryStream, ConstBufferIsReadOnly) {
    const char bytes[] = "0123456789";
    MemoryStream s(static_cast<const void*>(bytes), 10);
    checkSeekContract(s);
    s.seekToBegin();
    EXPECT_EQ(s.write("ab", 2), 0u);
    EXPECT_EQ(readAll(s), "0123456789");
}

TEST(MemoryStream, OwnBufferStartsNullAndGrowsOnWrite) {
    MemoryStream s(1024);
    EXPECT_EQ(s.getBuffer(), nullptr) << "a capacity hint allocates nothing yet";
    EXPECT_EQ(s.getLength(), 0u);
    std::string big(5000, 'q');
    EXPECT_EQ(s.write(big.data(), static_cast<u32>(big.size())), 5000u);
    EXPECT_EQ(s.write("0123456789", 10), 10u);
    EXPECT_NE(s.getBuffer(), nullptr);
    EXPECT_EQ(readAll(s), big + "0123456789");

    // setLength then reading straight into the buffer is how callers fill it.
    MemoryStream t(16);
    ASSERT_TRUE(t.setLength(10));
    ASSERT_NE(t.getBuffer(), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.getBuffer()[i], 0) << "new bytes read as zero";
    std::memcpy(t.getBuffer(), "0123456789", 10);
    checkSeekContract(t);
}

TEST(MemoryStream, ReadStringStopsAtZeroAndTruncatesToCapacity) {
    const char bytes[] = "abc\0defghij";  // no terminator after the last word
    MemoryStream s(static_cast<const void*>(bytes), 11);
    char buf[5];
    EXPECT_EQ(s.readString(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(s.getPosition(), 4u) << "the zero byte is consumed";
    EXPECT_EQ(s.readString(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "defg") << "truncated to the capacity, still terminated";
    EXPECT_EQ(s.getPosition(), 11u) << "the rest of the string is skipped";
    EXPECT_EQ(s.readString(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(FileStream, WritesReadsAndKeepsTheSeekContract) {
    TempDir dir;
    std::string path = dir.path() + "/f.bin";
    {
        FileStream w;
        ASSERT_TRUE(w.open(path.c_str(), OM_WRITE));
        EXPECT_EQ(w.write("0123456789", 10), 10u);
        EXPECT_EQ(w.getLength(), 10u);
        w.close();
        EXPECT_FALSE(w.isOpen());
    }
    FileStream r(path.c_str());
    EXPECT_TRUE(r.isExist());
    EXPECT_FALSE(r.isOpen()) << "the path constructor only remembers the path";
    ASSERT_TRUE(r.open(nullptr, OM_READ | OM_BINARY | OM_EXISTING));
    checkSeekContract(r);
    EXPECT_EQ(readAll(r), "0123456789");
    EXPECT_EQ(r.write("x", 1), 0u) << "read-only stream";

    std::string copy = dir.path() + "/copy.bin";
    EXPECT_TRUE(r.save(copy.c_str()));
    FileStream c;
    ASSERT_TRUE(c.open(copy.c_str(), 273));
    EXPECT_EQ(readAll(c), "0123456789");
    c.close();

    std::string moved = dir.path() + "/moved.bin";
    EXPECT_TRUE(c.rename(moved.c_str()));
    EXPECT_TRUE(c.isExist());
    EXPECT_TRUE(c.remove());
    EXPECT_FALSE(c.isExist());
}

TEST(FileStream, RefusesMissingFilesAndDirectories) {
    TempDir dir;
    FileStream s;
    EXPECT_FALSE(s.open((dir.path() + "/missing").c_str(), 273));
    EXPECT_FALSE(s.open(dir.path().c_str(), 273));
    EXPECT_FALSE(s.isOpen());
    char buf[4];
    EXPECT_EQ(s.read(buf, 4), 0u);
    EXPECT_EQ(s.getLength(), 0u);
}

TEST(FileStream, SetLengthTruncatesAndExtends) {
    TempDir dir;
    std::string path = dir.write("t.bin", "0123456789");
    FileStream s;
    ASSERT_TRUE(s.open(path.c_str(), OM_READ | OM_WRITE | OM_EXISTING));
    s.seekToEnd();
    ASSERT_TRUE(s.setLength(4));
    EXPECT_EQ(s.getLength(), 4u);
    EXPECT_EQ(s.getPosition(), 4u);
    EXPECT_EQ(readAll(s), "0123");
    ASSERT_TRUE(s.setLength(6));
    EXPECT_EQ(readAll(s), std::string("0123\0\0", 6));
}

TEST(MemoryStream, LoadsAndSavesFiles) {
    TempDir dir;
    std::string path = dir.write("m.bin", "hello");
    MemoryStream s;
    ASSERT_TRUE(s.open(path.c_str(), 273));
    EXPECT_EQ(readAll(s), "hello");
    std::string out = dir.path() + "/out.bin";
    ASSERT_TRUE(s.save(out.c_str()));
    MemoryStream t;
    ASSERT_TRUE(t.open(out.c_str(), 273));
    EXPECT_EQ(readAll(t), "hello");
    EXPECT_FALSE(t.open((dir.path() + "/missing").c_str(), 273));
}

TEST(CStreamHelper, ReleasesUnlessDetached) {
    struct Counting : MemoryStream {
        explicit Counting(int* n) : count(n) {}
        ~Counting() override { ++*count; }
        int* count;
    };
    int destroyed = 0;
    { CStreamHelper h(new Counting(&destroyed)); }
    EXPECT_EQ(destroyed, 1);
    Stream* kept;
    {
        CStreamHelper h(new Counting(&destroyed));
        kept = h.detach();
    }
    EXPECT_EQ(destroyed, 1);
    kept->release();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace

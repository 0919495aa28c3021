/*
 * Tests the stream classes against one shared contract. MemoryStream is checked over a caller's
 * writable buffer, over a caller's const buffer and over its own growing buffer; FileStream is
 * checked over files made in a TempDir. readAll and checkSeekContract are helpers used by most
 * tests. FileStream's direct path, used for large reads and by readSpans, is also driven through a
 * read call installed with setReadCall that interrupts or shortens transfers. The last test checks
 * when CStreamHelper destroys the stream it holds.
 */
#include "TempDir.h"

#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace stolvar;

namespace {

// Sizes the string from getLength, reads from the start and trims to the count actually read. It
// leaves the position where that read ended, so callers that go on reading must seek first.
std::string readAll(Stream& s) {
    std::string out(s.getLength(), '\0');
    s.seekToBegin();
    out.resize(s.read(out.data(), static_cast<u32>(out.size())));
    return out;
}

// The same seek contract for every stream: targets outside 0..length are
// refused and leave the position where it was.
void checkSeekContract(Stream& s) {
    // Precondition: the length is 10 and the bytes at 8 and 9 are '8' and '9'. Trace: 4 and 10
    // from the start are taken, so a target equal to the length is allowed. 11 and -1 are refused
    // and the position stays 10. -3 from current gives 7. +4 (which would be 11) and -8 (which
    // would be -1) are refused, and +3 reaches 10 exactly. A raw origin of 2 is refused even with
    // offset 0.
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
    // The cases leave the position at 10, the end.
    EXPECT_EQ(s.read(buf, 4), 0u) << "read at the end";
    ASSERT_TRUE(s.seek(8, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(s.read(buf, 4), 2u) << "short read, never past the end";
    EXPECT_EQ(std::string(buf, 2), "89");
}

TEST(MemoryStream, CallersBufferIsReadAndWrittenInPlaceButNeverGrown) {
    char bytes[10];
    std::memcpy(bytes, "0123456789", 10);
    // The non-const void* overload wraps the caller's bytes for writing, so writes change the
    // bytes array itself.
    MemoryStream s(static_cast<void*>(bytes), 10);
    checkSeekContract(s);

    s.seekToBegin();
    EXPECT_EQ(s.write("ab", 2), 2u);
    EXPECT_EQ(std::string(bytes, 10), "ab23456789");
    ASSERT_TRUE(s.seek(8, SEEK_ORIGIN_BEGIN));
    // Position 8 leaves 2 bytes before the caller's size of 10, so only XY is stored and the
    // length stays 10.
    EXPECT_EQ(s.write("XYZW", 4), 2u) << "writes stop at the end of the caller's buffer";
    EXPECT_EQ(s.getLength(), 10u);
    EXPECT_EQ(s.getBuffer(), reinterpret_cast<u8*>(bytes));
    // The length can never pass the caller's size. Shrinking to 4 pulls the position (10 after the
    // write) back to 4. Growing back to 10 is allowed.
    EXPECT_FALSE(s.setLength(11));
    EXPECT_TRUE(s.setLength(4));
    EXPECT_EQ(s.getPosition(), 4u) << "position follows a shortened length";
    EXPECT_TRUE(s.setLength(10)) << "back up to the caller's size";
}

TEST(MemoryStream, ConstBufferIsReadOnly) {
    const char bytes[] = "0123456789";
    // The const void* overload gives read-only access: writes return 0 and leave the bytes as they
    // were.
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
    // Writes at the end grow the buffer. 5000 bytes and then 10 leave a 5010-byte stream holding
    // both, whatever the 1024 hint was.
    EXPECT_EQ(s.write(big.data(), static_cast<u32>(big.size())), 5000u);
    EXPECT_EQ(s.write("0123456789", 10), 10u);
    EXPECT_NE(s.getBuffer(), nullptr);
    EXPECT_EQ(readAll(s), big + "0123456789");

    // setLength then reading straight into the buffer is how callers fill it.
    MemoryStream t(16);
    // setLength allocates and zero-fills. Copying straight into getBuffer then gives a stream that
    // passes the seek contract like a wrapped buffer.
    ASSERT_TRUE(t.setLength(10));
    ASSERT_NE(t.getBuffer(), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.getBuffer()[i], 0) << "new bytes read as zero";
    std::memcpy(t.getBuffer(), "0123456789", 10);
    checkSeekContract(t);
}

// A reader must never see what an earlier user of the memory left there.
TEST(MemoryStream, BytesNeverWrittenReadAsZero) {
    // A block just freed still holds its bytes and is the likeliest to be
    // handed out next.
    for (int round = 0; round < 4; ++round) {
        // Allocates a 200-byte block, fills it with a nonzero pattern and frees it, so the next
        // allocation of that size likely reuses dirty memory. Four rounds raise the odds of
        // catching a buffer that is not zeroed.
        void* dirty = std::malloc(200);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0x5A, 200);
        std::free(dirty);
        MemoryStream fresh;
        ASSERT_TRUE(fresh.setLength(200));
        EXPECT_EQ(readAll(fresh), std::string(200, '\0')) << "a fresh buffer, round " << round;
    }

    MemoryStream s;
    ASSERT_EQ(s.write("abcdef", 6), 6u);
    // Shrinking to 2 and growing back to 6 must zero bytes 2..5 instead of showing the old cdef.
    // Growing to 300 must zero everything past ab.
    ASSERT_TRUE(s.setLength(2));
    ASSERT_TRUE(s.setLength(6));
    EXPECT_EQ(readAll(s), std::string("ab\0\0\0\0", 6)) << "bytes cut off and brought back";
    ASSERT_TRUE(s.setLength(300));
    EXPECT_EQ(readAll(s), std::string("ab", 2) + std::string(298, '\0')) << "bytes of a grown buffer";
}

// Filling a stream straight from another: it holds what arrived and no more.
TEST(MemoryStream, ReadFromStoresOnlyWhatArrives) {
    const char source[] = "0123456789";
    // Traces: in "past the end of its bytes", the own stream holds abcdef, sits at 4 and asks for
    // 5. 01234 overwrites ef and extends the stream to 9 bytes, abcd01234. In "caller's buffer
    // stops at its end", the 6-byte buffer at position 2 has room for 4 bytes only, giving ..0123.
    struct Case {
        const char* what;
        std::string start;  // own stream's bytes before ("" also for a caller's buffer)
        u32 callerSize;     // 0: own stream; else a caller's buffer of this size, filled with '.'
        u32 position;
        u32 size;
        u32 stored;
        std::string after;
    } cases[] = {
        {"whole source", "", 0, 0, 10, 10, "0123456789"},
        {"source shorter than asked", "", 0, 0, 16, 10, "0123456789"},
        {"over the middle of its bytes", "abcdef", 0, 3, 2, 2, "abc01f"},
        {"past the end of its bytes", "abcdef", 0, 4, 5, 5, "abcd01234"},
        {"caller's buffer stops at its end", "", 6, 2, 10, 4, "..0123"},
        {"nothing asked", "abc", 0, 1, 0, 0, "abc"},
    };
    for (const Case& c : cases) {
        std::string callers(c.callerSize, '.');
        MemoryStream own;
        MemoryStream wrapped(static_cast<void*>(callers.data()), c.callerSize);
        // Both streams are built each round and callerSize picks the one tested; when callerSize
        // is 0, the wrapped stream over an empty buffer goes unused.
        MemoryStream& s = c.callerSize ? wrapped : own;
        if (!c.start.empty()) {
            ASSERT_EQ(s.write(c.start.data(), static_cast<u32>(c.start.size())), c.start.size());
        }
        ASSERT_TRUE(s.seek(c.position, SEEK_ORIGIN_BEGIN)) << c.what;
        MemoryStream from(static_cast<const void*>(source), 10);
        EXPECT_EQ(s.readFrom(from, c.size), c.stored) << c.what;
        // The position moves on by exactly the number of bytes stored.
        EXPECT_EQ(s.getPosition(), c.position + c.stored) << c.what;
        EXPECT_EQ(readAll(s), c.after) << c.what;
    }

    const char bytes[] = "xyz";
    MemoryStream readOnly(static_cast<const void*>(bytes), 3);
    MemoryStream from(static_cast<const void*>(source), 10);
    // A read-only target stores nothing and keeps its bytes.
    EXPECT_EQ(readOnly.readFrom(from, 3), 0u);
    EXPECT_EQ(readAll(readOnly), "xyz");
}

TEST(MemoryStream, ReadStringStopsAtZeroAndTruncatesToCapacity) {
    // Only 11 of the array's 12 bytes form the stream, so the second word runs to the end of the
    // stream without a zero.
    const char bytes[] = "abc\0defghij";  // no terminator after the last word
    MemoryStream s(static_cast<const void*>(bytes), 11);
    char buf[5];
    // buf holds 5 chars. abc fits, and the zero after it is consumed (position 4). defghij is cut
    // to 4 chars plus a terminator, and the rest up to the end (11) is skipped. At the end the
    // count is 0 and the string is empty.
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
        // OM_WRITE creates the file; getLength already counts the written bytes before close.
        ASSERT_TRUE(w.open(path.c_str(), OM_WRITE));
        EXPECT_EQ(w.write("0123456789", 10), 10u);
        EXPECT_EQ(w.getLength(), 10u);
        w.close();
        EXPECT_FALSE(w.isOpen());
    }
    FileStream r(path.c_str());
    EXPECT_TRUE(r.isExist());
    EXPECT_FALSE(r.isOpen()) << "the path constructor only remembers the path";
    // A null path opens the path that the constructor remembered.
    ASSERT_TRUE(r.open(nullptr, OM_READ | OM_BINARY | OM_EXISTING));
    checkSeekContract(r);
    EXPECT_EQ(readAll(r), "0123456789");
    EXPECT_EQ(r.write("x", 1), 0u) << "read-only stream";

    std::string copy = dir.path() + "/copy.bin";
    // save writes the stream's whole content to another path.
    EXPECT_TRUE(r.save(copy.c_str()));
    FileStream c;
    ASSERT_TRUE(c.open(copy.c_str(), 273));
    EXPECT_EQ(readAll(c), "0123456789");
    c.close();

    std::string moved = dir.path() + "/moved.bin";
    // Renaming the closed stream makes it refer to the moved file: isExist and remove then act on
    // the new path.
    EXPECT_TRUE(c.rename(moved.c_str()));
    EXPECT_TRUE(c.isExist());
    EXPECT_TRUE(c.remove());
    EXPECT_FALSE(c.isExist());
}

// Decoders read a large file in every pattern: rows that straddle the read
// buffer's end, blocks larger than it, seeks back and forth, and strings.
// Every byte must be the file's, and position and length must stay exact.
TEST(FileStream, LargeFileReadsAcrossTheReadBufferMatchTheFile) {
    TempDir dir;
    std::string bytes(700 * 1024 + 77, '\0');
    // Values run from 1 to 251 and are never zero, so the only zero byte is the one planted at 300
    // KiB + 5, where readString stops.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) % 251 + 1);
    bytes[300 * 1024 + 5] = '\0';
    const std::string path = dir.write("big.bin", bytes);

    FileStream s;
    ASSERT_TRUE(s.open(path.c_str(), 273));
    EXPECT_EQ(s.getLength(), bytes.size());
    std::string got;
    // With 6147-byte rows, 716877 bytes give 116 full rows and a final 3825-byte row. Reads fall
    // across buffer boundaries and the last one is short; the position is checked after every row.
    std::string row(6147, '\0');
    u32 n;
    while ((n = s.read(row.data(), static_cast<u32>(row.size()))) > 0) {
        got.append(row.data(), n);
        ASSERT_EQ(s.getPosition(), got.size());
    }
    EXPECT_TRUE(got == bytes) << "row-sized reads";

    std::string block(bytes.size(), '\0');
    ASSERT_TRUE(s.seek(3, SEEK_ORIGIN_BEGIN));
    // A single 500 KiB read from offset 3 must return every byte and end at 3 + 512000.
    ASSERT_EQ(s.read(block.data(), 500 * 1024), 500u * 1024);
    EXPECT_TRUE(block.compare(0, 500 * 1024, bytes, 3, 500 * 1024) == 0) << "a block larger than the buffer";
    EXPECT_EQ(s.getPosition(), 3u + 500 * 1024);

    // From 512003, -7 goes to 511996 and the 4-byte read ends at 512000. -307200 then goes to
    // 204800, ending at 204804. +204800 goes to 409604. Each target lies inside the file.
    const long backs[] = {-7, -300 * 1024, 200 * 1024};
    for (long back : backs) {
        const u32 at = s.getPosition();
        ASSERT_TRUE(s.seek(back, SEEK_ORIGIN_CURRENT)) << back;
        ASSERT_EQ(s.getPosition(), at + back) << back;
        char four[4];
        ASSERT_EQ(s.read(four, 4), 4u);
        EXPECT_EQ(std::string(four, 4), bytes.substr(at + back, 4)) << back;
    }
    ASSERT_TRUE(s.seek(300 * 1024, SEEK_ORIGIN_BEGIN));
    char text[16];
    // The planted zero ends the string after 5 bytes, and the position moves past the zero, to 300
    // KiB + 6.
    EXPECT_EQ(s.readString(text, sizeof text), 5u);
    EXPECT_EQ(std::string(text), bytes.substr(300 * 1024, 5));
    EXPECT_EQ(s.getPosition(), 300u * 1024 + 6) << "past the terminator";
    ASSERT_TRUE(s.seek(static_cast<long>(bytes.size()) - 2, SEEK_ORIGIN_BEGIN));
    EXPECT_EQ(s.read(block.data(), 100), 2u) << "never past the end";
    s.close();
    // A closed stream reports length 0; a later open with a null path reopens the remembered file.
    EXPECT_EQ(s.getLength(), 0u);
    ASSERT_TRUE(s.open(nullptr, 273)) << "reopened after close";
    EXPECT_EQ(readAll(s), bytes);
}

// A read of a whole file, or most of it, goes straight from the file into the
// caller's memory: it must start where the reads before it left off (some of
// which the C stream has buffered), stop at the end and leave the stream
// positioned for the next read.
TEST(FileStream, LargeReadsStartWhereTheStreamIsAndStopAtTheEnd) {
    TempDir dir;
    std::string bytes(600 * 1024 + 13, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 97 + i / 1021) & 0xFF);
    const std::string path = dir.write("whole.bin", bytes);

    // Traces with 614413 bytes: "past the end" reads 10 first, asks for the whole size and gets
    // 614403. "from the last bytes" reads 614410 first and gets only the final 3, leaving 0 for
    // the next read.
    struct Case {
        const char* what;
        u32 before;  // bytes read first, in a small read
        u32 size;    // then asked for in one read
        u32 got;
    } cases[] = {
        {"the whole file", 0, static_cast<u32>(bytes.size()), static_cast<u32>(bytes.size())},
        {"after a small read", 10, 400 * 1024, 400 * 1024},
        {"past the end", 10, static_cast<u32>(bytes.size()), static_cast<u32>(bytes.size()) - 10},
        {"from the last bytes", static_cast<u32>(bytes.size()) - 3, 300 * 1024, 3},
    };
    for (const Case& c : cases) {
        FileStream s;
        ASSERT_TRUE(s.open(path.c_str(), 273)) << c.what;
        std::string head(c.before, '\0');
        ASSERT_EQ(s.read(&head[0], c.before), c.before) << c.what;
        std::string out(c.size, '\0');
        ASSERT_EQ(s.read(&out[0], c.size), c.got) << c.what;
        EXPECT_TRUE(out.compare(0, c.got, bytes, c.before, c.got) == 0) << c.what;
        EXPECT_EQ(s.getPosition(), c.before + c.got) << c.what;
        char next[5] = {};
        // These are the bytes left after the big read. The follow-up read must return min(5, left)
        // bytes from exactly where the big read stopped.
        const u32 left = static_cast<u32>(bytes.size()) - c.before - c.got;
        ASSERT_EQ(s.read(next, 5), std::min<u32>(5, left)) << c.what << ": the next read goes on from there";
        EXPECT_EQ(std::string(next, std::min<u32>(5, left)), bytes.substr(c.before + c.got, 5)) << c.what;
    }
}

// A scattered read is one read per span, whatever the stream: the same bytes
// land in the same places, the position ends after them, and the end of the
// stream cuts it short. More spans than one system call takes, rows placed
// bottom-up as decoders do, an empty span, and a start inside the read buffer.
TEST(ReadSpans, ActLikeOneReadPerSpanOnEveryStream) {
    TempDir dir;
    std::string bytes(2500 * 300 + 41, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 29 + i / 301) & 0xFF);
    const std::string path = dir.write("rows.bin", bytes);

    struct Kind {
        const char* name;
        u32 mode;  // 0: memory
    } kinds[] = {{"read-only file", 273}, {"file open for update", OM_READ | OM_WRITE | OM_EXISTING}, {"memory", 0}};
    for (const Kind& k : kinds) {
        FileStream file;
        MemoryStream memory(static_cast<const void*>(bytes.data()), static_cast<u32>(bytes.size()));
        Stream* s = &memory;
        if (k.mode) {
            ASSERT_TRUE(file.open(path.c_str(), k.mode)) << k.name;
            s = &file;
        }
        char head[7];
        // A 7-byte read comes first, so the spans start inside data that a file stream may already
        // have buffered.
        ASSERT_EQ(s->read(head, sizeof head), 7u) << k.name;

        const u32 rows = 2500, row = 300;
        std::string out(std::size_t(rows) * row, '\0');
        std::vector<ReadSpan> spans;
        for (u32 r = 0; r < rows; ++r) {
            // Span r takes source row r but goes to out row 2499 - r, bottom-up. One empty span
            // after row 1200 must move nothing, which makes 2501 spans in all.
            spans.push_back({&out[std::size_t(rows - 1 - r) * row], row});
            if (r == 1200) spans.push_back({nullptr, 0});
        }
        // 2500 × 300 = 750000 bytes in total, so the stream must end at 750007.
        ASSERT_EQ(readSpans(s, spans.data(), static_cast<u32>(spans.size())), rows * row) << k.name;
        EXPECT_EQ(s->getPosition(), 7u + rows * row) << k.name;
        bool same = true;
        for (u32 r = 0; r < rows && same; ++r)
            same = out.compare(std::size_t(rows - 1 - r) * row, row, bytes, 7 + std::size_t(r) * row, row) == 0;
        EXPECT_TRUE(same) << k.name;

        char after[4];
        ASSERT_EQ(s->read(after, 4), 4u) << k.name << ": the stream reads on from where the spans ended";
        EXPECT_EQ(std::string(after, 4), bytes.substr(7 + rows * row, 4)) << k.name;

        std::string tail(50, '\0');
        const ReadSpan last[] = {{&tail[0], 20}, {&tail[20], 30}, {&tail[0], 5}};
        // After the 4-byte read the position is 750011 and 30 bytes remain. The 20- and 30-byte
        // spans ask for 50, but only 30 arrive (20, then 10), and the third span gets none. The
        // call returns 30 and the position ends at the size.
        EXPECT_EQ(readSpans(s, last, 3), 30u) << k.name << ": short at the end";
        EXPECT_EQ(tail.substr(0, 30), bytes.substr(7 + rows * row + 4)) << k.name;
        EXPECT_EQ(s->getPosition(), bytes.size()) << k.name;
    }
    // A null stream with no spans returns 0.
    EXPECT_EQ(readSpans(nullptr, nullptr, 0), 0u);
}

// What the kernel may do to a read straight from a file: a signal stops
// every other call before it moves a byte, and a call moves at most a few
// hundred bytes, ending inside a span.
struct Transfers {
    // These are static because the hook is installed by taking the address of a static function,
    // which has no object to hold state; each test case resets all three.
    static bool interrupt;
    static std::size_t most;  // 0: no limit
    // Incremented only while interrupt is set, because && skips the increment otherwise.
    static unsigned calls;

    static long read(int fd, const iovec* pieces, int count, long long offset) {
        // Calls 1, 3, 5 and so on fail with EINTR before moving a byte, and the even calls go
        // through, so each retry succeeds.
        if (interrupt && ++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        std::vector<iovec> cut(pieces, pieces + count);
        // Cuts the piece list so its total is at most `most`. With 301-byte pieces and most = 777,
        // the pieces become 301, 301 and 175, and the rest are dropped, so the transfer ends
        // inside a span.
        if (most) {
            std::size_t left = most;
            std::size_t n = 0;
            for (; n < cut.size() && left; ++n) {
                cut[n].iov_len = std::min(cut[n].iov_len, left);
                left -= cut[n].iov_len;
            }
            cut.resize(n);
        }
        // preadv reads at the given offset without moving the descriptor's own file position.
        return preadv(fd, cut.data(), static_cast<int>(cut.size()), static_cast<off_t>(offset));
    }
};
bool Transfers::interrupt = false;
std::size_t Transfers::most = 0;
unsigned Transfers::calls = 0;

// The direct reads (a whole file, and scattered rows) ask again after an
// interrupted or short transfer, from where it stopped, and end with every
// byte of the file in place.
TEST(FileStream, DirectReadsGoOnAfterInterruptedAndShortTransfers) {
    TempDir dir;
    std::string bytes(300 * 1024 + 11, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 53 + i / 777) & 0xFF);
    const std::string path = dir.write("cut.bin", bytes);
    struct Case {
        const char* what;
        bool interrupt;
        std::size_t most;
    } cases[] = {{"interrupted", true, 0}, {"short", false, 777}, {"interrupted and short", true, 4099}};
    // Restores the real read call when the test returns, even through a failed ASSERT, since
    // setReadCall affects every FileStream.
    struct Restore {
        ~Restore() { FileStream::setReadCall(nullptr); }
    } restore;
    FileStream::setReadCall(&Transfers::read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transfers::interrupt = c.interrupt;
        Transfers::most = c.most;
        Transfers::calls = 0;
        FileStream s;
        ASSERT_TRUE(s.open(path.c_str(), 273));
        std::string whole(bytes.size(), '\0');
        // The whole 307211-byte file is read in one call, through the hook, so interrupted and
        // short transfers must be retried until every byte is in place.
        ASSERT_EQ(s.read(&whole[0], static_cast<u32>(whole.size())), bytes.size());
        EXPECT_TRUE(whole == bytes);
        EXPECT_EQ(s.getPosition(), bytes.size());

        const u32 rows = 1000, row = 301;
        std::string out(std::size_t(rows) * row, '\0');
        std::vector<ReadSpan> spans;
        // 1000 rows of 301 bytes, placed bottom-up and read from offset 5: 301000 bytes ending at
        // 301005.
        for (u32 r = 0; r < rows; ++r) spans.push_back({&out[std::size_t(rows - 1 - r) * row], row});
        ASSERT_TRUE(s.seek(5, SEEK_ORIGIN_BEGIN));
        ASSERT_EQ(readSpans(&s, spans.data(), rows), rows * row);
        bool same = true;
        for (u32 r = 0; r < rows && same; ++r)
            same = out.compare(std::size_t(rows - 1 - r) * row, row, bytes, 5 + std::size_t(r) * row, row) == 0;
        EXPECT_TRUE(same);
        EXPECT_EQ(s.getPosition(), 5u + rows * row);
    }
}

TEST(FileStream, RefusesMissingFilesAndDirectories) {
    TempDir dir;
    FileStream s;
    // A missing file and a directory are both refused. The stream stays closed, reads 0 bytes and
    // reports length 0.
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
    // At the end (10), truncating to 4 pulls the position back to 4; extending to 6 then adds zero
    // bytes.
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
    // MemoryStream::open loads the file into memory and save writes it out again; a missing file
    // makes open fail.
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
    // Counts destructions through the caller's int, so the test can see when the helper or release
    // destroys the stream.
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

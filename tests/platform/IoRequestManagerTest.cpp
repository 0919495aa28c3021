/*
 * Tests an asynchronous file loader reached through getIoRequestManager. A request names a file
 * under the data root and a sink. A loader thread reads the file and calls the sink's onDecode,
 * while the matching onRequest completion arrives only from pump on the thread that calls it.
 * RecordingSink captures each callback's thread, stream position and contents. The fixture points
 * the file system at a temporary tree in SetUp and drains the manager in TearDown so no request
 * outlives a test.
 */
#include "TempDir.h"

#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

// Sizes the buffer by getLength, shrinks it to what read actually returned, and restores the
// original position, so a hook run after recording sees the stream where the loader left it.
std::string readFromStart(Stream* s) {
    std::string out(s->getLength(), '\0');
    u32 at = s->getPosition();
    s->seekToBegin();
    out.resize(s->read(out.data(), static_cast<u32>(out.size())));
    s->seek(static_cast<long>(at), SEEK_ORIGIN_BEGIN);
    return out;
}

// Records each callback with its thread, stream position and contents.
class RecordingSink : public IAsynStreamSink {
public:
    // One callback as seen at the moment it ran; for "stone-bytes" a decode gives position 0 and
    // data of 11 bytes.
    struct Event {
        std::string kind;  // "decode" or "request"
        std::thread::id thread;
        // False when the callback got a null stream, as a failed read's completion does; position
        // and data are then 0 and empty.
        bool hasStream;
        u32 position;
        std::string data;
        void* userData;
    };

    // Records before calling the hook, so the event exists even while a hook blocks, as the
    // cancel-wait test relies on.
    void onDecode(Stream* stream, void* userData) override {
        record("decode", stream, userData);
        if (decodeHook) decodeHook(stream, userData);
    }
    void onRequest(Stream* stream, void* userData) override {
        record("request", stream, userData);
        if (requestHook) requestHook(stream, userData);
    }

    // Returns a copy under the lock because decode callbacks append from the loader thread while
    // the test reads.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const Event& e : events()) out.push_back(e.kind);
        return out;
    }

    // Hooks are not guarded by the mutex, so tests set them before the request or at a point where
    // no callback can run, such as after waitIdle and before pump.
    std::function<void(Stream*, void*)> decodeHook;
    std::function<void(Stream*, void*)> requestHook;

private:
    void record(const char* kind, Stream* s, void* userData) {
        // The position is taken before readFromStart touches the stream.
        Event e{kind, std::this_thread::get_id(), s != nullptr, s ? s->getPosition() : 0u, s ? readFromStart(s) : "",
                userData};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

class IoRequestManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("Data/Tex/Stone.dds", "stone-bytes");
        m_dir.write("Data/Tex/Grass.dds", "grass");
        getFileSystem()->setDataRoot(m_dir.path());
    }
    void TearDown() override {
        // Synchronous mode is cleared first so anything still queued can be finished by the loader
        // before the wait.
        io()->setSynchronous(false);
        EXPECT_TRUE(io()->waitIdle(5000));
        // One pump delivers completions that finished but were never pumped, so the pending count
        // can reach zero.
        io()->pump();
        EXPECT_EQ(io()->getPendingCount(), 0);
        getFileSystem()->setDataRoot(".");
    }
    static IIoRequestManager* io() { return getIoRequestManager(); }

    // Pumps, as a client's frame loop would, until n completions came or time ran out.
    static int pumpUntil(int n) {
        // Sums pump's return, the count of completions delivered, sleeping 1 ms between passes;
        // gives less than n on timeout and may exceed n if one pump delivers more.
        int delivered = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (delivered < n && std::chrono::steady_clock::now() < deadline) {
            delivered += io()->pump();
            if (delivered < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return delivered;
    }

    TempDir m_dir;
};

TEST_F(IoRequestManagerTest, DecodeOnTheLoaderThreadThenCompletionOnThePumpingThread) {
    RecordingSink sink;
    int tag = 0;
    // The name differs from the file on disk in case and separators yet resolves to
    // Data/Tex/Stone.dds.
    ASSERT_TRUE(io()->request("data\\tex\\STONE.dds", &sink, &tag, 1, 0, 1));
    EXPECT_EQ(pumpUntil(1), 1);
    std::vector<RecordingSink::Event> ev = sink.events();
    ASSERT_EQ(sink.kinds(), (std::vector<std::string>{"decode", "request"}));
    // Decode ran on another thread; the completion ran on this one, inside pump.
    EXPECT_NE(ev[0].thread, std::this_thread::get_id());
    EXPECT_EQ(ev[1].thread, std::this_thread::get_id());
    for (const RecordingSink::Event& e : ev) {
        EXPECT_TRUE(e.hasStream);
        EXPECT_EQ(e.position, 0u) << e.kind << " starts at the beginning of the file";
        EXPECT_EQ(e.data, "stone-bytes");
        EXPECT_EQ(e.userData, &tag);
    }
}

TEST_F(IoRequestManagerTest, CompletionsArriveInRequestOrderAndOnlyWhenPumped) {
    RecordingSink a, b;
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &a, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->request("Data\\Tex\\Grass.dds", &b, nullptr, 1, 5, 1));
    // After waitIdle both files are decoded, yet the pending count stays 2 until the completions
    // are pumped.
    ASSERT_TRUE(io()->waitIdle(5000));
    EXPECT_EQ(a.kinds(), std::vector<std::string>{"decode"}) << "no completion without a pump";
    EXPECT_EQ(io()->getPendingCount(), 2);
    std::vector<std::string> order;
    a.requestHook = [&](Stream*, void*) { order.push_back("a"); };
    b.requestHook = [&](Stream*, void*) { order.push_back("b"); };
    EXPECT_EQ(io()->pump(), 2);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    // Each completion is delivered once; a second pump finds nothing.
    EXPECT_EQ(io()->pump(), 0);
}

TEST_F(IoRequestManagerTest, FailedReadsCompleteWithANullStreamAndNoDecode) {
    // A missing file, a path leaving the data root, and a directory.
    const char* names[] = {"Data\\Tex\\Missing.dds", "..\\outside.dds", "Data\\Tex"};
    for (const char* name : names) {
        RecordingSink sink;
        ASSERT_TRUE(io()->request(name, &sink, nullptr, 1, 0, 1)) << name;
        EXPECT_EQ(pumpUntil(1), 1) << name;
        std::vector<RecordingSink::Event> ev = sink.events();
        // A failed read skips onDecode and still completes, with a null stream.
        ASSERT_EQ(sink.kinds(), std::vector<std::string>{"request"}) << name;
        EXPECT_FALSE(ev[0].hasStream) << name;
    }
}

TEST_F(IoRequestManagerTest, RefusesRequestsWithoutAFileOrSink) {
    RecordingSink sink;
    // A null name, an empty name and a null sink are each refused, and nothing is queued.
    EXPECT_FALSE(io()->request(nullptr, &sink, nullptr, 1, 0, 1));
    EXPECT_FALSE(io()->request("", &sink, nullptr, 1, 0, 1));
    EXPECT_FALSE(io()->request("Data\\Tex\\Stone.dds", nullptr, nullptr, 1, 0, 1));
    EXPECT_EQ(io()->getPendingCount(), 0);
}

TEST_F(IoRequestManagerTest, CancelDropsQueuedAndFinishedRequestsOfThatFileAndSinkOnly) {
    RecordingSink a, b;
    // Nothing is read before the pump, so all four requests are still cancelable in the queue.
    io()->setSynchronous(true);  // keeps requests queued until the pump
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &a, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &a, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &b, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->request("Data\\Tex\\Grass.dds", &a, nullptr, 1, 0, 1));
    // Unlike request lookup, cancel matching is case-sensitive: the upper-case name removes
    // nothing.
    io()->cancelRequest("DATA\\TEX\\STONE.DDS", &a);  // names compare exactly
    EXPECT_EQ(io()->getPendingCount(), 4);
    io()->cancelRequest("Data\\Tex\\Stone.dds", &a);
    // Both of a's Stone requests go, leaving b's Stone and a's Grass: 4 - 2 = 2.
    EXPECT_EQ(io()->getPendingCount(), 2);
    EXPECT_EQ(io()->pump(), 2);
    EXPECT_EQ(a.kinds(), (std::vector<std::string>{"decode", "request"}));
    EXPECT_EQ(a.events()[0].data, "grass");
    EXPECT_EQ(b.kinds(), (std::vector<std::string>{"decode", "request"}));

    // Read and decoded on the loader thread, but not delivered yet.
    io()->setSynchronous(false);
    RecordingSink c;
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &c, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->waitIdle(5000));
    // Cancel after the decode but before the pump drops the finished completion too.
    io()->cancelRequest("Data\\Tex\\Stone.dds", &c);
    EXPECT_EQ(io()->pump(), 0);
    EXPECT_EQ(c.kinds(), std::vector<std::string>{"decode"});
}

TEST_F(IoRequestManagerTest, CancelWaitsForADecodeInProgressAndNothingFollows) {
    RecordingSink sink;
    std::mutex m;
    std::condition_variable cv;
    bool inDecode = false, release = false;
    std::atomic<bool> decodeDone{false}, cancelReturned{false}, decodeDoneBeforeCancel{false};
    // Signals that the decode has started, then holds the loader thread until released.
    sink.decodeHook = [&](Stream*, void*) {
        std::unique_lock<std::mutex> lock(m);
        inDecode = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        decodeDone = true;
    };
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &sink, nullptr, 1, 0, 1));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return inDecode; }));
    }
    std::thread canceller([&] {
        io()->cancelRequest("Data\\Tex\\Stone.dds", &sink);
        decodeDoneBeforeCancel = decodeDone.load();
        cancelReturned = true;
    });
    // A cancel that did not wait would most likely have returned within these 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cancelReturned) << "cancel must wait for the running decode";
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    }
    canceller.join();
    // The canceller read decodeDone right after cancelRequest returned, so true shows cancel
    // waited for the decode.
    EXPECT_TRUE(decodeDoneBeforeCancel);
    ASSERT_TRUE(io()->waitIdle(5000));
    EXPECT_EQ(io()->pump(), 0);
    EXPECT_EQ(sink.kinds(), std::vector<std::string>{"decode"});
}

TEST_F(IoRequestManagerTest, CancelFromInsideTheDecodeDoesNotWaitForItself) {
    RecordingSink sink;
    // Runs on the loader thread inside the decode; waiting for itself would deadlock, so cancel
    // must return and just drop the completion.
    sink.decodeHook = [&](Stream*, void*) { io()->cancelRequest("Data\\Tex\\Stone.dds", &sink); };
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &sink, nullptr, 1, 0, 1));
    ASSERT_TRUE(io()->waitIdle(5000));
    EXPECT_EQ(io()->pump(), 0);
    EXPECT_EQ(sink.kinds(), std::vector<std::string>{"decode"});
}

TEST_F(IoRequestManagerTest, SynchronousModeDoesEverythingInsideThePump) {
    io()->setSynchronous(true);
    RecordingSink sink;
    int again = 0;
    sink.requestHook = [&](Stream*, void*) {
        // A request made by a completion waits for the next pump.
        if (again++ == 0) io()->request("Data\\Tex\\Grass.dds", &sink, nullptr, 1, 0, 1);
    };
    ASSERT_TRUE(io()->request("Data\\Tex\\Stone.dds", &sink, nullptr, 1, 0, 1));
    // Returns false after 1000 ms because in synchronous mode the queued request is not processed
    // without a pump.
    EXPECT_FALSE(io()->waitIdle(1000)) << "nothing moves before the pump";
    EXPECT_TRUE(sink.events().empty());
    // Only one completion is counted: the request made by the hook is queued for the next pump.
    EXPECT_EQ(io()->pump(), 1);
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"decode", "request"}));
    for (const RecordingSink::Event& e : sink.events()) EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_EQ(io()->getPendingCount(), 1);
    EXPECT_EQ(io()->pump(), 1);
    EXPECT_EQ(sink.events().back().data, "grass");
    // A zero timeout succeeds once nothing is queued.
    EXPECT_TRUE(io()->waitIdle(0));
}

// Many requests with cancels racing the loader: once cancelRequest has
// returned, no callback of that request may arrive.
TEST_F(IoRequestManagerTest, NoCallbackAfterCancelUnderLoad) {
    struct Sink : IAsynStreamSink {
        // Set right after cancelRequest returns; any callback that follows counts as late.
        std::atomic<bool> cancelled{false};
        std::atomic<int> late{0};
        std::atomic<int> completions{0};
        void onDecode(Stream*, void*) override {
            if (cancelled) ++late;
        }
        void onRequest(Stream*, void*) override {
            if (cancelled) ++late;
            ++completions;
        }
    };
    const int n = 300;
    // Sized once so each sink's address stays fixed while requests hold it.
    std::vector<Sink> sinks(n);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(io()->request(i % 2 ? "Data\\Tex\\Stone.dds" : "Data\\Tex\\Grass.dds", &sinks[i], nullptr, 1, 0, 1));
        // Every third index, 0, 3, ... 297, is cancelled: 100 of 300, so 200 complete, which is n
        // - (n + 2) / 3.
        if (i % 3 == 0) {
            io()->cancelRequest(i % 2 ? "Data\\Tex\\Stone.dds" : "Data\\Tex\\Grass.dds", &sinks[i]);
            sinks[i].cancelled = true;
        }
        // Pumping every seventh iteration interleaves deliveries with the cancels.
        if (i % 7 == 0) io()->pump();
    }
    ASSERT_TRUE(io()->waitIdle(10000));
    io()->pump();
    int expected = 0;
    for (Sink& s : sinks) {
        EXPECT_EQ(s.late.load(), 0);
        expected += s.cancelled ? 0 : 1;
        EXPECT_EQ(s.completions.load(), s.cancelled ? 0 : 1);
    }
    EXPECT_EQ(expected, n - (n + 2) / 3);
}


// The process may end with requests queued, one being decoded and completions
// never pumped: the loader thread is stopped and joined, nothing crashes.
struct SlowSink : IAsynStreamSink {
    // The 20 ms sleep makes it likely that a decode is running when the process exits.
    void onDecode(Stream*, void*) override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
    // Exit code 3 would fail ExitedWithCode(0) if any completion were delivered during exit.
    void onRequest(Stream*, void*) override { std::_Exit(3); }  // no completion is delivered at exit
};
// A global, so the sink stays alive while the loader thread is stopped during exit.
SlowSink g_slowSink;

TEST(IoRequestManagerExit, PendingRequestsAtExitEndCleanly) {
    // The threadsafe style runs the child in a fresh process, so it does not inherit the loader
    // thread's state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child queues 20 requests, lets the loader start, and exits normally; any stderr output
    // is accepted.
    EXPECT_EXIT(
        {
            static TempDir dir;  // removed by the exit's static destructors
            dir.write("a.bin", "a");
            getFileSystem()->setDataRoot(dir.path());
            for (int i = 0; i < 20; ++i) getIoRequestManager()->request("a.bin", &g_slowSink, nullptr, 1, 0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

#ifdef MORVANE_OLDER_BUILD
TEST_F(IoRequestManagerTest, OlderFileSystemRequestGoesThroughTheRequestManager) {
    RecordingSink sink;
    // The sink also serves as user data, which the completion must carry back unchanged.
    ASSERT_TRUE(getFileSystem()->request("data\\tex\\grass.DDS", &sink, &sink, 600));
    EXPECT_EQ(pumpUntil(1), 1);
    ASSERT_EQ(sink.kinds(), (std::vector<std::string>{"decode", "request"}));
    EXPECT_EQ(sink.events()[1].data, "grass");
    EXPECT_EQ(sink.events()[1].userData, &sink);
    // A null sink is refused through this path as well.
    EXPECT_FALSE(getFileSystem()->request("x", nullptr, nullptr, 600));
}
#endif

}  // namespace

/*
 * Exercises process-wide services: the performance option word, the tick clock with a replaceable
 * source, the sample profiler, the handle table and UTF-8 widening. Most of these keep global
 * state that every test in the process shares. Each test therefore puts back what it changes: the
 * option word returns to all bits, the tick source returns to nullptr, and the profile is cleared
 * at the start and end of each profile test. The profile tests are compiled only in builds that
 * leave the guarding macro undefined.
 */
#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

// The option word is global. The test checks the all-bits default, then checks that a set value
// reads back exactly (0x40 | 0x100 = 0x140). It then restores all bits so that later tests again
// see the default.
TEST(Perf, OptionsDefaultToEveryBitAndAreSettable) {
    EXPECT_EQ(getPerfOption(), 0xFFFFFFFFu);
    setPerfOption(0x40 | 0x100);
    EXPECT_EQ(getPerfOption(), 0x140u);
    setPerfOption(0xFFFFFFFFu);
}

// getTickCount returns this value once fakeClock is installed with setTickSource; the test moves
// it to simulate time passing.
u32 g_fakeNow = 0;
u32 fakeClock() { return g_fakeNow; }

TEST(Perf, TickCountIsMonotonicAndInjectable) {
    u32 a = getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    u32 b = getTickCount();
    // The difference is unsigned, so a wrap of the clock between a and b still gives the elapsed
    // count. Against a 20 ms sleep, 15 leaves slack for timer granularity, and 5000 is a loose
    // ceiling for a slow machine.
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);

    // This starts 16 below the u32 maximum, so adding 0x20 wraps to 0x10. The test checks that
    // getTickCount passes the injected value through unchanged, wrap included.
    g_fakeNow = 0xFFFFFFF0u;
    setTickSource(fakeClock);
    EXPECT_EQ(getTickCount(), 0xFFFFFFF0u);
    g_fakeNow += 0x20;
    EXPECT_EQ(getTickCount(), 0x10u);
    // Passing nullptr restores the real clock, which must again read close to b.
    setTickSource(nullptr);
    EXPECT_GE(getTickCount() - b, 0u);
    EXPECT_LT(getTickCount() - b, 5000u);
}

#ifndef MORVANE_OLDER_BUILD
// Names are kept in the order samples begin, whether a ppSample object or an explicit
// beginSample/endSample pair begins them; clearSamples empties the list.
TEST(Profile, RecordsTheNamesOfSamplesBegun) {
    // The profile is shared by the whole process, so each profile test clears it before and after.
    getProfile()->clearSamples();
    {
        ppSample outer("createModel");
        getProfile()->beginSample("loadFeiBian");
        getProfile()->endSample();
        ppSample inner("loadModel", 3);
    }
    EXPECT_EQ(getProfile()->getSampleNames(), (std::vector<std::string>{"createModel", "loadFeiBian", "loadModel"}));
    getProfile()->clearSamples();
    EXPECT_TRUE(getProfile()->getSampleNames().empty());
}

TEST(Profile, KeepsOnlyTheLatestSamplesWhenSampledEveryFrame) {
    getProfile()->clearSamples();
    // 10000 samples, the last named "last". The profile must keep fewer than it was given, and the
    // newest must still be at the back, so the oldest are the ones dropped.
    for (int i = 0; i < 10000; ++i) ppSample s(i == 9999 ? "last" : "Mpw::Draw");
    std::vector<std::string> names = getProfile()->getSampleNames();
    ASSERT_FALSE(names.empty());
    EXPECT_LT(names.size(), 10000u);
    EXPECT_EQ(names.back(), "last");
    getProfile()->clearSamples();
}

TEST(Profile, KeepsTheTextANameHadWhenItsSampleBegan) {
    getProfile()->clearSamples();
    char name[16] = "alpha";
    { ppSample s(name); }
    // The buffer is rewritten after its sample has ended, yet the list must still read alpha and
    // beta, so the text is copied when the sample begins.
    std::strcpy(name, "beta");
    { ppSample s(name); }
    std::strcpy(name, "gamma");
    // A null name is recorded as an empty string; gamma is never sampled.
    getProfile()->beginSample(nullptr);
    getProfile()->endSample();
    EXPECT_EQ(getProfile()->getSampleNames(), (std::vector<std::string>{"alpha", "beta", ""}));
    getProfile()->clearSamples();
}

// Writable storage of the program's own image sits next to its literals; a
// name kept there may change between samples all the same.
char g_writableName[16];

// Each of three buffers takes the texts first, second, first, and each text is sampled twice. The
// expected list ends with first again, so a name met at an address already seen must be read
// afresh, never taken from what that address held earlier.
TEST(Profile, KeepsTheTextOfANameRewrittenInPlaceWhereverItLives) {
    std::vector<char> heap(16);
    static char staticName[16];
    const struct {
        const char* where;
        char* buffer;
    } cases[] = {
        {"global", g_writableName},
        {"function static", staticName},
        {"heap", heap.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        getProfile()->clearSamples();
        for (const char* text : {"first", "second", "first"}) {
            std::strcpy(c.buffer, text);
            for (int repeat = 0; repeat < 2; ++repeat) {
                ppSample s(c.buffer);
            }
        }
        EXPECT_EQ(getProfile()->getSampleNames(),
                  (std::vector<std::string>{"first", "first", "second", "second", "first", "first"}));
    }
    getProfile()->clearSamples();
}

TEST(Profile, KeepsTheOrderOfSamplesAcrossThreads) {
    getProfile()->clearSamples();
    { ppSample s("render 1"); }
    // The join comes before the next sample, so the begin order across threads is fixed and the
    // expected list can be exact.
    std::thread([] { ppSample s("loader 1"); }).join();
    { ppSample s("render 2"); }
    // A thread started later may take over the ended thread's record.
    std::thread([] { ppSample s("loader 2"); }).join();
    { ppSample s("render 3"); }
    EXPECT_EQ(getProfile()->getSampleNames(),
              (std::vector<std::string>{"render 1", "loader 1", "render 2", "loader 2", "render 3"}));
    getProfile()->clearSamples();
    EXPECT_TRUE(getProfile()->getSampleNames().empty());
}
#endif

// Handle 0 is never issued and always maps to null; after closeHandle, an id maps to null.
TEST(Handles, ClosedHandlesGiveNullAndAreNotReissued) {
    int a = 0, b = 0;
    Handle ha = createHandle(&a);
    Handle hb = createHandle(&b);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(getHandleData(ha), &a);
    EXPECT_EQ(getHandleData(hb), &b);
    closeHandle(ha);
    EXPECT_EQ(getHandleData(ha), nullptr);
    EXPECT_EQ(getHandleData(0), nullptr);
    // Creating a handle again for the same pointer must give an id different from the one just
    // closed.
    Handle hc = createHandle(&a);
    EXPECT_NE(hc, ha) << "a closed id is not handed out again at once";
    closeHandle(hb);
    closeHandle(hc);
    closeHandle(hc);  // twice is harmless
}

TEST(Handles, ACloseOnOneThreadIsSeenByAnother) {
    int a = 0;
    Handle h = createHandle(&a);
    // Two promises fix the order: the reader looks h up, then the main thread closes it, and only
    // then does the reader look again. after starts non-null, so a skipped second lookup fails the
    // test.
    std::promise<void> looked, closed;
    void* before = nullptr;
    void* after = &a;
    std::thread reader([&] {
        before = getHandleData(h);
        looked.set_value();
        closed.get_future().wait();
        after = getHandleData(h);
    });
    looked.get_future().wait();
    closeHandle(h);
    closed.set_value();
    reader.join();
    EXPECT_EQ(before, &a);
    EXPECT_EQ(after, nullptr);
}

// Four threads each create 1000 handles, check every lookup, then close their own. One thread's
// closes can overlap another's creates, so 4000 distinct ids in the set show that no id was issued
// twice during the run.
TEST(Handles, AreSafeAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<std::vector<Handle>> issued(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&issued, t] {
            for (int i = 0; i < 1000; ++i) {
                Handle h = createHandle(&issued);
                EXPECT_EQ(getHandleData(h), &issued);
                issued[t].push_back(h);
            }
            for (Handle h : issued[t]) closeHandle(h);
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<Handle> all;
    for (auto& v : issued) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 4000u);
}

// A valid sequence widens to one wchar_t per code point; the emoji case expects a single unit, as
// with a 32-bit wchar_t. Each byte that cannot start or continue a valid sequence becomes one
// U+FFFD. For example, the surrogate's three bytes give three replacements, and the two bytes of
// the cut-short sequence before z give two.
TEST(Autostring, WidensUtf8AndReplacesInvalidBytes) {
    struct Case {
        const char* narrow;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"", L""},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"a\xFFz", L"a\uFFFDz"},                    // never a lead byte
        {"\x80", L"\uFFFD"},                        // stray continuation
        {"\xC3", L"\uFFFD"},                        // cut short at the end
        {"\xE4\xB8z", L"\uFFFD\uFFFDz"},            // cut short before a letter
        {"\xC0\xAF", L"\uFFFD\uFFFD"},              // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},    // a surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(autostring(c.narrow).wstr(), c.wide) << c.narrow;
    // A null input widens to an empty string, not a null pointer.
    EXPECT_STREQ(autostring(nullptr).c_wstr(), L"");
}

}  // namespace

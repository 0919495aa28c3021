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

TEST(Perf, OptionsDefaultToEveryBitAndAreSettable) {
    EXPECT_EQ(getPerfOption(), 0xFFFFFFFFu);
    setPerfOption(0x40 | 0x100);
    EXPECT_EQ(getPerfOption(), 0x140u);
    setPerfOption(0xFFFFFFFFu);
}

u32 g_fakeNow = 0;
u32 fakeClock() { return g_fakeNow; }

TEST(Perf, TickCountIsMonotonicAndInjectable) {
    u32 a = getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    u32 b = getTickCount();
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);

    g_fakeNow = 0xFFFFFFF0u;
    setTickSource(fakeClock);
    EXPECT_EQ(getTickCount(), 0xFFFFFFF0u);
    g_fakeNow += 0x20;
    EXPECT_EQ(getTickCount(), 0x10u);
    setTickSource(nullptr);
    EXPECT_GE(getTickCount() - b, 0u);
    EXPECT_LT(getTickCount() - b, 5000u);
}

#ifndef MORVANE_OLDER_BUILD
TEST(Profile, RecordsTheNamesOfSamplesBegun) {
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
    std::strcpy(name, "beta");
    { ppSample s(name); }
    std::strcpy(name, "gamma");
    getProfile()->beginSample(nullptr);
    getProfile()->endSample();
    EXPECT_EQ(getProfile()->getSampleNames(), (std::vector<std::string>{"alpha", "beta", ""}));
    getProfile()->clearSamples();
}

// Writable storage of the program's own image sits next to its literals; a
// name kept there may change between samples all the same.
char g_writableName[16];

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
    Handle hc = createHandle(&a);
    EXPECT_NE(hc, ha) << "a closed id is not handed out again at once";
    closeHandle(hb);
    closeHandle(hc);
    closeHandle(hc);  // twice is harmless
}

TEST(Handles, ACloseOnOneThreadIsSeenByAnother) {
    int a = 0;
    Handle h = createHandle(&a);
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
    EXPECT_STREQ(autostring(nullptr).c_wstr(), L"");
}

TEST(Memory, AllocationsAreCountedAndGivenBack) {
    std::size_t before = mem_allocCount();
    void* p = mem_alloc(64);
    void* z = mem_alloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(z, nullptr) << "a zero-size block is still a block";
    EXPECT_EQ(mem_allocCount(), before + 2);
    std::memset(p, 0xA5, 64);
    mem_free(p);
    mem_free(z);
    mem_free(nullptr);
}

// Sets an environment variable for a scope, and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// The foundation's heap is its own: a pointer it did not give must not be
// freed into it, whatever the C allocator underneath would accept. Each
// misuse is counted and the block left to its owner, who frees it here.
struct Misuse {
    const char* what;
    void* (*make)();     // the pointer handed to mem_free
    void (*owner)(void*);  // frees it the way it was allocated, after the test
};
const Misuse kMisuses[] = {
    {"a block of the C allocator", [] { return std::malloc(8); }, [](void* p) { std::free(p); }},
    {"a block of operator new", [] { return static_cast<void*>(new int(1)); },
     [](void* p) { delete static_cast<int*>(p); }},
    {"a block freed twice",
     [] {
         void* p = mem_alloc(16);
         mem_free(p);
         return p;
     },
     [](void*) {}},
    {"an address inside a block", [] { return static_cast<void*>(static_cast<char*>(mem_alloc(32)) + 16); },
     [](void* p) { mem_free(static_cast<char*>(p) - 16); }},
};

TEST(Memory, FreeingABlockItDidNotGiveIsCountedAndLeftAlone) {
    ScopedEnvironment report("STOLVAR_MEMORY_CHECK", nullptr);
    for (const Misuse& m : kMisuses) {
        void* p = m.make();
        const std::size_t before = mem_misuseCount();
        ::testing::internal::CaptureStderr();
        mem_free(p);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mem_misuseCount(), before + 1) << m.what;
        EXPECT_NE(said.find("was not given by mem_alloc"), std::string::npos) << m.what << ": " << said;
        m.owner(p);
    }
}

TEST(MemoryDeathTest, FreeingABlockItDidNotGiveStopsATestRun) {
    ScopedEnvironment fatal("STOLVAR_MEMORY_CHECK", "abort");
    for (const Misuse& m : kMisuses) {
        void* p = m.make();
        EXPECT_DEATH(mem_free(p), "mem_free: 0x[0-9a-f]+ was not given by mem_alloc") << m.what;
        m.owner(p);
    }
}

}  // namespace

/*
 * Tests the global trace service: the overall and per-module levels, module names, the sink that
 * receives each line, the default sink on standard error, and recorded debugger breaks. The
 * fixture resets all trace state and installs a sink that appends every line to m_lines under a
 * mutex, since lines may come from several threads. TearDown resets again so the sink, which
 * captures this, is not left installed after the fixture is gone. say hides the two output
 * signatures, passing module 0 where output takes a module.
 */
#include <stolvar/Stolvar.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace stolvar;

namespace {

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetTrace();
        setTraceSink([this](const TraceLine& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    void TearDown() override { resetTrace(); }

    void say(const char* text, int level = TL_ERROR, const char* file = "..\\Src\\Morvane\\X", int line = 7) {
#ifdef MORVANE_OLDER_BUILD
        output(text, level, file, line);
#else
        output(0, text, level, file, line);
#endif
    }

    std::mutex m_mutex;
    std::vector<TraceLine> m_lines;
};

TEST_F(TraceTest, DefaultsAllowEveryLevel) {
    // After a reset, both the overall and the module level read -1; module 0 is named Eng, and
    // module 3 has no name.
    EXPECT_EQ(getTraceLevel(), -1);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(getModuleTraceLevel(0), -1);
    EXPECT_STREQ(getModuleTraceName(0), "Eng");
    EXPECT_EQ(getModuleTraceName(3), nullptr);
#endif
}

TEST_F(TraceTest, SettersAndResetAreSeenByTheGetters) {
    setTraceLevel(TL_ERROR | TL_WARNING);
    EXPECT_EQ(getTraceLevel(), TL_ERROR | TL_WARNING);
    setModuleTraceLevel(0, TL_INFO);
    setModuleTraceName(0, "Cli");
#ifndef MORVANE_OLDER_BUILD
    // A name pointer fetched before the name is cleared must stay readable afterwards, while the
    // getter itself returns null once the name is set to nullptr.
    const char* before = getModuleTraceName(0);
    EXPECT_EQ(getModuleTraceLevel(0), TL_INFO);
    EXPECT_STREQ(before, "Cli");
    setModuleTraceName(0, nullptr);
    EXPECT_EQ(getModuleTraceName(0), nullptr);
    EXPECT_STREQ(before, "Cli") << "a name handed out stays readable";
#endif
    resetTrace();
    EXPECT_EQ(getTraceLevel(), -1);
#ifndef MORVANE_OLDER_BUILD
    EXPECT_EQ(getModuleTraceLevel(0), -1);
    EXPECT_STREQ(getModuleTraceName(0), "Eng");
#endif
}

TEST_F(TraceTest, SinkReceivesEachLineVerbatim) {
    // The text contains %s and %n and must arrive unchanged; null text and a null file arrive as
    // empty strings.
    say("[Eng]ERROR: 100%s %n done\n", TL_ERROR, "..\\Src\\Morvane\\ModelManager", 412);
    say(nullptr, TL_WARNING, nullptr, 0);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0].module, 0);
    EXPECT_EQ(m_lines[0].text, "[Eng]ERROR: 100%s %n done\n") << "never used as a format";
    EXPECT_EQ(m_lines[0].level, TL_ERROR);
    EXPECT_EQ(m_lines[0].file, "..\\Src\\Morvane\\ModelManager");
    EXPECT_EQ(m_lines[0].line, 412);
    EXPECT_EQ(m_lines[1].text, "");
    EXPECT_EQ(m_lines[1].file, "");
}

TEST_F(TraceTest, DefaultSinkWritesTheTextToStandardError) {
    // nullptr restores the default sink, which writes the text alone, with no file or level added.
    setTraceSink(nullptr);
    ::testing::internal::CaptureStderr();
    say("plain %d line\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plain %d line\n");
}

TEST_F(TraceTest, LinesFromManyThreadsArriveWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            std::string text = "thread " + std::to_string(t) + "\n";
            // 4 threads × 500 lines = 2000, and every captured line must start with its thread
            // prefix.
            for (int i = 0; i < 500; ++i) say(text.c_str(), TL_INFO, "f", i);
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(m_lines.size(), 2000u);
    for (const TraceLine& l : m_lines) EXPECT_EQ(l.text.rfind("thread ", 0), 0u);
}

TEST_F(TraceTest, SinkMayTraceAndReplaceItself) {
    int calls = 0;
    // Trace of outer: the sink counts it and traces inner, which reaches this same sink (calls 2)
    // rather than stderr, and then switches to the default sink. after therefore goes only to
    // stderr, and calls stays 2.
    setTraceSink([&](const TraceLine& line) {
        ++calls;
        if (line.text == "outer") {
            say("inner");
            setTraceSink(nullptr);
        }
    });
    ::testing::internal::CaptureStderr();
    say("outer");
    say("after\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
    EXPECT_EQ(calls, 2);
}

#ifndef MORVANE_OLDER_BUILD
TEST_F(TraceTest, DebuggerBreakRecordsAndCarriesOn) {
    bool flag = false;
    debuggerBreak("count > 0", "..\\Src\\Morvane\\Material", 88, &flag);
    debuggerBreak(nullptr, nullptr, 3, nullptr);
    EXPECT_FALSE(flag) << "the per-site flag is the caller's";
    ASSERT_EQ(getBreakCount(), 2);
    EXPECT_EQ(getBreak(0).expression, "count > 0");
    EXPECT_EQ(getBreak(0).file, "..\\Src\\Morvane\\Material");
    EXPECT_EQ(getBreak(0).line, 88);
    EXPECT_EQ(getBreak(1).expression, "");
    EXPECT_EQ(getBreak(5).line, 0);
    resetTrace();
    EXPECT_EQ(getBreakCount(), 0);
}
#endif

}  // namespace

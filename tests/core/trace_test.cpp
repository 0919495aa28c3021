// Trace line format, level gates, assertions and the line buffer.
#include "core/Trace.h"
#include "core/TraceBuffer.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>
#include <stolvar/Trace.h>

#include <string>

using testsupport::TraceCapture;

namespace {
// Resets the trace settings on construction and again on destruction, so each test starts from the
// defaults even though tests change levels and module names.
struct TraceDefaults {
    TraceDefaults() { stolvar::resetTrace(); }
    ~TraceDefaults() { stolvar::resetTrace(); }
};
}  // namespace

// Capacity starts at 256: 255 characters plus the terminator fit, the 256th character moves it to
// 512, and 300 more bring the length to 556, which needs 557 bytes and moves it to 768.
TEST(TraceBuffer, GrowsInSteps) {
    qel::TraceBuffer b;
    EXPECT_EQ(b.capacity(), 256);
    b.append(std::string(255, 'a').c_str());
    EXPECT_EQ(b.capacity(), 256) << "255 characters fit the inline store";
    b.appendChar('b');
    EXPECT_EQ(b.capacity(), 512);
    EXPECT_EQ(b.length(), 256);
    b.append(std::string(300, 'c').c_str(), 300);
    EXPECT_EQ(b.capacity(), 768);
    EXPECT_EQ(std::string(b.c_str()).size(), 556u);
}

// A null pointer, an empty string (even with a huge length bound), a zero length and a zero
// character each add nothing, while a bound of 3 copies only "abc" from "abcdef".
TEST(TraceBuffer, NullEmptyAndZeroCharacterAddNothing) {
    qel::TraceBuffer b;
    b.append(nullptr).append("", ~0u).append("abc", 0).appendChar(0);
    EXPECT_EQ(b.length(), 0);
    EXPECT_STREQ(b.c_str(), "");
    b.append("abcdef", 3);
    EXPECT_STREQ(b.c_str(), "abc");
}

#ifndef MORVANE_OLDER_BUILD

// With the default name, module 0 prints "[Eng]" in front of the level prefix; after its name is
// set to null, the brackets stay but are empty.
TEST(TraceLines, FrameWithAndWithoutModuleName) {
    TraceDefaults defaults;
    TraceCapture capture;
    qel::traceLine(qel::TRACE_ERROR, "..\\Src\\Morvane\\Test", 7, {"x"});
    stolvar::setModuleTraceName(0, nullptr);
    qel::traceLine(qel::TRACE_ERROR, "..\\Src\\Morvane\\Test", 8, {"x"});
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[Eng]ERROR: x\n");
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\Test");
    EXPECT_EQ(lines[0].line, 7);
    EXPECT_EQ(lines[1].text, "[]ERROR: x\n");
}

// Levels are single bits, 1 through 16, and each maps to its own prefix.
TEST(TraceLines, EveryLevelHasItsPrefix) {
    TraceDefaults defaults;
    TraceCapture capture;
    const struct {
        int level;
        const char* text;
    } cases[] = {{1, "[Eng]INFO: m\n"},
                 {2, "[Eng]TRACE: m\n"},
                 {4, "[Eng]WARNING: m\n"},
                 {8, "[Eng]ERROR: m\n"},
                 {16, "[Eng]EMPHASIS: m\n"}};
    for (const auto& c : cases) qel::traceLine(c.level, "f", 1, {"m"});
    auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(texts[i], cases[i].text);
}

// A line is written only if both the global level and module 0's level admit it; each of the two
// calls fails one of them, so neither prints.
TEST(TraceLines, BothMasksGateButAssertionsIgnoreThem) {
    TraceDefaults defaults;
    TraceCapture capture;
    stolvar::setTraceLevel(8);
    stolvar::setModuleTraceLevel(0, 16);
    qel::traceLine(qel::TRACE_ERROR, "f", 1, {"hidden"});
    stolvar::setModuleTraceLevel(0, 8);
    stolvar::setTraceLevel(16);
    qel::traceLine(qel::TRACE_ERROR, "f", 1, {"hidden"});
    EXPECT_TRUE(capture.lines().empty());

    // A failing assertion prints at level 8 despite both masks and records one break holding the
    // expression text; a passing assertion prints nothing.
    int breaksBefore = stolvar::getBreakCount();
    int count = 3;
    QEL_ASSERT(count < 2, "..\\Src\\Morvane\\Test", 99);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[Eng]ASSERT: count < 2\n");
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].line, 99);
    ASSERT_EQ(stolvar::getBreakCount(), breaksBefore + 1);
    EXPECT_EQ(stolvar::getBreak(breaksBefore).expression, "count < 2");
    QEL_ASSERT(count > 2, "..\\Src\\Morvane\\Test", 100);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// The 300-character message overflows the 256-byte store, yet all the pieces arrive joined into
// one line.
TEST(TraceLines, LongMessagesArriveWhole) {
    TraceDefaults defaults;
    TraceCapture capture;
    std::string message(300, 'z');
    qel::traceLine(qel::TRACE_WARNING, "f", 1, {message, " and ", "more"});
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "[Eng]WARNING: " + message + " and more\n");
}

// Percent signs pass through unchanged rather than being read as format directives.
TEST(TraceLines, TextIsNeverAFormat) {
    TraceDefaults defaults;
    TraceCapture capture;
    qel::traceLine(qel::TRACE_ERROR, "f", 1, {"%s%n%x"});
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "[Eng]ERROR: %s%n%x\n");
}

#else

// Only levels 4 and 8 print, with no module frame, and the assertion prints nothing; after the
// level is set to 4, errors are silenced too.
TEST(TraceLines, OlderBuildWritesOnlyErrorsAndWarningsWithoutFrame) {
    TraceDefaults defaults;
    TraceCapture capture;
    for (int level : {1, 2, 4, 8, 16}) qel::traceLine(level, "f", 3, {"m"});
    QEL_ASSERT(1 < 0, "f", 4);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "WARNING: m\n");
    EXPECT_EQ(lines[1].text, "ERROR: m\n");
    EXPECT_EQ(lines[1].line, 3);
    stolvar::setTraceLevel(4);
    qel::traceLine(qel::TRACE_ERROR, "f", 3, {"m"});
    EXPECT_EQ(capture.lines().size(), 2u);
}

#endif

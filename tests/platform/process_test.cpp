/*
 * Checks how a tracer's process id is read out of text laid out like Linux's /proc status file,
 * and what the Win32-style process calls report for the running test. The parser is fed fixed
 * texts, so its edge cases need no real tracer; 0 stands for no tracer, and also for a field that
 * is missing or not a number.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>

namespace {

struct StatusCase {
    const char *name;
    const char *text;
    long tracer;
};

class TracerPidTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TracerPidTest, FieldIsFoundOnItsOwnLine) {
    EXPECT_EQ(tracerPidFromStatusText(GetParam().text), GetParam().tracer);
}

// In OnlyAtLineStart the first match for the field's name lies inside the Name value, where a
// plain search would read 9. The real field starts the next line and gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, TracerPidTest,
                         ::testing::Values(StatusCase{"NotTraced", "Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n", 0},
                                           StatusCase{"Traced", "Name:\tx\nTracerPid:\t4242\nUid:\t0\n", 4242},
                                           StatusCase{"LastLineWithoutNewline", "Name:\tx\nTracerPid:\t17", 17},
                                           StatusCase{"Missing", "Name:\tx\nPid:\t5\n", 0},
                                           StatusCase{"NotANumber", "TracerPid:\tabc\n", 0},
                                           StatusCase{"OnlyAtLineStart", "Name:\tTracerPid: 9\nTracerPid:\t0\n", 0},
                                           StatusCase{"Empty", "", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Process, NoTracerUnderTheTestRunner) {
    // The suite runs untraced; under a debugger this check is expected to fail.
    EXPECT_FALSE(IsDebuggerPresent());
    EXPECT_GT(GetCurrentProcessId(), 0u);
}

} // namespace

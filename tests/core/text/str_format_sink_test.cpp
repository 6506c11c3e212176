#include "core/text/str_format_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FormatSink, BoundedWritesStopCountingAtTheLimit) {
    char b[4] = {'X', 'X', 'X', 'X'};
    FormatSink sink = formatSinkBounded(b, 2);
    for (char c : std::string("abc"))
        formatSinkPut(&sink, c);
    EXPECT_EQ(sink.count, 2);
    EXPECT_TRUE(formatSinkFull(&sink));
    EXPECT_EQ(std::string(b, 4), "abXX");
}

TEST(FormatSink, TextWritesWithoutLimit) {
    char b[8] = {};
    FormatSink sink = formatSinkText(b);
    for (char c : std::string("abcdef"))
        formatSinkPut(&sink, c);
    EXPECT_EQ(sink.count, 6);
    EXPECT_FALSE(formatSinkFull(&sink));
    EXPECT_STREQ(b, "abcdef");
}

TEST(FormatSink, TextSourceEndsAtNulAndPushBackComesFirst) {
    FormatSink src = formatSinkSource("a\xFF");
    EXPECT_EQ(formatSinkGet(&src), 'a');
    EXPECT_EQ(formatSinkGet(&src), 0xFF); // bytes read as unsigned
    EXPECT_EQ(formatSinkConsumed(&src), 2);
    formatSinkUnget(&src, 0xFF);
    EXPECT_EQ(formatSinkConsumed(&src), 1);
    EXPECT_EQ(formatSinkGet(&src), 0xFF);
    EXPECT_EQ(formatSinkGet(&src), -1);
    EXPECT_EQ(formatSinkGet(&src), -1);
    formatSinkUnget(&src, -1); // the end of input is not given back
    EXPECT_EQ(src.pushedBack, -1);
    EXPECT_EQ(formatSinkConsumed(&src), 2);
}

TEST(FormatSink, BoundedSourceReadsOnlyLimitBytes) {
    char b[] = {'x', 'y', 'z'};
    FormatSink src = formatSinkBounded(b, 2);
    EXPECT_EQ(formatSinkGet(&src), 'x');
    EXPECT_EQ(formatSinkGet(&src), 'y');
    EXPECT_EQ(formatSinkGet(&src), -1);
}

} // namespace

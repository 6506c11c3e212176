/*
 * Checks the byte cursor that formatting writes through and scanning reads through. The same
 * structure is a bounded or unbounded destination, or a source that can take a byte back; the
 * cursor, the count and the limit decide what the next call does. Single puts serve as the
 * reference, and block writes and repeated bytes must leave identical state.
 */
#include "core/text/str_format_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FormatSink, BoundedWritesStopCountingAtTheLimit) {
    char b[4] = {'X', 'X', 'X', 'X'};
    // With limit 2 the third put is dropped: it neither stores c nor raises the count, and no NUL
    // is added.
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

// A write of a piece, or of a repeated byte, leaves the buffer, the cursor and the count exactly as the same
// bytes put one at a time do, whatever is left of a bounded sink.
struct PieceCase {
    const char *name;
    bool bounded;
    uint32_t limit;
    size_t already; // bytes put before the piece
    size_t length;
};

class FormatSinkPieces : public ::testing::TestWithParam<PieceCase> {};

// Two sinks get the same leading dots, then one takes the bytes singly and the other as a block.
// In CutShort, limit 8 less 2 dots leaves room for 6 of the 10 bytes; in AlreadyFull, two of the 6
// dots are already dropped.
TEST_P(FormatSinkPieces, WriteAndRepeatEqualSinglePuts) {
    const PieceCase &c = GetParam();
    const std::string piece = std::string("0123456789abcdefghij").substr(0, c.length);
    for (bool repeat : {false, true}) {
        char one[32], whole[32];
        std::memset(one, 'X', sizeof one);
        std::memset(whole, 'X', sizeof whole);
        FormatSink a = c.bounded ? formatSinkBounded(one, c.limit) : formatSinkText(one);
        FormatSink b = c.bounded ? formatSinkBounded(whole, c.limit) : formatSinkText(whole);
        for (size_t i = 0; i < c.already; ++i) {
            formatSinkPut(&a, '.');
            formatSinkPut(&b, '.');
        }
        for (size_t i = 0; i < c.length; ++i)
            formatSinkPut(&a, repeat ? '*' : piece[i]);
        if (repeat)
            formatSinkRepeat(&b, '*', c.length);
        else
            formatSinkWrite(&b, piece.data(), c.length);
        // Comparing the whole arrays also catches a write past the limit, since untouched bytes
        // keep the X fill.
        EXPECT_EQ(std::string(one, sizeof one), std::string(whole, sizeof whole)) << c.name << " repeat " << repeat;
        EXPECT_EQ(a.count, b.count) << c.name;
        EXPECT_EQ(a.cursor - one, b.cursor - whole) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatSinkPieces,
    ::testing::Values(PieceCase{"TextSink", false, 0, 3, 12}, PieceCase{"FitsWithRoomToSpare", true, 20, 2, 10},
                      PieceCase{"FillsExactly", true, 12, 2, 10}, PieceCase{"CutShort", true, 8, 2, 10},
                      PieceCase{"AlreadyFull", true, 4, 6, 10}, PieceCase{"EmptyPiece", true, 8, 2, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FormatSink, TextSourceEndsAtNulAndPushBackComesFirst) {
    FormatSink src = formatSinkSource("a\xFF");
    EXPECT_EQ(formatSinkGet(&src), 'a');
    EXPECT_EQ(formatSinkGet(&src), 0xFF); // bytes read as unsigned
    EXPECT_EQ(formatSinkConsumed(&src), 2);
    // Giving a byte back lowers the consumed count from 2 to 1, and the next read returns it
    // before the NUL is seen.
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
    // The array has no NUL, so the limit alone ends the input, and z is not reached.
    char b[] = {'x', 'y', 'z'};
    FormatSink src = formatSinkBounded(b, 2);
    EXPECT_EQ(formatSinkGet(&src), 'x');
    EXPECT_EQ(formatSinkGet(&src), 'y');
    EXPECT_EQ(formatSinkGet(&src), -1);
}

} // namespace

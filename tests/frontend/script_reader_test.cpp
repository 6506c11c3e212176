// The front end's script line reader: words, quotes and escapes, comments, line numbers and what it refuses.
#include "frontend/script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frontend::parseScriptInteger;
using frontend::readScriptLines;
using frontend::ScriptLine;

struct ReadCase {
    const char *label;
    std::string text;
    std::vector<std::vector<std::string>> words; // of the lines with words
    std::vector<int> numbers;
    const char *error; // null: read; else the reason
    int errorLine;
};

const ReadCase kReads[] = {
    {"plain words", "camera types 4098 1058", {{"camera", "types", "4098", "1058"}}, {1}, nullptr, 0},
    {"blanks and tabs", "  a\t b  \r\n", {{"a", "b"}}, {1}, nullptr, 0},
    {"comments and empty lines", "# all comment\n\n  # more\nsleep 5 # why\n", {{"sleep", "5"}}, {4}, nullptr, 0},
    {"no newline at the end", "a\nb", {{"a"}, {"b"}}, {1, 2}, nullptr, 0},
    {"a quoted word",
     "capture file \"ram://my pictures/#1.jpg\"",
     {{"capture", "file", "ram://my pictures/#1.jpg"}},
     {1},
     nullptr,
     0},
    {"escapes", R"(x "a\"b\\c\n\t\r\x41\x7e")", {{"x", "a\"b\\c\n\t\rA~"}}, {1}, nullptr, 0},
    {"a NUL escape", R"(x "a\0b")", {{"x", std::string("a\0b", 3)}}, {1}, nullptr, 0},
    {"an empty quoted word", "x \"\" y", {{"x", "", "y"}}, {1}, nullptr, 0},
    {"a comment right after a quote", "x \"y\"# c", {{"x", "y"}}, {1}, nullptr, 0},
    {"an unterminated quote", "ok\nx \"abc", {}, {}, "unterminated quote", 2},
    {"an escape at the end", "x \"abc\\", {}, {}, "unterminated quote", 1},
    {"an unknown escape", "x \"\\q\"", {}, {}, "unknown escape \\q", 1},
    {"a short hex escape", "x \"\\x4\"", {}, {}, "\\x needs two hexadecimal digits", 1},
    {"a quote inside a word", "x ab\"c\"", {}, {}, "a quote inside a word", 1},
    {"a quoted word running on", "x \"ab\"c", {}, {}, "a quoted word runs into the next", 1},
};

class ScriptReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ScriptReader, WordsLinesOrTheError) {
    const ReadCase &c = GetParam();
    std::vector<ScriptLine> lines;
    std::string error;
    int errorLine = 0;
    const bool ok = readScriptLines(c.text, &lines, &errorLine, &error);
    ASSERT_EQ(ok, c.error == nullptr) << error;
    if (!ok) {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(errorLine, c.errorLine);
        return;
    }
    ASSERT_EQ(lines.size(), c.words.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].words, c.words[i]);
        EXPECT_EQ(lines[i].number, c.numbers[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptReader, ::testing::ValuesIn(kReads),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(ScriptInteger, DecimalAndHexWithinBounds) {
    const struct {
        const char *word;
        bool ok;
        long long value;
    } cases[] = {{"0", true, 0},     {"4098", true, 4098}, {"-3", true, -3},    {"0xABCD", true, 0xABCD},
                 {"0X1f", true, 31}, {"+7", true, 7},      {"", false, 0},      {"12a", false, 0},
                 {"010", false, 0},  {"0x", false, 0},     {"99999", false, 0}, {"-100", false, 0},
                 {" 5", false, 0},   {"5 ", false, 0}};
    for (const auto &c : cases) {
        long long v = -1;
        EXPECT_EQ(parseScriptInteger(c.word, -10, 65535, &v), c.ok) << c.word;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.word;
        }
    }
}

} // namespace

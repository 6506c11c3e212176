// The front end's script line reader: words, quotes and escapes, comments, line numbers and what it refuses; and
// the one set of blanks every reader of the front end's files splits on.
#include "frontend/script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frontend/input_script.h"
#include "platform/net/host.h"
#include "platform/text/words.h"

namespace {

using frontend::parseScriptInteger;
using frontend::readScriptLines;
using frontend::ScriptLine;

// Runs script texts through readScriptLines and compares the words, line numbers or error that
// come back with a table of expected results. A second test gives the same blank-separated words
// to the script reader, splitWords, parseInputScript and hostParseHostTable, so a blank that one
// of them treats differently shows up here. The last test checks parseScriptInteger on its own,
// against fixed bounds.
struct ReadCase {
    const char *label;
    std::string text;
    std::vector<std::vector<std::string>> words; // of the lines with words
    // Runs parallel to words, one number for each line that has words. Counting starts at 1 and
    // includes skipped lines, so three comment or empty lines before "sleep 5" give it number 4.
    std::vector<int> numbers;
    const char *error; // null: read; else the reason
    int errorLine;
};

// A # starts a comment between words or right after a closing quote, but inside quotes it is plain
// text, as in "#1.jpg". A backslash as the last character leaves the quote open, so it reports an
// unterminated quote and not an unknown escape. The NUL row gives its expected length of 3, since
// a plain literal would end at the NUL.
const ReadCase kReads[] = {
    {"plain words", "camera types 4098 1058", {{"camera", "types", "4098", "1058"}}, {1}, nullptr, 0},
    {"blanks and tabs", "  a\t b  \r\n", {{"a", "b"}}, {1}, nullptr, 0},
    {"every blank separates words", "a\vb\fc\td\re f", {{"a", "b", "c", "d", "e", "f"}}, {1}, nullptr, 0},
    {"lines of blanks only", "\v\t\n\f\r \n x\n", {{"x"}}, {3}, nullptr, 0},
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
    // The sizes must agree before the loop, which indexes the expected words and numbers by the
    // lines read.
    ASSERT_EQ(lines.size(), c.words.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].words, c.words[i]);
        EXPECT_EQ(lines[i].number, c.numbers[i]);
    }
}

// Test names may not hold spaces, so the cases are named by their index, as in case0, and not by
// their label.
INSTANTIATE_TEST_SUITE_P(Table, ScriptReader, ::testing::ValuesIn(kReads),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// The blanks are one set for every file the front end reads: the services script, the input script and the
// hosts file split a line on each of them alike, and skip a line that holds nothing else.
TEST(ScriptWords, EveryReaderSplitsOnTheSameBlanks) {
    // Newline is left out because it ends a line and does not separate words. Searching a
    // std::string also keeps its terminator out of the set, so character 0 must not count as a
    // blank.
    const std::string blanks = " \t\v\f\r";
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(qor::text::isWordBlank(static_cast<char>(c)), blanks.find(static_cast<char>(c)) != std::string::npos)
            << c;
    for (char b : blanks) {
        SCOPED_TRACE(int(b));
        // The blank under test stands first, last, alone and doubled, so a run of blanks must not
        // yield an empty word.
        const std::string line = std::string(1, b) + "key" + b + "down" + b + b + "5" + b;
        const std::vector<std::string> expected = {"key", "down", "5"};
        std::vector<ScriptLine> lines;
        std::string error;
        int errorLine = 0;
        ASSERT_TRUE(readScriptLines(line, &lines, &errorLine, &error)) << error;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].words, expected);
        const std::vector<std::string_view> words = qor::text::splitWords(line);
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), expected);
        std::vector<frontend::InputCommand> commands;
        ASSERT_TRUE(frontend::parseInputScript(line + "\n", &commands, &error)) << error;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, frontend::InputCommand::Kind::Key);
        EXPECT_EQ(commands[0].a, 5);
        net::HostTable table;
        ASSERT_TRUE(net::hostParseHostTable(std::string("peer") + b + "127.0.0.1" + b + "30\n", &table, &error))
            << error;
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(table.entries[0].name, "peer");
        EXPECT_EQ(table.entries[0].delay.count(), 30);

        // A line of blanks alone, this one with a tab after it.
        const std::string empty = std::string(1, b) + "\t";
        // Drops the line read above, so that the check for no lines speaks for this read alone.
        lines.clear();
        ASSERT_TRUE(readScriptLines(empty, &lines, &errorLine, &error)) << error;
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(qor::text::splitWords(empty).empty());
        ASSERT_TRUE(frontend::parseInputScript(empty + "\nkey up 4\n", &commands, &error)) << error;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].line, 2);
        ASSERT_TRUE(net::hostParseHostTable(empty + "\npeer 127.0.0.2\n", &table, &error)) << error;
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(table.entries[0].addresses, std::vector<std::string>{"127.0.0.2"});
    }
}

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
        // No accepted case expects -1, so a success that leaves v unwritten fails. With bounds of
        // -10 and 65535, -100 and 99999 are well formed but out of range, while 010 is refused for
        // its leading zero.
        long long v = -1;
        EXPECT_EQ(parseScriptInteger(c.word, -10, 65535, &v), c.ok) << c.word;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.word;
        }
    }
}

} // namespace

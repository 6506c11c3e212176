// The line reader of the front end's scripts: one command a line, split into words. The blanks of every file the
// front end reads (platform/text/words.h: space, tab, vertical tab, form feed, carriage return) separate words;
// '#' outside quotes starts a comment that runs to the end of the line; a word in double quotes may hold blanks,
// '#' and the escapes \" \\ \n \t \r \0 and \xHH; lines without words are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

struct ScriptLine {
    int number = 0; // 1 for the first line of the text
    std::vector<std::string> words;
};

// The lines of `text` that hold words, in order. False, with the line's number in `errorLine` and the reason in
// `error`, for an unterminated quote, an unknown escape or a quote that runs into the next word.
bool readScriptLines(std::string_view text, std::vector<ScriptLine> *lines, int *errorLine, std::string *error);

// Whole-number words: decimal, or hexadecimal after 0x; an optional sign. False for anything else and for values
// outside [low, high].
bool parseScriptInteger(const std::string &word, long long low, long long high, long long *value);
// The same for 32-bit values.
bool parseScriptInt32(const std::string &word, int32_t *value);
// "true" or "false".
bool parseScriptBool(const std::string &word, bool *value);

// A text as a quoted script word that reads back as the same bytes: '"' and '\\' escaped, newline, tab, carriage
// return and NUL by their escapes, other control bytes as \xHH. Logs show texts this way.
std::string scriptQuote(std::string_view text);

} // namespace frontend

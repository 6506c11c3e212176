/*
 * Turns script text into numbered lines of words, and single words into integers and booleans.
 * readScriptLines cuts the text at newlines and hands each piece to splitLine, which strips blanks
 * and comments and decodes quoted words; the first bad line stops the reading. The parse functions
 * write their result only on success. scriptQuote goes the other way, writing text as a quoted
 * word that splitLine reads back to the same bytes.
 */
#include "frontend/script_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/text/words.h"

namespace frontend {

namespace {

using qor::text::isWordBlank;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line's words; false with the reason.
bool splitLine(std::string_view line, std::vector<std::string> *words, std::string *why) {
    size_t i = 0;
    while (i < line.size()) {
        if (isWordBlank(line[i])) {
            ++i;
            continue;
        }
        // Reached only between words, so a '#' inside quotes stays text.
        if (line[i] == '#')
            return true;
        std::string word;
        if (line[i] != '"') {
            // A '#' also ends a bare word: a#b gives the word a and a comment.
            while (i < line.size() && !isWordBlank(line[i]) && line[i] != '#') {
                if (line[i] == '"') {
                    *why = "a quote inside a word";
                    return false;
                }
                word += line[i++];
            }
            words->push_back(std::move(word));
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word += c;
                continue;
            }
            // A backslash as the line's last character leaves the quote open and is reported as
            // unterminated.
            if (i >= line.size())
                break;
            char e = line[i++];
            switch (e) {
            case '"':
            case '\\':
                word += e;
                break;
            case 'n':
                word += '\n';
                break;
            case 't':
                word += '\t';
                break;
            case 'r':
                word += '\r';
                break;
            case '0':
                // Takes no further digits: \01 is a NUL byte followed by the character 1.
                word += '\0';
                break;
            case 'x': {
                // Exactly two digits are taken, so \x41 gives 4 * 16 + 1 = 65 and a third digit
                // would be plain text.
                int hi = i < line.size() ? hexValue(line[i]) : -1;
                int lo = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    *why = "\\x needs two hexadecimal digits";
                    return false;
                }
                word += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                *why = std::string("unknown escape \\") + e;
                return false;
            }
        }
        if (!closed) {
            *why = "unterminated quote";
            return false;
        }
        if (i < line.size() && !isWordBlank(line[i]) && line[i] != '#') {
            *why = "a quoted word runs into the next";
            return false;
        }
        // Pushed even when empty, so "" is a word and its line is kept.
        words->push_back(std::move(word));
    }
    return true;
}

} // namespace

bool readScriptLines(std::string_view text, std::vector<ScriptLine> *lines, int *errorLine, std::string *error) {
    int number = 0;
    size_t start = 0;
    // The <= lets empty text, or the empty piece after a final newline, pass through once as a
    // line without words.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        ScriptLine line;
        line.number = number;
        // On failure, lines read earlier remain in *lines.
        if (!splitLine(text.substr(start, end - start), &line.words, error)) {
            *errorLine = number;
            return false;
        }
        // Blank and comment lines are dropped but still counted, so line.number matches the place
        // in the text.
        if (!line.words.empty())
            lines->push_back(std::move(line));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return true;
}

bool parseScriptInteger(const std::string &word, long long low, long long high, long long *value) {
    // strtoll would skip leading white space, which a quoted word can hold; the first character
    // must be a digit or a sign.
    if (word.empty() || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+'))
        return false;
    const char *text = word.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    // Base 0 would also take octal: a leading zero with more digits is refused rather than read as octal.
    size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // With a sign, digits is 1: -0x10 passes and gives -16, while -010 is refused. A lone 0 is too
    // short to match.
    if (word.size() > digits + 1 && word[digits] == '0' && word[digits + 1] != 'x' && word[digits + 1] != 'X')
        return false;
    // Both bounds are inclusive. The errno test catches overflow that strtoll clamps to a limit
    // the range may allow.
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool parseScriptInt32(const std::string &word, int32_t *value) {
    long long v = 0;
    if (!parseScriptInteger(word, INT32_MIN, INT32_MAX, &v))
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool parseScriptBool(const std::string &word, bool *value) {
    if (word != "true" && word != "false")
        return false;
    *value = word == "true";
    return true;
}

std::string scriptQuote(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            // Remaining control bytes become two hex digits, such as 0x1B to \x1B; bytes from 0x80
            // up pass unchanged, so UTF-8 stays readable.
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace frontend

// Splitting a line into the words between blanks.
#include "platform/text/words.h"

namespace qor::text {

// Cuts a line into words by alternately skipping blanks and running over non-blanks, copying no
// text.
bool isWordBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isWordBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !isWordBlank(line[i]))
            ++i;
        // Trailing blanks lead here with no word: for "a  " the second round has start and i both
        // 3.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

} // namespace qor::text

// The words of a line in the files a user writes for the front end (its scripts, the hosts file): one set of
// blanks separates them everywhere, so that a line reads the same whichever reader takes it, and a line of
// blanks alone holds no word.
#pragma once

#include <string_view>
#include <vector>

namespace qor::text {

// Space, tab, vertical tab, form feed and carriage return. A newline ends a line and is no blank within one.
bool isWordBlank(char c);

// The runs of non-blanks of `line`, in order; none for an empty line or a line of blanks. The views point into
// `line`.
std::vector<std::string_view> splitWords(std::string_view line);

} // namespace qor::text

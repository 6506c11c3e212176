// UTF-16 runtime text as UTF-8 for printing; unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace frontend {

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text); // invalid bytes become U+FFFD

} // namespace frontend

// The scanner and the number parsers on fuzzer-chosen formats and inputs. Every destination is a slot
// sized to hold the longest store the input allows (a text of the whole input and its NUL, or a 16-byte
// long double), so any write past what a conversion may store is caught by AddressSanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/str_number.h"
#include "core/text/str_scan.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &format, const std::string &input) {
    std::fprintf(stderr, "%s: format \"%s\" input \"%s\"\n", what, format.c_str(), input.c_str());
    std::abort();
}

// Upper bound of the conversions a format can store: one per "%".
int percentCount(const std::string &format) {
    int n = 0;
    for (char c : format)
        n += c == '%';
    return n;
}

void checkParsers(const std::string &input) {
    const char *begin = input.c_str();
    const char *limit = begin + input.size();
    const char *end = nullptr;
    for (int base : {0, 2, 8, 10, 16, 36}) {
        strToLong(begin, &end, base);
        if (end < begin || end > limit)
            fail("strToLong end outside the text", "", input);
        strToLongHex(begin, &end, base);
        if (end < begin || end > limit)
            fail("strToLongHex end outside the text", "", input);
    }
    strToDouble(begin, &end);
    if (end < begin || end > limit)
        fail("strToDouble end outside the text", "", input);
}

// Formats are built from pieces of the scanner's syntax so that short inputs reach deep into it.
const char *const kPieces[] = {
    "%",    "d",  "i",  "u",     "x",     "o",   "p",   "c",      "s",   "[",   "]",    "^",  "-",         "n",
    "f",    "e",  "g",  "h",     "l",     "ll",  "L",   "q",      "a",   "*",   "'",    "2$", " ",         "\t",
    "=",    "0",  "3",  "12",    "%d",    "%s",  "%5c", "%[a-z]", "%n",  "%i",  "%x",   "%f", "%lf",       "%hd",
    "%lld", "%p", "%%", "%[^]]", "%[]-]", "%3s", "%*d", "%'d",    "%Lf", "%hn", "%2$d", "[",  "%129[^= ]",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    size_t pieces = data[0] % 16;
    if (pieces > size - 1)
        pieces = size - 1;
    std::string format;
    for (size_t i = 0; i < pieces; ++i) {
        uint8_t b = data[1 + i];
        constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
        if (b < 2 * kPieceCount) {
            format += kPieces[b % kPieceCount];
        } else if (b != 0) {
            format += static_cast<char>(b);
        }
    }
    std::string input(reinterpret_cast<const char *>(data + 1 + pieces), size - 1 - pieces);
    input.resize(std::strlen(input.c_str())); // a C text: an embedded NUL ends it
    checkParsers(input);

    // One argument per "%" at most; formats that could take more than the slots passed are skipped.
    constexpr int kSlots = 8;
    int conversions = percentCount(format);
    if (conversions > kSlots)
        return 0;
    size_t slotSize = input.size() + 1 < 16 ? 16 : input.size() + 1;
    std::vector<std::vector<unsigned char>> slots(kSlots, std::vector<unsigned char>(slotSize, 0xAA));
    int stored = strScan(input.c_str(), format.c_str(), slots[0].data(), slots[1].data(), slots[2].data(),
                         slots[3].data(), slots[4].data(), slots[5].data(), slots[6].data(), slots[7].data());
    if (stored < 0 || stored > conversions)
        fail("impossible result", format, input);
    return 0;
}

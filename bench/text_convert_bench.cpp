// UTF-8 to UTF-16 on valid text through each caller of the decoder (the runtime's strict conversion to a
// runtime string, MultiByteToWideChar with and without the strict flag, the path layer's strict
// conversion), beside glibc's iconv on the same bytes. The texts are a path, Latin and Cyrillic prose,
// CJK and emoji: one, two, three and four bytes a character.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdlib>
#include <string>

#include "core/text/str_convert.h"
#include "platform/win32/code_page.h"
#include "platform/win32/path_fold.h"

namespace {

struct Text {
    const char *name;
    std::string bytes;
};

// Appends whole pieces only, so a multi-byte character is not cut at the end. The result may
// exceed atLeast: the 24-byte path piece is added 43 times, giving 1032 bytes. The piece must not
// be empty, or the loop would not end.
std::string repeat(const char *piece, size_t atLeast) {
    std::string out;
    while (out.size() < atLeast)
        out += piece;
    return out;
}

const Text kTexts[] = {
    {"path", repeat("levels/world1/map03.dat/", 1024)},
    {"latin and cyrillic", repeat("Größe école Ёлка файл ", 1024)},
    {"cjk", repeat("文件系统中的路径", 1024)},
    {"emoji", repeat("\xF0\x9F\x98\x80\xF0\x9F\x8E\xAE", 1024)},
};

void texts(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < static_cast<int>(sizeof kTexts / sizeof kTexts[0]); ++i)
        b->Arg(i);
}

// Calls convert with the text and an output buffer sized before the loop. A buffer of one unit per
// input byte is enough, because UTF-8 sequences of one to three bytes become one UTF-16 unit and
// those of four bytes become two.
template <class Convert> void run(benchmark::State &state, Convert convert) {
    const Text &t = kTexts[state.range(0)];
    std::u16string out(t.bytes.size() + 1, u'\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(t.bytes, out));
        benchmark::ClobberMemory();
    }
    // Throughput counts input bytes, so texts of slightly different lengths can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.bytes.size()));
    state.SetLabel(t.name);
}

// Ignores the shared buffer, since the conversion returns its own string. The input goes in as a
// terminated string without its length.
void runtimeString(benchmark::State &state) {
    run(state, [](const std::string &in, std::u16string &) { return convUtf8ToPlatformString(in.c_str()); });
}

// The explicit length leaves the terminator out of the conversion. Without the strict flag invalid
// input would be replaced rather than refused, which valid texts do not trigger.
void multiByteToWideChar(benchmark::State &state) {
    run(state, [](const std::string &in, std::u16string &out) {
        return MultiByteToWideChar(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), out.data(),
                                   static_cast<int>(out.size()));
    });
}

void multiByteToWideCharStrict(benchmark::State &state) {
    run(state, [](const std::string &in, std::u16string &out) {
        return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(),
                                   static_cast<int>(out.size()));
    });
}

void pathLayer(benchmark::State &state) {
    // Declared outside the lambda so that the same string serves every iteration, instead of a new
    // one being constructed each time.
    std::u16string grown;
    run(state, [&grown](const std::string &in, std::u16string &) { return qor::win32::utf16FromUtf8(in, grown); });
}

void referenceIconv(benchmark::State &state) {
    // Naming the byte order keeps iconv from writing a byte order mark first.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        std::abort();
    run(state, [cd](const std::string &in, std::u16string &out) {
        // iconv moves the pointers and lowers the counts as it works, so each call needs fresh
        // copies. The cast is there because its interface takes a non-const input pointer.
        char *src = const_cast<char *>(in.data());
        size_t srcLeft = in.size();
        char *dst = reinterpret_cast<char *>(out.data());
        // iconv counts the room in bytes, not in UTF-16 units.
        size_t dstLeft = out.size() * sizeof(char16_t);
        return iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    });
    iconv_close(cd);
}

} // namespace

BENCHMARK(runtimeString)->Name("convUtf8ToPlatformString")->Apply(texts);
BENCHMARK(multiByteToWideChar)->Name("MultiByteToWideChar")->Apply(texts);
BENCHMARK(multiByteToWideCharStrict)->Name("MultiByteToWideChar/strict")->Apply(texts);
BENCHMARK(pathLayer)->Name("utf16FromUtf8")->Apply(texts);
BENCHMARK(referenceIconv)->Name("iconv")->Apply(texts);

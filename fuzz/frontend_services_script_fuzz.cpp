// The front end's services script reader on any text: the line reader on everything, and the whole script
// check (every service's command parser) on texts that cannot name a file outside an empty folder. A text
// either loads or fails with an error that names the script and a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/script_reader.h"
#include "frontend/services_script.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "services script fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<frontend::ScriptLine> lines;
    std::string error;
    int errorLine = 0;
    if (frontend::readScriptLines(text, &lines, &errorLine, &error)) {
        int previous = 0;
        for (const frontend::ScriptLine &line : lines) {
            check(!line.words.empty(), "a line without words");
            check(line.number > previous, "line numbers out of order");
            previous = line.number;
        }
    } else {
        check(errorLine >= 1 && !error.empty(), "an error without its line");
    }
    // Files are looked up in a folder that does not exist; a slash or an escape could lead elsewhere.
    if (text.find_first_of("/\\") != std::string_view::npos)
        return 0;
    frontend::ServicesScript script;
    if (!script.loadText(text, "/nonexistent-qor-services-fuzz", "fuzz", &error))
        check(error.rfind("fuzz:", 0) == 0, "an error that does not name the script");
    return 0;
}

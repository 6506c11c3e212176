// qor-run: runs one package through the runtime, as the platform's front end would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/front_end.h"
#include "platform/xaudio2/host.h"

namespace {

const char kUsage[] = "usage: qor-run [--package DIR] [--local DIR] [--timeout SECONDS] [--audio FILE.wav] [--help]\n"
                      "\n"
                      "Runs the application package in DIR through the qor_native runtime and waits until the\n"
                      "runtime's loader thread has ended.\n"
                      "\n"
                      "  --package DIR      the package folder (default: the current directory); it becomes the\n"
                      "                     working directory\n"
                      "  --local DIR        the app's local folder (default: under $XDG_DATA_HOME/qor_native)\n"
                      "  --timeout SECONDS  give up waiting after this many seconds (default: no limit)\n"
                      "  --audio FILE.wav   write the sound the app plays to FILE.wav, in real time\n"
                      "  --help             show this text\n"
                      "\n"
                      "Exit status: 0 when the run ended, 1 when the runtime showed an error message, 2 for a usage\n"
                      "error, 3 when the set-up failed, 4 when the time-out passed.\n";

bool parseSeconds(const char *text, long *seconds) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != 0 || v < 0 || v > 24L * 3600)
        return false;
    *seconds = v;
    return true;
}

int usageError(const std::string &message) {
    std::fprintf(stderr, "qor-run: %s\n%s", message.c_str(), kUsage);
    return frontend::kExitUsage;
}

} // namespace

int main(int argc, char **argv) {
    frontend::FrontEndConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char *option) -> const char * {
            if (i + 1 >= argc)
                return nullptr;
            (void)option;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return frontend::kExitOk;
        } else if (arg == "--package") {
            const char *v = value("--package");
            if (!v)
                return usageError("--package needs a directory");
            config.packageDir = v;
        } else if (arg == "--local") {
            const char *v = value("--local");
            if (!v)
                return usageError("--local needs a directory");
            config.localDir = v;
        } else if (arg == "--timeout") {
            long seconds = 0;
            if (!parseSeconds(value("--timeout"), &seconds))
                return usageError("--timeout needs a number of seconds");
            config.timeout = std::chrono::seconds(seconds);
        } else if (arg == "--audio") {
            const char *v = value("--audio");
            if (!v || !*v)
                return usageError("--audio needs a file name");
            xaudio2_host::Config audio;
            audio.sink = xaudio2_host::Sink::WavFile;
            audio.wavPath = v;
            xaudio2_host::configure(audio);
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    frontend::FrontEnd frontEnd(config);
    return frontEnd.run();
}

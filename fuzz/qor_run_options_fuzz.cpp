// qor-run's options: command lines made of its option names, values and stray bytes. Reading them must
// never crash; a line it refuses gives a usage error with a message (qor-run then prints it with the usage
// text and exits 2); a line it accepts leaves every value within what the usage text promises. --help ends the
// reading and nothing runs, so the rules between options (a services log needs a script or a Store) bind a line
// that runs, not one that asks for the help.
//
// Input: the arguments, separated by NUL bytes; some bytes stand for whole option names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/run_options.h"

namespace {

// Values the options take, good and bad; the option names come from the option table.
const char *const kValues[] = {"800x480",
                               "90",
                               "NAME=DIR",
                               "-1",
                               "2147483648",
                               "x",
                               "127.0.0.1:80=127.0.0.1:81",
                               "Microsoft,6.3.9600.1",
                               "tone:",
                               "wav:",
                               "silence",
                               "48000,2,float",
                               "44100,1,pcm16",
                               "="};

// The words a byte of 0xEC or more stands for: every option's name, then the values.
const std::vector<std::string> &words() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> w;
        for (const frontend::RunOption &row : frontend::runOptionTable())
            w.push_back(row.name);
        w.insert(w.end(), std::begin(kValues), std::end(kValues));
        return w;
    }();
    return all;
}

void check(bool ok, const std::vector<std::string> &args, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "qor_run_options: %s for:", what);
        for (const std::string &a : args)
            std::fprintf(stderr, " [%s]", a.c_str());
        std::fprintf(stderr, "\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 512)
        return 0;
    std::vector<std::string> args{"qor-run"};
    std::string current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else if (data[i] >= 0xEC) {
            current += words()[(data[i] - 0xEC) % words().size()];
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    frontend::RunOptions options;
    std::string message;
    frontend::RunOptionsParse result =
        frontend::parseRunOptions(static_cast<int>(args.size()), argv.data(), &options, &message);
    if (result == frontend::RunOptionsParse::UsageError) {
        check(!message.empty(), args, "a usage error without a message");
        return 0;
    }
    check(message.empty(), args, "a message without a usage error");
    const frontend::RunOptions &c = options;
    check(c.panelWidth >= 1 && c.panelWidth <= 16384 && c.panelHeight >= 1 && c.panelHeight <= 16384, args,
          "a panel size out of range");
    check(c.panelRotation % 90 == 0 && c.panelRotation >= 0 && c.panelRotation <= 270, args, "a bad rotation");
    check(c.timeout.count() >= 0 && c.timeout.count() <= 24L * 3600 * 1000, args, "a time-out out of range");
    check(c.suspendAfter.count() >= 0 && c.suspendFor.count() >= 0, args, "a negative suspension");
    check(options.frames.every >= 1 && options.frames.every <= 1000000, args, "a bad frame interval");
    check(options.frames.max >= -1 && options.frames.max <= 1000000, args, "a bad frame limit");
    const bool runs = result == frontend::RunOptionsParse::Run;
    check(!runs || options.servicesLog.empty() || !options.servicesScript.empty() || !options.storeFile.empty(), args,
          "a services log without a script or a Store");
    check(c.videoLength.count() >= 1 && c.videoLength.count() <= 24L * 3600 * 1000, args,
          "a video length out of range");
    check(!c.compassMinimumMs || *c.compassMinimumMs <= 24u * 3600 * 1000, args, "a compass interval out of range");
    const frontend::CaptureConfig &capture = options.capture;
    check(!runs || capture.enabled || (!capture.mix && capture.log.empty()), args,
          "capture settings without --capture");
    check(!capture.enabled || capture.source.kind != wasapi_host::SourceKind::Tone ||
              (capture.source.frequency >= 1.0 && capture.source.level >= 0.0 && capture.source.level <= 1.0),
          args, "a tone out of range");
    check(!capture.enabled || capture.source.kind != wasapi_host::SourceKind::WavFile || !capture.source.path.empty(),
          args, "a capture file without a name");
    check(!capture.mix || (capture.mix->rate >= 8000 && capture.mix->rate <= 192000 && capture.mix->channels >= 1 &&
                           capture.mix->channels <= 8),
          args, "a capture format out of range");
    for (const auto &folder : c.knownFolders)
        check(!folder.first.empty() && !folder.second.empty() && folder.first.find('=') == std::string::npos, args,
              "a known folder without name or directory");
    for (const auto &device : c.pnpDevices)
        check(!device.first.empty() && !device.second.empty() && device.first.find(',') == std::string::npos, args,
              "a driver device without provider or version");
    return 0;
}

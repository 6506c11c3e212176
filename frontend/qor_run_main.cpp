// qor-run: runs one package through the runtime, as the platform's front end would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/frame_writer.h"
#include "frontend/front_end.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/xaudio2/host.h"

namespace {

const char kUsage[] =
    "usage: qor-run [--package DIR] [--local DIR] [--timeout SECONDS] [--panel WxH] [--rotation DEG]\n"
    "               [--suspend-after MS --suspend-for MS] [--frames DIR [--frame-every N]\n"
    "               [--frames-max N]] [--audio FILE.wav] [--known-folder NAME=DIR]...\n"
    "               [--services SCRIPT [--services-log FILE]] [--no-video-player] [--video-ms MS]\n"
    "               [--video-log FILE] [--help]\n"
    "\n"
    "Runs the application package in DIR through the qor_native runtime and waits until the\n"
    "runtime's loader thread has ended.\n"
    "\n"
    "  --package DIR      the package folder (default: the current directory); it becomes the\n"
    "                     working directory\n"
    "  --local DIR        the app's local folder (default: under $XDG_DATA_HOME/qor_native)\n"
    "  --timeout SECONDS  give up waiting after this many seconds (default: no limit)\n"
    "  --panel WxH        the headless panel's size in pixels (default: 800x480)\n"
    "  --rotation DEG     the panel's rotation: 0, 90, 180 or 270 (default: 0)\n"
    "  --suspend-after MS suspend the app this many milliseconds after the start\n"
    "  --suspend-for MS   and resume it this many milliseconds later\n"
    "  --frames DIR       write the frames shown on the panel as PNG files into DIR\n"
    "                     (frame-NNNNNN.png): Direct3D presents, or EGL swaps in GL mode\n"
    "  --frame-every N    write only every Nth presented frame (default: 1)\n"
    "  --frames-max N     write at most N frames (default: no limit)\n"
    "  --audio FILE.wav   write the sound the app plays (its mixed channels and its compressed\n"
    "                     audio tracks) to FILE.wav, 48000 Hz stereo, in real time\n"
    "  --known-folder NAME=DIR\n"
    "                     let the app read the files under DIR as win8://NAME/... (repeatable)\n"
    "  --services SCRIPT  register the services SCRIPT names (camera, capture) and answer their\n"
    "                     calls and push their events as it says; a bad script gives status 2\n"
    "  --services-log FILE\n"
    "                     write a line per service call and push: SERVICE METHOD ARGS -> ANSWER\n"
    "  --no-video-player  register no video player (the app's video device is then unavailable)\n"
    "  --video-ms MS      how long the video player plays a file whose movie header gives no\n"
    "                     length, per repeat (default: 2000)\n"
    "  --video-log FILE   write every call the runtime makes of the video player to FILE\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 when the run ended, 1 when the runtime showed an error message, 2 for a usage\n"
    "error or a bad services script, 3 when the set-up failed, 4 when the time-out passed.\n";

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

bool parseNumber(const char *text, long low, long high, long *out) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != 0 || v < low || v > high)
        return false;
    *out = v;
    return true;
}

int usageError(const std::string &message) {
    std::fprintf(stderr, "qor-run: %s\n%s", message.c_str(), kUsage);
    return frontend::kExitUsage;
}

} // namespace

int main(int argc, char **argv) {
    frontend::FrontEndConfig config;
    frontend::FrameWriterOptions frames;
    std::string servicesScript;
    std::string servicesLog;
    std::string audioPath;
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
        } else if (arg == "--panel") {
            const char *v = value("--panel");
            const char *x = v ? std::strchr(v, 'x') : nullptr;
            long w = 0, h = 0;
            if (!x || !parseNumber(std::string(v, x).c_str(), 1, 16384, &w) || !parseNumber(x + 1, 1, 16384, &h))
                return usageError("--panel needs a size such as 800x480");
            config.panelWidth = static_cast<int32_t>(w);
            config.panelHeight = static_cast<int32_t>(h);
        } else if (arg == "--rotation") {
            long deg = 0;
            if (!parseNumber(value("--rotation"), 0, 270, &deg) || deg % 90 != 0)
                return usageError("--rotation needs 0, 90, 180 or 270");
            config.panelRotation = static_cast<int32_t>(deg);
        } else if (arg == "--suspend-after" || arg == "--suspend-for") {
            long ms = 0;
            if (!parseNumber(value(arg.c_str()), 0, 24L * 3600 * 1000, &ms))
                return usageError(arg + " needs a number of milliseconds");
            (arg == "--suspend-after" ? config.suspendAfter : config.suspendFor) = std::chrono::milliseconds(ms);
        } else if (arg == "--frames") {
            const char *v = value("--frames");
            if (!v)
                return usageError("--frames needs a directory");
            frames.directory = v;
        } else if (arg == "--frame-every" || arg == "--frames-max") {
            long n = 0;
            if (!parseNumber(value(arg.c_str()), arg == "--frame-every" ? 1 : 0, 1000000, &n))
                return usageError(arg + " needs a number");
            (arg == "--frame-every" ? frames.every : frames.max) = static_cast<int>(n);
        } else if (arg == "--audio") {
            const char *v = value("--audio");
            if (!v || !*v)
                return usageError("--audio needs a file name");
            xaudio2_host::Config audio;
            audio.sink = xaudio2_host::Sink::AudioSink;
            xaudio2_host::configure(audio);
            // The run moves into the package folder: a relative name means the folder it was given in.
            std::error_code ec;
            audioPath = std::filesystem::absolute(v, ec).string();
            if (ec)
                audioPath = v;
        } else if (arg == "--no-video-player") {
            config.videoPlayer = false;
        } else if (arg == "--video-ms") {
            long ms = 0;
            if (!parseNumber(value("--video-ms"), 1, 24L * 3600 * 1000, &ms))
                return usageError("--video-ms needs a number of milliseconds");
            config.videoLength = std::chrono::milliseconds(ms);
        } else if (arg == "--video-log") {
            const char *v = value("--video-log");
            if (!v || !*v)
                return usageError("--video-log needs a file name");
            config.videoLog = v;
        } else if (arg == "--known-folder") {
            const char *v = value("--known-folder");
            const char *eq = v ? std::strchr(v, '=') : nullptr;
            if (!eq || eq == v || !eq[1])
                return usageError("--known-folder needs NAME=DIR");
            config.knownFolders.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (arg == "--services" || arg == "--services-log") {
            const char *v = value(arg.c_str());
            if (!v || !*v)
                return usageError(arg + " needs a file name");
            (arg == "--services" ? servicesScript : servicesLog) = v;
        } else {
            return usageError("unknown argument " + arg);
        }
    }
    if (!servicesLog.empty() && servicesScript.empty())
        return usageError("--services-log needs --services");
    if (!servicesScript.empty()) {
        auto script = std::make_shared<frontend::ServicesScript>();
        std::string error;
        if (!script->load(servicesScript, &error) || (!servicesLog.empty() && !script->openLog(servicesLog, &error))) {
            std::fprintf(stderr, "qor-run: %s\n", error.c_str());
            return frontend::kExitUsage;
        }
        config.services = std::move(script);
    }
    if (!audioPath.empty()) {
        // The mixed sound and the Media Engine's tracks meet in the audio sink, on the run's clock.
        audio_sink::Config sink;
        sink.output = audio_sink::Output::WavFile;
        sink.wavPath = audioPath;
        audio_sink::configure(sink);
    }
    frontend::FrameWriter writer(frames);
    if (!frames.directory.empty()) {
        std::string error;
        if (!writer.start(&error)) {
            std::fprintf(stderr, "qor-run: %s\n", error.c_str());
            return frontend::kExitSetupFailed;
        }
    }
    frontend::FrontEnd frontEnd(config);
    int status = frontEnd.run();
    if (!audioPath.empty()) {
        audio_sink::finish();
        std::printf("qor-run: sound written to %s\n", audioPath.c_str());
    }
    if (!frames.directory.empty())
        std::printf("qor-run: %d frame(s) written to %s\n", writer.written(), frames.directory.c_str());
    return status;
}

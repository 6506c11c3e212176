// The command line of qor-run: each option, the check of its value and the usage text.
#include "frontend/run_options.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace frontend {

const char kRunUsage[] =
    "usage: qor-run [--package DIR] [--local DIR] [--timeout SECONDS] [--panel WxH] [--rotation DEG]\n"
    "               [--suspend-after MS --suspend-for MS] [--frames DIR [--frame-every N]\n"
    "               [--frames-max N]] [--audio FILE.wav] [--known-folder NAME=DIR]...\n"
    "               [--services SCRIPT] [--store FILE] [--services-log FILE] [--no-video-player]\n"
    "               [--video-ms MS] [--video-log FILE] [--net-profile TYPE|none] [--hosts FILE] [--loopback-only]\n"
    "               [--net-redirect A:P=B:Q]... [--input SCRIPT] [--pnp-device PROVIDER,VERSION]...\n"
    "               [--accelerometer] [--compass[=MIN_MS]] [--geolocator] [--capture SOURCE\n"
    "               [--capture-format FORMAT] [--capture-log FILE]] [--help]\n"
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
    "  --services SCRIPT  register the services SCRIPT names (camera, capture, clipboard, mail, picker,\n"
    "                     text, launch, store) and answer their calls and push their events as it\n"
    "                     says; a bad script gives status 2\n"
    "  --store FILE       register a simulated Store whose app, catalogue, licences and outcomes\n"
    "                     come from the JSON FILE; a bad file gives status 2\n"
    "  --services-log FILE\n"
    "                     write a line per service call and push: SERVICE METHOD ARGS -> ANSWER\n"
    "  --no-video-player  register no video player (the app's video device is then unavailable)\n"
    "  --video-ms MS      the longest the video player plays a file whose container gives no\n"
    "                     length, per repeat (default: 2000)\n"
    "  --video-log FILE   write every call the runtime makes of the video player to FILE\n"
    "  --net-profile TYPE|none\n"
    "                     the internet connection's adapter type (6 Ethernet, 23 PPP, 71 wireless)\n"
    "                     or none (default: from this machine's interfaces)\n"
    "  --hosts FILE       resolve names from FILE only: lines \"NAME ADDRESS[,ADDRESS] [DELAY_MS]\"\n"
    "                     and \"hostname NAME\" (default: the system resolver)\n"
    "  --loopback-only    refuse every peer but 127.0.0.1 and ::1; binds to any address use 127.0.0.1\n"
    "  --net-redirect A:P=B:Q\n"
    "                     send connects and datagrams for host A, port P to address B, port Q\n"
    "                     (before the loopback check; repeatable)\n"
    "  --input SCRIPT     play the keyboard, pointer and touch input of SCRIPT into the app while it runs;\n"
    "                     one command a line, # comments; a bad line gives status 2:\n"
    "                       key down|up CODE, char TEXT (\\uXXXX escapes), pointer down|up|move X Y,\n"
    "                       touch down|up|move ID X Y, button 3|4, event ID KIND X Y, value N,\n"
    "                       rotate DEG, sleep MS, wait-file NAME [MS] (waits for ram://NAME);\n"
    "                     and the simulated sensors' readings:\n"
    "                       accel X Y Z (thousandths of g), accel-rotation N (quarter turns),\n"
    "                       compass MAGNETIC [TRUE] (degrees), position LAT LON [alt=A] [acc=H]\n"
    "                       [altacc=V] [speed=S] [heading=D] [time=TICKS] (100-ns ticks)\n"
    "  --pnp-device PROVIDER,VERSION\n"
    "                     a device of this computer with that driver provider and version, for the\n"
    "                     runtime's driver query (repeatable); the version it reports becomes the\n"
    "                     device's OS version (default 6.2)\n"
    "  --accelerometer    install a simulated accelerometer (without it the app has none)\n"
    "  --compass[=MIN_MS] install a simulated compass whose minimum report interval is MIN_MS\n"
    "                     milliseconds (default: 16)\n"
    "  --geolocator       install a simulated geolocation service\n"
    "  --capture SOURCE   install a default capture device the app records from: silence,\n"
    "                     tone:HZ[:LEVEL] (a sine, LEVEL 0-1 of full scale, default 0.5) or\n"
    "                     wav:FILE (the file's frames, then silence); without it there is none\n"
    "  --capture-format RATE,CHANNELS,pcm16|float\n"
    "                     the capture device's mix format (default: 48000,2,float, or a WAV\n"
    "                     file's own)\n"
    "  --capture-log FILE write each state the app's sound recorders raise to FILE, one a line\n"
    "  --help             show this text and run nothing (the options after it are not read)\n"
    "\n"
    "Every file named here or in a services script that qor-run reads must be a regular file of at\n"
    "most 16 MiB (the scripts, the Store and hosts files) or 256 MiB (frames, pictures and sound).\n"
    "\n"
    "Exit status: 0 when an application ran and the run ended, 1 when the runtime showed an error\n"
    "message, 2 for a usage error, a bad script, Store, hosts or capture file or one that is not such\n"
    "a regular file, 3 when the set-up failed, 4 when the time-out passed, 5 when no application ran\n"
    "(none found, none could be loaded, or the start-up failed; a line of the log names why).\n";

namespace {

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

// The run moves into the package folder before it opens the files it writes as it goes: a relative name means the
// folder qor-run was started in.
std::string fromHere(const char *name) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(name, ec).string();
    return ec ? std::string(name) : path;
}

RunOptionsParse usageError(std::string *message, const std::string &text) {
    *message = text;
    return RunOptionsParse::UsageError;
}

} // namespace

RunOptionsParse parseRunOptions(int argc, const char *const *argv, RunOptions *options, std::string *message) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char *option) -> const char * {
            if (i + 1 >= argc)
                return nullptr;
            (void)option;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            return RunOptionsParse::Help;
        } else if (arg == "--package") {
            const char *v = value("--package");
            if (!v)
                return usageError(message, "--package needs a directory");
            options->config.packageDir = v;
        } else if (arg == "--local") {
            const char *v = value("--local");
            if (!v)
                return usageError(message, "--local needs a directory");
            options->config.localDir = v;
        } else if (arg == "--timeout") {
            long seconds = 0;
            if (!parseSeconds(value("--timeout"), &seconds))
                return usageError(message, "--timeout needs a number of seconds");
            options->config.timeout = std::chrono::seconds(seconds);
        } else if (arg == "--panel") {
            const char *v = value("--panel");
            const char *x = v ? std::strchr(v, 'x') : nullptr;
            long w = 0, h = 0;
            if (!x || !parseNumber(std::string(v, x).c_str(), 1, 16384, &w) || !parseNumber(x + 1, 1, 16384, &h))
                return usageError(message, "--panel needs a size such as 800x480");
            options->config.panelWidth = static_cast<int32_t>(w);
            options->config.panelHeight = static_cast<int32_t>(h);
        } else if (arg == "--rotation") {
            long deg = 0;
            if (!parseNumber(value("--rotation"), 0, 270, &deg) || deg % 90 != 0)
                return usageError(message, "--rotation needs 0, 90, 180 or 270");
            options->config.panelRotation = static_cast<int32_t>(deg);
        } else if (arg == "--suspend-after" || arg == "--suspend-for") {
            long ms = 0;
            if (!parseNumber(value(arg.c_str()), 0, 24L * 3600 * 1000, &ms))
                return usageError(message, arg + " needs a number of milliseconds");
            (arg == "--suspend-after" ? options->config.suspendAfter : options->config.suspendFor) =
                std::chrono::milliseconds(ms);
        } else if (arg == "--frames") {
            const char *v = value("--frames");
            if (!v)
                return usageError(message, "--frames needs a directory");
            options->frames.directory = v;
        } else if (arg == "--frame-every" || arg == "--frames-max") {
            long n = 0;
            if (!parseNumber(value(arg.c_str()), arg == "--frame-every" ? 1 : 0, 1000000, &n))
                return usageError(message, arg + " needs a number");
            (arg == "--frame-every" ? options->frames.every : options->frames.max) = static_cast<int>(n);
        } else if (arg == "--audio") {
            const char *v = value("--audio");
            if (!v || !*v)
                return usageError(message, "--audio needs a file name");
            options->audioPath = fromHere(v);
        } else if (arg == "--no-video-player") {
            options->config.videoPlayer = false;
        } else if (arg == "--video-ms") {
            long ms = 0;
            if (!parseNumber(value("--video-ms"), 1, 24L * 3600 * 1000, &ms))
                return usageError(message, "--video-ms needs a number of milliseconds");
            options->config.videoLength = std::chrono::milliseconds(ms);
        } else if (arg == "--video-log") {
            const char *v = value("--video-log");
            if (!v || !*v)
                return usageError(message, "--video-log needs a file name");
            options->config.videoLog = fromHere(v);
        } else if (arg == "--known-folder") {
            const char *v = value("--known-folder");
            const char *eq = v ? std::strchr(v, '=') : nullptr;
            if (!eq || eq == v || !eq[1])
                return usageError(message, "--known-folder needs NAME=DIR");
            options->config.knownFolders.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (arg == "--store") {
            const char *v = value("--store");
            if (!v || !*v)
                return usageError(message, "--store needs a file name");
            options->storeFile = v;
        } else if (arg == "--services" || arg == "--services-log") {
            const char *v = value(arg.c_str());
            if (!v || !*v)
                return usageError(message, arg + " needs a file name");
            (arg == "--services" ? options->servicesScript : options->servicesLog) = v;
        } else if (isNetOption(arg)) {
            const char *v = netOptionTakesValue(arg) ? value(arg.c_str()) : nullptr;
            std::string error;
            if (!parseNetOption(arg, v, &options->network, &error))
                return usageError(message, error);
        } else if (arg == "--input") {
            const char *v = value("--input");
            if (!v || !*v)
                return usageError(message, "--input needs a script file");
            options->inputScript = v;
        } else if (arg == "--pnp-device") {
            const char *v = value("--pnp-device");
            const char *comma = v ? std::strchr(v, ',') : nullptr;
            if (!comma || comma == v || !comma[1])
                return usageError(message, "--pnp-device needs PROVIDER,VERSION");
            options->config.pnpDevices.emplace_back(std::string(v, comma), std::string(comma + 1));
        } else if (arg == "--accelerometer") {
            options->config.accelerometer = true;
        } else if (arg == "--geolocator") {
            options->config.geolocator = true;
        } else if (arg == "--compass" || arg.rfind("--compass=", 0) == 0) {
            long ms = 16;
            if (arg != "--compass" && !parseNumber(arg.c_str() + std::strlen("--compass="), 0, 24L * 3600 * 1000, &ms))
                return usageError(message, "--compass needs a minimum report interval in milliseconds");
            options->config.compassMinimumMs = static_cast<uint32_t>(ms);
        } else if (arg == "--capture") {
            const char *v = value("--capture");
            std::string error;
            if (!v || !parseCaptureSource(v, &options->capture.source, &error))
                return usageError(message, v ? error : "--capture needs silence, tone:HZ[:LEVEL] or wav:FILE");
            options->capture.enabled = true;
        } else if (arg == "--capture-format") {
            const char *v = value("--capture-format");
            wasapi_host::MixFormat mix;
            std::string error;
            if (!v || !parseCaptureFormat(v, &mix, &error))
                return usageError(message, v ? error
                                             : "--capture-format needs RATE,CHANNELS,pcm16 or "
                                               "RATE,CHANNELS,float, such as 48000,2,float");
            options->capture.mix = mix;
        } else if (arg == "--capture-log") {
            const char *v = value("--capture-log");
            if (!v || !*v)
                return usageError(message, "--capture-log needs a file name");
            options->capture.log = fromHere(v);
        } else {
            return usageError(message, "unknown argument " + arg);
        }
    }
    if (!options->servicesLog.empty() && options->servicesScript.empty() && options->storeFile.empty())
        return usageError(message, "--services-log needs --services or --store");
    if ((options->capture.mix || !options->capture.log.empty()) && !options->capture.enabled)
        return usageError(message, "--capture-format and --capture-log need --capture");
    return RunOptionsParse::Run;
}

} // namespace frontend

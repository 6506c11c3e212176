// qor-run's option table: each option's name, value, help lines and the reading of its value. The parser, the
// rules between options and the usage text come from these rows (run_options.cpp).
#include "frontend/run_options.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/file_reader.h"

namespace frontend {

namespace {

constexpr long kDayMs = 24L * 3600 * 1000;

RunOptionsParse accept() { return RunOptionsParse::Run; }

RunOptionsParse refuse(std::string *message, const std::string &text) {
    *message = text;
    return RunOptionsParse::UsageError;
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

// "A<separator>B" with neither side empty, split at the first separator.
bool parsePair(const char *text, char separator, std::pair<std::string, std::string> *out) {
    const char *at = text ? std::strchr(text, separator) : nullptr;
    if (!at || at == text || !at[1])
        return false;
    *out = {std::string(text, at), std::string(at + 1)};
    return true;
}

bool nonEmpty(const char *text) { return text && *text; }

// The run moves into the package folder before it opens the files it writes as it goes: a relative name means the
// folder qor-run was started in.
std::string fromHere(const char *name) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(name, ec).string();
    return ec ? std::string(name) : path;
}

// A number of milliseconds from 0 to a day, for --suspend-after and --suspend-for.
RunOptionsParse milliseconds(const char *option, const char *v, std::chrono::milliseconds *out, std::string *m) {
    long ms = 0;
    if (!parseNumber(v, 0, kDayMs, &ms))
        return refuse(m, std::string(option) + " needs a number of milliseconds");
    *out = std::chrono::milliseconds(ms);
    return accept();
}

RunOptionsParse parsePanel(const char *v, RunOptions *o, std::string *m) {
    const char *x = v ? std::strchr(v, 'x') : nullptr;
    long w = 0, h = 0;
    if (!x || !parseNumber(std::string(v, x).c_str(), 1, 16384, &w) || !parseNumber(x + 1, 1, 16384, &h))
        return refuse(m, "--panel needs a size such as 800x480");
    o->panelWidth = static_cast<int32_t>(w);
    o->panelHeight = static_cast<int32_t>(h);
    return accept();
}

RunOptionsParse parseHosts(const char *v, RunOptions *o, std::string *m) {
    if (!v)
        return refuse(m, "--hosts needs a value");
    net::HostTable table;
    std::string text, why;
    if (!readFrontEndFile(v, FileKind::Script, &text, &why))
        return refuse(m, "--hosts: " + why);
    if (!net::hostParseHostTable(text, &table, &why))
        return refuse(m, std::string("--hosts: ") + v + ": " + why);
    o->network.hosts = std::move(table);
    return accept();
}

RunOptionsParse parseCaptureFormatOption(const char *v, RunOptions *o, std::string *m) {
    wasapi_host::MixFormat mix;
    std::string error;
    if (!v)
        return refuse(m, "--capture-format needs RATE,CHANNELS,pcm16 or RATE,CHANNELS,float, such as 48000,2,float");
    if (!parseCaptureFormat(v, &mix, &error))
        return refuse(m, error);
    o->capture.mix = mix;
    return accept();
}

using enum OptionValue;

const RunOption kOptions[] = {
    {"--package", Next, "DIR", "the package folder (default: the current directory); it becomes the\nworking directory",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!v)
             return refuse(m, "--package needs a directory");
         o->packageDir = v;
         return accept();
     }},
    {"--local", Next, "DIR", "the app's local folder (default: under $XDG_DATA_HOME/qor_native)",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!v)
             return refuse(m, "--local needs a directory");
         o->localDir = v;
         return accept();
     }},
    {"--timeout", Next, "SECONDS", "give up waiting after this many seconds (default: no limit)",
     [](const char *v, RunOptions *o, std::string *m) {
         long seconds = 0;
         if (!parseNumber(v, 0, 24L * 3600, &seconds))
             return refuse(m, "--timeout needs a number of seconds");
         o->timeout = std::chrono::seconds(seconds);
         return accept();
     }},
    {"--panel", Next, "WxH", "the headless panel's size in pixels (default: 800x480)", parsePanel},
    {"--rotation", Next, "DEG", "the panel's rotation: 0, 90, 180 or 270 (default: 0)",
     [](const char *v, RunOptions *o, std::string *m) {
         long deg = 0;
         if (!parseNumber(v, 0, 270, &deg) || deg % 90 != 0)
             return refuse(m, "--rotation needs 0, 90, 180 or 270");
         o->panelRotation = static_cast<int32_t>(deg);
         return accept();
     }},
    {"--suspend-after", Next, "MS", "suspend the app this many milliseconds after the start",
     [](const char *v, RunOptions *o, std::string *m) {
         return milliseconds("--suspend-after", v, &o->suspendAfter, m);
     }},
    {"--suspend-for", Next, "MS", "and resume it this many milliseconds later",
     [](const char *v, RunOptions *o, std::string *m) { return milliseconds("--suspend-for", v, &o->suspendFor, m); },
     "--suspend-after"},
    {"--frames", Next, "DIR",
     "write the frames shown on the panel as PNG files into DIR\n(frame-NNNNNN.png): Direct3D presents, or EGL swaps "
     "in "
     "GL mode",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!v)
             return refuse(m, "--frames needs a directory");
         o->frames.directory = v;
         return accept();
     }},
    {"--frame-every", Next, "N", "write only every Nth presented frame (default: 1)",
     [](const char *v, RunOptions *o, std::string *m) {
         long n = 0;
         if (!parseNumber(v, 1, 1000000, &n))
             return refuse(m, "--frame-every needs a number");
         o->frames.every = static_cast<int>(n);
         return accept();
     },
     "--frames"},
    {"--frames-max", Next, "N", "write at most N frames (default: no limit)",
     [](const char *v, RunOptions *o, std::string *m) {
         long n = 0;
         if (!parseNumber(v, 0, 1000000, &n))
             return refuse(m, "--frames-max needs a number");
         o->frames.max = static_cast<int>(n);
         return accept();
     },
     "--frames"},
    {"--audio", Next, "FILE.wav",
     "write the sound the app plays (its mixed channels and its compressed\naudio tracks) to FILE.wav, 48000 Hz "
     "stereo, in real time",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--audio needs a file name");
         o->audioPath = fromHere(v);
         return accept();
     }},
    {"--known-folder", Next, "NAME=DIR", "let the app read the files under DIR as win8://NAME/... (repeatable)",
     [](const char *v, RunOptions *o, std::string *m) {
         std::pair<std::string, std::string> folder;
         if (!parsePair(v, '=', &folder))
             return refuse(m, "--known-folder needs NAME=DIR");
         o->knownFolders.push_back(std::move(folder));
         return accept();
     },
     nullptr, nullptr, true},
    {"--services", Next, "SCRIPT",
     "register the services SCRIPT names (camera, capture, clipboard, mail, picker,\ntext, launch, store) and answer "
     "their calls and push their events as it\nsays; a bad script gives status 2",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--services needs a file name");
         o->servicesScript = v;
         return accept();
     }},
    {"--store", Next, "FILE",
     "register a simulated Store whose app, catalogue, licences and outcomes\ncome from the JSON FILE; a bad file "
     "gives status 2",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--store needs a file name");
         o->storeFile = v;
         return accept();
     }},
    {"--services-log", Next, "FILE", "write a line per service call and push: SERVICE METHOD ARGS -> ANSWER",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--services-log needs a file name");
         o->servicesLog = v;
         return accept();
     },
     nullptr, "--services|--store"},
    {"--no-video-player", None, nullptr, "register no video player (the app's video device is then unavailable)",
     [](const char *, RunOptions *o, std::string *) {
         o->videoPlayer = false;
         return accept();
     }},
    {"--video-ms", Next, "MS",
     "the longest the video player plays a file whose container gives no\nlength, per repeat (default: 2000)",
     [](const char *v, RunOptions *o, std::string *m) {
         long ms = 0;
         if (!parseNumber(v, 1, kDayMs, &ms))
             return refuse(m, "--video-ms needs a number of milliseconds");
         o->videoLength = std::chrono::milliseconds(ms);
         return accept();
     }},
    {"--video-log", Next, "FILE", "write every call the runtime makes of the video player to FILE",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--video-log needs a file name");
         o->videoLog = fromHere(v);
         return accept();
     }},
    {"--net-profile", Next, "TYPE|none",
     "the internet connection's adapter type (6 Ethernet, 23 PPP, 71 wireless)\nor none (default: from this "
     "machine's interfaces)",
     [](const char *v, RunOptions *o, std::string *m) {
         net::HostProfile profile;
         if (!v)
             return refuse(m, "--net-profile needs a value");
         if (!net::hostParseProfile(v, &profile))
             return refuse(m, "--net-profile needs an interface type (6, 23, 71, ...) or none");
         o->network.profile = profile;
         return accept();
     }},
    {"--hosts", Next, "FILE",
     "resolve names from FILE only: lines \"NAME ADDRESS[,ADDRESS] [DELAY_MS]\"\nand \"hostname NAME\" (default: the "
     "system resolver)",
     parseHosts},
    {"--loopback-only", None, nullptr, "refuse every peer but 127.0.0.1 and ::1; binds to any address use 127.0.0.1",
     [](const char *, RunOptions *o, std::string *) {
         o->network.loopbackOnly = true;
         return accept();
     }},
    {"--net-redirect", Next, "A:P=B:Q",
     "send connects and datagrams for host A, port P to address B, port Q\n(before the loopback check; repeatable)",
     [](const char *v, RunOptions *o, std::string *m) {
         net::HostRedirect redirect;
         std::string why;
         if (!v)
             return refuse(m, "--net-redirect needs a value");
         if (!net::hostParseRedirect(v, &redirect, &why))
             return refuse(m, "--net-redirect: " + why);
         o->network.redirects.push_back(std::move(redirect));
         return accept();
     },
     nullptr, nullptr, true},
    {"--input", Next, "SCRIPT",
     "play the keyboard, pointer and touch input of SCRIPT into the app while it runs;\n"
     "one command a line, # comments; a bad line gives status 2:\n"
     "  key down|up CODE, char TEXT (\\uXXXX escapes), pointer down|up|move X Y,\n"
     "  touch down|up|move ID X Y, button 3|4, event ID KIND X Y, value N,\n"
     "  rotate DEG, sleep MS, wait-file NAME [MS] (waits for ram://NAME);\n"
     "and the simulated sensors' readings:\n"
     "  accel X Y Z (thousandths of g), accel-rotation N (quarter turns),\n"
     "  compass MAGNETIC [TRUE] (degrees), position LAT LON [alt=A] [acc=H]\n"
     "  [altacc=V] [speed=S] [heading=D] [time=TICKS] (100-ns ticks)",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--input needs a script file");
         o->inputScript = v;
         return accept();
     }},
    {"--pnp-device", Next, "PROVIDER,VERSION",
     "a device of this computer with that driver provider and version, for the\nruntime's driver query "
     "(repeatable); the version it reports becomes the\ndevice's OS version (default 6.2)",
     [](const char *v, RunOptions *o, std::string *m) {
         std::pair<std::string, std::string> device;
         if (!parsePair(v, ',', &device))
             return refuse(m, "--pnp-device needs PROVIDER,VERSION");
         o->pnpDevices.push_back(std::move(device));
         return accept();
     },
     nullptr, nullptr, true},
    {"--accelerometer", None, nullptr, "install a simulated accelerometer (without it the app has none)",
     [](const char *, RunOptions *o, std::string *) {
         o->accelerometer = true;
         return accept();
     }},
    {"--compass", Joined, "[=MIN_MS]",
     "install a simulated compass whose minimum report interval is MIN_MS\nmilliseconds (default: 16)",
     [](const char *v, RunOptions *o, std::string *m) {
         long ms = 16;
         if (v && !parseNumber(v, 0, kDayMs, &ms))
             return refuse(m, "--compass needs a minimum report interval in milliseconds");
         o->compassMinimumMs = static_cast<uint32_t>(ms);
         return accept();
     }},
    {"--geolocator", None, nullptr, "install a simulated geolocation service",
     [](const char *, RunOptions *o, std::string *) {
         o->geolocator = true;
         return accept();
     }},
    {"--capture", Next, "SOURCE",
     "install a default capture device the app records from: silence,\ntone:HZ[:LEVEL] (a sine, LEVEL 0-1 of full "
     "scale, default 0.5) or\nwav:FILE (the file's frames, then silence); without it there is none",
     [](const char *v, RunOptions *o, std::string *m) {
         std::string error;
         if (!v)
             return refuse(m, "--capture needs silence, tone:HZ[:LEVEL] or wav:FILE");
         if (!parseCaptureSource(v, &o->capture.source, &error))
             return refuse(m, error);
         o->capture.enabled = true;
         return accept();
     }},
    {"--capture-format", Next, "RATE,CHANNELS,pcm16|float",
     "the capture device's mix format (default: 48000,2,float, or a WAV\nfile's own)", parseCaptureFormatOption,
     "--capture", "--capture"},
    {"--capture-log", Next, "FILE", "write each state the app's sound recorders raise to FILE, one a line",
     [](const char *v, RunOptions *o, std::string *m) {
         if (!nonEmpty(v))
             return refuse(m, "--capture-log needs a file name");
         o->capture.log = fromHere(v);
         return accept();
     },
     "--capture", "--capture"},
    {"--help", None, nullptr, "show this text and run nothing (the options after it are not read)",
     [](const char *, RunOptions *, std::string *) { return RunOptionsParse::Help; }},
    {"-h", None, nullptr, nullptr, [](const char *, RunOptions *, std::string *) { return RunOptionsParse::Help; }},
};

} // namespace

std::span<const RunOption> runOptionTable() { return kOptions; }

} // namespace frontend

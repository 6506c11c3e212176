// The command line of qor-run: the record of a run's options, the table of options that fills it, and the usage
// text written from that table.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frontend/capture_device.h"
#include "frontend/frame_writer.h"
#include "frontend/input_script.h"
#include "frontend/net_options.h"
#include "frontend/renderer.h"
#include "frontend/services_script.h"
#include "frontend/video_player.h"

namespace frontend {

// Everything a run is given: what the command line sets, and what qor-run (or a test) makes of it before the
// front end starts.
struct RunOptions {
    std::string libraryPath;              // empty: the runtime library this front end was built with
    std::string packageDir = ".";         // becomes the package folder and the working directory
    std::string localDir;                 // empty: a folder under $XDG_DATA_HOME named after the package
    std::chrono::milliseconds timeout{0}; // 0: wait for the loader without limit
    std::FILE *log = stderr;              // progress lines and debug messages
    int32_t panelWidth = kDefaultPanelWidth;
    int32_t panelHeight = kDefaultPanelHeight;
    int32_t panelRotation = 0;                 // degrees
    std::chrono::milliseconds suspendAfter{0}; // 0: never suspend
    std::chrono::milliseconds suspendFor{0};
    // Named host folders the app reads through win8:// (name, directory).
    std::vector<std::pair<std::string, std::string>> knownFolders;
    FrameWriterOptions frames;  // an empty directory: the frames are not written
    std::string audioPath;      // empty: the sound is not written to a file
    std::string servicesScript; // empty: no services script
    std::string storeFile;      // empty: no simulated Store
    std::string servicesLog;    // empty: no log of the service calls
    // The services the script and the Store file answer and push, loaded from them; null: none registered.
    std::shared_ptr<ServicesScript> services;
    // The video player: registered unless turned off; the length of a file without a movie header; its call log.
    bool videoPlayer = true;
    std::chrono::milliseconds videoLength = kDefaultVideoLength;
    std::string videoLog;
    NetOptions network; // what is not given keeps the network stand-ins' defaults
    // The input script (empty: none) and, once it has been read, its commands, played while the app runs.
    std::string inputScript;
    std::vector<InputCommand> input;
    bool playInput = false;
    // Devices of the computer's own container for the driver query: driver provider and version, UTF-8.
    std::vector<std::pair<std::string, std::string>> pnpDevices;
    // Simulated sensors, driven by the input script.
    bool accelerometer = false;
    std::optional<uint32_t> compassMinimumMs;
    bool geolocator = false;
    // The capture device the command line describes (its source, format and the file its recorders' states are
    // written to), and the device made from it, installed for the run; unset: none.
    CaptureConfig capture;
    std::optional<wasapi_host::Device> captureDevice;
};

enum class RunOptionsParse { Run, Help, UsageError };

// How an option takes its value.
enum class OptionValue {
    None,   // a switch: "--accelerometer"
    Next,   // the next argument: "--package DIR"
    Joined, // none, or joined with '=': "--compass", "--compass=40"
};

// One row of qor-run's option table.
struct RunOption {
    const char *name;
    OptionValue value;
    const char *argument; // the value's name in the usage text: "DIR", "[=MIN_MS]"; null for a switch
    const char *help;     // the lines that describe it, separated by '\n'; null: an alias left out of the text
    // Reads the value (null when none was given) into the options; UsageError with a message that names the
    // option, or Help to end the reading.
    RunOptionsParse (*parse)(const char *value, RunOptions *options, std::string *message);
    const char *within = nullptr; // the option it is written inside the brackets of in the usage line
    const char *needs = nullptr;  // "--a|--b": given without any of those, the line is a usage error
    bool repeatable = false;      // marked "..." in the usage line
};

// The rows, in the order of the usage text.
std::span<const RunOption> runOptionTable();
// "--package DIR", "--compass[=MIN_MS]", "--accelerometer".
std::string runOptionLabel(const RunOption &option);
// The text --help shows and a usage error follows with.
const std::string &runUsage();

// Reads argv[1] to argv[argc - 1] in order; the first usage error or --help ends the reading. A usage error
// leaves its message (such as "--panel needs a size such as 800x480") in *message. --help wins over the options
// around it, as a user asking for the help expects: nothing runs, so the rules between options (--services-log
// needs --services or --store, --capture-format and --capture-log need --capture) are not checked for it.
RunOptionsParse parseRunOptions(int argc, const char *const *argv, RunOptions *options, std::string *message);

} // namespace frontend

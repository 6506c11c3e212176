// The command line of qor-run: its options, their checks and the usage text.
#pragma once

#include <string>

#include "frontend/capture_device.h"
#include "frontend/frame_writer.h"
#include "frontend/front_end.h"
#include "frontend/net_options.h"

namespace frontend {

extern const char kRunUsage[];

struct RunOptions {
    FrontEndConfig config;
    FrameWriterOptions frames;
    std::string audioPath;      // empty: the sound is not written to a file
    std::string servicesScript; // empty: no services script
    std::string servicesLog;    // empty: no log of the service calls
    NetOptions network;         // what is not given keeps the network stand-ins' defaults
    std::string inputScript;    // empty: no input is played
    CaptureConfig capture;      // --capture, --capture-format, --capture-log
    std::string storeFile;      // empty: no simulated Store
};

enum class RunOptionsParse { Run, Help, UsageError };

// Reads argv[1] to argv[argc - 1] in order; the first usage error or --help ends the reading. A usage error
// leaves its message (such as "--panel needs a size such as 800x480") in *message. --help wins over the options
// around it, as a user asking for the help expects: nothing runs, so the rules between options (--services-log
// needs --services or --store, --capture-format and --capture-log need --capture) are not checked for it.
RunOptionsParse parseRunOptions(int argc, const char *const *argv, RunOptions *options, std::string *message);

} // namespace frontend

// qor-run's command line: a table of good and bad lines, each read as qor-run reads its argv, with what each
// good line leaves in the options and the message each bad one gives.
#include "frontend/run_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using frontend::RunOptions;
using frontend::RunOptionsParse;
using Check = std::function<void(const RunOptions &)>;

// One command line and what must come of it. check may be null, and it is run for a Help line too,
// which lets a test look at what was read before the help.
struct Line {
    std::vector<std::string> args;
    RunOptionsParse result;
    std::string says; // with UsageError: a part of the message
    Check check;      // with Run: what the line leaves in the options
};

// The options for the audio, video log and capture log files make a relative name absolute against
// the current directory, while others keep it as given. This builds the absolute form to compare
// with.
std::string here(const std::string &name) { return (std::filesystem::current_path() / name).string(); }

// Builds the argv a C program gets: the name first, a null pointer last, and a count that leaves
// the null out. The pointers borrow from args, which must stay alive for the call.
RunOptionsParse parse(const std::vector<std::string> &args, RunOptions *options, std::string *message) {
    std::vector<const char *> argv{"qor-run"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return frontend::parseRunOptions(static_cast<int>(argv.size()) - 1, argv.data(), options, message);
}

// Reads each line into options of its own, so no row depends on the one before. A wrong result
// ends the table there, as ASSERT returns from this function; a wrong message or value lets the
// rows after it run.
void readLines(const std::vector<Line> &lines) {
    for (const Line &line : lines) {
        std::string joined;
        // The brackets make an empty argument visible in the trace: "--audio" with "" shows as
        // [--audio] [].
        for (const std::string &a : line.args)
            joined += "[" + a + "] ";
        SCOPED_TRACE(joined);
        RunOptions options;
        std::string message;
        const RunOptionsParse result = parse(line.args, &options, &message);
        // As integers the two results print as numbers when they differ, and the message says why
        // a line was refused.
        ASSERT_EQ(static_cast<int>(result), static_cast<int>(line.result)) << message;
        if (result == RunOptionsParse::UsageError) {
            // A part of the message is enough, so a row need not repeat its whole wording.
            EXPECT_NE(message.find(line.says), std::string::npos) << message;
        } else {
            // Run and Help leave the message empty, so text in it means that the line was refused.
            EXPECT_EQ(message, "");
        }
        if (line.check)
            line.check(options);
    }
}

constexpr RunOptionsParse kRun = RunOptionsParse::Run;
constexpr RunOptionsParse kHelp = RunOptionsParse::Help;
constexpr RunOptionsParse kBad = RunOptionsParse::UsageError;

TEST(RunOptions, NoOptionsKeepTheDefaults) {
    // The defaults are pinned through an empty command line, not through a plain RunOptions, so
    // the parser must leave them alone as well.
    readLines({{{}, kRun, "", [](const RunOptions &o) {
                    EXPECT_EQ(o.packageDir, ".");
                    EXPECT_EQ(o.localDir, "");
                    EXPECT_EQ(o.timeout.count(), 0);
                    EXPECT_EQ(o.panelWidth, 800);
                    EXPECT_EQ(o.panelHeight, 480);
                    EXPECT_EQ(o.panelRotation, 0);
                    EXPECT_EQ(o.suspendAfter.count(), 0);
                    EXPECT_EQ(o.frames.directory, "");
                    EXPECT_EQ(o.frames.every, 1);
                    // -1 cannot come from the command line, where --frames-max refuses it. It
                    // therefore tells an option not given from a given 0.
                    EXPECT_EQ(o.frames.max, -1);
                    EXPECT_EQ(o.audioPath, "");
                    EXPECT_TRUE(o.knownFolders.empty());
                    EXPECT_EQ(o.servicesScript, "");
                    EXPECT_EQ(o.storeFile, "");
                    EXPECT_TRUE(o.videoPlayer);
                    EXPECT_EQ(o.videoLength.count(), 2000);
                    // Empty means that the option was not given, which differs from --net-profile
                    // none: that one sets a profile whose source is None.
                    EXPECT_FALSE(o.network.profile);
                    EXPECT_FALSE(o.network.hosts);
                    EXPECT_FALSE(o.network.loopbackOnly);
                    EXPECT_TRUE(o.network.redirects.empty());
                    EXPECT_EQ(o.inputScript, "");
                    EXPECT_TRUE(o.pnpDevices.empty());
                    EXPECT_FALSE(o.accelerometer);
                    // Holds a value once --compass is given, even when the value is 0, so test
                    // whether it is set and not whether it is zero.
                    EXPECT_FALSE(o.compassMinimumMs);
                    EXPECT_FALSE(o.geolocator);
                    EXPECT_FALSE(o.capture.enabled);
                }}});
}

// Most rows give a few options that belong together and check the fields they set. Among them are
// the outermost accepted values, such as a timeout of 86400 seconds, which is kept as 86400000
// milliseconds.
TEST(RunOptions, EachOptionSetsItsValue) {
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    // One peer with two addresses, parted by a comma, and a delay of 25.
    std::ofstream(hosts) << "hostname box\npeer 127.0.0.1,::1 25\n";
    readLines({
        {{"--package", "pkg", "--local", "loc"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_EQ(o.packageDir, "pkg");
             EXPECT_EQ(o.localDir, "loc");
         }},
        {{"--timeout", "30"}, kRun, "", [](const RunOptions &o) { EXPECT_EQ(o.timeout.count(), 30000); }},
        {{"--timeout", "86400"}, kRun, "", [](const RunOptions &o) { EXPECT_EQ(o.timeout.count(), 86400000); }},
        {{"--panel", "1024x768", "--rotation", "270"},
         kRun,
         "",
         [](const RunOptions &o) {
             // The size is written WIDTHxHEIGHT. The rotation is kept apart and does not swap the
             // two.
             EXPECT_EQ(o.panelWidth, 1024);
             EXPECT_EQ(o.panelHeight, 768);
             EXPECT_EQ(o.panelRotation, 270);
         }},
        {{"--panel", "1x16384"},
         kRun,
         "",
         [](const RunOptions &o) {
             // 1 and 16384 are both still allowed; the table of bad values has 0 and 16385 just
             // outside.
             EXPECT_EQ(o.panelWidth, 1);
             EXPECT_EQ(o.panelHeight, 16384);
         }},
        {{"--panel", "10x10", "--panel", "20x30"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_EQ(o.panelWidth, 20) << "the last one given counts";
             EXPECT_EQ(o.panelHeight, 30);
         }},
        {{"--suspend-after", "100", "--suspend-for", "250"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_EQ(o.suspendAfter.count(), 100);
             EXPECT_EQ(o.suspendFor.count(), 250);
         }},
        {{"--frames", "out", "--frame-every", "3", "--frames-max", "0"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_EQ(o.frames.directory, "out");
             EXPECT_EQ(o.frames.every, 3);
             // 0 is a real value here, unlike for --frame-every, which refuses it.
             EXPECT_EQ(o.frames.max, 0);
         }},
        {{"--audio", "sound.wav"}, kRun, "", [](const RunOptions &o) { EXPECT_EQ(o.audioPath, here("sound.wav")); }},
        {{"--known-folder", "Docs=/d", "--known-folder", "Pics=/p=q"},
         kRun,
         "",
         [](const RunOptions &o) {
             // This option adds an entry each time it is given, in the order of the line, where
             // --panel replaces its earlier value.
             ASSERT_EQ(o.knownFolders.size(), 2u);
             EXPECT_EQ(o.knownFolders[0], std::make_pair(std::string("Docs"), std::string("/d")));
             // The first = parts the name from the directory, so a directory may contain one:
             // Pics=/p=q gives Pics and /p=q.
             EXPECT_EQ(o.knownFolders[1], std::make_pair(std::string("Pics"), std::string("/p=q")));
         }},
        {{"--services", "s.txt", "--services-log", "calls.log"},
         kRun,
         "",
         [](const RunOptions &o) {
             // These names stay as written and are not made absolute.
             EXPECT_EQ(o.servicesScript, "s.txt");
             EXPECT_EQ(o.servicesLog, "calls.log");
         }},
        {{"--services-log", "calls.log", "--store", "store.json"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_EQ(o.storeFile, "store.json");
             // --store alone is enough to allow --services-log.
             EXPECT_EQ(o.servicesLog, "calls.log");
         }},
        {{"--no-video-player", "--video-ms", "1500", "--video-log", "v.log"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_FALSE(o.videoPlayer);
             EXPECT_EQ(o.videoLength.count(), 1500);
             // Made absolute, unlike the services log.
             EXPECT_EQ(o.videoLog, here("v.log"));
         }},
        {{"--net-profile", "71"},
         kRun,
         "",
         [](const RunOptions &o) {
             ASSERT_TRUE(o.network.profile);
             EXPECT_EQ(o.network.profile->source, net::HostProfile::Source::Fixed);
             // A number is taken as the interface type itself and makes the source Fixed.
             EXPECT_EQ(o.network.profile->ianaInterfaceType, 71u);
         }},
        {{"--net-profile", "none", "--loopback-only"},
         kRun,
         "",
         [](const RunOptions &o) {
             // "none" sets the profile as well; what it says is that there is no connection.
             ASSERT_TRUE(o.network.profile);
             EXPECT_EQ(o.network.profile->source, net::HostProfile::Source::None);
             EXPECT_TRUE(o.network.loopbackOnly);
         }},
        {{"--hosts", hosts},
         kRun,
         "",
         [](const RunOptions &o) {
             // The hosts file is read while the command line is parsed, so its content is already
             // here and a bad file is a usage error.
             ASSERT_TRUE(o.network.hosts);
             EXPECT_EQ(o.network.hosts->hostName, "box");
             ASSERT_EQ(o.network.hosts->entries.size(), 1u);
             EXPECT_EQ(o.network.hosts->entries[0].name, "peer");
             EXPECT_EQ(o.network.hosts->entries[0].addresses.size(), 2u);
             // The last word of the peer line.
             EXPECT_EQ(o.network.hosts->entries[0].delay.count(), 25);
         }},
        {{"--net-redirect", "peer:80=127.0.0.1:8080", "--net-redirect", "[::1]:81=[::1]:82"},
         kRun,
         "",
         [](const RunOptions &o) {
             // Brackets keep the colons of an IPv6 address apart from the one before the port, so
             // [::1]:81 reads as host ::1 and port 81.
             ASSERT_EQ(o.network.redirects.size(), 2u);
             EXPECT_EQ(o.network.redirects[0].fromHost, "peer");
             EXPECT_EQ(o.network.redirects[0].fromPort, 80);
             EXPECT_EQ(o.network.redirects[0].toAddress, "127.0.0.1");
             EXPECT_EQ(o.network.redirects[0].toPort, 8080);
             EXPECT_EQ(o.network.redirects[1].fromPort, 81);
             EXPECT_EQ(o.network.redirects[1].toPort, 82);
         }},
        {{"--input", "keys.txt"}, kRun, "", [](const RunOptions &o) { EXPECT_EQ(o.inputScript, "keys.txt"); }},
        {{"--pnp-device", "Microsoft,6.3.9600.1", "--pnp-device", "Other,1,2"},
         kRun,
         "",
         [](const RunOptions &o) {
             ASSERT_EQ(o.pnpDevices.size(), 2u);
             EXPECT_EQ(o.pnpDevices[0], std::make_pair(std::string("Microsoft"), std::string("6.3.9600.1")));
             // The first comma ends the provider and the rest is the version, further commas
             // included: Other,1,2 gives Other and 1,2.
             EXPECT_EQ(o.pnpDevices[1], std::make_pair(std::string("Other"), std::string("1,2")));
         }},
        {{"--accelerometer", "--geolocator", "--compass"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_TRUE(o.accelerometer);
             EXPECT_TRUE(o.geolocator);
             // Checked with ASSERT because the next line dereferences it, which is not allowed on
             // an empty optional.
             ASSERT_TRUE(o.compassMinimumMs);
             // A bare --compass means 16 milliseconds. Another value has to be joined to it with
             // =, as in the rows below.
             EXPECT_EQ(*o.compassMinimumMs, 16u);
         }},
        {{"--compass=40"},
         kRun,
         "",
         [](const RunOptions &o) {
             ASSERT_TRUE(o.compassMinimumMs);
             EXPECT_EQ(*o.compassMinimumMs, 40u);
         }},
        {{"--compass=0"},
         kRun,
         "",
         [](const RunOptions &o) {
             ASSERT_TRUE(o.compassMinimumMs);
             // 0 is accepted and kept, and is not taken for a missing value.
             EXPECT_EQ(*o.compassMinimumMs, 0u);
         }},
        {{"--capture", "silence"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_TRUE(o.capture.enabled);
             EXPECT_EQ(o.capture.source.kind, wasapi_host::SourceKind::Silence);
             // Without --capture-format the mix stays empty, so a later reader can tell that no
             // format was asked for.
             EXPECT_FALSE(o.capture.mix);
         }},
        {{"--capture", "tone:440:0.25", "--capture-format", "44100,1,pcm16", "--capture-log", "states.log"},
         kRun,
         "",
         [](const RunOptions &o) {
             EXPECT_TRUE(o.capture.enabled);
             // The source is written tone:HZ:LEVEL, so tone:440:0.25 gives the frequency 440 and
             // the level 0.25.
             EXPECT_EQ(o.capture.source.kind, wasapi_host::SourceKind::Tone);
             EXPECT_DOUBLE_EQ(o.capture.source.frequency, 440.0);
             EXPECT_DOUBLE_EQ(o.capture.source.level, 0.25);
             // Set from 44100,1,pcm16, which is rate, channels and sample format in that order.
             ASSERT_TRUE(o.capture.mix);
             EXPECT_EQ(o.capture.mix->rate, 44100u);
             EXPECT_EQ(o.capture.mix->channels, 1u);
             EXPECT_EQ(o.capture.log, here("states.log"));
         }},
    });
}

// Arguments are read from left to right and the first --help or -h stops the reading. What stands
// before it is already in the options, and a bogus or unfinished option behind it is not looked
// at. In the last row --help does not count as help, because --panel takes it as its value and
// refuses it.
TEST(RunOptions, HelpEndsTheReading) {
    readLines({
        {{"--help"}, kHelp, "", nullptr},
        {{"-h"}, kHelp, "", nullptr},
        {{"--help", "--bogus"}, kHelp, "", nullptr},
        {{"--panel", "10x20", "--help", "--panel"},
         kHelp,
         "",
         [](const RunOptions &o) { EXPECT_EQ(o.panelWidth, 10) << "what came before is read"; }},
        // The rules between options bind a line that runs, not one asking for the help.
        {{"--services-log", "calls.log", "--help"}, kHelp, "", nullptr},
        {{"--capture-log", "states.log", "-h"}, kHelp, "", nullptr},
        // The first error ends the reading as well.
        {{"--bogus", "--help"}, kBad, "unknown argument --bogus", nullptr},
        {{"--panel", "--help"}, kBad, "--panel needs a size such as 800x480", nullptr},
    });
}

// Each option stands last on its line, with nothing left to take. For the options that name a file
// or a script, such as --audio and --input, an empty value gives the same message as a missing
// one.
TEST(RunOptions, MissingValuesAreUsageErrors) {
    readLines({
        {{"--package"}, kBad, "--package needs a directory", nullptr},
        {{"--local"}, kBad, "--local needs a directory", nullptr},
        {{"--timeout"}, kBad, "--timeout needs a number of seconds", nullptr},
        {{"--panel"}, kBad, "--panel needs a size such as 800x480", nullptr},
        {{"--rotation"}, kBad, "--rotation needs 0, 90, 180 or 270", nullptr},
        {{"--suspend-after"}, kBad, "--suspend-after needs a number of milliseconds", nullptr},
        {{"--suspend-for"}, kBad, "--suspend-for needs a number of milliseconds", nullptr},
        {{"--frames"}, kBad, "--frames needs a directory", nullptr},
        {{"--frame-every"}, kBad, "--frame-every needs a number", nullptr},
        {{"--frames-max"}, kBad, "--frames-max needs a number", nullptr},
        {{"--audio"}, kBad, "--audio needs a file name", nullptr},
        {{"--audio", ""}, kBad, "--audio needs a file name", nullptr},
        {{"--known-folder"}, kBad, "--known-folder needs NAME=DIR", nullptr},
        {{"--services"}, kBad, "--services needs a file name", nullptr},
        {{"--services", ""}, kBad, "--services needs a file name", nullptr},
        {{"--store"}, kBad, "--store needs a file name", nullptr},
        {{"--services-log"}, kBad, "--services-log needs a file name", nullptr},
        {{"--video-ms"}, kBad, "--video-ms needs a number of milliseconds", nullptr},
        {{"--video-log"}, kBad, "--video-log needs a file name", nullptr},
        {{"--net-profile"}, kBad, "--net-profile needs a value", nullptr},
        {{"--hosts"}, kBad, "--hosts needs a value", nullptr},
        {{"--net-redirect"}, kBad, "--net-redirect needs a value", nullptr},
        {{"--input"}, kBad, "--input needs a script file", nullptr},
        {{"--input", ""}, kBad, "--input needs a script file", nullptr},
        {{"--pnp-device"}, kBad, "--pnp-device needs PROVIDER,VERSION", nullptr},
        {{"--capture"}, kBad, "--capture needs silence, tone:HZ[:LEVEL] or wav:FILE", nullptr},
        {{"--capture-format"}, kBad, "--capture-format needs RATE,CHANNELS,pcm16 or RATE,CHANNELS,float", nullptr},
        {{"--capture-log"}, kBad, "--capture-log needs a file name", nullptr},
        // A value is taken as it comes, even when it looks like an option.
        {{"--package", "--local"}, kRun, "", [](const RunOptions &o) { EXPECT_EQ(o.packageDir, "--local"); }},
    });
}

// Several rows sit just past a limit, as a timeout of 86401 does next to the accepted 86400.
// Others show that the whole value must fit the form: 5s and 800x480x2 begin well and are still
// refused, not cut short.
TEST(RunOptions, BadValuesAreUsageErrors) {
    testsupport::TempDir dir;
    const std::string badHosts = dir.path() + "/hosts";
    // "nowhere" is no address, so the file opens but its line is refused. The rows below add a
    // missing file and a directory in place of a file.
    std::ofstream(badHosts) << "peer nowhere\n";
    // A redirect may start from a name but has to lead to a numeric address, so localhost as its
    // target is refused, as is port 0. In the capture rows the source is good, so the message can
    // only come from the format or the log.
    readLines({
        {{"--timeout", "-1"}, kBad, "--timeout needs a number of seconds", nullptr},
        {{"--timeout", "86401"}, kBad, "--timeout needs", nullptr},
        {{"--timeout", "5s"}, kBad, "--timeout needs", nullptr},
        {{"--timeout", ""}, kBad, "--timeout needs", nullptr},
        {{"--panel", "800"}, kBad, "--panel needs a size", nullptr},
        {{"--panel", "0x480"}, kBad, "--panel needs a size", nullptr},
        {{"--panel", "800x16385"}, kBad, "--panel needs a size", nullptr},
        {{"--panel", "x480"}, kBad, "--panel needs a size", nullptr},
        {{"--panel", "800x"}, kBad, "--panel needs a size", nullptr},
        {{"--panel", "800x480x2"}, kBad, "--panel needs a size", nullptr},
        {{"--rotation", "45"}, kBad, "--rotation needs", nullptr},
        {{"--rotation", "360"}, kBad, "--rotation needs", nullptr},
        {{"--rotation", "-90"}, kBad, "--rotation needs", nullptr},
        {{"--suspend-after", "-1"}, kBad, "--suspend-after needs", nullptr},
        {{"--suspend-for", "86400001"}, kBad, "--suspend-for needs", nullptr},
        {{"--frame-every", "0"}, kBad, "--frame-every needs a number", nullptr},
        {{"--frames-max", "-1"}, kBad, "--frames-max needs a number", nullptr},
        {{"--frames-max", "1000001"}, kBad, "--frames-max needs a number", nullptr},
        {{"--video-ms", "0"}, kBad, "--video-ms needs", nullptr},
        {{"--known-folder", "Docs"}, kBad, "--known-folder needs NAME=DIR", nullptr},
        {{"--known-folder", "=dir"}, kBad, "--known-folder needs NAME=DIR", nullptr},
        {{"--known-folder", "Docs="}, kBad, "--known-folder needs NAME=DIR", nullptr},
        {{"--net-profile", "wifi"}, kBad, "--net-profile needs an interface type", nullptr},
        {{"--hosts", badHosts}, kBad, "--hosts: " + badHosts, nullptr},
        {{"--hosts", dir.path() + "/missing"}, kBad, "--hosts: ", nullptr},
        {{"--hosts", dir.path()}, kBad, "--hosts: ", nullptr},
        {{"--net-redirect", "127.0.0.1:80"}, kBad, "--net-redirect: ", nullptr},
        {{"--net-redirect", "a:0=127.0.0.1:1"}, kBad, "--net-redirect: ", nullptr},
        {{"--net-redirect", "a:80=localhost:1"}, kBad, "--net-redirect: ", nullptr},
        {{"--pnp-device", "Microsoft"}, kBad, "--pnp-device needs PROVIDER,VERSION", nullptr},
        {{"--pnp-device", ",6.3"}, kBad, "--pnp-device needs PROVIDER,VERSION", nullptr},
        {{"--pnp-device", "Microsoft,"}, kBad, "--pnp-device needs PROVIDER,VERSION", nullptr},
        {{"--compass="}, kBad, "--compass needs a minimum report interval in milliseconds", nullptr},
        {{"--compass=x"}, kBad, "--compass needs a minimum report interval", nullptr},
        {{"--compass=-1"}, kBad, "--compass needs a minimum report interval", nullptr},
        {{"--compass=86400001"}, kBad, "--compass needs a minimum report interval", nullptr},
        {{"--capture", "noise"}, kBad, "--capture needs silence, tone:HZ[:LEVEL] or wav:FILE", nullptr},
        {{"--capture", "tone:440:2"}, kBad, "--capture tone's level is a number from 0 to 1", nullptr},
        {{"--capture", "silence", "--capture-format", "1,2,float"},
         kBad,
         "--capture-format needs RATE,CHANNELS",
         nullptr},
        {{"--capture", "silence", "--capture-log", ""}, kBad, "--capture-log needs a file name", nullptr},
    });
}

// A name must match whole and in its exact case. Joining a value with = works for --compass and
// not for --package or --accelerometer. As --compass does not take the next argument, a separate
// =8 is read as an argument of its own and refused.
TEST(RunOptions, UnknownArgumentsAreUsageErrors) {
    readLines({
        {{"--bogus"}, kBad, "unknown argument --bogus", nullptr},
        {{"extra"}, kBad, "unknown argument extra", nullptr},
        {{""}, kBad, "unknown argument ", nullptr},
        {{"--Package", "p"}, kBad, "unknown argument --Package", nullptr},
        {{"--package=p"}, kBad, "unknown argument --package=p", nullptr},
        {{"--compassx"}, kBad, "unknown argument --compassx", nullptr},
        {{"--compass", "=8"}, kBad, "unknown argument =8", nullptr},
        {{"--accelerometer=1"}, kBad, "unknown argument --accelerometer=1", nullptr},
        {{"--local", "l", "-x"}, kBad, "unknown argument -x", nullptr},
    });
}

// These rules are looked at after the whole line has been read, which is why an option may come
// before the one it needs, and why a bad value further on is reported in their place.
TEST(RunOptions, OptionsThatNeedAnotherAreRefusedAlone) {
    readLines({
        {{"--services-log", "calls.log"}, kBad, "--services-log needs --services or --store", nullptr},
        {{"--capture-format", "48000,2,float"}, kBad, "--capture-format and --capture-log need --capture", nullptr},
        {{"--capture-log", "states.log"}, kBad, "--capture-format and --capture-log need --capture", nullptr},
        // Given after the one it needs, too.
        {{"--capture-log", "states.log", "--capture", "silence"},
         kRun,
         "",
         [](const RunOptions &o) { EXPECT_EQ(o.capture.log, here("states.log")); }},
        {{"--services-log", "calls.log", "--services", "s.txt"}, kRun, "", nullptr},
        // A bad value is named before the rules between options are looked at.
        {{"--services-log", "calls.log", "--panel", "1x0"}, kBad, "--panel needs a size", nullptr},
    });
}

// Every row is reached by its name: a line of the name alone is never an unknown argument.
TEST(RunOptions, EveryRowIsReadByItsName) {
    // Walks the parser's own table, so a row added there is covered without a change here.
    for (const frontend::RunOption &row : frontend::runOptionTable()) {
        SCOPED_TRACE(row.name);
        RunOptions options;
        std::string message;
        // The result is not looked at, since it differs by row: an option without a value runs,
        // and one that needs a value or a partner is refused. The message alone tells whether the
        // name was known.
        parse({row.name}, &options, &message);
        EXPECT_EQ(message.find("unknown argument"), std::string::npos) << message;
        // Either nothing was wrong or the complaint names the option, which also catches a row
        // that answers with another row's text.
        EXPECT_TRUE(message.empty() || message.find(row.name) != std::string::npos) << message;
    }
}

// The help shows every row but the aliases: in the usage line in brackets, and on a line of its own with each line
// of its help, starting in the help column.
TEST(RunOptions, UsageTextComesFromTheRows) {
    const std::string &usage = frontend::runUsage();
    // rfind at position 0 tests for a prefix.
    ASSERT_EQ(usage.rfind("usage: qor-run [--package DIR] ", 0), 0u) << usage;
    // The usage lines end at the first empty line; the list of options follows.
    const std::string synopsis = usage.substr(0, usage.find("\n\n"));
    // The help column is taken from a sample line: two blanks, the 13 characters of "--package
    // DIR" and six blanks put the help at offset 21. A change of the layout has to be made here
    // too.
    const size_t column = std::string("  --package DIR      ").size();
    size_t lastLine = 0;
    for (const frontend::RunOption &row : frontend::runOptionTable()) {
        const std::string label = frontend::runOptionLabel(row);
        SCOPED_TRACE(label);
        // A row without help is an alias. The blank after the name matters: -h alone would be
        // found inside --hosts.
        if (!row.help) {
            EXPECT_EQ(usage.find(std::string(row.name) + " "), std::string::npos) << "an alias is left out";
            continue;
        }
        // A repeatable option is marked by dots after its closing bracket.
        EXPECT_NE(synopsis.find("[" + label + (row.repeatable ? "]..." : "")), std::string::npos) << synopsis;
        // The search starts at the end of the usage lines, so it finds the option's own line in
        // the list, which begins with two blanks and the label.
        const size_t line = usage.find("\n  " + label, synopsis.size());
        ASSERT_NE(line, std::string::npos) << usage;
        // Each option must stand further down than the one before it, so the list keeps the
        // table's order.
        EXPECT_GT(line, lastLine) << "the rows' order";
        lastLine = line;
        // Each help line, indented to the help column, follows the label in order.
        size_t at = line + 1;
        std::string help = row.help;
        // Cuts the help at its newlines. For "ab\ncd" the pieces are 0 to 2 and 3 to 5, and then
        // start is 6, past the size of 5, which ends the loop. The <= gives an empty help one pass
        // as well.
        for (size_t start = 0; start <= help.size();) {
            // Without another newline, find returns npos and min turns that into the end of the
            // text.
            const size_t end = std::min(help.find('\n', start), help.size());
            const std::string text = help.substr(start, end - start);
            const size_t found = usage.find(text + "\n", at);
            ASSERT_NE(found, std::string::npos) << text;
            // The start of the line is the place after the newline before the match. The distance
            // from there to the text must be the help column, so a match in the middle of some
            // other text fails.
            const size_t lineStart = usage.rfind('\n', found) + 1;
            EXPECT_EQ(found - lineStart, column) << text;
            // The next piece is searched for behind this one, which keeps the help lines in order.
            at = found + text.size();
            start = end + 1;
        }
    }
    // An option written within another stands inside the other's brackets; no line of the synopsis is long.
    for (const frontend::RunOption &row : frontend::runOptionTable()) {
        if (!row.within)
            continue;
        // The blank after the name keeps a longer option with the same beginning from matching.
        const size_t open = synopsis.find(std::string("[") + row.within + " ");
        ASSERT_NE(open, std::string::npos) << row.within;
        // Finds the bracket that closes the one at open by counting depth: in [A [B]] it goes 1,
        // 2, 1, 0 and stops at the last character. The first character is an opening bracket, so
        // the unsigned depth does not fall below zero before the loop stops.
        size_t close = open, depth = 0;
        for (; close < synopsis.size(); ++close) {
            depth += synopsis[close] == '[';
            depth -= synopsis[close] == ']';
            if (depth == 0)
                break;
        }
        const size_t inner = synopsis.find("[" + frontend::runOptionLabel(row) + "]", open + 1);
        // A missing option fails here too, as npos is greater than any position of close.
        EXPECT_LT(inner, close) << row.name << " within " << row.within << ": " << synopsis;
    }
    // Measures each line of the usage part without its newline; 110 characters are still allowed.
    for (size_t start = 0; start < synopsis.size();) {
        const size_t end = std::min(synopsis.find('\n', start), synopsis.size());
        EXPECT_LE(end - start, 110u) << synopsis.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace

// Application binaries in package folders, run through qor-run as a user runs them: finding, version checks,
// the entry's two calls, the exit entry, queued binaries and the configuration texts they carry.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fsys = std::filesystem;
using testsupport::runQorRun;

std::string appPath(const std::string &name) { return std::string(QOR_BUILD_DIR) + "/tests/apps/" + name; }

// A package folder with configuration files and binaries, and its local folder.
class Package {
public:
    Package() : pkg_(dir_.sub("package")), local_(dir_.sub("local")) {}

    Package &file(const std::string &name, const std::string &text) {
        std::ofstream(pkg_ + "/" + name) << text;
        return *this;
    }
    Package &bytes(const std::string &name, const std::string &content) {
        std::ofstream(pkg_ + "/" + name, std::ios::binary) << content;
        return *this;
    }
    Package &app(const std::string &name) {
        fsys::copy_file(appPath(name), pkg_ + "/" + name);
        return *this;
    }
    // Messages are shown (so qor-run prints them) once the configuration is read.
    Package &showingMessages(const std::string &more = "") {
        return file("qor.ubr", "[QOR]\nSysErrorDontStop=0\n" + more);
    }

    testsupport::ProcessResult run() { return runQorRun({"--package", pkg_, "--local", local_, "--timeout", "60"}); }
    std::string log() const {
        std::ifstream in(local_ + "/log.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    testsupport::TempDir dir_;
    std::string pkg_;
    std::string local_;
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(AppBinary, NoExecutableIsReportedAndNothingRuns) {
    Package p;
    p.showingMessages();
    auto r = p.run();
    EXPECT_EQ(r.status, 1) << r.output; // the message was shown, which says more than the run's end
    EXPECT_TRUE(contains(r.output, "qor-run: no application ran: no application binary (.qbx) was found")) << r.output;
    EXPECT_TRUE(contains(r.output, "No executable to load. Place an executable (.qbx) file in your data directory or "
                                   "use the UBR file setting [QOR] GameExecutable=x"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "loader thread ended")) << r.output;
}

TEST(AppBinary, TwoExecutablesRunTheFirstInSortedOrder) {
    Package p;
    p.showingMessages().app("second.qbx").app("probe.qbx");
    auto r = p.run();
    EXPECT_TRUE(contains(r.output, "Multiple executable files found.\nPlease use UBR file setting [QOR] "
                                   "GameExecutable=x in app.ubr to specify which to load"))
        << r.output;
    EXPECT_EQ(p.log(), "probe previous=0 key=-\n");
}

TEST(AppBinary, GameExecutableWithoutExtensionGetsQbx) {
    Package p;
    p.showingMessages().file("app.ubr", "[QOR]\nGameExecutable=second\n").app("probe.qbx").app("second.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(p.log(), "second previous=0 key=-\n");
}

TEST(AppBinary, MissingGameExecutableFallsBackToTheSearch) {
    Package p;
    p.showingMessages().file("app.ubr", "[QOR]\nGameExecutable=gone.qbx\n").app("probe.qbx");
    auto r = p.run();
    EXPECT_TRUE(contains(r.output, "The executable specified in the UBR (gone.qbx) could not be found.  Searching "
                                   "data folder for executable."))
        << r.output;
    EXPECT_EQ(p.log(), "probe previous=0 key=-\n");
}

TEST(AppBinary, EntryErrorTextIsShownAndTheMainStillRuns) {
    Package p;
    p.showingMessages().app("entryerror.qbx");
    auto r = p.run();
    EXPECT_TRUE(contains(r.output, "message (type 0): the probe refuses its table")) << r.output;
    EXPECT_EQ(p.log(), "entryerror previous=0 key=-\n");
}

TEST(AppBinary, MissingEntryIsReported) {
    Package p;
    p.showingMessages().app("noentry.qbx");
    auto r = p.run();
    EXPECT_TRUE(contains(r.output, "Entry point (_TzAppEntry) in QOR X86 DLL not found\nPlease check your build "
                                   "environment for this application"))
        << r.output;
    EXPECT_EQ(p.log(), "");
}

struct VersionCase {
    const char *binary;
    const char *extraSetting;
    bool ignoreFile;
    const char *expected; // a part of the message, or null for no message
};

class AppVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppVersions, WarnOnlyAboutTheRightMismatches) {
    const VersionCase &c = GetParam();
    Package p;
    p.showingMessages(c.extraSetting).app(c.binary);
    if (c.ignoreFile)
        p.file("ignore_version_mismatch", "");
    auto r = p.run();
    if (c.expected == nullptr) {
        EXPECT_FALSE(contains(r.output, "is incompatible with loader QOR version")) << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
    } else {
        EXPECT_TRUE(contains(r.output, c.expected)) << r.output;
    }
    EXPECT_FALSE(p.log().empty()) << "the version message does not stop the load";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppVersions,
    ::testing::Values(
        VersionCase{"v440.qbx", "", false,
                    "Game QOR version 4.40.0 is incompatible with loader QOR version 4.39.0\n(Game minor version "
                    "number is greater)\nThere may be unexpected behaviour\n"},
        VersionCase{"v30.qbx", "", false,
                    "Game QOR version 3.0.0 is incompatible with loader QOR version 4.39.0\n"
                    "(Major versions are different)"},
        VersionCase{"noversion.qbx", "", false, "Game QOR version 0.0.0 is incompatible"},
        VersionCase{"v15.qbx", "", false, nullptr}, VersionCase{"probe.qbx", "", false, nullptr},
        VersionCase{"v440.qbx", "", true, nullptr},
        VersionCase{"v30.qbx", "SysAppVersionPermitNewer=1\n", false, nullptr}));

// A real built application binary cut short at the places where the dynamic loader would map past its end, or
// replaced by nothing or by noise: each is the load failure that a random-byte file gives, never a crash.
struct CutCase {
    const char *name;
    size_t (*length)(const std::string &binary); // how much of the binary stays
    const char *replacement;                     // the whole file instead, when not null
    friend std::ostream &operator<<(std::ostream &os, const CutCase &c) { return os << c.name; }
};

const Elf64_Ehdr &elfHeader(const std::string &b) { return *reinterpret_cast<const Elf64_Ehdr *>(b.data()); }
const Elf64_Phdr &elfSegment(const std::string &b, size_t i) {
    return *reinterpret_cast<const Elf64_Phdr *>(b.data() + elfHeader(b).e_phoff + i * sizeof(Elf64_Phdr));
}

std::string helloBinary() {
    std::ifstream in(std::string(QOR_BUILD_DIR) + "/samples/hello/package/hello.qbx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CutBinaries : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBinaries, FailToLoadWithTheMessageAndNoSignal) {
    const CutCase &c = GetParam();
    const std::string whole = helloBinary();
    ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
    const std::string binary = c.replacement ? std::string(c.replacement) : whole.substr(0, c.length(whole));
    ASSERT_LT(binary.size(), whole.size());
    Package p;
    p.showingMessages().bytes("hello.qbx", binary);
    auto r = p.run();
    EXPECT_EQ(r.status, 1) << r.output; // the message was shown; a signal would give -1
    EXPECT_TRUE(contains(r.output, "Couldn't load .qbx file: hello.qbx. Error ")) << r.output;
    EXPECT_TRUE(contains(r.output, "loader thread ended")) << r.output;
    EXPECT_TRUE(
        contains(r.output, "qor-run: no application ran: the application binary hello.qbx could not be loaded: "))
        << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutBinaries,
    ::testing::Values(CutCase{"HeaderOnly", [](const std::string &) { return sizeof(Elf64_Ehdr); }, nullptr},
                      CutCase{"MidProgramHeaders",
                              [](const std::string &b) {
                                  return size_t(elfHeader(b).e_phoff + elfHeader(b).e_phnum * sizeof(Elf64_Phdr) / 2);
                              },
                              nullptr},
                      CutCase{"MidSegment",
                              [](const std::string &b) {
                                  // The middle of the last loadable segment's bytes.
                                  size_t at = 0;
                                  for (size_t i = 0; i < elfHeader(b).e_phnum; ++i)
                                      if (elfSegment(b, i).p_type == PT_LOAD)
                                          at = size_t(elfSegment(b, i).p_offset + elfSegment(b, i).p_filesz / 2);
                                  return at;
                              },
                              nullptr},
                      CutCase{"Between1000And12000", [](const std::string &) { return size_t{6000}; }, nullptr},
                      CutCase{"OneByteShort", [](const std::string &b) { return b.size() - 1; }, nullptr},
                      CutCase{"ZeroBytes", nullptr, ""},
                      CutCase{"RandomBytes", nullptr, "\x13\x8f\xa2\x07\x5c\xe1 random bytes \x9d\x41\xff\x3e"}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// With the default settings the runtime shows no message: when no application runs, qor-run says why in one line
// and ends with a status of its own; an application that ran ends with 0 and no such line.
struct EarlyEndCase {
    const char *name;
    void (*prepare)(Package &p);
    int status;
    const char *line;   // what follows "qor-run: no application ran: ", or null for none
    const char *detail; // what the rest of that line holds too (the library's own error text), or null
    friend std::ostream &operator<<(std::ostream &os, const EarlyEndCase &c) { return os << c.name; }
};

class EarlyEnds : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEnds, SayWhyNoApplicationRan) {
    const EarlyEndCase &c = GetParam();
    Package p;
    p.file("qor.ubr", "[QOR]\n"); // the default settings, read: from here on messages are not shown
    c.prepare(p);
    auto r = p.run();
    EXPECT_EQ(r.status, c.status) << r.output;
    const std::string prefix = "qor-run: no application ran: ";
    const size_t at = r.output.find(prefix);
    if (c.line == nullptr) {
        EXPECT_EQ(at, std::string::npos) << r.output;
        return;
    }
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string line = r.output.substr(at + prefix.size(), r.output.find('\n', at) - at - prefix.size());
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    if (c.detail) {
        EXPECT_NE(line.find(c.detail, std::strlen(c.line)), std::string::npos) << line;
    }
    EXPECT_EQ(r.output.find(prefix, at + 1), std::string::npos) << "one line only:\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EarlyEnds,
    ::testing::Values(
        EarlyEndCase{"NoBinary", [](Package &) {}, 5, "no application binary (.qbx) was found in the package", nullptr},
        EarlyEndCase{"CutBinary", [](Package &p) { p.bytes("hello.qbx", helloBinary().substr(0, sizeof(Elf64_Ehdr))); },
                     5, "the application binary hello.qbx could not be loaded: ",
                     "hello.qbx: its program header table runs past the end of the file"},
        EarlyEndCase{"EmptyBinary", [](Package &p) { p.bytes("hello.qbx", ""); }, 5,
                     "the application binary hello.qbx could not be loaded: ", "hello.qbx: not an ELF file"},
        EarlyEndCase{"NoEntry", [](Package &p) { p.app("noentry.qbx"); }, 5,
                     "the application binary noentry.qbx has no entry point _TzAppEntry", nullptr},
        EarlyEndCase{"AnApplicationRan", [](Package &p) { p.app("probe.qbx"); }, 0, nullptr, nullptr},
        // The exit entry's code is the application's, not qor-run's: an application that ran ends with 0.
        EarlyEndCase{"AnApplicationExited", [](Package &p) { p.app("exit7.qbx"); }, 0, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<EarlyEndCase> &info) { return std::string(info.param.name); });

TEST(AppBinary, QueuedBinaryRunsNextWithItsTextsAndThePreviousExitCode) {
    Package p;
    p.file("qor.ubr", "[PROBE]\nKey=qor\n")
        .file("app.ubr", "[QOR]\nGameExecutable=queueother.qbx\n")
        .app("queueother.qbx")
        .app("second.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    // Prepend, qor.ubr, app.ubr, append: the appended text is read last.
    EXPECT_EQ(p.log(), "queueother previous=0 key=qor\nqueued other: 0\nsecond previous=3 key=appended\n");
}

TEST(AppBinary, TextsOfAnOldApplicationAreIgnored) {
    Package p;
    p.file("qor.ubr", "[PROBE]\nKey=qor\n")
        .file("app.ubr", "[QOR]\nGameExecutable=v47.qbx\n")
        .app("v47.qbx")
        .app("second.qbx");
    auto r = p.run();
    EXPECT_EQ(p.log(), "v47 previous=0 key=qor\nqueued other: 0\nsecond previous=3 key=qor\n") << r.output;
}

TEST(AppBinary, SelfQueueRestartsTheRuntime) {
    Package p;
    p.file("qor.ubr", "[QOR]\n").app("queueself.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(p.log(), "queueself previous=0 key=-\nqueued self: 0\nqueueself previous=3 key=-\n");
}

TEST(AppBinary, ExitFromNestedFramesReturnsToTheLoaderWithItsCode) {
    Package p;
    p.file("qor.ubr", "[QOR]\n")
        .file("app.ubr", "[QOR]\nGameExecutable=exit7.qbx\n")
        .app("exit7.qbx")
        .app("second.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    // Nothing after the exit entry ran: neither the rest of the nested frames nor the end of the main.
    EXPECT_EQ(p.log(), "exit7 previous=0 key=-\nqueued other: 0\nsecond previous=7 key=appended\n");
}

TEST(StartUp, BothAppAndGameConfigurationsGiveOneMessageAndOnlyAppIsRead) {
    Package p;
    p.file("qor.ubr", "[QOR]\n")
        .file("app.ubr", "[PROBE]\nKey=app\n")
        .file("game.ubr", "[PROBE]\nKey=game\n")
        .app("probe.qbx");
    auto r = p.run();
    std::string message = "app.ubr and game.ubr both found on device.";
    size_t first = r.output.find(message);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(message, first + 1), std::string::npos) << "shown once";
    EXPECT_EQ(p.log(), "probe previous=0 key=app\n");
}

TEST(StartUp, GameConfigurationServesWhenAppIsMissing) {
    Package p;
    p.file("qor.ubr", "[PROBE]\nKey=qor\n").file("game.ubr", "[PROBE]\nKey=game\n").app("probe.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(p.log(), "probe previous=0 key=game\n");
}

TEST(StartUp, MissingQorConfigurationIsReportedAndTheStartUpGoesOn) {
    Package p;
    p.file("app.ubr", "[PROBE]\nKey=app\n").app("probe.qbx");
    auto r = p.run();
    EXPECT_TRUE(contains(r.output, "could not find qor.ubr, either embedded or as an external file")) << r.output;
    EXPECT_EQ(p.log(), "probe previous=0 key=app\n");
}

TEST(StartUp, InsufficientMemoryTextComesFromTheSettingVerbatim) {
    Package p;
    p.showingMessages("MemRequiredToRunApp=2147483647\nMemTooSmallToLoadApp=need more %s%n%d\n").app("probe.qbx");
    auto r = p.run();
    // The machine's free memory decides; either the check passes and the probe runs, or the setting's text is
    // shown unchanged and nothing runs.
    if (p.log().empty()) {
        EXPECT_TRUE(contains(r.output, "message (type 0): need more %s%n%d")) << r.output;
    } else {
        EXPECT_FALSE(contains(r.output, "need more")) << r.output;
    }
}

// A configuration text of many settings: sections of 100 keys, values shared by many settings mixed with
// values of their own, and the probe's setting written at the given line numbers with the given values.
std::string largeText(const std::string &name, int lines, const std::vector<std::pair<int, std::string>> &probes) {
    std::string text;
    size_t next = 0;
    for (int i = 0; i < lines; ++i) {
        bool probe = next < probes.size() && probes[next].first == i;
        if (probe)
            text += "[probe]\nKEY = " + probes[next++].second + "\n";
        if (probe || i % 100 == 0)
            text += "[" + name + " " + std::to_string(i / 100) + "]\n";
        std::string value = i % 3 == 0 ? "shared " + std::to_string(i % 50) : name + " value " + std::to_string(i);
        text += "Setting" + std::to_string(i) + " = " + value + "\n";
    }
    return text;
}

struct LargeConfigurationCase {
    const char *name;
    std::vector<std::pair<int, std::string>> qorProbes;
    std::vector<std::pair<int, std::string>> appProbes;
    const char *expected;
};

void PrintTo(const LargeConfigurationCase &c, std::ostream *os) { *os << c.name; }

class StartUpLargeConfiguration : public ::testing::TestWithParam<LargeConfigurationCase> {};

// Tens of thousands of settings in qor.ubr and app.ubr: the application reads the last value its setting
// was given, the later text winning over the earlier one.
TEST_P(StartUpLargeConfiguration, TheLastValueOfTheSettingReachesTheApplication) {
    const LargeConfigurationCase &c = GetParam();
    Package p;
    p.file("qor.ubr", largeText("Core", 30000, c.qorProbes)).file("app.ubr", largeText("App", 10000, c.appProbes));
    p.app("probe.qbx");
    auto r = p.run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(p.log(), std::string("probe previous=0 key=") + c.expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StartUpLargeConfiguration,
    ::testing::Values(
        LargeConfigurationCase{"LastLineOfQor", {{10, "first"}, {29999, "last of qor"}}, {}, "last of qor"},
        LargeConfigurationCase{"SharedValueOfQor", {{5, "first"}, {20000, "shared 7"}}, {}, "shared 7"},
        LargeConfigurationCase{"AppOverQor", {{100, "qor"}}, {{9000, "from app"}}, "from app"}),
    [](const ::testing::TestParamInfo<LargeConfigurationCase> &info) { return std::string(info.param.name); });

} // namespace

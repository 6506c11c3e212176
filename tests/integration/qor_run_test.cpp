// qor-run, the reference front end, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/run_options.h"
#include "support/process.h"

namespace {

using testsupport::runQorRun;

// QOR_BUILD_DIR is a string literal set by the build, so the sample package must already be built
// there before these tests run.
std::string helloPackage() { return std::string(QOR_BUILD_DIR) + "/samples/hello/package"; }

// Throws when the path does not exist, so a folder that the run itself creates can be passed here
// only after the run.
std::string canonical(const std::string &p) { return std::filesystem::canonical(p).string(); }

// The positions of the lines in the output, in the order given; fails when one is missing or out of order.
void expectLinesInOrder(const std::string &output, const std::vector<std::string> &lines) {
    // The entries are matched as substrings, not whole lines, so other text may stand around and
    // between them.
    std::size_t pos = 0;
    for (const auto &line : lines) {
        std::size_t found = output.find(line, pos);
        // A fatal assertion in a helper leaves the helper alone: the calling test carries on with
        // its next statement.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- output:\n" << output;
        // The search resumes behind the match, so one occurrence cannot serve two entries, and
        // text that stands earlier counts as missing.
        pos = found + line.size();
    }
}

TEST(QorRun, HelpDescribesTheOptions) {
    auto r = runQorRun({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("usage: qor-run"), std::string::npos) << r.output;
    // Each row of the option table has a line of its own that describes it, besides its place in the usage line.
    for (const frontend::RunOption &row : frontend::runOptionTable()) {
        // A row may have a null help text; such a row is not required to appear in the help.
        if (!row.help)
            continue;
        const std::string option = frontend::runOptionLabel(row);
        EXPECT_NE(r.output.find("[" + option), std::string::npos) << option << "\n" << r.output;
        // The leading newline and two spaces tie the match to the start of a description row, so
        // the mention in the usage line does not count.
        const std::string line = "\n  " + option;
        const size_t at = r.output.find(line);
        ASSERT_NE(at, std::string::npos) << option << "\n" << r.output;
        // Indexing a std::string at its size yields a null character, so a label at the very end
        // of the output fails the check below instead of reading out of range.
        const char after = r.output[at + line.size()];
        // The label must end here. If a longer option beginning with the same text came first, the
        // next character would be a hyphen or a letter, and the check would fail.
        EXPECT_TRUE(after == ' ' || after == '\n') << option;
    }
    // Exact equality: the help comes with no banner, warning or log line before or after it.
    EXPECT_EQ(r.output, frontend::runUsage());
}

TEST(QorRun, UsageErrorsExitWithStatusTwo) {
    // The groups cover a missing value, a malformed one and one out of range. "5s" shows that
    // trailing text after a number is refused, and the last row that the compass value must be
    // joined to its option in one argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--package"},
        {"--local"},
        {"--timeout"},
        {"--timeout", "x"},
        {"--timeout", "-1"},
        {"--timeout", "5s"},
        {"extra"},
        {"--known-folder"},
        {"--known-folder", "Docs"},
        {"--known-folder", "=dir"},
        {"--known-folder", "Docs="},
        {"--net-profile"},
        {"--net-profile", "wifi"},
        {"--hosts"},
        {"--hosts", "/nonexistent/hosts"},
        {"--net-redirect"},
        {"--net-redirect", "127.0.0.1:80"},
        {"--net-redirect", "127.0.0.1:80=localhost:90"},
        {"--input"},
        {"--input", "/nonexistent/input-script"},
        {"--pnp-device"},
        {"--pnp-device", "Microsoft"},
        {"--pnp-device", ",6.3.9600.1"},
        {"--pnp-device", "Microsoft,"},
        {"--compass="},
        {"--compass=x"},
        {"--compass=-1"},
        {"--compass=86400001"},
        {"--compass", "=8"},
    };
    // No case names a usable package, so one accepted by mistake would go on to run the working
    // directory and miss the expected status 2.
    for (const auto &args : cases) {
        auto r = runQorRun(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.output.find("usage: qor-run"), std::string::npos) << args[0];
    }
}

// --help shows the help whatever stands around it, and nothing runs; the rules between options (a services log
// needs a services script or a Store, the capture's format and log need a capture) bind a line that runs.
TEST(QorRun, HelpWinsOverTheRulesBetweenOptions) {
    testsupport::TempDir dir;
    const std::string log = dir.path() + "/services.log";
    const std::string states = dir.path() + "/states.log";
    const struct {
        // Every case needs at least two arguments, because the trace message below reads args[0]
        // and args[1].
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{"--services-log", log, "--help"}, 0, "usage: qor-run"},
        {{"--help", "--services-log", log}, 0, "usage: qor-run"},
        {{"--capture-log", states, "--capture-format", "48000,2,float", "-h"}, 0, "usage: qor-run"},
        {{"--services-log", log}, 2, "--services-log needs --services or --store"},
        {{"--capture-log", states}, 2, "--capture-format and --capture-log need --capture"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        auto r = runQorRun(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("loader started"), std::string::npos) << r.output;
        // Naming a log file must not create it when nothing runs, neither for the help nor for a
        // refused line.
        EXPECT_FALSE(std::filesystem::exists(log));
        EXPECT_FALSE(std::filesystem::exists(states));
    }
}

TEST(QorRun, AMissingPackageFolderIsASetUpFailure) {
    testsupport::TempDir dir;
    auto r = runQorRun({"--package", dir.path() + "/none", "--local", dir.sub("local")});
    // Status 3 sets a failed set-up apart from status 2, which a bad command line gives.
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("error:"), std::string::npos);
    EXPECT_EQ(r.output.find("loader started"), std::string::npos);
}

TEST(QorRun, RunsTheSamplePackageUntilTheLoaderThreadEnds) {
    testsupport::TempDir dir;
    std::string local = dir.sub("local");
    auto r = runQorRun({"--package", helloPackage(), "--local", local, "--timeout", "60"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The paths are compared in canonical form because the temporary folder may be reached through
    // a symbolic link. The order also requires the devices to be registered before the loader
    // starts.
    expectLinesInOrder(r.output, {
                                     "package folder " + canonical(helloPackage()),
                                     "local folder " + canonical(local),
                                     "registered device object, debug dialog, thread dispatcher and known folders",
                                     "registered keyboard and pointer",
                                     "loader started",
                                     "loader thread ended",
                                     "runtime can unload: yes",
                                 });
}

TEST(QorRun, TakesTheNetworkOptionsAndRunsThePackage) {
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before qor-run reads it. The name peer defined here is the one the second redirect uses.
    std::ofstream(hosts) << "hostname test-box\npeer 127.0.0.1 20\n";
    auto r = runQorRun({"--package", helloPackage(), "--local", dir.sub("local"), "--timeout", "60", "--net-profile",
                        "6", "--hosts", hosts, "--loopback-only", "--net-redirect", "127.0.0.1:80=127.0.0.1:8080",
                        "--net-redirect", "peer:81=127.0.0.1:8081"});
    EXPECT_EQ(r.status, 0) << r.output;
    expectLinesInOrder(r.output, {"loader started", "loader thread ended"});
}

TEST(QorRun, DefaultsToTheWorkingDirectoryAndALocalFolderUnderXdgDataHome) {
    testsupport::TempDir dir;
    std::string pkg = dir.sub("mygame");
    std::string xdg = dir.sub("xdg");
    // The package is given only as the working directory, and the data folder only through the
    // environment; neither --package nor --local is passed.
    auto r = runQorRun({"--timeout", "60"}, pkg, {"XDG_DATA_HOME=" + xdg});
    // The empty package has no configuration: the runtime says so (messages show until the configuration
    // is read), so qor-run reports a shown message.
    EXPECT_EQ(r.status, 1) << r.output;
    // The "mygame" part comes from the name of the package folder, so two packages with different
    // folder names get separate local folders.
    std::string local = xdg + "/qor_native/mygame/LocalState";
    EXPECT_TRUE(std::filesystem::is_directory(local));
    expectLinesInOrder(r.output, {"package folder " + canonical(pkg), "local folder " + canonical(local),
                                  "message (type 0): could not find qor.ubr, either embedded or as an external file",
                                  "loader thread ended"});
}

} // namespace

// The clipboard, mail, image picker, URL launch and text entry the real way: qor-run --services with a script and
// a package whose application uses each service and writes what it got. The report, the services log and the
// launches show the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;

// Runs qor-run on a package whose application uses the clipboard, mail, picker, launch and text
// services, and checks the outcome from outside. Each test builds the package and a services
// script in its own temporary folder and starts qor-run. It then reads the report that the
// application left in the local folder. The first test scripts an answer for each service and also
// searches the services log, so both sides of a call are compared. The second names only the
// launches, which shows what the application gets from services left out of the script.
std::string servicesPackage(const testsupport::TempDir &dir) {
    fs::path pkg = dir.sub("package");
    fs::path hello = fs::path(QOR_BUILD_DIR) / "samples/hello/package";
    for (const char *file : {"qor.ubr", "app.ubr", "qorSurface_vertexshader.cso", "qorSurface_pixelshader.cso"})
        fs::copy_file(hello / file, pkg / file);
    // copy_file without options throws if the target exists or the source is missing, so one
    // package folder can be filled only once, and an unbuilt services.qbx ends the test here,
    // before any run.
    fs::copy_file(fs::path(QOR_BUILD_DIR) / "tests/apps/services.qbx", pkg / "services.qbx");
    return pkg.string();
}

using testsupport::readText;
using testsupport::writeText;

TEST(ServicesRun, EveryServiceAnswersFromTheScript) {
    testsupport::TempDir dir;
    // Two files are called services.txt: the script in the temporary folder and the application's
    // report in its local subfolder. Keep them apart when changing paths.
    const std::string local = dir.sub("local");
    const std::string script = dir.path() + "/services.txt";
    const std::string log = dir.path() + "/services.log";
    // The script names this file without a folder, and it lies next to the script. Its three bytes
    // come back as bytes=3 in the report and "3 bytes" in the log.
    writeText(dir.path() + "/picked.bin", "abc");
    // Answers given for one call are used up in order. The refusal hits the first SetText and the
    // next one succeeds; the failure hits the first launch and the later ones are ok; "Ada" goes
    // to the first text request and the cancel to the second, which the application reports as
    // (null).
    writeText(script, "clipboard text \"from the script\"\n"
                      "clipboard refuse                  # the application's first SetText\n"
                      "mail available true\n"
                      "mail send true\n"
                      "picker pick 2 sync\n"
                      "picker path 7 \"photos/a.JPG\"\n"
                      "picker bytes 2 picked.bin\n"
                      "picker finished 5\n"
                      "picker save 0\n"
                      "launch fail                       # the first launch\n"
                      "text answer \"Ada\" after 50\n"
                      "text answer cancel\n");
    auto r = testsupport::runQorRun({"--package", servicesPackage(dir), "--local", local, "--timeout", "60",
                                     "--services", script, "--services-log", log});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("runtime can unload: yes"), std::string::npos)
        << "the front end keeps none of the runtime's objects after the run\n"
        << r.output;

    // The whole report is compared, so an extra or reordered line fails too. The counts follow
    // from the texts: "from the script" has 15 characters, after=7 shows just the first 7 of "from
    // the app", and length=13 is one more than the 12 characters of photos/a.JPG.
    EXPECT_EQ(readText(local + "/services.txt"),
              "clipboard before=15:from the script refused=1 set=0 after=7:from th\n"
              "mail available=1 sent=0 null=1\n"
              "picker pick=2 callback=5 calls=1 results=2\n"
              "picker result 0 type=1 path=photos/a.JPG length=13\n"
              "picker result 1 type=2 bytes=3\n"
              "picker past=null error=1 save=0 saved=0 calls=1 cleared=0 left=0 type7=-1\n"
              "launch failed=1 opened=0 invalid=1 empty=1 same=1\n"
              "text name=Ada\n"
              "text again=(null)\n")
        << "the exit flag ends the application: nothing follows the report";

    // Each line is searched for on its own, so the order of the log is not checked. The closing
    // newline in each text keeps a longer result from matching.
    const std::string logged = readText(log);
    for (const std::string &line : {
             std::string("clipboard GetText -> \"from the script\"\n"),
             std::string("clipboard SetText \"refused\" -> false\n"),
             std::string("clipboard SetText \"from the app\" -> true\n"),
             std::string("mail IsAvailable -> true\n"),
             std::string("picker Pick 1 2 -> 2 sync\n"),
             std::string("picker AddResultPath 7 \"photos/a.JPG\" -> ok\n"),
             std::string("picker AddResultBytes 2 3 bytes -> ok\n"),
             std::string("picker Finished 5 -> ok\n"),
             std::string("picker SaveItem 2 16 bytes \"note.txt\" -> 0\n"),
             std::string("picker Reset -> 2\n"),
             std::string("launch LaunchUriAsync https://example.org/first -> 0x80004005\n"),
             std::string("launch LaunchUriAsync https://example.org/second?x=1 -> ok\n"),
             std::string("launch LaunchUriAsync https://example.org/bye -> ok\n"),
             std::string("text RequestString \"Your name?\" \"Bob\" 3 -> \"Ada\" after 50\n"),
             std::string("text RequestString \"Again?\" \"\" 0 -> cancel\n"),
         })
        EXPECT_NE(logged.find(line), std::string::npos) << line << "in\n" << logged;
    // The mail as the front end read it: the missing attachment left out, the note found in the local folder.
    const size_t send = logged.find("mail Send subject=\"Greetings\" body=\"<p>Hello</p>\" html=true attachments=[\"");
    // This has to stop the test, because substr throws when its start is npos.
    ASSERT_NE(send, std::string::npos) << logged;
    // The attachment's folder differs from run to run, so the mail line is checked in two halves:
    // up to the opening quote of the attachment, then from /note.txt to the end.
    const std::string sendLine = logged.substr(send, logged.find('\n', send) - send);
    EXPECT_NE(sendLine.find("/note.txt\"] to=[\"ada@example.org\",\"bob@example.org\"] cc=null "
                            "bcc=[\"eve@example.org\"] -> true"),
              std::string::npos)
        << sendLine;
    EXPECT_EQ(logged.find("not a uri"), std::string::npos) << "an invalid URI never reaches the launcher";
}

TEST(ServicesRun, ServicesTheScriptDoesNotNameAreUnavailableOrQuiet) {
    testsupport::TempDir dir;
    const std::string local = dir.sub("local");
    const std::string script = dir.path() + "/services.txt";
    // This launch failure names its error code, while the plain "launch fail" of the first test
    // gives 0x80004005. The application's launch line is the same for both.
    writeText(script, "# only the launches are watched\nlaunch fail E_ACCESSDENIED\n");
    auto r = testsupport::runQorRun(
        {"--package", servicesPackage(dir), "--local", local, "--timeout", "60", "--services", script});
    ASSERT_EQ(r.status, 0) << r.output;
    // For sent, 0 is the good result: the first test has sent=0 where the log shows Send giving
    // true. So sent=1 here is a mail that did not go, in line with available=0.
    EXPECT_EQ(readText(local + "/services.txt"), "clipboard=unavailable\n"
                                                 "mail available=0 sent=1 null=1\n"
                                                 "picker=unavailable\n"
                                                 "launch failed=1 opened=0 invalid=1 empty=1 same=1\n"
                                                 "text name=(null)\n"
                                                 "text again=(null)\n");
}

} // namespace

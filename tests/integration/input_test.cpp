// Keyboard, pointer and touch input played by qor-run --input into an application, which logs what it gets; the
// driver query's version through --pnp-device; a bad script refused before the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_package.h"

namespace {

class InputPackage : public testsupport::AppPackage {
public:
    InputPackage() : AppPackage("input", "") {}
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every waiting point is a probe the application acknowledges, so what it logs does not depend on timing.
constexpr const char *kScript = R"(# keys, text, a drag and touches around a turn of the panel
wait-file ready
key down 23
key up 23
char hi\u00e9
key down 4
value 1
wait-file probe-1
key up 4
pointer down 10 20
pointer move 30 40
pointer up 30 40
value 2
wait-file probe-2
touch down 7 100 50
touch down 8 200 60
value 3
wait-file probe-3
touch up 7 100 50
touch up 8 200 60
rotate 90
touch down 9 100 50
value 4
wait-file probe-4
touch up 9 100 50
key down 1
)";

// The whole log in order. Key 4 is logged together with key 208, both down and up, while key 23
// comes alone. Script touches 7 and 8 are logged as 0 and 1, and touch 9 is 0 again once those are
// released. Touch 0 also acts as button 0 and moves the pointer, so probe 3 shows it as
// pointer=100,50,1 and lists just the second touch under touches. Text is reported by the first
// probe after it and is gone by the next. Key 1 makes the application quit.
constexpr const char *kExpectedLog = "os=60002\n"
                                     "key 23 1\n"
                                     "key 23 0\n"
                                     "char 0068\n"
                                     "char 0069\n"
                                     "char 00e9\n"
                                     "key 4 1\n"
                                     "key 208 1\n"
                                     "value 1\n"
                                     "probe 1 keys=4,208 pointer=0,0,0 touches= text=0068,0069,00e9\n"
                                     "key 4 0\n"
                                     "key 208 0\n"
                                     "motion 10 20\n"
                                     "button 0 1 10 20\n"
                                     "motion 30 40\n"
                                     "button 0 0 30 40\n"
                                     "value 2\n"
                                     "probe 2 keys= pointer=30,40,0 touches= text=\n"
                                     "touch 0 1 100 50\n"
                                     "button 0 1 100 50\n"
                                     "touch 1 1 200 60\n"
                                     "value 3\n"
                                     "probe 3 keys= pointer=100,50,1 touches=1:200:60 text=\n"
                                     "touch 0 0 100 50\n"
                                     "button 0 0 100 50\n"
                                     "touch 1 0 200 60\n"
                                     // The panel turned by 90 degrees: (x, y) in its window is (y, 800 - x).
                                     "touch 0 1 50 700\n"
                                     "button 0 1 50 700\n"
                                     "value 4\n"
                                     "probe 4 keys= pointer=50,700,1 touches= text=\n"
                                     "touch 0 0 50 700\n"
                                     "button 0 0 50 700\n"
                                     "key 1 1\n"
                                     "quit\n";

TEST(InputScript, DrivesTheApplicationsKeysTextPointerAndTouches) {
    InputPackage p;
    auto r = p.run({"--input", p.script(kScript)});
    ASSERT_EQ(r.status, 0) << r.output;
    // The comparison is of the complete text, so an extra, missing or reordered event fails as
    // well as a wrong value.
    EXPECT_EQ(p.log(), kExpectedLog) << r.output;
    EXPECT_TRUE(contains(r.output, "input panel shown")) << r.output;
    EXPECT_TRUE(contains(r.output, "input script played to the end")) << r.output;
    EXPECT_TRUE(contains(r.output, "runtime can unload: yes")) << r.output;
}

// The version is read from the first line the application logs. It is the major number times 10000
// plus the minor: 6.3 gives 6 * 10000 + 3 = 60003.
TEST(InputScript, TheDriverQuerysVersionBecomesTheOSVersion) {
    // The expected text includes the line end, because the check below cuts the log's first line
    // with its line end still on it.
    struct Case {
        std::vector<std::string> devices;
        const char *os;
    } cases[] = {
        {{}, "os=60002\n"},
        {{"Microsoft,6.3.9600.16384"}, "os=60003\n"},
        // The greatest major.minor in code-unit order: 6.3 ranks above 10.0.
        {{"Microsoft,10.0.10240.1", "Microsoft,6.3.9600.2", "Contoso,7.1.0.0"}, "os=60003\n"},
        // Nothing qualifies: the version stays the machine's.
        {{"Contoso,7.1.0.0", "Microsoft,7"}, "os=60002\n"},
    };
    for (const Case &c : cases) {
        InputPackage p;
        // The shortest script that lets the application finish: wait until it is ready, then press
        // key 1, on which it quits.
        std::vector<std::string> args = {"--input", p.script("wait-file ready\nkey down 1\n")};
        // The option is repeated once for each device. With an empty list it is not passed at all,
        // which tests the default.
        for (const std::string &d : c.devices) {
            args.push_back("--pnp-device");
            args.push_back(d);
        }
        auto r = p.run(args);
        ASSERT_EQ(r.status, 0) << r.output;
        // For "os=60002\n..." find gives 8 and the first 9 characters are kept. Without a line
        // end, npos + 1 wraps to 0, so the text is empty and the comparison fails.
        EXPECT_EQ(p.log().substr(0, p.log().find('\n') + 1), c.os) << r.output;
    }
}

// The script is checked as a whole before the run: in the first case a good wait-file line
// precedes the bad one, and still the loader must not start.
TEST(InputScript, ABadLineEndsTheRunBeforeItStarts) {
    struct Case {
        const char *script;
        const char *named;
    } cases[] = {
        {"wait-file ready\nkey sideways 4\n", "line 2: key needs down or up: key sideways 4"},
        {"# fine\n\ntouch down 1 2\n", "line 3: wrong number of arguments to touch"},
        {"rotate 45\n", "line 1: rotate needs 0, 90, 180 or 270"},
        {"char \\q\n", "line 1: an escape other than"},
        {"pointer move 1 99999999999\n", "line 1: not a 32-bit number: 99999999999"},
        {"jump 3\n", "line 1: unknown command jump"},
        // Lines of blanks alone are skipped, whatever the blanks.
        {"\v\t\n\f \r\njump 3\n", "line 3: unknown command jump"},
    };
    for (const Case &c : cases) {
        InputPackage p;
        auto r = p.run({"--input", p.script(c.script)});
        // Status 2 is also what a bad command-line option gives, so the message checked next is
        // what ties the failure to the script's line.
        EXPECT_EQ(r.status, 2) << c.script << r.output;
        // Some expected texts are just the start of the message, so this searches the output
        // instead of comparing it whole.
        EXPECT_TRUE(contains(r.output, c.named)) << r.output;
        EXPECT_FALSE(contains(r.output, "loader started")) << r.output;
    }
}

} // namespace

// The services script: what it refuses before a run, which services it names, and its timeline (the lines up to
// the first wait run before start returns, sleeps and wait-file hold the rest, stop cuts a wait short).
#include "frontend/services_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"
#include "support/thread_harness.h"

namespace {

using frontend::ServicesScript;

// Loads small services scripts from text and checks what ServicesScript makes of them, first
// without running them and then over time. Loading goes through loadText, which takes a folder for
// the data files a script mentions and a name that begins its error messages. The later tests call
// start, watch the log that the steps write, and end with stop. Each test works in its own
// temporary folder, so the files it creates cannot satisfy another test's script.
struct BadCase {
    const char *text;
    const char *error; // a part of the error
};

// Most rows break one rule each, with the rest of the line well formed. In the BGRA row 0x2 is a
// size, width 0 by height 2, and not a hexadecimal number. An HRESULT of 0 is refused for fail
// because it means success. A sleep may last at most 3600000 milliseconds, so 3600001 is one too
// many. The last row shows that the line number counts empty lines and comments, and that an error
// from the line reader gets the same script name and number in front.
const BadCase kBad[] = {
    {"camera\n", "unknown camera command \"\""},
    {"camera types NV13\n", "usage: camera types"},
    {"camera status\n", "usage: camera status N"},
    {"camera status 1 2\n", "usage: camera status N"},
    {"camera start yes\n", "usage: camera start|stop true|false"},
    {"camera property 1\n", "usage: camera property P V"},
    {"camera bars NV12\n", "usage: camera bars"},
    {"camera bars NV12 4by2\n", "usage: camera bars"},
    {"camera bars NV12 4x2 fps=0\n", "bad option fps=0"},
    {"camera bars NV12 4x2 count=-1\n", "bad option count=-1"},
    {"camera bars NV12 4x2 speed=3\n", "bad option speed=3"},
    {"camera bars NV12 4x2 stride=8\n", "stride 8 does not fit NV12"},
    {"camera bars BGRA 0x2\n", "1x1 to 8192x8192"},
    {"camera frames NV12 4x2 missing.raw\n", "missing.raw: no such file"},
    {"camera frames NV12 4x2 odd.raw\n", "does not hold whole frames of 12 bytes"},
    {"camera short now\n", "usage: camera short|late|address0"},
    {"camera rotation\n", "usage: camera rotation N | error CODE"},
    {"camera stopped 1\n", "usage: camera stopped"},
    {"camera fail\n", "usage: camera fail METHOD [HRESULT]"},
    {"camera fail Start 0\n", "usage: camera fail METHOD [HRESULT]"},
    {"camera fail Start E_NOPE\n", "usage: camera fail METHOD [HRESULT]"},
    {"camera throw Start now\n", "usage: camera throw METHOD"},
    {"camera fail OnFrame\n", "camera has no method OnFrame"},
    {"capture file\n", "usage: capture file PATH"},
    {"capture bytes nothing.bin\n", "nothing.bin: no such file"},
    {"capture fails many\n", "usage: capture fails STATUS"},
    {"capture smile please\n", "unknown capture command"},
    {"clipboard\n", "usage: clipboard text"},
    {"clipboard text\n", "usage: clipboard text"},
    {"clipboard empty now\n", "usage: clipboard text"},
    {"clipboard fail Paste\n", "clipboard has no method Paste"},
    {"mail available maybe\n", "usage: mail available true|false"},
    {"mail send\n", "usage: mail available true|false"},
    {"mail post true\n", "usage: mail available true|false"},
    {"picker pick 1\n", "usage: picker pick ANSWER sync|async [MS]"},
    {"picker pick 1 later\n", "usage: picker pick ANSWER sync|async [MS]"},
    {"picker pick 1 async -5\n", "usage: picker pick ANSWER sync|async [MS]"},
    {"picker path jpeg \"a.jpg\"\n", "usage: picker path TYPE"},
    {"picker bytes 1 nothing.bin\n", "nothing.bin: no such file"},
    {"picker finished\n", "usage: picker error CODE"},
    {"picker save ok\n", "usage: picker error CODE"},
    {"picker shuffle\n", "unknown picker command"},
    {"text answer\n", "usage: text answer"},
    {"text answer \"x\" soon 10\n", "usage: text answer"},
    {"text answer \"x\" after -1\n", "usage: text answer"},
    {"text ask \"x\"\n", "usage: text answer"},
    {"launch\n", "usage: launch fail [HRESULT]"},
    {"launch fail E_NOPE\n", "usage: launch fail [HRESULT]"},
    {"launch now\n", "usage: launch fail [HRESULT]"},
    {"launch throw LaunchUriAsync\n", "launch has no method LaunchUriAsync"},
    {"toaster on\n", "unknown service \"toaster\""},
    {"sleep\n", "usage: sleep MS"},
    {"sleep -1\n", "usage: sleep MS"},
    {"sleep 3600001\n", "usage: sleep MS"},
    {"wait-file\n", "usage: wait-file NAME"},
    {"camera types 4098\n\n# fine so far\ncamera types \"x\n", "script:4: unterminated quote"},
};

class ServicesScriptErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ServicesScriptErrors, ABadLineIsRefusedWithItsPlace) {
    testsupport::TempDir dir;
    // An NV12 frame of 4x2 takes 8 bytes of luma and 4 of chroma, 12 in all, so 13 bytes leave one
    // over. The stream is a temporary and closes at the end of the statement, before loadText
    // looks at the file.
    std::ofstream(dir.path() + "/odd.raw", std::ios::binary) << std::string(13, 'x');
    ServicesScript script;
    std::string error;
    EXPECT_FALSE(script.loadText(GetParam().text, dir.path(), "script", &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(error.rfind("script:", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, ServicesScriptErrors, ::testing::ValuesIn(kBad),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(ServicesScript, NamesItsServicesInTheOrderTheyAppear) {
    testsupport::TempDir dir;
    // Twice the 12 bytes of a 4x2 NV12 frame, so the frames line finds two whole frames.
    std::ofstream(dir.path() + "/two.raw", std::ios::binary) << std::string(24, '\x10');
    std::ofstream(dir.path() + "/bytes.bin", std::ios::binary) << "abc";
    ServicesScript script;
    std::string error;
    // The files named by capture bytes and camera frames must exist by now, as they are looked for
    // on loading. done.txt is never created, and the script still loads, because a wait-file name
    // is not checked until the script runs.
    ASSERT_TRUE(script.loadText("# capture first\n"
                                "capture file \"ram://a b.jpg\"\n"
                                "capture bytes bytes.bin\n"
                                "capture fails 2\n"
                                "capture fail GetStatus E_ABORT\n"
                                "camera types NV12 1058 0xABCD\n"
                                "camera status 1\ncamera start false\ncamera stop true\ncamera property 3 4\n"
                                "camera bars BGR24 8x4 stride=-30 count=2 fps=25\n"
                                "camera frames NV12 4x2 two.raw fps=5\n"
                                "camera short\ncamera late\ncamera address0\n"
                                "camera rotation -1\ncamera error 1001\ncamera stopped\n"
                                "camera throw IsPixelTypeSupported\n"
                                "sleep 0\nwait-file done.txt\n",
                                dir.path(), "script", &error))
        << error;
    // Each service is listed once, at its first appearance, however many lines it has. sleep and
    // wait-file belong to no service and add no name.
    EXPECT_EQ(script.serviceNames(), (std::vector<std::string>{"capture", "camera"}));
    // Four capture lines, fourteen camera lines, the sleep and the wait-file make 20. The comment
    // is not a step.
    EXPECT_EQ(script.stepCount(), 20u);
    ServicesScript empty;
    ASSERT_TRUE(empty.loadText("# nothing\n", dir.path(), "script", &error));
    EXPECT_TRUE(empty.serviceNames().empty());
}

TEST(ServicesScript, TakesTheLinesOfEveryService) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() + "/picked.bin", std::ios::binary) << "abc";
    ServicesScript script;
    std::string error;
    // The text passes through two rounds of escapes: C++ leaves \" in the script, and the script
    // reader turns that into a plain quote inside the word. The lines also cover optional parts
    // given and left out, such as after MS on a text answer and the HRESULT of launch fail.
    ASSERT_TRUE(script.loadText("clipboard text \"copied \\\"text\\\"\"\nclipboard empty\nclipboard refuse\n"
                                "clipboard fail GetText E_ACCESSDENIED\n"
                                "mail available false\nmail send true\nmail throw Send\n"
                                "picker pick 2 sync\npicker pick -1 async 150\npicker path 7 \"C:/p/x.jpg\"\n"
                                "picker bytes 2 picked.bin\npicker error 5\npicker finished 3\npicker save 0\n"
                                "picker fail Reset\n"
                                "text answer \"Ann\"\ntext answer empty after 20\ntext answer cancel\n"
                                "text answer error after 5\ntext answer null\n"
                                "launch fail\nlaunch fail E_ACCESSDENIED\n",
                                dir.path(), "script", &error))
        << error;
    EXPECT_EQ(script.serviceNames(), (std::vector<std::string>{"clipboard", "mail", "picker", "text", "launch"}));
    // Four clipboard, three mail, eight picker, five text and two launch lines.
    EXPECT_EQ(script.stepCount(), 22u);
}

TEST(ServicesScript, LinesBeforeTheFirstWaitRunBeforeStartReturns) {
    testsupport::TempDir dir;
    ServicesScript script;
    std::string error;
    // Without a runtime the camera has nowhere to push: each push is logged with E_FAIL.
    ASSERT_TRUE(script.loadText("camera rotation 1\n"
                                "wait-file go.txt\n"
                                "camera rotation 2\n"
                                "sleep 3600000\n"
                                "camera rotation 3\n",
                                dir.path(), "script", &error))
        << error;
    // wait-file looks for go.txt in this folder, so it has to be set before start.
    script.setLocalFolder(dir.path());
    script.start();
    // No waiting is needed here: the first line has run inside start, and the second is held
    // because go.txt does not exist yet.
    EXPECT_EQ(script.log().lines(), (std::vector<std::string>{"camera SetRotation 1 -> 0x80004005"}));
    std::ofstream(dir.path() + "/go.txt") << "go";
    // The held lines go on while this thread waits, at a moment the test cannot know, so it polls
    // the log. The second line is the last that can appear, as an hour's sleep follows it.
    ASSERT_TRUE(waitUntil([&] { return script.log().lines().size() == 2; }));
    EXPECT_EQ(script.log().lines().back(), "camera SetRotation 2 -> 0x80004005");
    script.stop(); // cuts the hour's sleep short
    // Still two: stop drops the steps behind the interrupted sleep and does not run them early.
    EXPECT_EQ(script.log().lines().size(), 2u);
}

TEST(ServicesScript, TheLogGoesToItsFileToo) {
    testsupport::TempDir dir;
    ServicesScript script;
    std::string error;
    ASSERT_TRUE(script.loadText("camera stopped\n", dir.path(), "script", &error)) << error;
    // Opened before start, because the script's only line has no wait before it and is logged
    // during start.
    ASSERT_TRUE(script.openLog(dir.path() + "/log.txt", &error)) << error;
    script.start();
    script.stop();
    // The script object is still alive here, so the line has to reach the file by the end of stop
    // and not only on destruction.
    std::ifstream in(dir.path() + "/log.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "camera OnStopped -> 0x80004005");
    // Opening fails when the folder is missing, so openLog does not create folders on the way.
    EXPECT_FALSE(script.openLog(dir.path() + "/no/such/dir/log.txt", &error));
}

} // namespace

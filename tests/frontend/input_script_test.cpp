// qor-run's input scripts: what each line becomes, which lines are refused and why, and the player, which sends
// every input command on the UI thread in order, waits where told and stops early when asked; the OS-version text
// the front end turns into device property 13.
#include "frontend/input_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/front_end.h"
#include "frontend/thread_dispatcher.h"
#include "support/process.h"

namespace {

using frontend::InputCommand;
using Kind = InputCommand::Kind;

// One script line and each field of the command it must parse to. The four numbers depend on the
// kind: Key holds the key and 1 for down or 0 for up, Pointer holds id, event kind, x and y,
// WaitFile holds its limit in milliseconds. Fields a kind does not use are listed as zero or
// empty, so the table also pins that the parser leaves them so.
struct GoodLine {
    const char *line;
    Kind kind;
    int32_t a, b, c, d;
    std::u16string text;
    std::string name;
};

// The event kinds in b follow a fixed numbering: pointer down, up and move give 1, 2 and 3, touch
// gives 4, 5 and 6, and buttons 3 and 4 give 7 and 8 with id and position zero. An event line
// passes its four numbers through unchanged, so any kind can be sent.
TEST(InputScriptParse, EachCommandAndWhatItCarries) {
    // A char line keeps what follows the one blank after the word: with two blanks the text starts
    // with the second, and a # there is text, not a comment. Key lines differ, as blanks around
    // their words are dropped.
    const GoodLine lines[] = {
        {"key down 23", Kind::Key, 23, 1, 0, 0, u"", ""},
        {"key up 4", Kind::Key, 4, 0, 0, 0, u"", ""},
        {"  key down -7  ", Kind::Key, -7, 1, 0, 0, u"", ""},
        {"char hi", Kind::Char, 0, 0, 0, 0, u"hi", ""},
        {"char  two spaces # kept", Kind::Char, 0, 0, 0, 0, u" two spaces # kept", ""},
        {"char \\u00e9\\\\x\\u263A", Kind::Char, 0, 0, 0, 0, u"\u00e9\\x\u263a", ""},
        {"char \xc3\xa9\xf0\x9f\x98\x80", Kind::Char, 0, 0, 0, 0, u"\u00e9\U0001F600", ""},
        {"pointer down 10 20", Kind::Pointer, 0, 1, 10, 20, u"", ""},
        {"pointer up 10 20", Kind::Pointer, 0, 2, 10, 20, u"", ""},
        {"pointer move -1 2147483647", Kind::Pointer, 0, 3, -1, 2147483647, u"", ""},
        {"touch down 5 1 2", Kind::Pointer, 5, 4, 1, 2, u"", ""},
        {"touch up 5 1 2", Kind::Pointer, 5, 5, 1, 2, u"", ""},
        {"touch move -1 1 2", Kind::Pointer, -1, 6, 1, 2, u"", ""},
        {"button 3", Kind::Pointer, 0, 7, 0, 0, u"", ""},
        {"button 4", Kind::Pointer, 0, 8, 0, 0, u"", ""},
        {"event 1 99 -3 -2147483648", Kind::Pointer, 1, 99, -3, INT32_MIN, u"", ""},
        {"value -12", Kind::Value, -12, 0, 0, 0, u"", ""},
        {"rotate 270", Kind::Rotate, 270, 0, 0, 0, u"", ""},
        {"sleep 0", Kind::Sleep, 0, 0, 0, 0, u"", ""},
        {"wait-file ready", Kind::WaitFile, frontend::kDefaultWaitFileMs, 0, 0, 0, u"", "ready"},
        {"wait-file sub/x.txt 250", Kind::WaitFile, 250, 0, 0, 0, u"", "sub/x.txt"},
        // Every blank of the front end's scripts separates words.
        {"\vkey\fdown\t\v23\f", Kind::Key, 23, 1, 0, 0, u"", ""},
        {"event\v1\f2\r3\t4", Kind::Pointer, 1, 2, 3, 4, u"", ""},
        {"char\vhi", Kind::Char, 0, 0, 0, 0, u"hi", ""},
    };
    for (const GoodLine &l : lines) {
        std::vector<InputCommand> commands;
        std::string error;
        ASSERT_TRUE(frontend::parseInputScript(std::string("# first\n\n") + l.line + "\r\n", &commands, &error))
            << l.line << ": " << error;
        ASSERT_EQ(commands.size(), 1u) << l.line;
        const InputCommand &c = commands[0];
        EXPECT_EQ(c.kind, l.kind) << l.line;
        // Skipped lines are counted too, so the number matches what an editor shows for the
        // script.
        EXPECT_EQ(c.line, 3) << l.line;
        // Comparing the four as one vector prints them all when a single one is wrong.
        EXPECT_EQ(std::vector<int32_t>({c.a, c.b, c.c, c.d}), std::vector<int32_t>({l.a, l.b, l.c, l.d})) << l.line;
        EXPECT_TRUE(c.text == l.text) << l.line;
        EXPECT_EQ(c.name, l.name) << l.line;
    }
}

// The same blanks stand before and after one good command, so skipping is checked at the start of
// the script and on a last line that has no newline.
TEST(InputScriptParse, ALineOfBlanksIsSkipped) {
    for (const char *blanks : {"\v\t", "\v", "\f", " \r", "\t\v\f\r ", "\f# a comment after a form feed"}) {
        // PrintToString writes the control characters as escapes; printed raw, the trace could not
        // tell these cases apart.
        SCOPED_TRACE(::testing::PrintToString(std::string(blanks)));
        std::vector<InputCommand> commands;
        std::string error;
        ASSERT_TRUE(frontend::parseInputScript(std::string(blanks) + "\nkey up 4\n" + blanks, &commands, &error))
            << error;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, Kind::Key);
        EXPECT_EQ(commands[0].line, 2);
    }
}

TEST(InputScriptParse, BadLinesAreNamedWithTheirReason) {
    struct BadLine {
        const char *line;
        const char *reason;
    } lines[] = {
        {"key", "wrong number of arguments to key"},
        {"key down", "wrong number of arguments to key"},
        {"key press 4", "key needs down or up"},
        {"key down 4x", "not a 32-bit number: 4x"},
        {"key down 2147483648", "not a 32-bit number: 2147483648"},
        {"char", "char needs a text"},
        {"char ", "char needs a text"},
        {"char \\u12", "an escape other than"},
        {"char \\uZZZZ", "an escape other than"},
        {"char \\n", "an escape other than"},
        {"char \xff", "text that is not UTF-8"},
        {"pointer down 1", "wrong number of arguments to pointer"},
        {"pointer drag 1 2", "pointer needs down, up or move"},
        {"touch down 1 2", "wrong number of arguments to touch"},
        {"button 5", "button needs 3 or 4"},
        {"event 1 2 3", "wrong number of arguments to event"},
        {"rotate 45", "rotate needs 0, 90, 180 or 270"},
        {"sleep -1", "sleep needs a number of milliseconds"},
        {"sleep", "wrong number of arguments to sleep"},
        {"wait-file", "wrong number of arguments to wait-file"},
        {"wait-file ../up", "wait-file needs a name inside ram://"},
        {"wait-file /abs", "wait-file needs a name inside ram://"},
        {"wait-file x -5", "wait-file needs a number of milliseconds"},
        {"fly 1", "unknown command fly"},
    };
    for (const BadLine &l : lines) {
        // One command is put in beforehand. A parser that appended as it went would leave two
        // after "sleep 1", and one that cleared the list first would leave none; the size must
        // still be 1.
        std::vector<InputCommand> commands = {InputCommand{}};
        std::string error;
        EXPECT_FALSE(frontend::parseInputScript(std::string("sleep 1\n") + l.line + "\nsleep 2\n", &commands, &error))
            << l.line;
        // rfind with position 0 can match at the start only, so this is a prefix test. That is why
        // a row may give just the beginning of its reason, as with "an escape other than".
        EXPECT_EQ(error.rfind(std::string("line 2: ") + l.reason, 0), 0u) << l.line << " -> " << error;
        // The message also quotes the refused line whole.
        EXPECT_NE(error.find(l.line), std::string::npos) << error;
        EXPECT_EQ(commands.size(), 1u) << "nothing is given back from a bad script";
    }
}

// Native interfaces that record each call and the thread it came on.
class Calls {
public:
    // Both lists grow under one lock, so entry i of threads_ belongs to entry i of calls_ even if
    // calls came on several threads.
    void add(const std::string &call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        threads_.push_back(std::this_thread::get_id());
    }
    // Gives back a copy made under the lock, so the test can look through it while the player goes
    // on adding.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Guards both lists below.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
};

// Keeps a bare pointer to the Calls it records into, so that Calls must outlive it and whoever
// holds it. In Player the list is a member, and the tests destroy the player first.
class Keyboard final : public rt::RuntimeClass<Keyboard, __IqorKeyboardNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Keyboard"; }
    explicit Keyboard(Calls *calls) : calls_(calls) {}
    HRESULT KeyEvent(std::int32_t key, bool pressed) override {
        // A bool becomes 1 or 0 here, so key 4 pressed is recorded as "key 4 1".
        calls_->add("key " + std::to_string(key) + " " + std::to_string(pressed));
        return S_OK;
    }
    HRESULT CharEvent(char16_t c) override {
        calls_->add("char " + std::to_string(int(c)));
        return S_OK;
    }

private:
    Calls *calls_;
};

// Records into the same list as Keyboard, so the order between key and pointer calls can be
// compared too. It has the same lifetime rule for its pointer.
class Pointer final : public rt::RuntimeClass<Pointer, __IqorPointerNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Pointer"; }
    explicit Pointer(Calls *calls) : calls_(calls) {}
    HRESULT PostValue(std::int32_t v) override {
        calls_->add("value " + std::to_string(v));
        return S_OK;
    }
    HRESULT PointerEvent(std::int32_t id, std::int32_t kind, std::int32_t x, std::int32_t y) override {
        calls_->add("event " + std::to_string(id) + " " + std::to_string(kind) + " " + std::to_string(x) + " " +
                    std::to_string(y));
        // Kind 99 is this double's way to fail on demand. The call is recorded before it fails, so
        // a test sees both the attempt and the error, E_FAIL being 0x80004005.
        return kind == 99 ? E_FAIL : S_OK;
    }
    // A null HSTRING is the Windows Runtime's empty string, so this is a successful, empty answer.
    HRESULT GetOSVersion(HSTRING *v) override {
        *v = nullptr;
        return S_OK;
    }

private:
    Calls *calls_;
};

// Everything an InputPlayer plays into, and what came of it. The callbacks made here capture this
// object's address, so it has to outlive the player; the tests declare it first, and locals are
// destroyed in reverse order.
struct Player {
    Calls calls;
    std::shared_ptr<frontend::UIThread> ui = std::make_shared<frontend::UIThread>();
    testsupport::TempDir local;
    std::vector<std::string> log;
    // Guards log, which the test may be reading while the player is still adding lines.
    std::mutex logMutex;

    // Parses a script, which must be good, and wires its commands to the recording targets. The
    // player comes back not yet started.
    std::unique_ptr<frontend::InputPlayer> make(const std::string &script) {
        std::vector<InputCommand> commands;
        std::string error;
        EXPECT_TRUE(frontend::parseInputScript(script, &commands, &error)) << error;
        frontend::InputTargets t;
        t.keyboard = rt::ComPtr<Keyboard>::attach(new Keyboard(&calls));
        t.pointer = rt::ComPtr<Pointer>::attach(new Pointer(&calls));
        // Rotation goes through a callback instead of a native interface, but lands in the same
        // list, so its place among the other calls is checked.
        t.rotate = [this](int32_t degrees) {
            calls.add("rotate " + std::to_string(degrees));
            return S_OK;
        };
        // The callback captures a reference of its own to the UI thread, so the thread object
        // lives as long as the player may post to it.
        auto thread = ui;
        t.postToUI = [thread](std::function<void()> work) { return thread->post(std::move(work)); };
        t.localFolder = local.path();
        t.log = [this](const std::string &line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        return std::make_unique<frontend::InputPlayer>(std::move(commands), std::move(t));
    }
};

TEST(InputScriptPlayer, EveryCommandRunsOnTheUIThreadInOrder) {
    Player q;
    // The file exists before play starts, so the first command finds it and does not use up its
    // 5000 ms.
    std::ofstream(q.local.path() + "/ready") << "";
    auto full = q.make("wait-file ready 5000\nkey down 4\nchar a\\u0001\npointer move 1 2\nsleep 1\n"
                       "touch down 3 4 5\nbutton 4\nvalue 7\nrotate 90\nevent 1 99 0 0\nkey up 4\n");
    full->start();
    // Polls for about five seconds at least before giving up, so a player that hangs fails the
    // assertion below and does not block the run.
    for (int i = 0; i < 5000 && !full->completed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(full->completed());
    full->stop();
    // The text of the char line arrives as one call for each unit, 97 and then 1. Waiting and
    // sleeping leave no entry, being no calls to a target.
    EXPECT_EQ(q.calls.calls(),
              (std::vector<std::string>{"key 4 1", "char 97", "char 1", "event 0 3 1 2", "event 3 4 4 5",
                                        "event 0 8 0 0", "value 7", "rotate 90", "event 1 99 0 0", "key 4 0"}));
    for (std::thread::id id : q.calls.threads())
        EXPECT_EQ(id, q.ui->id());
    std::lock_guard lock(q.logMutex);
    ASSERT_EQ(q.log.size(), 1u);
    EXPECT_EQ(q.log[0], "input line 10 failed with 0x80004005") << "a failed call is reported and play goes on";
}

// A timed-out wait ends the play, unlike a failed call, which is logged and passed over.
TEST(InputScriptPlayer, AWaitForAFileThatNeverComesEndsThePlay) {
    Player p;
    auto player = p.make("key down 1\nwait-file never 20\nkey up 1\n");
    player->start();
    // completed() cannot be the thing to wait for here, as it stays false when play is cut short.
    // The log line is the sign that the wait has run out.
    for (int i = 0; i < 5000; ++i) {
        {
            // The lock is held for the look alone and let go before the sleep, so the player can
            // add its line meanwhile.
            std::lock_guard lock(p.logMutex);
            if (!p.log.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    player->stop();
    EXPECT_FALSE(player->completed());
    // The key goes down and is not released, since nothing after the failed wait is sent.
    EXPECT_EQ(p.calls.calls(), (std::vector<std::string>{"key 1 1"}));
    std::lock_guard lock(p.logMutex);
    ASSERT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.log[0], "input line 2: ram://never did not appear within 20 ms");
}

// The sleep is ten minutes long, so a stop that waited for it would be plain to see. Stop comes
// right after start and may find the play in its sleep or before it; in both cases the key must
// not be sent.
TEST(InputScriptPlayer, StopEndsALongSleep) {
    Player p;
    auto player = p.make("sleep 600000\nkey down 1\n");
    player->start();
    player->stop();
    EXPECT_FALSE(player->completed());
    EXPECT_TRUE(p.calls.calls().empty());
}

// The number holds major in its upper 16 bits and minor in its lower: 6.3 gives 6 * 65536 + 3 =
// 0x60003. The largest accepted pair here, 32767.65535, fills a positive int32_t exactly, while
// 99999 does not fit the upper half.
TEST(InputScriptOSVersion, MajorDotMinorOnly) {
    struct Case {
        std::u16string text;
        bool ok;
        int32_t value;
    } cases[] = {{u"6.3", true, 0x60003},
                 {u"10.0", true, 0xA0000},
                 {u"6.2", true, 0x60002},
                 {u"6", false, 0},
                 {u"6.", false, 0},
                 {u".3", false, 0},
                 {u"6.3.1", false, 0},
                 {u"a.b", false, 0},
                 {u"", false, 0},
                 {u"99999.1", false, 0},
                 {u"32767.65535", true, 0x7FFFFFFF}};
    for (const Case &c : cases) {
        // No accepted version gives a negative number, so -1 shows whether the parser wrote
        // anything.
        int32_t value = -1;
        EXPECT_EQ(frontend::parseOSVersion(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -1) << "a refused text leaves the value alone";
    }
}

} // namespace

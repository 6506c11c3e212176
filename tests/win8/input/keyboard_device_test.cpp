// The keyboard device over the real event queue and configuration: key names, key sequences and their states
// and events, abstract keys, the volume keys, the reset after a resume, the soft-key properties, characters and
// the on-screen keyboard.
#include "win8/input/keyboard_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/api/api_core_state.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "support/input_fixture.h"

namespace {

using testsupport::InputEnvironment;
using Events = std::vector<std::string>;

// ---- key names

struct NameRow {
    std::string setting;
    int32_t code;        // what the parser makes of it (0: not a key)
    std::string display; // qorKeyboardGetDisplayName of abstract key 200 mapped to it
};

// Builds fixed rows for names with irregular codes and for texts that are not keys, then adds the
// regular runs by arithmetic. Names with two spellings get a row for each.
std::vector<NameRow> nameRows() {
    std::vector<NameRow> rows = {
        {"Esc", 1, "Esc"},
        {"Tab", 2, "Tab"},
        {"Backspace", 3, "Bspc"},
        {"Enter", 4, "CR"},
        {"Shift", 5, "Shift"},
        {"Control", 6, "Ctrl"},
        {"Space", 8, "Spc"},
        {"Left", 9, "Left"},
        {"Up", 10, "Up"},
        {"Right", 11, "Right"},
        {"Down", 12, "Down"},
        {"F10", 58, "F10"},
        {"NumPadPlus", 69, "NPPlus"},
        {"NumPadMinus", 70, "NPMin"},
        {"NumPadEnter", 71, "NUMPCR"},
        {"RSK", 72, "RSK"},
        {"LSK", 73, "LSK"},
        {"LS", 74, "LS"},
        {"RS", 75, "RS"},
        {"Hash", 76, "#"},
        {"Star", 77, "*"},
        {"Ok", 78, "Ok"},
        {"CLR", 79, "Clr"},
        {"VolUp", 80, "VolUp"},
        {"VolDown", 81, "VolDwn"},
        {"Camera", 82, "Cam"},
        {"Mic", 83, "Mic"},
        {"Fn", 84, "Fn"},
        {"Sym", 85, "Sym"},
        {"Accept", 86, "Accept"},
        {"End", 87, "End"},
        {"HomePage", 88, "HomePage"},
        {"Alt", 99, "Alt"},
        {"Comma", 104, "Comma"},
        {"Period", 105, "Period"},
        {"Minus", 113, "Minus"},
        {"Home", 119, "Home"},
        {"At", 125, "@"},
        {"Back", 126, "Back"},
        {"Menu", 127, "Menu"},
        {"Search", 128, "Search"},
        // Not keys: case matters for names, and some codes have no setting name at all.
        {"esc", 0, ""},
        {"enter", 0, ""},
        {"F11", 0, ""},
        {"F00", 0, ""},
        {"F010", 0, ""},
        {"F011", 0, ""},
        {"NumPad10", 0, ""},
        {"NumPad010", 0, ""},
        {"Button0", 0, ""},
        {"Button9", 0, ""},
        {"Button09", 0, ""},
        {"", 0, ""},
        {"AB", 0, ""},
        {"Slash", 0, ""},
        {"Insert", 0, ""},
    };
    // The digits take codes 13 to 22, so "7" is 20.
    for (int d = 0; d <= 9; ++d)
        rows.push_back({std::string(1, char('0' + d)), 13 + d, std::string(1, char('0' + d))});
    // Letters take codes 23 to 48 and are accepted in either case, unlike longer names: "C" and
    // "c" are both 25 and both show as "C".
    for (int l = 0; l < 26; ++l) {
        const std::string capital(1, char('A' + l));
        rows.push_back({capital, 23 + l, capital});
        rows.push_back({std::string(1, char('a' + l)), 23 + l, capital});
    }
    // F1 to F9 take codes 49 to 57, with or without the zero, so "F3" and "F03" are 51. F10 has
    // its own row above because "F010" is not a key.
    for (int f = 1; f <= 9; ++f) {
        const std::string name = "F" + std::to_string(f);
        rows.push_back({name, 48 + f, name});
        rows.push_back({"F0" + std::to_string(f), 48 + f, name});
    }
    // The number pad starts from 0, not 1: codes 59 to 68, so "NumPad4" and "NumPad04" are 63.
    for (int n = 0; n <= 9; ++n) {
        const std::string np = "NP" + std::to_string(n);
        rows.push_back({"NumPad" + std::to_string(n), 59 + n, np});
        rows.push_back({"NumPad0" + std::to_string(n), 59 + n, np});
    }
    // Buttons run from 1 to 8 with codes 89 to 96, so "Button3" is 91; 0 and 9 are among the
    // rejected rows above.
    for (int b = 1; b <= 8; ++b) {
        const std::string bt = "BT" + std::to_string(b);
        rows.push_back({"Button" + std::to_string(b), 88 + b, bt});
        rows.push_back({"Button0" + std::to_string(b), 88 + b, bt});
    }
    return rows;
}

TEST(KeyboardKeyNames, EverySettingNameMapsAnAbstractKeyThatShowsItsKey) {
    InputEnvironment env;
    for (const NameRow &row : nameRows()) {
        EXPECT_EQ(keyboardParseKeyName(row.setting.c_str()), row.code) << row.setting;
        configSetValue("QOR", "KeyAbsGameA", row.setting.c_str(), true);
        // The new setting has no effect on the abstract keys until they are loaded again, so each
        // row reloads them before it looks anything up.
        keyboardLoadAbstractKeys();
        EXPECT_EQ(keyboardAbstractKeyLookup(200), row.code) << row.setting;
        char buffer[32];
        // The filler makes an untouched buffer recognizable: a leading '!' afterwards means that
        // nothing was written.
        std::memset(buffer, '!', sizeof buffer);
        const int32_t result = qorKeyboardGetDisplayName(buffer, 200, 1);
        if (row.code == 0) {
            // A pair with real key 0: no name, and the buffer is left alone.
            EXPECT_EQ(result, 1) << row.setting;
            EXPECT_EQ(buffer[0], '!') << row.setting;
        } else {
            EXPECT_EQ(result, 0) << row.setting;
            EXPECT_EQ(std::string(buffer), row.display) << row.setting;
        }
    }
}

TEST(KeyboardKeyNames, DisplayNamesOfCodesWithAndWithoutNames) {
    InputEnvironment env;
    struct Case {
        // Codes without a name succeed and give "###", even those far outside the range such as
        // INT32_MIN. This differs from an abstract key mapped to no real key, which returns 1 and
        // writes nothing.
        int32_t key;
        const char *name;
    } cases[] = {{7, "###"},         {58, "F10"},         {59, "NP0"},        {97, "F11"},       {98, "F12"},
                 {122, "End"},       {214, "###"},        {-1, "###"},        {0, "###"},        {131, "Print Screen"},
                 {213, "L \\"},      {100, "R Ctrl"},     {109, "'"},         {129, "###"},      {199, "###"},
                 {211, "L Windows"}, {107, "Back Slash"}, {INT32_MIN, "###"}, {INT32_MAX, "###"}};
    for (const Case &c : cases) {
        // Two bytes more than the minimum leave room to look at the byte behind even the longest
        // name.
        char buffer[QOR_KEYBOARD_DISPLAY_NAME_MIN + 2];
        std::memset(buffer, '!', sizeof buffer);
        EXPECT_EQ(qorKeyboardGetDisplayName(buffer, c.key, 1), 0) << c.key;
        EXPECT_STREQ(buffer, c.name) << c.key;
        // Without the terminator only the name's bytes are written.
        std::memset(buffer, '!', sizeof buffer);
        EXPECT_EQ(qorKeyboardGetDisplayName(buffer, c.key, 0), 0) << c.key;
        EXPECT_EQ(std::string(buffer, std::strlen(c.name)), c.name) << c.key;
        // The byte after the name is still the filler, so no terminator was written when the last
        // argument is 0.
        EXPECT_EQ(buffer[std::strlen(c.name)], '!') << c.key;
    }
    // The longest name and its terminator fit the documented minimum.
    EXPECT_EQ(std::strlen("Print Screen") + 1, size_t(QOR_KEYBOARD_DISPLAY_NAME_MIN));
}

TEST(KeyboardKeyNames, ANullBufferIsABadParameter) {
    InputEnvironment env;
    EXPECT_EQ(qorKeyboardGetDisplayName(nullptr, 4, 1), 1);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
}

// ---- key sequences

// Steps: "+K" press K, "-K" release K, "u" update; after the steps the states of the keys asked and the events.
struct SequenceCase {
    const char *name;
    std::vector<std::string> steps;
    // The state is a sum of bits: 1 down, 2 pressed since the previous update, 4 released since
    // then. A fresh press reads 3, a held key 1, and a press and release between two updates 6.
    std::vector<std::pair<int32_t, int32_t>> states; // key, qorKeyboardGetState after the steps
    Events events;
};

// Runs the steps in order. The sign is cut off before the number is parsed, so "+-1" is a press of
// key -1, which the cases use for a code out of range.
void play(const std::vector<std::string> &steps) {
    for (const std::string &s : steps) {
        if (s == "u")
            qorKeyboardUpdate();
        else
            keyboardKeyEvent(std::stoi(s.substr(1)), s[0] == '+');
    }
}

class KeyboardSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeyboardSequence, StatesAndEvents) {
    InputEnvironment env;
    const SequenceCase &c = GetParam();
    play(c.steps);
    for (const auto &[key, state] : c.states)
        EXPECT_EQ(qorKeyboardGetState(key), state) << "key " << key;
    // The full list is compared, so an extra, missing or reordered event fails the case as well as
    // a wrong one.
    EXPECT_EQ(env.events(), c.events);
}

// Events are posted when the key event arrives while states change at the update, which is why a
// lone "+23" gives an event and state 0. A real key's event comes directly before the one of its
// abstract key, as with 4 and 208. The names become part of the test names, so they may hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardSequence,
    ::testing::Values(
        SequenceCase{"PressedAgainWhileDownPostsNothing", {"+23", "+23", "u"}, {{23, 3}}, {"K 23 1"}},
        SequenceCase{"ReleaseOfAKeyNotDownPostsNothing", {"-23", "u"}, {{23, 0}}, {}},
        SequenceCase{"PressAndReleaseBetweenUpdates", {"+23", "-23", "u"}, {{23, 6}}, {"K 23 1", "K 23 0"}},
        SequenceCase{"TheNextUpdateForgetsThem", {"+23", "-23", "u", "u"}, {{23, 0}}, {"K 23 1", "K 23 0"}},
        SequenceCase{"HeldOverUpdatesStaysDown", {"+23", "u", "u"}, {{23, 1}}, {"K 23 1"}},
        SequenceCase{"ReleasedAfterAnUpdate", {"+23", "u", "-23", "u"}, {{23, 4}}, {"K 23 1", "K 23 0"}},
        SequenceCase{"NothingShowsBeforeTheUpdate", {"+23"}, {{23, 0}}, {"K 23 1"}},
        // With the default KeyAbsOk, Enter is also abstract key 208.
        SequenceCase{"EnterIsAlsoAbstractOk", {"+4", "u"}, {{4, 3}, {208, 3}}, {"K 4 1", "K 208 1"}},
        SequenceCase{"DefaultDirectionsAreAbstract",
                     {"+10", "+9", "u", "-10", "u"},
                     {{204, 4}, {206, 1}},
                     {"K 10 1", "K 204 1", "K 9 1", "K 206 1", "K 10 0", "K 204 0"}},
        SequenceCase{"KeysOutOfRangeAreDropped", {"+0", "+214", "+-1", "u"}, {{0, 0}}, {}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

TEST(KeyboardAbstractKeys, TwoRealKeysDriveOneAbstractKey) {
    // The lower-case "b" is meant: it parses to 24, the same key as "B".
    InputEnvironment env({.settings = {{"KeyAbsGameA", "A"}, {"KeyAbsGameA2", "b"}}});
    play({"+24", "u"});
    EXPECT_EQ(qorKeyboardGetState(200), 3);
    play({"+23", "-24", "u"});
    // Key 24 contributes 4 for its release and key 23 contributes 3 for its new press, so the
    // abstract key reads 7.
    EXPECT_EQ(qorKeyboardGetState(200), 4 | 3) << "B released, A pressed: the OR of both";
    // Each real key posts its own event for key 200. The second press therefore reports 200 down
    // again, and the release of 24 reports it up although 23 is still held.
    EXPECT_EQ(env.events(), (Events{"K 24 1", "K 200 1", "K 23 1", "K 200 1", "K 24 0", "K 200 0"}));
    char name[QOR_KEYBOARD_DISPLAY_NAME_MIN];
    ASSERT_EQ(qorKeyboardGetDisplayName(name, 200, 1), 0);
    // The name is that of the first pair's key, here A, even though B drives the abstract key too.
    EXPECT_STREQ(name, "A");
}

// The setting for GameB3 has no GameB2 before it, so the search for extras ends at the gap and H
// is never tied to an abstract key.
TEST(KeyboardAbstractKeys, SixteenPairsAtMostAndExtrasStopAtTheFirstGap) {
    // Each key's extras follow it: GameA and its six extras take seven pairs, GameB to ASK nine more, and BSK, the
    // seventeenth, finds none free.
    InputEnvironment env({.settings = {{"KeyAbsGameA2", "B"},
                                       {"KeyAbsGameA3", "C"},
                                       {"KeyAbsGameA4", "D"},
                                       {"KeyAbsGameA5", "E"},
                                       {"KeyAbsGameA6", "F"},
                                       {"KeyAbsGameA7", "G"},
                                       {"KeyAbsGameB3", "H"}}});
    play({"+29", "+30", "+126"}); // G, H, Back
    // G is the last of GameA's extras and still raises key 200, while H and Back post their own
    // events and nothing more.
    EXPECT_EQ(env.events(), (Events{"K 29 1", "K 200 1", "K 30 1", "K 126 1"}));
    // Code 14 is the digit 1: the extras are added behind GameA's default and do not replace it.
    EXPECT_EQ(keyboardAbstractKeyLookup(200), 14) << "the default stays the first pair";
    EXPECT_EQ(keyboardAbstractKeyLookup(209), 72);
    // An abstract key that got no pair looks up as 0, and its display name fails with the buffer
    // unchanged.
    EXPECT_EQ(keyboardAbstractKeyLookup(210), 0);
    char name[QOR_KEYBOARD_DISPLAY_NAME_MIN] = "unchanged";
    EXPECT_EQ(qorKeyboardGetDisplayName(name, 210, 1), 1);
    EXPECT_STREQ(name, "unchanged");
}

TEST(KeyboardAbstractKeys, AnyKeyReportsTheLowestPressedRealKey) {
    InputEnvironment env;
    EXPECT_EQ(qorKeyboardAnyKey(), 0);
    play({"+211", "u"});
    EXPECT_EQ(qorKeyboardAnyKey(), 0) << "codes from 200 up are never reported";
    // Key 30 goes down first but 4 is reported, so the answer follows the code and not the time of
    // the press. Abstract key 208, pressed along with 4, lies in the range that is not reported.
    play({"+30", "+4", "u"});
    EXPECT_EQ(qorKeyboardAnyKey(), 4);
    play({"u"});
    EXPECT_EQ(qorKeyboardAnyKey(), 0) << "held, no longer pressed since the update";
}

TEST(KeyboardVolumeKeys, ReleasesQueueTheDeviceCallbacksOnlyWhenRegistered) {
    for (bool registered : {false, true}) {
        InputEnvironment env({.volumeCallbacks = registered});
        play({"+80", "-80", "+81", "-81"});
        // The device callback is queued at the release and ahead of the release's own key event;
        // the press queues no callback in either round.
        const Events expected = registered ? Events{"K 80 1", "D17", "K 80 0", "K 81 1", "D18", "K 81 0"}
                                           : Events{"K 80 1", "K 80 0", "K 81 1", "K 81 0"};
        EXPECT_EQ(env.events(), expected) << registered;
    }
}

TEST(KeyboardReset, AResumeLetsGoOfEveryHeldKey) {
    InputEnvironment env;
    play({"+23", "+4", "u", "+24"});
    // Reading the events also takes them out, so the list compared after the reset holds just what
    // the reset posted.
    env.events();
    // The reset is reached through the module's own table of operations, as a resume would call
    // it, which also checks that the entry is filled.
    const DeviceModuleOps *ops = deviceModuleOps(kModuleKeyboard);
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(ops->resetAfterResume, nullptr);
    // Key 4 comes first, followed at once by its abstract key 208 and then by 23. Key 24 gets no
    // release event because no update had reported it down.
    ops->resetAfterResume();
    // Keys reported down are released in code order; 24, pressed after the update, only has its state cleared.
    EXPECT_EQ(env.events(), (Events{"K 4 0", "K 208 0", "K 23 0"}));
    for (int32_t key : {4, 23, 24, 208})
        EXPECT_EQ(qorKeyboardGetState(key), 0) << key;
    // Another update must not bring key 24 back: its press, still waiting when the reset came, is
    // forgotten and not just hidden.
    play({"u"});
    EXPECT_EQ(qorKeyboardGetState(24), 0);
}

TEST(KeyboardReset, WithoutTheReleaseFlagOnlyClears) {
    InputEnvironment env;
    play({"+23", "u"});
    env.events();
    // With false the states are cleared silently, so an application that follows events alone
    // hears nothing of a release.
    keyboardReset(false);
    EXPECT_TRUE(env.events().empty());
    EXPECT_EQ(qorKeyboardGetState(23), 0);
}

// ---- the soft keys and the device properties they feed

TEST(KeyboardSoftKeys, DevicePropertiesFollowTheAbstractSoftKeys) {
    // The fields are the expected accept-key-left, accept-key-right and back-key-left answers.
    // With no settings the accept key is on the right, and mapping ASK to LSK moves it to the
    // left.
    struct Case {
        InputEnvironment::Settings settings;
        int32_t p17, p18, p11;
    } cases[] = {
        {{}, 0, 1, 0},
        {{{"KeyAbsASK", "LSK"}}, 1, 0, 0},
        {{{"KeyAbsBSK", "LSK"}}, 0, 1, 1},
        {{{"KeyAbsASK", "LSK"}, {"KeyAbsBSK", "RSK"}}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case needs an environment of its own because its settings have to be there when the
        // keyboard module starts.
        InputEnvironment env({.settings = c.settings});
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_ACCEPT_KEY_LEFT), c.p17);
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_ACCEPT_KEY_RIGHT), c.p18);
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_BACK_KEY_LEFT), c.p11);
        deviceModulesStop(kModuleKeyboard);
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_BACK_KEY_LEFT), 0) << "the stop takes the lookup back";
    }
}

// ---- properties and characters

TEST(KeyboardProperties, CapabilityOverridesAndBadProperties) {
    // The overrides are read as yes or no: "0" turns a capability off, while the "5" does not come
    // back as 5, since the four properties answer just 0 or 1.
    InputEnvironment env({.settings = {{"KeyHasKeypad", "0"}, {"KeyHasAlphaKeys", "5"}}});
    EXPECT_EQ(qorKeyboardGetInt(0), 0);
    EXPECT_EQ(qorKeyboardGetInt(1), 1);
    EXPECT_EQ(qorKeyboardGetInt(2), 1) << "absent: present";
    EXPECT_EQ(qorKeyboardGetInt(3), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), 0);
    // Here -1 is the failure value, which the valid properties do not return. Property 4 is left
    // out of the bad ones because it is the character input switch.
    for (int32_t property : {5, -1, 100}) {
        EXPECT_EQ(qorKeyboardGetInt(property), -1);
        EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
    }
    // The capabilities 0 to 3 can be read but not set, and setting one fails with the same error
    // as the unknown property 5.
    for (int32_t property : {0, 1, 2, 3, 5}) {
        EXPECT_EQ(qorKeyboardSetInt(property, 1), 1);
        EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
    }
    // A bad key answers 0, the same as a key that is up, so only the error tells the two apart.
    EXPECT_EQ(qorKeyboardGetState(214), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
    EXPECT_EQ(qorKeyboardGetState(-1), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
}

TEST(KeyboardCharacters, NothingUntilCharacterInputIsOnThenTheRingKeepsTheLastSixteen) {
    InputEnvironment env;
    // A character that arrives while input is off is lost: it posts no event and does not wait in
    // the ring.
    keyboardCharEvent('x');
    EXPECT_TRUE(env.events().empty());
    EXPECT_EQ(qorKeyboardGetChar(), 0xFFFF);
    ASSERT_EQ(qorKeyboardSetInt(4, 1), 0);
    Events expected;
    // From 'a' to 'q' there are 17 characters, one more than the ring holds. All 17 post an event,
    // but the ring gives up 'a' to take in 'q'.
    for (char c = 'a'; c <= 'q'; ++c) {
        keyboardCharEvent(uint16_t(c));
        char line[16];
        std::snprintf(line, sizeof line, "C %04x", c);
        expected.push_back(line);
    }
    // 0xFFFF is what an empty ring answers, so stored as a character it would end a reading loop
    // like the one below too early.
    keyboardCharEvent(0xFFFF);
    EXPECT_EQ(env.events(), expected) << "every character posts, 0xFFFF is dropped";
    std::string read;
    for (uint16_t c; (c = qorKeyboardGetChar()) != 0xFFFF;)
        read += char(c);
    EXPECT_EQ(read, "bcdefghijklmnopq") << "the seventeenth dropped the first";
}

TEST(KeyboardCharacters, KeyCharDisableOffStartsWithCharacterInput) {
    InputEnvironment env({.settings = {{"KeyCharDisable", "0"}}});
    EXPECT_EQ(qorKeyboardGetInt(4), 1);
    keyboardCharEvent(0x263A);
    EXPECT_EQ(env.events(), (Events{"C 263a"}));
    EXPECT_EQ(qorKeyboardGetChar(), 0x263A);
    // Starting with the value already on does not open the on-screen keyboard; the object's log
    // shows no call.
    EXPECT_TRUE(env.keyboard->log.calls().empty());
}

TEST(KeyboardCharacters, ThePanelFollowsEachChangeOnly) {
    InputEnvironment env;
    EXPECT_EQ(qorKeyboardSetInt(4, 0), 0) << "unchanged";
    EXPECT_EQ(qorKeyboardSetInt(4, 1), 0);
    EXPECT_EQ(qorKeyboardSetInt(4, 1), 0) << "unchanged";
    // A value other than 0 or 1 is refused before anything changes, so the property still reads 1
    // afterwards.
    EXPECT_EQ(qorKeyboardSetInt(4, 2), 1);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorBadParameter);
    EXPECT_EQ(qorKeyboardGetInt(4), 1);
    EXPECT_EQ(qorKeyboardSetInt(4, 0), 0);
    // Five calls lead to two panel calls: the first change to 1 shows it and the last change to 0
    // hides it.
    EXPECT_EQ(env.keyboard->log.calls(), (std::vector<std::string>{"Show", "Hide"}));
}

TEST(KeyboardCharacters, AFailingOrMissingKeyboardObject) {
    {
        InputEnvironment env;
        // Show and Hide fail with different codes here, and the application sees the same
        // kErrorFailed for both.
        env.keyboard->showResult = E_FAIL;
        EXPECT_EQ(qorKeyboardSetInt(4, 1), 1);
        EXPECT_EQ(InputEnvironment::keyboardError(), kErrorFailed);
        EXPECT_EQ(qorKeyboardGetInt(4), 1) << "the value stays stored";
        env.keyboard->hideResult = E_ACCESSDENIED;
        // Because the failed Show left the value at 1, this 0 counts as a change and does reach
        // Hide.
        EXPECT_EQ(qorKeyboardSetInt(4, 0), 1);
        EXPECT_EQ(InputEnvironment::keyboardError(), kErrorFailed);
        EXPECT_EQ(qorKeyboardGetInt(4), 0);
    }
    {
        // Without a keyboard object the property can still be set, with no error, and there is
        // simply no panel to follow it.
        InputEnvironment env({.keyboardObject = false});
        EXPECT_EQ(qorKeyboardSetInt(4, 1), 0);
        EXPECT_EQ(InputEnvironment::keyboardError(), 0);
        EXPECT_EQ(qorKeyboardGetInt(4), 1);
        EXPECT_TRUE(env.keyboard->log.calls().empty());
    }
}

TEST(KeyboardModuleDown, EntriesAnswerUnavailableAndEventsAreDropped) {
    InputEnvironment env;
    // The environment stays up while the keyboard module alone is stopped, so the error state and
    // the event queue can still be read.
    deviceModulesStop(kModuleKeyboard);
    keyboardKeyEvent(23, true);
    EXPECT_TRUE(env.events().empty());
    EXPECT_EQ(qorKeyboardUpdate(), 1);
    EXPECT_EQ(qorKeyboardGetState(23), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorUnavailable);
    EXPECT_EQ(qorKeyboardAnyKey(), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorUnavailable);
    EXPECT_EQ(qorKeyboardGetInt(4), 0);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorUnavailable);
    // This call and the reset return no result, so the recorded error is the sign that the module
    // is down.
    qorKeyboardClearState();
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorUnavailable);
    keyboardReset(true);
    EXPECT_EQ(InputEnvironment::keyboardError(), kErrorUnavailable);
    EXPECT_EQ(qorKeyboardSetInt(4, 1), 0) << "the property works while the module is down";
}

TEST(KeyboardModuleDown, ClearStateEmptiesStatesAndRing) {
    InputEnvironment env({.settings = {{"KeyCharDisable", "0"}}});
    play({"+23", "u"});
    keyboardCharEvent('z');
    // No update follows, so the zero state and the empty ring below are the direct effect of this
    // call.
    qorKeyboardClearState();
    EXPECT_EQ(qorKeyboardGetState(23), 0);
    EXPECT_EQ(qorKeyboardGetChar(), 0xFFFF);
}

} // namespace

// The key-name table and the key-name parser.
#include "win8/input/keyboard_keys.h"

#include <array>
#include <cstring>

namespace {

// One row of the name table, whose index is the key code. buildTable gives every row a display
// text, so display is never null; setting is null for a code that the parser cannot produce from a
// setting.
struct KeyName {
    const char *display;
    const char *setting;
};

// Codes named one by one; the digit, letter, F, numeric-pad and button runs are filled in below.
struct NamedKey {
    int32_t code;
    const char *display;
    const char *setting;
};

// Setting names have to stay unique, because the parser returns the lowest code that matches.
// Display texts may repeat: codes 87 and 122 both show "End", but only 87 has a setting name, so
// the setting "End" gives 87.
constexpr NamedKey kNamedKeys[] = {
    {1, "Esc", "Esc"},
    {2, "Tab", "Tab"},
    {3, "Bspc", "Backspace"},
    {4, "CR", "Enter"},
    {5, "Shift", "Shift"},
    {6, "Ctrl", "Control"},
    {8, "Spc", "Space"},
    {9, "Left", "Left"},
    {10, "Up", "Up"},
    {11, "Right", "Right"},
    {12, "Down", "Down"},
    {58, "F10", "F10"},
    {69, "NPPlus", "NumPadPlus"},
    {70, "NPMin", "NumPadMinus"},
    {71, "NUMPCR", "NumPadEnter"},
    {72, "RSK", "RSK"},
    {73, "LSK", "LSK"},
    {74, "LS", "LS"},
    {75, "RS", "RS"},
    {76, "#", "Hash"},
    {77, "*", "Star"},
    {78, "Ok", "Ok"},
    {79, "Clr", "CLR"},
    {80, "VolUp", "VolUp"},
    {81, "VolDwn", "VolDown"},
    {82, "Cam", "Camera"},
    {83, "Mic", "Mic"},
    {84, "Fn", "Fn"},
    {85, "Sym", "Sym"},
    {86, "Accept", "Accept"},
    {87, "End", "End"},
    {88, "HomePage", "HomePage"},
    {97, "F11", nullptr},
    {98, "F12", nullptr},
    {99, "Alt", "Alt"},
    {100, "R Ctrl", nullptr},
    {101, "R Alt", nullptr},
    {102, "R Shift", nullptr},
    {103, "Backtick", nullptr},
    {104, "Comma", "Comma"},
    {105, "Period", "Period"},
    {106, "Slash", nullptr},
    {107, "Back Slash", nullptr},
    {108, ";", nullptr},
    {109, "'", nullptr},
    {110, "L Brkt", nullptr},
    {111, "R Brkt", nullptr},
    {112, "Equals", nullptr},
    {113, "Minus", "Minus"},
    {114, "Caps Lock", nullptr},
    {115, "NP Period", nullptr},
    {116, "NP Slash", nullptr},
    {117, "Num Lock", nullptr},
    {118, "Insert", nullptr},
    {119, "Home", "Home"},
    {120, "Page Up", nullptr},
    {121, "Page Down", nullptr},
    {122, "End", nullptr},
    {123, "Delete", nullptr},
    {124, "Pause", nullptr},
    {125, "@", "At"},
    {126, "Back", "Back"},
    {127, "Menu", "Menu"},
    {128, "Search", "Search"},
    {131, "Print Screen", nullptr},
    {132, "Scroll Lock", nullptr},
    {211, "L Windows", nullptr},
    {212, "R Windows", nullptr},
    {213, "L \\", nullptr},
};

// A run of codes named by a common form: code first + i shows display[i] and is set by setting[i].
struct KeyRun {
    int32_t first;
    int32_t count;
    // Both arrays need at least count entries, as buildTable reads them by the same index.
    const char *const *display;
    const char *const *setting;
};

constexpr const char *kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr const char *kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr const char *kFKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
constexpr const char *kNumPadDisplay[] = {"NP0", "NP1", "NP2", "NP3", "NP4", "NP5", "NP6", "NP7", "NP8", "NP9"};
constexpr const char *kNumPadSetting[] = {"NumPad0", "NumPad1", "NumPad2", "NumPad3", "NumPad4",
                                          "NumPad5", "NumPad6", "NumPad7", "NumPad8", "NumPad9"};
constexpr const char *kButtonDisplay[] = {"BT1", "BT2", "BT3", "BT4", "BT5", "BT6", "BT7", "BT8"};
constexpr const char *kButtonSetting[] = {"Button1", "Button2", "Button3", "Button4",
                                          "Button5", "Button6", "Button7", "Button8"};

// The F run stops at 57 because F10 (58) is listed by itself and the numeric pad starts at 59.
// Digits and letters use one array for both names.
constexpr KeyRun kRuns[] = {
    {13, 10, kDigits, kDigits},
    {23, 26, kLetters, kLetters},
    {49, 9, kFKeys, kFKeys},
    {59, 10, kNumPadDisplay, kNumPadSetting},
    {89, 8, kButtonDisplay, kButtonSetting},
};

// Three passes fill the table: the placeholder in every row, then the single keys, then the runs.
// A later pass overwrites an earlier one, so a code belongs either in kNamedKeys or in a run.
constexpr std::array<KeyName, kKeyCount> buildTable() {
    std::array<KeyName, kKeyCount> table{};
    for (KeyName &k : table)
        k = {kKeyNoName, nullptr};
    for (const NamedKey &k : kNamedKeys)
        table[k.code] = {k.display, k.setting};
    for (const KeyRun &run : kRuns)
        for (int32_t i = 0; i < run.count; ++i)
            table[run.first + i] = {run.display[i], run.setting[i]};
    return table;
}

// Built during compilation, so the names are ready before any start-up code runs.
constexpr std::array<KeyName, kKeyCount> kTable = buildTable();

// Names tried only after every other rule.
constexpr int32_t kTriedLast[] = {99, 105, 104, 113}; // Alt, Period, Comma, Minus

// Keeps these four codes out of the parser's first pass, which leaves them to its last loop.
bool triedLast(int32_t code) {
    for (int32_t c : kTriedLast)
        if (c == code)
            return true;
    return false;
}

// "F0d", "NumPad0d", "Button0d": the two-digit form of a one-digit F, NumPad or Button name.
int32_t parseTwoDigitForm(const char *name) {
    struct Prefix {
        const char *text;
        // The value to which the digit is added, not always a key of the same family: "F07" gives
        // 48 + 7 = 55, the code of F7, and "NumPad07" gives 59 + 7 = 66.
        int32_t firstCode; // the code of digit 1 (NumPad: of digit 0)
        int32_t lowest, highest;
    };
    constexpr Prefix kPrefixes[] = {{"F", 48, 1, 9}, {"NumPad", 59, 0, 9}, {"Button", 88, 1, 8}};
    for (const Prefix &p : kPrefixes) {
        const size_t n = std::strlen(p.text);
        // The characters are tested from left to right and the first mismatch ends the test, so a
        // short name is never read past its terminator.
        if (std::strncmp(name, p.text, n) != 0 || name[n] != '0' || name[n + 1] < '0' || name[n + 1] > '9' ||
            name[n + 2] != '\0')
            continue;
        const int32_t digit = name[n + 1] - '0';
        // Without the limits "F00" would give 48, the letter Z, and "Button09" would give 97, F11.
        if (digit < p.lowest || digit > p.highest)
            return 0;
        return p.firstCode + digit;
    }
    return 0;
}

} // namespace

// The result points to a constant string that the caller must not free. The range test comes first
// because the code is used directly as an index.
const char *keyboardKeyDisplayName(int32_t code) {
    if (code < 0 || code >= kKeyCount || (code >= kKeyFirstAbstract && code <= kKeyLastAbstract))
        return kKeyNoName;
    return kTable[code].display;
}

const char *keyboardKeySettingName(int32_t code) {
    if (code < 0 || code >= kKeyCount)
        return nullptr;
    return kTable[code].setting;
}

// The rules run from the strictest to the loosest and the first match wins. "F10" matches in the
// table as 58, "F01" gets 49 from the two-digit form, and "F11" gives 0 because code 97 has no
// setting name.
int32_t keyboardParseKeyName(const char *name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    // Starts at 1 because 0 is the answer for no key.
    for (int32_t code = 1; code < kKeyCount; ++code) {
        const char *setting = kTable[code].setting;
        if (setting != nullptr && !triedLast(code) && std::strcmp(setting, name) == 0)
            return code;
    }
    if (int32_t code = parseTwoDigitForm(name); code != 0)
        return code;
    // Digits and capitals were already matched in the table, so this step matters for small
    // letters: "c" gives 23 + 2 = 25, the same code as "C".
    if (name[1] == '\0') {
        const char c = name[0];
        if (c >= '0' && c <= '9')
            return 13 + (c - '0');
        if (c >= 'A' && c <= 'Z')
            return 23 + (c - 'A');
        if (c >= 'a' && c <= 'z')
            return 23 + (c - 'a');
    }
    // The setting name is compared without a null test, so every code in kTriedLast needs one in
    // kNamedKeys.
    for (int32_t code : kTriedLast)
        if (std::strcmp(kTable[code].setting, name) == 0)
            return code;
    return 0;
}

// Fuzzes the key names of the abstract-key settings as they arrive: bytes become configuration lines (with some
// bytes standing for setting keys and key names), the configuration is parsed, and the abstract-key table is built
// from it. Checks that every pair's real key is none or a named key below 200, that the parser's answer for any
// text is a code it can name, and that a display name never exceeds the documented buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config/config_parser.h"
#include "core/config/config_store.h"
#include "tests/support/config_fakes.h"
#include "win8/input/keyboard_device.h"

namespace {

const char *const kKeys[] = {"KeyAbsGameA", "KeyAbsGameB",  "KeyAbsGameC",  "KeyAbsGameD", "KeyAbsUp",
                             "KeyAbsDown",  "KeyAbsLeft",   "KeyAbsRight",  "KeyAbsOk",    "KeyAbsASK",
                             "KeyAbsBSK",   "KeyAbsGameA2", "KeyAbsGameA3", "KeyAbsOk2",   "KeyAbsBSK2"};
const char *const kNames[] = {"Esc",      "esc",      "A",        "z",       "F01", "F10", "F010",
                              "NumPad07", "NumPad10", "Button08", "Button9", "End", "Alt", "Period",
                              "LSK",      "",         " ",        "0",       "99"};

std::string toConfig(const uint8_t *data, size_t size) {
    std::string text = "[QOR]\n";
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF0)
            text += std::string("\n") + kKeys[(b - 0xF0) % (sizeof kKeys / sizeof kKeys[0])] + "=";
        else if (b >= 0xE0)
            text += kNames[(b - 0xE0) % (sizeof kNames / sizeof kNames[0])];
        else if (b == ';')
            text += '\n';
        else
            text += static_cast<char>(b);
    }
    return text + "\n";
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool isNamed(int32_t code) { return keyboardKeySettingName(code) != nullptr; }

// Configuration lines into the module's store, as its parse of a file does.
void parseLines(const std::string &text) {
    FakeDeviceFacts facts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        configParseLine(configStore(), text.substr(start, end - start).c_str(), facts);
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        configTestHeap();
        if (configModuleStart() != 0)
            return false;
        // The path works at all: a setting reaches the table.
        parseLines("[QOR]\nKeyAbsGameA=B\n");
        keyboardLoadAbstractKeys();
        return keyboardAbstractKeyLookup(200) == 24;
    }();
    check(ready);
    // The parser alone, on the raw bytes as one name.
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const int32_t code = keyboardParseKeyName(raw.c_str());
    check(code == 0 || (code >= 1 && code < kKeyFirstAbstract && isNamed(code)));

    // Through the configuration.
    configModuleStop();
    configModuleStart();
    parseLines(toConfig(data, size));
    keyboardLoadAbstractKeys();
    for (int32_t abstractCode = kKeyFirstAbstract; abstractCode <= kKeyLastAbstract; ++abstractCode) {
        const int32_t real = keyboardAbstractKeyLookup(abstractCode);
        check(real == 0 || (real >= 1 && real < kKeyFirstAbstract && isNamed(real)));
        char buffer[QOR_KEYBOARD_DISPLAY_NAME_MIN + 8];
        std::memset(buffer, 0x5A, sizeof buffer);
        const int32_t result = qorKeyboardGetDisplayName(buffer, abstractCode, 1);
        check(result == (real == 0 ? 1 : 0));
        if (result == 0)
            check(std::strlen(buffer) < size_t(QOR_KEYBOARD_DISPLAY_NAME_MIN));
        for (size_t i = QOR_KEYBOARD_DISPLAY_NAME_MIN; i < sizeof buffer; ++i)
            check(buffer[i] == 0x5A);
    }
    return 0;
}

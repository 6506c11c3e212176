// Fuzzes the configuration parser: bytes become configuration text, with some bytes standing for whole
// tokens of the grammar so random input reaches sections, expressions and condition lines. Checks that
// the parse ends (also when reads fail mid-text), that no value of 128 characters or more is stored from
// a text, that nothing is stored without a section line, and that the store stays well formed: its
// indexes find each entry at its own place and each pool string at its own offset, and the pool holds no
// string twice. The sanitizers check the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config/config_conditions.h"
#include "core/config/config_index.h"
#include "core/config/config_parser.h"
#include "core/config/config_read.h"
#include "core/config/config_store.h"
#include "core/memory/memory_loader_heap.h"
#include "fuzz/support/config_pool_check.h"
#include "tests/support/config_fakes.h"

namespace {

const char *const kTokens[] = {
    "[",
    "]",
    "{",
    "}",
    "==",
    "!=",
    "<=",
    ">=",
    "<",
    ">",
    "=",
    " = ",
    "#",
    "//",
    "\"",
    "*",
    "+",
    "-",
    ",",
    "\\n",
    "\\t",
    "0x",
    "0",
    "-1",
    "127",
    "65536",
    "2147483647",
    "\n",
    "\r\n",
    " ",
    "\t",
    "[QOR]",
    "[CORE]",
    "OS",
    "ID",
    "CLASS",
    "SCREENSIZE",
    "DispAreaQ",
    "ANY",
    "on",
    "off",
    "true",
    "false",
    "Windows",
    "Phone",
    "6.2",
    "1000-2000",
    "\"Lumia920\"",
    "QVGA",
    "VGA",
    "Key",
    "Other",
    "[QOR] Key",
    "{[QOR] Key ",
    "\n[QOR]\nKey = ",
    " * 2 + 16",
    "16 + [QOR] Key",
    "{OS = Windows >= 6.2}\n",
    "{ID = Windows 1, 1234, \"x\"}\n",
    "{SCREENSIZE = SVGA}\n",
    "{}\n",
};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// Printable bytes are themselves; a few rare ones and every byte from 0x80 stand for tokens, and "@"
// makes the byte after it a token.
std::string toText(const uint8_t *data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        switch (b) {
        case '`':
            text += '\n';
            break;
        case '~':
            text += "\n[QOR]\n";
            break;
        case '^':
            text += " = ";
            break;
        case '|':
            text += "[QOR] ";
            break;
        case '$':
            text += "\n{";
            break;
        case ';':
            text += '\n';
            break;
        case ':':
            text += "\nKey";
            break;
        case '?':
            text += "\n[QOR]\nKey = ";
            break;
        case '@':
            // The next byte picks a token.
            if (i + 1 < size)
                text += kTokens[data[++i] % kTokenCount];
            break;
        default:
            if (b >= 0x80) {
                text += kTokens[(b - 0x80) % kTokenCount];
            } else {
                text += static_cast<char>(b);
            }
        }
    }
    return text;
}

// A source over the text that fails its reads after a point without reaching the end, and aborts when it
// is read far past that point (a parse that does not end).
class BoundedSource final : public ConfigCharSource {
public:
    BoundedSource(const std::string &text, size_t failAt) : text_(text), failAt_(failAt) {}
    bool atEnd() override { return failAt_ >= text_.size() && pos_ >= text_.size(); }
    int32_t getChar() override {
        if (++reads_ > text_.size() + 16)
            std::abort();
        if (pos_ >= failAt_ || pos_ >= text_.size())
            return -1;
        return static_cast<unsigned char>(text_[pos_++]);
    }

private:
    const std::string &text_;
    size_t failAt_;
    size_t pos_ = 0;
    size_t reads_ = 0;
};

void checkStore(const ConfigStore *store) {
    if (store->entryCount > store->entryCapacity || store->poolLength > store->poolCapacity)
        std::abort();
    for (int32_t i = 0; i < store->entryCount; ++i) {
        int32_t offset = store->entries[i].poolOffset;
        if (offset < 0 || offset >= store->poolLength)
            std::abort();
        size_t length = 0;
        while (store->pool[offset + static_cast<int32_t>(length)] != '\0') {
            ++length;
            if (offset + static_cast<int32_t>(length) >= store->poolLength)
                std::abort();
        }
        if (length >= static_cast<size_t>(kConfigNameLimit))
            std::abort();
        if (configIndexFindEntry(store, store->entries[i].hash) != i)
            std::abort();
    }
    checkPoolStrings(store);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    FakeDeviceFacts facts;
    facts.width = data[0] * 16;
    facts.height = data[1] * 16;
    facts.version = (data[2] % 12) << 16 | (data[3] % 4);
    std::string text = toText(data + 4, size - 4);

    qor::loaderHeapCreate();
    ConfigStore *store = configStoreCreate();
    if (store == nullptr)
        return 0;
    // Whole text, then again with reads failing part-way, into the same store (a later text).
    {
        BoundedSource source(text, text.size());
        if (configParseText(store, source, "Windows", "Phone", 1234, facts) != 0)
            std::abort();
    }
    {
        BoundedSource source(text, text.size() / 2);
        int32_t result = configParseText(store, source, "Windows", "Phone", 1234, facts);
        if (text.size() / 2 < text.size() && result != 1)
            std::abort();
    }
    checkStore(store);
    // Without a section line nothing but the four built-in values can have been stored.
    if (text.find('[') == std::string::npos && store->entryCount != 4)
        std::abort();

    // The condition evaluator and the integer reader on the raw text too.
    std::string line = text.substr(0, text.find('\n'));
    (void)configConditionHolds(store, line.c_str(), facts);
    int32_t value = 0;
    (void)configParseInt(line.c_str(), &value);

    configStoreDestroy(store);
    return 0;
}

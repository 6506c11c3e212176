/*
 * Settings are looked up by a hash of section and key, and the text found is either copied out or
 * turned into an integer. The integer and boolean readers all end in configStoreReadInt, which
 * hands a bounded copy of the text to configParseInt; the string readers go through find and
 * copyValue. Overloads without a section pass kConfigDefaultSection on to the full form.
 */
#include "core/config/config_read.h"

#include "core/config/config_seams.h"
#include "core/config/config_store.h"
#include "core/config/config_text.h"

namespace {

// The entries read a setting's integer from a copy of this size.
constexpr size_t kIntTextSize = 128;

// Only text is folded to lower case, so word must be given in lower case. This is a prefix test:
// "Only" matches "on". A text that ends early fails at its NUL, before anything past it is read.
bool startsWithNoCase(const char *text, const char *word) {
    for (; *word != '\0'; ++text, ++word) {
        char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text + 32) : *text;
        if (c != *word)
            return false;
    }
    return true;
}

const char *find(const char *section, const char *key) {
    if (section == nullptr || key == nullptr)
        return nullptr;
    return configStoreFind(configStore(), configSettingHash(section, key));
}

void copyValue(const char *value, char *out) {
    ConfigSpan span{value, 0};
    while (value[span.length] != '\0')
        ++span.length;
    configSpanCopy(span, out, kConfigStringSize);
}

} // namespace

bool configParseInt(const char *text, int32_t *out) {
    if (text == nullptr || out == nullptr)
        return false;
    const char *p = configSkipBlanks(text);
    if (startsWithNoCase(p, "true") || startsWithNoCase(p, "on")) {
        *out = 1;
        return true;
    }
    if (startsWithNoCase(p, "false") || startsWithNoCase(p, "off")) {
        *out = 0;
        return true;
    }
    // Scanning into a local keeps *out unchanged on failure. The used count is not checked, so
    // "12px" reads 12; "010" reads 8, being octal.
    int32_t value = 0, used = 0;
    if (!configScanInt(p, &value, &used))
        return false;
    *out = value;
    return true;
}

bool configStoreReadInt(const ConfigStore *store, uint32_t hash, int32_t *out) {
    const char *value = configStoreFind(store, hash);
    if (value == nullptr)
        return false;
    char text[kIntTextSize];
    ConfigSpan span{value, 0};
    while (value[span.length] != '\0')
        ++span.length;
    configSpanCopy(span, text, sizeof text);
    return configParseInt(text, out);
}

int32_t configGetInt(const char *section, const char *key, int32_t *out) {
    if (section == nullptr || key == nullptr || out == nullptr)
        return 1;
    return configStoreReadInt(configStore(), configSettingHash(section, key), out) ? 0 : 1;
}

int32_t configGetInt(const char *key, int32_t *out) { return configGetInt(kConfigDefaultSection, key, out); }

int32_t configGetIntDefault(const char *section, const char *key, int32_t defaultValue) {
    int32_t value = 0;
    return configGetInt(section, key, &value) == 0 ? value : defaultValue;
}

int32_t configGetIntDefault(const char *key, int32_t defaultValue) {
    return configGetIntDefault(kConfigDefaultSection, key, defaultValue);
}

bool configGetBoolDefault(const char *section, const char *key, bool defaultValue) {
    int32_t value = 0;
    if (configGetInt(section, key, &value) != 0)
        return defaultValue;
    // Only the low byte decides: 257 leaves 1 and reads true, 512 leaves 0 and reads false, -1
    // leaves 0xFF and reads true.
    return (static_cast<uint32_t>(value) & 0xFF) != 0;
}

bool configGetBoolDefault(const char *key, bool defaultValue) {
    return configGetBoolDefault(kConfigDefaultSection, key, defaultValue);
}

int32_t configGetString(const char *section, const char *key, char *out) {
    if (out == nullptr)
        return 1;
    const char *value = find(section, key);
    if (value == nullptr)
        return 1;
    copyValue(value, out);
    return 0;
}

int32_t configGetString(const char *key, char *out) { return configGetString(kConfigDefaultSection, key, out); }

// The second section is also tried when the first holds the key with text that does not parse,
// such as "abc".
int32_t configGetIntFirstOf(const char *firstSection, const char *secondSection, const char *key, int32_t *out) {
    if (configGetInt(firstSection, key, out) == 0)
        return 0;
    return configGetInt(secondSection, key, out);
}

// Unlike the integer form, any text found in the first section ends the search, even if it is no
// number.
int32_t configGetStringFirstOf(const char *firstSection, const char *secondSection, const char *key, char *out) {
    if (configGetString(firstSection, key, out) == 0)
        return 0;
    return configGetString(secondSection, key, out);
}

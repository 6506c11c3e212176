// The runtime's settings as constants, one per row of config_settings_list.h, and the readers that take them.
//
// Runtime code names a setting only through these constants (qor::setting::SoundVolDefault), so that its
// section, name and default live in the list alone. A setting with a default reads through configRead; one
// whose absence means something of its own (kNoDefault) only through configFind, which says whether it is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_read.h"

// The default of a setting whose absence has a meaning of its own.
struct ConfigNoDefault {};
inline constexpr ConfigNoDefault kNoDefault{};

// What a setting's text is read as.
struct ConfigInt {
    using Value = int32_t;
};
struct ConfigBool {
    using Value = bool;
};
struct ConfigString {
    using Value = const char *;
};
struct ConfigKey { // the text names a key; the default is a key code
    using Value = int32_t;
};

template <typename Type, bool HasDefault> struct ConfigSetting {
    const char *section;
    const char *key;
    typename Type::Value defaultValue; // with HasDefault only
};

// A family of settings named by a pattern: its "%d" stands for a number, its "%s" for a word.
template <typename Type, bool HasDefault> struct ConfigSeries {
    const char *section;
    const char *pattern;
    typename Type::Value defaultValue; // with HasDefault only
};

template <typename Type>
constexpr ConfigSetting<Type, true> configSetting(const char *s, const char *k, typename Type::Value d) {
    return {s, k, d};
}
template <typename Type>
constexpr ConfigSetting<Type, false> configSetting(const char *s, const char *k, ConfigNoDefault) {
    return {s, k, {}};
}
template <typename Type>
constexpr ConfigSeries<Type, true> configSeries(const char *s, const char *p, typename Type::Value d) {
    return {s, p, d};
}
template <typename Type>
constexpr ConfigSeries<Type, false> configSeries(const char *s, const char *p, ConfigNoDefault) {
    return {s, p, {}};
}

namespace qor::setting {
#define QOR_SETTING(Section, Key, type, def, what)                                                                     \
    inline constexpr auto Key = configSetting<Config##type>(#Section, #Key, def);
#define QOR_SETTING_SERIES(Section, Name, type, def, pattern, what)                                                    \
    inline constexpr auto Name = configSeries<Config##type>(#Section, pattern, def);
#include "core/config/config_settings_list.h"

// The section read for a heap setting that [QOR] lacks.
inline constexpr const char *kFallbackSection = "CORE";
} // namespace qor::setting

// ---- readers

// The setting's value, or its default when it is missing or does not parse.
inline int32_t configRead(const ConfigSetting<ConfigInt, true> &s) {
    return configGetIntDefault(s.section, s.key, s.defaultValue);
}
inline bool configRead(const ConfigSetting<ConfigBool, true> &s) {
    return configGetBoolDefault(s.section, s.key, s.defaultValue);
}
// The setting's text, or its default, copied into out (kConfigStringSize bytes).
void configRead(const ConfigSetting<ConfigString, true> &s, char *out);

// True with *out set when the setting exists (and, for integers, parses); false with *out unchanged otherwise.
template <bool D> bool configFind(const ConfigSetting<ConfigInt, D> &s, int32_t *out) {
    return configGetInt(s.section, s.key, out) == 0;
}
// out: kConfigStringSize bytes.
template <bool D> bool configFind(const ConfigSetting<ConfigString, D> &s, char *out) {
    return configGetString(s.section, s.key, out) == 0;
}
template <bool D> bool configFind(const ConfigSetting<ConfigKey, D> &s, char *out) {
    return configGetString(s.section, s.key, out) == 0;
}

// ---- series

// The name of the series' member for number n (or for the word) written into out; false when it does not fit
// (out is then empty).
bool configSeriesKey(const char *pattern, int32_t n, char *out, size_t capacity);
bool configSeriesKey(const char *pattern, const char *word, char *out, size_t capacity);

// The series' member n: true with its text in out (kConfigStringSize bytes) when it exists.
template <typename Type, bool D> bool configFindInSeries(const ConfigSeries<Type, D> &s, int32_t n, char *out) {
    char key[kConfigStringSize];
    return configSeriesKey(s.pattern, n, key, sizeof key) && configGetString(s.section, key, out) == 0;
}

// A member's name built at compile time from a "%s" pattern and a word (the module switches).
template <size_t N> struct ConfigKeyText {
    char text[N] = {};
};
template <size_t N> constexpr ConfigKeyText<N> configSeriesKeyOf(const char *pattern, const char *word) {
    ConfigKeyText<N> out;
    size_t used = 0;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            for (const char *w = word; *w != '\0'; ++w)
                out.text[used++] = *w; // a name longer than N does not compile
            ++p;
        } else {
            out.text[used++] = *p;
        }
    }
    out.text[used] = '\0';
    return out;
}

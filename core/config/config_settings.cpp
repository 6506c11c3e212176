// The readers of config_settings.h that are not inline: string settings with a default and series names.
#include "core/config/config_settings.h"

#include "core/config/config_seams.h"
#include "core/config/config_text.h"

namespace {

// Writes pattern into out with its first conversion of the given letter replaced by text.
bool substitute(const char *pattern, char letter, const char *text, char *out, size_t capacity) {
    if (out == nullptr || capacity == 0)
        return false;
    size_t used = 0;
    bool done = false;
    auto put = [&](char c) {
        if (used + 1 >= capacity)
            return false;
        out[used++] = c;
        return true;
    };
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (!done && p[0] == '%' && p[1] == letter) {
            for (const char *t = text; *t != '\0'; ++t)
                if (!put(*t)) {
                    out[0] = '\0';
                    return false;
                }
            done = true;
            ++p;
        } else if (!put(*p)) {
            out[0] = '\0';
            return false;
        }
    }
    out[used] = '\0';
    return true;
}

} // namespace

void configRead(const ConfigSetting<ConfigString, true> &s, char *out) {
    if (configGetString(s.section, s.key, out) == 0)
        return;
    ConfigSpan span{s.defaultValue, 0};
    while (s.defaultValue[span.length] != '\0')
        ++span.length;
    configSpanCopy(span, out, kConfigStringSize);
}

bool configSeriesKey(const char *pattern, int32_t n, char *out, size_t capacity) {
    char digits[16];
    configFormatInt(digits, n);
    return substitute(pattern, 'd', digits, out, capacity);
}

bool configSeriesKey(const char *pattern, const char *word, char *out, size_t capacity) {
    return substitute(pattern, 's', word, out, capacity);
}

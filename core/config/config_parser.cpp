#include "core/config/config_parser.h"

#include "core/config/config_conditions.h"
#include "core/config/config_display_size.h"
#include "core/config/config_seams.h"
#include "core/config/config_settings.h"
#include "core/config/config_text.h"

namespace {

constexpr int32_t kLineBufferSize = kConfigLineLength + 1;
// The expression shapes name their section in at most this many characters.
constexpr size_t kExpressionSectionLimit = 127;

void copyDeviceText(char *out, const char *text) {
    ConfigSpan span{text != nullptr ? text : "", 0};
    while (span.text[span.length] != '\0' && span.length < kConfigDeviceTextSize - 1)
        ++span.length;
    configSpanCopy(span, out, kConfigDeviceTextSize);
}

void storeBuiltIn(ConfigStore *store, const ConfigSetting<ConfigInt, false> &setting, int32_t value) {
    char text[16];
    configFormatInt(text, value);
    configStoreValue(store, setting.key, configSettingHash(setting.section, setting.key), text, true);
}

// "KEY = ": the key is a run of characters other than "=" and blank; blanks around "=" are optional.
bool splitKey(const char *line, ConfigSpan *key, const char **rhs) {
    const char *p = line;
    while (*p != '\0' && *p != '=' && *p != ' ')
        ++p;
    if (p == line)
        return false;
    *key = ConfigSpan{line, static_cast<size_t>(p - line)};
    p = configSkipBlanks(p);
    if (*p != '=')
        return false;
    *rhs = configSkipBlanks(p + 1);
    return true;
}

void trimEnd(ConfigSpan *span) {
    while (span->length > 0 && configIsBlank(span->text[span->length - 1]))
        --span->length;
}

// Stores key = value in the current section: both are refused at the length limit, lose trailing blanks,
// and the value's "\n" and "\t" become a line feed and a tab.
void storeSetting(ConfigStore *store, ConfigSpan key, ConfigSpan value) {
    if (key.length >= kConfigNameLimit || value.length >= kConfigNameLimit)
        return;
    trimEnd(&key);
    trimEnd(&value);
    char keyText[kConfigNameLimit];
    configSpanCopy(key, keyText, sizeof keyText);
    char valueText[kConfigNameLimit];
    size_t n = 0;
    for (size_t i = 0; i < value.length; ++i) {
        char c = value.text[i];
        if (c == '\\' && i + 1 < value.length && (value.text[i + 1] == 'n' || value.text[i + 1] == 't')) {
            c = value.text[i + 1] == 'n' ? '\n' : '\t';
            ++i;
        }
        valueText[n++] = c;
    }
    valueText[n] = '\0';
    configStoreValue(store, keyText, configHashContinueN(store->sectionHash, key.text, key.length), valueText, true);
}

// Cursor helpers for the expression shapes; each advances p only on success.
bool scanSection(const char *&p, ConfigSpan *section) {
    const char *q = configSkipBlanks(p);
    if (*q != '[')
        return false;
    const char *start = ++q;
    while (*q != '\0' && *q != ']')
        ++q;
    size_t length = static_cast<size_t>(q - start);
    if (*q != ']' || length == 0 || length > kExpressionSectionLimit)
        return false;
    *section = ConfigSpan{start, length};
    p = q + 1;
    return true;
}

bool scanName(const char *&p, char stop, ConfigSpan *name) {
    const char *q = configSkipBlanks(p);
    const char *start = q;
    while (*q != '\0' && *q != stop && !configIsBlank(*q))
        ++q;
    if (q == start)
        return false;
    *name = ConfigSpan{start, static_cast<size_t>(q - start)};
    p = q;
    return true;
}

bool expectChar(const char *&p, char c) {
    const char *q = configSkipBlanks(p);
    if (*q != c)
        return false;
    p = q + 1;
    return true;
}

bool scanInt(const char *&p, int32_t *value) {
    int32_t used = 0;
    if (!configScanInt(p, value, &used))
        return false;
    p += used;
    return true;
}

// An optional "<op> integer" tail; false when the operator is there without its integer.
bool scanOptionalTerm(const char *&p, char op, int32_t *value) {
    const char *q = p;
    if (!expectChar(q, op))
        return true;
    if (!scanInt(q, value))
        return false;
    p = q;
    return true;
}

enum class Expression { NoShape, Ignored, Value };

Expression evaluate(const ConfigStore *store, ConfigSpan section, ConfigSpan other, int32_t m, int32_t n,
                    const char *rest, int32_t *out) {
    if (*configSkipBlanks(rest) != '\0')
        return Expression::Ignored;
    uint32_t hash = configHashContinueN(configHashContinueN(kConfigHashStart, section.text, section.length), other.text,
                                        other.length);
    int32_t referenced = 0;
    if (!configStoreReadInt(store, hash, &referenced))
        return Expression::Ignored;
    *out = configWrapMulAdd(referenced, m, n);
    return Expression::Value;
}

// The three expression shapes, tried in order: [S] O + N; [S] O * M (+ N); N + [S] O (* M).
Expression tryExpressions(const ConfigStore *store, const char *rhs, int32_t *out) {
    ConfigSpan section{}, other{};
    int32_t m = 1, n = 0;
    const char *p = rhs;
    if (scanSection(p, &section) && scanName(p, '+', &other) && expectChar(p, '+') && scanInt(p, &n)) {
        return evaluate(store, section, other, 1, n, p, out);
    }
    p = rhs;
    n = 0;
    if (scanSection(p, &section) && scanName(p, '*', &other) && expectChar(p, '*') && scanInt(p, &m)) {
        if (!scanOptionalTerm(p, '+', &n))
            return Expression::Ignored;
        return evaluate(store, section, other, m, n, p, out);
    }
    p = rhs;
    m = 1;
    if (scanInt(p, &n) && expectChar(p, '+') && scanSection(p, &section) && scanName(p, '*', &other)) {
        if (!scanOptionalTerm(p, '*', &m))
            return Expression::Ignored;
        return evaluate(store, section, other, m, n, p, out);
    }
    return Expression::NoShape;
}

void parseKeyLine(ConfigStore *store, const char *line) {
    if (!store->condition || store->sectionHash == 0)
        return;
    ConfigSpan key{};
    const char *rhs = nullptr;
    if (!splitKey(line, &key, &rhs))
        return;

    // A double-quoted text keeps everything up to the closing quote, comment markers included.
    if (*rhs == '"') {
        const char *end = rhs + 1;
        while (*end != '\0' && *end != '"')
            ++end;
        if (end > rhs + 1) {
            storeSetting(store, key, ConfigSpan{rhs + 1, static_cast<size_t>(end - rhs - 1)});
            return;
        }
    }

    // Everything else ends at the first "#" and the first "//".
    char cut[kLineBufferSize];
    size_t length = 0;
    for (const char *p = line; *p != '\0' && *p != '#' && !(p[0] == '/' && p[1] == '/'); ++p) {
        if (length == sizeof cut - 1)
            break;
        cut[length++] = *p;
    }
    cut[length] = '\0';
    if (!splitKey(cut, &key, &rhs))
        return;

    int32_t value = 0;
    switch (tryExpressions(store, rhs, &value)) {
    case Expression::Ignored:
        return;
    case Expression::Value: {
        char text[16];
        int32_t n = configFormatInt(text, value);
        storeSetting(store, key, ConfigSpan{text, static_cast<size_t>(n)});
        return;
    }
    case Expression::NoShape:
        break;
    }
    ConfigSpan text{rhs, 0};
    while (rhs[text.length] != '\0')
        ++text.length;
    if (text.length > 0)
        storeSetting(store, key, text);
}

// "[name]": a name of 1 to 127 characters up to the first "]" (or the end of the line) selects the section;
// anything else disables key lines until the next valid section line.
bool parseSectionLine(ConfigStore *store, const char *text) {
    const char *end = text;
    while (*end != '\0' && *end != ']')
        ++end;
    size_t length = static_cast<size_t>(end - text);
    if (length == 0 || length >= kConfigNameLimit) {
        store->sectionHash = 0;
        return false;
    }
    store->sectionHash = configHashContinueN(kConfigHashStart, text, length);
    return true;
}

} // namespace

void configParseLine(ConfigStore *store, const char *line, const ConfigDeviceFacts &facts) {
    if (store == nullptr || line == nullptr)
        return;
    const char *p = configSkipBlanks(line);
    if (*p == '\0' || *p == '#' || (p[0] == '/' && p[1] == '/'))
        return;
    if (*p == '[') {
        if (!parseSectionLine(store, p + 1))
            parseKeyLine(store, p);
        return;
    }
    if (*p == '{') {
        store->condition = configConditionHolds(store, p + 1, facts);
        return;
    }
    parseKeyLine(store, p);
}

void configSetBuiltIns(ConfigStore *store, const ConfigDeviceFacts &facts) {
    int32_t width = 0, height = 0;
    facts.surfaceDeviceSize(&width, &height);
    int32_t rounded = configWrapMulAdd(displaySizeRoundUp(width), displaySizeRoundUp(height), 0);
    int32_t exact = configWrapMulAdd(width, height, 0);
    storeBuiltIn(store, qor::setting::SCREENSIZE, rounded);
    storeBuiltIn(store, qor::setting::DispAreaQ, rounded);
    storeBuiltIn(store, qor::setting::SCREENSIZE_NQ, exact);
    storeBuiltIn(store, qor::setting::DispArea, exact);
}

int32_t configParseText(ConfigStore *store, ConfigCharSource &source, const char *osName, const char *deviceClass,
                        int32_t deviceId, const ConfigDeviceFacts &facts) {
    if (store == nullptr)
        return 0;
    configSetBuiltIns(store, facts);
    store->sectionHash = 0;
    store->condition = true;
    copyDeviceText(store->osName, osName);
    copyDeviceText(store->deviceClass, deviceClass);
    store->deviceId = deviceId;

    char line[kLineBufferSize];
    while (!source.atEnd()) {
        int32_t length = 0;
        while (length < kConfigLineLength) {
            int32_t c = source.getChar();
            if (c < 0) {
                // Without the end of the text this is a read error: the partial line is dropped, and the
                // parse ends rather than reading the same failure forever.
                if (!source.atEnd())
                    return 1;
                break;
            }
            if (c == '\r')
                continue;
            if (c == '\n')
                break;
            line[length++] = static_cast<char>(c);
        }
        line[length] = '\0';
        configParseLine(store, line, facts);
    }
    return 0;
}

int32_t configParseFile(int32_t handle, const char *osName, const char *deviceClass, int32_t deviceId,
                        const char *textName) {
    (void)textName; // names the text for the caller; the parse reports nothing about it
    if (handle == 0) {
        configErrorRecord(1, 2);
        return 1;
    }
    ConfigFileSource source(handle);
    if (configParseText(configStore(), source, osName, deviceClass, deviceId, configDeviceFacts()) != 0) {
        configErrorRecord(6, 2);
        return 1;
    }
    return 0;
}

/*
 * Decides whether one condition line of a configuration holds for the current settings and device.
 * The line is tried first as a comparison with a stored setting and, if it does not have that
 * shape, as a device test on class, operating system, identifier or screen area. Both parsers
 * return whether the shape matched and pass the outcome through a separate pointer, so a
 * well-formed comparison that is false never reaches the device test. Settings come from the store
 * by hash, device properties from the facts object, and nothing is kept between calls.
 */
#include "core/config/config_conditions.h"

#include "core/config/config_seams.h"
#include "core/config/config_settings.h"
#include "core/config/config_text.h"

namespace {

// Limits of the parts of a condition line.
constexpr size_t kSectionLimit = 127;
// A longer key still has the right shape, but its comparison is false.
constexpr size_t kKeyLimit = 127;
// Longer values are cut to this length, not refused. The limits leave out the terminator, so
// buffers are one byte larger.
constexpr size_t kCompareValueLimit = 129;
constexpr size_t kDeviceNameLimit = 127;
constexpr size_t kDeviceValueLimit = 893;
constexpr size_t kOsNameLimit = 32;

// One size class: the largest area, in pixels, that still belongs to it.
struct AreaClass {
    int64_t maxArea;
    const char *name;
};
// Must stay in ascending order, because the first row that fits is taken.
constexpr AreaClass kAreaClasses[] = {
    {38720, "QCIF"}, {76800, "QVGA"}, {146432, "CIF"}, {307200, "VGA"}, {786432, "SVGA"}, {1310720, "XGA"},
};

bool isOperatorChar(char c) { return c == '=' || c == '<' || c == '>' || c == '!'; }

// Changes ASCII letters only and does not depend on the locale.
char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void copyUpper(ConfigSpan span, char *out, size_t size) {
    configSpanCopy(span, out, size);
    for (char *p = out; *p != '\0'; ++p)
        *p = toUpper(*p);
}

// "[SECTION] KEY OP VALUE". Returns false when the line does not have this shape; otherwise *holds is the
// outcome.
bool settingComparison(const ConfigStore *store, const char *text, bool *holds) {
    const char *p = configSkipBlanks(text);
    if (*p != '[')
        return false;
    const char *sectionStart = ++p;
    while (*p != '\0' && *p != ']')
        ++p;
    size_t sectionLength = static_cast<size_t>(p - sectionStart);
    if (*p != ']' || sectionLength == 0 || sectionLength > kSectionLimit)
        return false;

    p = configSkipBlanks(p + 1);
    const char *keyStart = p;
    // The key ends at a blank or '=' and at no other operator character, so '<', '>' and '!' need
    // a blank before them.
    while (*p != '\0' && *p != '=' && !configIsBlank(*p))
        ++p;
    size_t keyLength = static_cast<size_t>(p - keyStart);
    if (keyLength == 0)
        return false;

    p = configSkipBlanks(p);
    char op[3] = {};
    size_t opLength = 0;
    // Takes at most two characters. The array is zero-filled, so a one-character operator leaves
    // op[1] at zero, which the order tests below rely on.
    while (opLength < 2 && isOperatorChar(*p))
        op[opLength++] = *p++;
    if (opLength == 0)
        return false;

    p = configSkipBlanks(p);
    const char *valueStart;
    if (*p == '"') {
        valueStart = ++p;
        while (*p != '\0' && *p != '"')
            ++p;
    } else {
        valueStart = p;
        // An unquoted value stops at a blank or closing brace. A quoted one may contain both, and
        // without a closing quote it runs to the end of the text.
        while (*p != '\0' && *p != '}' && !configIsBlank(*p))
            ++p;
    }
    size_t valueLength = static_cast<size_t>(p - valueStart);
    if (valueLength == 0)
        return false;
    if (valueLength > kCompareValueLimit)
        valueLength = kCompareValueLimit;
    char value[kCompareValueLimit + 1];
    configSpanCopy(ConfigSpan{valueStart, valueLength}, value, sizeof value);

    *holds = false;
    // From here on the shape is settled, so each failure returns true with the outcome left false.
    if (keyLength > kKeyLimit)
        return true;
    // One running hash covers the section and then the key, with nothing between them.
    uint32_t hash =
        configHashContinueN(configHashContinueN(kConfigHashStart, sectionStart, sectionLength), keyStart, keyLength);
    const char *setting = configStoreFind(store, hash);
    if (setting == nullptr)
        return true;

    // Equality compares text, not numbers: a setting of 010 does not equal 10 here.
    if (op[0] == '=' && op[1] == '=') {
        *holds = configEqualNoCase(setting, value);
        return true;
    }
    if (op[0] == '!' && op[1] == '=') {
        *holds = !configEqualNoCase(setting, value);
        return true;
    }
    int32_t left = 0, right = 0;
    // Order tests need integers on both sides; a setting or value that is not one makes the
    // condition false.
    if (!configStoreReadInt(store, hash, &left) || !configParseInt(value, &right))
        return true;
    // With 5 on both sides, "<" is false and "<=" is true. A pair such as "<>" is false whatever
    // the numbers.
    if (op[0] == '<')
        *holds = op[1] == '\0' ? left < right : (op[1] == '=' && left <= right);
    if (op[0] == '>')
        *holds = op[1] == '\0' ? left > right : (op[1] == '=' && left >= right);
    return true;
}

// Finds op in text; returns its position or null.
const char *findText(const char *text, const char *op) {
    for (const char *p = text; *p != '\0'; ++p) {
        size_t i = 0;
        // Cannot run past the text: its terminator differs from each operator character, which
        // ends the match.
        while (op[i] != '\0' && p[i] == op[i])
            ++i;
        if (op[i] == '\0')
            return p;
    }
    return nullptr;
}

// "OS = NAME [OP MAJOR.MINOR]".
bool osTest(const ConfigStore *store, const char *value, const ConfigDeviceFacts &facts) {
    // The two-character operators come first; otherwise ">=" would be found as ">" and the version
    // scan would start at the '='.
    static constexpr const char *kVersionOps[] = {"==", ">=", "<=", ">", "<"};
    for (const char *op : kVersionOps) {
        const char *at = findText(value, op);
        if (at == nullptr)
            continue;
        ConfigSpan name{value, static_cast<size_t>(at - value)};
        while (name.length > 0 && configIsBlank(name.text[name.length - 1]))
            --name.length;
        if (name.length > kOsNameLimit)
            return false;
        const char *p = at + (op[1] != '\0' ? 2 : 1);
        // A minor number that is not given stays 0, so "10" is compared as 10.0.
        uint32_t major = 0, minor = 0;
        int32_t used = 0;
        if (!configScanUnsigned(p, &major, &used))
            return false;
        p += used;
        if (*p == '.') {
            if (!configScanUnsigned(p + 1, &minor, &used))
                return false;
        }
        uint32_t version = static_cast<uint32_t>(facts.osVersion());
        // The major number is in the upper 16 bits and the minor in the lower: 0x000A0002 is 10.2.
        // Against 10.3 the order is -1, so "<" and "<=" hold.
        uint32_t deviceMajor = version >> 16, deviceMinor = version & 0xFFFF;
        int order = deviceMajor != major ? (deviceMajor < major ? -1 : 1)
                                         : (deviceMinor != minor ? (deviceMinor < minor ? -1 : 1) : 0);
        bool versionHolds = false;
        if (op[0] == '=')
            versionHolds = order == 0;
        if (op[0] == '>')
            versionHolds = op[1] == '=' ? order >= 0 : order > 0;
        if (op[0] == '<')
            versionHolds = op[1] == '=' ? order <= 0 : order < 0;
        char nameText[kOsNameLimit + 1];
        configSpanCopy(name, nameText, sizeof nameText);
        return versionHolds && configEqualNoCase(nameText, store->osName);
    }
    // Without an operator, the name alone decides and any version will do.
    return configEqualNoCase(value, store->osName);
}

// "ID = NAME FIRST-LAST" or "ID = NAME ITEM, ITEM, ..." with integer or double-quoted text items.
bool idTest(const ConfigStore *store, const char *value, const ConfigDeviceFacts &facts) {
    const char *p = value;
    while (*p != '\0' && !configIsBlank(*p))
        ++p;
    ConfigSpan name{value, static_cast<size_t>(p - value)};
    if (name.length > kOsNameLimit)
        return false;
    char nameText[kOsNameLimit + 1];
    configSpanCopy(name, nameText, sizeof nameText);
    if (!configEqualNoCase(nameText, store->osName))
        return false;

    int32_t used = 0;
    uint32_t first = 0, last = 0;
    const char *q = p;
    // Only a probe: "100-200" is settled here and includes both ends, while "100, 200" has no '-'
    // and is scanned again from p as a list.
    if (configScanUnsigned(q, &first, &used)) {
        q = configSkipBlanks(q + used);
        if (*q == '-' && configScanUnsigned(q + 1, &last, &used)) {
            uint32_t id = static_cast<uint32_t>(store->deviceId);
            return first <= id && id <= last;
        }
    }

    char idText[kConfigStringSize];
    facts.identifierText(idText, sizeof idText);
    // Items are tried until one matches. An item that is neither quoted nor an integer, or one not
    // followed by a comma, ends the list as false.
    for (q = p;;) {
        q = configSkipBlanks(q);
        if (*q == '"') {
            const char *start = ++q;
            while (*q != '\0' && *q != '"')
                ++q;
            // The caller has already cut the whole value to this limit, so each item fits.
            char item[kDeviceValueLimit + 1];
            configSpanCopy(ConfigSpan{start, static_cast<size_t>(q - start)}, item, sizeof item);
            // The item was upper-cased along with the value, so the comparison must ignore case to
            // match an identifier containing small letters.
            if (configEqualNoCase(item, idText))
                return true;
            if (*q == '"')
                ++q;
        } else {
            int32_t item = 0;
            if (!configScanInt(q, &item, &used))
                return false;
            if (item == store->deviceId)
                return true;
            q += used;
        }
        q = configSkipBlanks(q);
        if (*q != ',')
            return false;
        ++q;
    }
}

bool areaTest(const char *value, const ConfigDeviceFacts &facts) {
    int32_t width = 0, height = 0;
    facts.surfaceDeviceSize(&width, &height);
    // Both factors are widened first, so the product cannot overflow 32 bits. An area above the
    // largest class has no name and fails the test.
    const char *name = configAreaClass(static_cast<int64_t>(width) * static_cast<int64_t>(height));
    if (name == nullptr)
        return false;
    for (size_t i = 0;; ++i) {
        if (name[i] != value[i])
            return false;
        if (name[i] == '\0')
            return true;
    }
}

// "NAME = VALUE": a device test. Returns false when the line does not have this shape.
bool deviceTest(const ConfigStore *store, const char *text, const ConfigDeviceFacts &facts, bool *holds) {
    const char *p = configSkipBlanks(text);
    const char *nameStart = p;
    while (*p != '\0' && *p != '=' && !configIsBlank(*p))
        ++p;
    size_t nameLength = static_cast<size_t>(p - nameStart);
    if (nameLength == 0 || nameLength > kDeviceNameLimit)
        return false;
    p = configSkipBlanks(p);
    if (*p != '=')
        return false;
    p = configSkipBlanks(p + 1);
    const char *valueStart = p;
    // Blanks inside the value are kept, since the system and identifier tests split it themselves.
    while (*p != '\0' && *p != '}')
        ++p;
    size_t valueLength = static_cast<size_t>(p - valueStart);
    if (valueLength == 0)
        return false;
    if (valueLength > kDeviceValueLimit)
        valueLength = kDeviceValueLimit;

    char name[kDeviceNameLimit + 1];
    // Upper-casing both parts lets the exact comparisons below accept keywords in any mix of case.
    copyUpper(ConfigSpan{nameStart, nameLength}, name, sizeof name);
    char value[kDeviceValueLimit + 1];
    copyUpper(ConfigSpan{valueStart, valueLength}, value, sizeof value);

    auto is = [](const char *a, const char *b) {
        for (;; ++a, ++b) {
            if (*a != *b)
                return false;
            if (*a == '\0')
                return true;
        }
    };
    // Checked before the name, so ANY holds even for a name that no branch below knows.
    if (is(value, "ANY")) {
        *holds = true;
    } else if (is(name, "CLASS")) {
        *holds = configEqualNoCase(value, store->deviceClass);
    } else if (is(name, "OS")) {
        *holds = osTest(store, value, facts);
    } else if (is(name, "ID")) {
        *holds = idTest(store, value, facts);
    } else if (is(name, qor::setting::SCREENSIZE.key) || is(name, "DISPAREAQ")) {
        // The area test goes by the names of the rounded area setting, upper-cased.
        *holds = areaTest(value, facts);
    } else {
        *holds = false;
    }
    // An unknown name still counts as a device test, with a false outcome.
    return true;
}

} // namespace

const char *configAreaClass(int64_t area) {
    // Bounds are inclusive: 320 by 240 is 76800 and gives QVGA, while 76801 falls into CIF.
    for (const AreaClass &c : kAreaClasses) {
        if (area <= c.maxArea)
            return c.name;
    }
    return nullptr;
}

bool configConditionHolds(const ConfigStore *store, const char *text, const ConfigDeviceFacts &facts) {
    const char *p = configSkipBlanks(text);
    // Nothing before the closing brace means no condition, which always holds.
    if (*p == '}')
        return true;
    bool holds = false;
    if (settingComparison(store, p, &holds))
        return holds;
    if (deviceTest(store, p, facts, &holds))
        return holds;
    // Text that fits neither shape, empty text included, does not hold.
    return false;
}

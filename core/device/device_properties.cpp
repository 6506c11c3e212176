/*
 * Answers the application's integer and string property requests for the device core. Both getters
 * are switches whose cases are generated from one property list, so a row's source expression runs
 * only when its number is asked for, often through the small helpers defined here. Text from the
 * front end lands in one process-wide buffer, which the next string request overwrites. Display,
 * abstract-key and host-name answers come through pointers handed in by other modules, each with a
 * fixed fallback while none is set. The keep-awake functions share a time stamp in the core state,
 * where 0 stands for no request.
 */
#include "core/device/device_properties.h"

#include <atomic>

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/api/api_name_hash.h"
#include "core/device/device_core.h"
#include "core/device/device_front_end.h"
#include "core/text/str_util.h"
#include "platform/win32/process.h"

namespace {

struct Language {
    const char *code;
    int32_t number;
};

// Searched from the front by the first two letters, so the number must be stored: the numbering
// has gaps, and "ko" is 26 although it sits at index 24. Two codes may share a number, as "iw" and
// "he" do with 47. "zh" has no row because deviceLanguageCode answers it before the search.
constexpr Language kLanguages[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},  {"hr", 9},
    {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16}, {"sr", 17}, {"sk", 18},
    {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25}, {"ko", 26}, {"is", 27}, {"th", 29},
    {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34}, {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38},
    {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42}, {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"he", 47},
    {"hi", 48}, {"in", 49}, {"ga", 50}, {"kn", 51}, {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57},
    {"ms", 58}, {"ml", 59}, {"mr", 60}, {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67},
    {"tg", 68}, {"ta", 69}, {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 72);

// The position is the architecture code, so the order must not change: kArchitectureX86 is 9 and
// selects "X86".
constexpr const char *kArchitectures[] = {"ARM4T",  "ARM4",  "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6",  "ARM6K",
                                          "ARM6T2", "ARM6Z", "X86",   "PPC",    "AMD64",   "ARM7A", "MIPS"};

std::atomic<DeviceHostNameSource> gHostNameSource{nullptr};

char gPropertyText[kDevicePropertyTextSize]; // one per process: each string property call overwrites it

// Records the error and hands back -1 together, so a caller can end with a single return.
int32_t invalid() {
    errorRecord(kDeviceCore, kErrorBadParameter);
    return -1;
}

// A front-end integer property: the object's answer, -1 with error 1 when it has none, error 6 when the
// call failed.
int32_t frontEndInt(int32_t property) {
    int32_t value = -1;
    switch (deviceProviderInt(property, &value)) {
    case DeviceQuery::kAnswered:
        return value;
    case DeviceQuery::kInvalid:
        return invalid();
    case DeviceQuery::kFailed:
        errorRecord(kDeviceCore, kErrorFailed);
        return -1;
    }
    // Reached only if the query returns something outside the three cases above.
    return -1;
}

// Negative input passes through unscaled, so a -1 failure stays -1. The product is formed in 64
// bits and capped: 2097151 gives 2147482624, while 2097152 would be one past INT32_MAX and gives
// 2147483647.
int32_t kilobytesAsBytes(int32_t kilobytes) {
    if (kilobytes < 0)
        return kilobytes;
    int64_t bytes = static_cast<int64_t>(kilobytes) * 1024;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int64_t nowSeconds() { return qorTimerGetMs() / 1000; }

// The result is never null: both failures record their error and yield an empty string.
const char *frontEndString(int32_t property) {
    switch (deviceProviderString(property, gPropertyText, sizeof gPropertyText)) {
    case DeviceQuery::kAnswered:
        return gPropertyText;
    case DeviceQuery::kInvalid:
        errorRecord(kDeviceCore, kErrorBadParameter);
        break;
    case DeviceQuery::kFailed:
        errorRecord(kDeviceCore, kErrorFailed);
        break;
    }
    // The buffer may still hold an earlier property's text, which must not be returned as this
    // one's answer.
    gPropertyText[0] = '\0';
    return gPropertyText;
}

// Reads into a local array so that text already handed to the application survives. Only a code of
// exactly two characters is looked up; a longer one, or a query without an answer, gives 0 and
// records no error here.
int32_t languageNumber() {
    char code[20];
    if (deviceProviderString(QOR_DEVICE_STRING_LANGUAGE, code, sizeof code) != DeviceQuery::kAnswered)
        return 0;
    return strLength(code) == 2 ? deviceLanguageCode(code) : 0;
}

bool startsNoCase(const char *s, const char *prefix) { return strCompareNoCaseN(s, prefix, strLength(prefix)) == 0; }

} // namespace

const char *deviceArchitectureName(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(sizeof kArchitectures / sizeof kArchitectures[0]))
        return "";
    return kArchitectures[code];
}

// Chinese is split by region: the length check makes the text at offset 3 readable, past the two
// letters and one separator of any kind. "zh-TW" gives 25, "zh-CN" and plain "zh" give 24. Other
// codes match on two letters, so "en-GB" gives 1; null, short or unknown codes give 0.
int32_t deviceLanguageCode(const char *code) {
    if (code == nullptr)
        return 0;
    if (startsNoCase(code, "zh")) {
        if (strLength(code) >= 5) {
            const char *region = code + 3;
            if (startsNoCase(region, "tw") || startsNoCase(region, "cht") || startsNoCase(region, "hant"))
                return 25;
        }
        return 24;
    }
    if (strLength(code) < 2)
        return 0;
    for (const Language &l : kLanguages) {
        if (strCompareNoCaseN(code, l.code, 2) == 0)
            return l.number;
    }
    return 0;
}

namespace {
// Set once when the library loads; read by any thread.
std::atomic<const DeviceDisplayQueries *> gDisplay{nullptr};
constexpr int32_t kFeatureLevelWithoutDisplay = 91;
} // namespace

// Only the pointer is kept, so the structure must outlive its use. Both of its functions must be
// set, since the readers test just the structure's pointer.
void deviceSetDisplayQueries(const DeviceDisplayQueries *queries) { gDisplay.store(queries); }

namespace {
std::atomic<DeviceAbstractKeyLookup> gAbstractKeyLookup{nullptr};
constexpr int32_t kAbstractKeyBSK = 210;
constexpr int32_t kKeyLSK = 73;

// QOR_DEVICE_INT_BACK_KEY_LEFT: whether the abstract key BSK's first real key is the left soft key.
int32_t backSoftKeyIsLeft() {
    // Loaded once into a local, so a withdrawal between the test and the call cannot turn the call
    // into one through null. The acquire pairs with the release store in
    // deviceSetAbstractKeyLookup.
    const DeviceAbstractKeyLookup lookup = gAbstractKeyLookup.load(std::memory_order_acquire);
    return lookup != nullptr && lookup(kAbstractKeyBSK) == kKeyLSK ? 1 : 0;
}
} // namespace

void deviceSetAbstractKeyLookup(DeviceAbstractKeyLookup lookup) {
    gAbstractKeyLookup.store(lookup, std::memory_order_release);
}

int32_t deviceGetSurfaceRotation() {
    const DeviceDisplayQueries *d = gDisplay.load();
    return d != nullptr ? d->inputRotation() : 0;
}

// The minor number counts only when the majors are equal: 3.0 is at least 2.9, but 2.5 is not at
// least 2.6.
bool deviceAppVersionAtLeast(int32_t major, int32_t minor) {
    const DeviceCoreState &s = deviceCoreState();
    return s.appVersionMajor > major || (s.appVersionMajor == major && s.appVersionMinor >= minor);
}

bool deviceMainRunning() { return deviceCoreState().applicationMainRunning.load() != 0; }

// Clearing the time stamp makes the next qorDeviceKeepDisplayAwake ask the front end again.
void deviceKeepAwakeRelease() {
    deviceReleaseDisplayAwake();
    deviceCoreState().keepDisplayAwakeSeconds = 0;
}

void deviceKeepAwakeStop() {
    if (deviceCoreState().keepDisplayAwakeSeconds != 0)
        deviceKeepAwakeRelease();
}

namespace {

// The application's names are the list's numbers.
#define QOR_DEVICE_INT(id, Name, source) static_assert(QOR_DEVICE_INT_##Name == (id));
// The list is included here for the checks alone, and the source expressions are dropped. A row
// whose number differs from the public constant stops the build.
#define QOR_DEVICE_STRING(id, Name, source) static_assert(QOR_DEVICE_STRING_##Name == (id));
#include "core/device/device_property_list.h"

// An identifier that cannot be read is hashed as empty text. The result is never 0, because a zero
// hash becomes 1, but it can be negative when the hash's top bit is set.
int32_t identifierHash() {
    char id[kDevicePropertyTextSize];
    if (deviceProviderString(QOR_DEVICE_STRING_ID, id, sizeof id) != DeviceQuery::kAnswered)
        id[0] = '\0';
    uint32_t h = nameHashPlain(id);
    return h == 0 ? 1 : static_cast<int32_t>(h);
}

// Any error frontEndInt recorded stays recorded, even though the caller sees 1.
int32_t frontEndIntOrOne(int32_t property) {
    int32_t v = frontEndInt(property);
    return v == -1 ? 1 : v;
}

int32_t dxFeatureLevel() {
    const DeviceDisplayQueries *d = gDisplay.load();
    return d != nullptr ? d->dxFeatureLevel() : kFeatureLevelWithoutDisplay;
}

// The fixed class text, also left in the shared text buffer.
const char *classText() {
    // The constant is returned rather than the buffer, so a later string request cannot change
    // what the caller holds.
    static constexpr char kClass[] = "Windows Store";
    strCopyBounded(gPropertyText, kClass, sizeof gPropertyText);
    return kClass;
}

const char *unsupportedText() {
    errorRecord(kDeviceCore, kErrorUnsupported);
    return "";
}

const char *hostName() {
    DeviceHostNameSource source = gHostNameSource.load();
    return source != nullptr ? source() : "";
}

} // namespace

extern "C" {

// The front end is asked only when no request is active; further calls just renew the time. At
// 12345 ms the stamp becomes 12, at 400 ms it becomes 1.
void qorDeviceKeepDisplayAwake() {
    DeviceCoreState &s = deviceCoreState();
    if (s.keepDisplayAwakeSeconds == 0)
        deviceRequestDisplayAwake();
    // 0 means "no request": a request in the clock's first second counts from second 1, so it is still
    // released later.
    int64_t now = nowSeconds();
    s.keepDisplayAwakeSeconds = static_cast<int32_t>(now < 1 ? 1 : now);
}

// Two rows with the same number would be duplicate cases and fail to compile. A number without a
// row records a bad parameter and returns -1.
int32_t qorDeviceGetInt(int32_t property) {
    const DeviceCoreState &s = deviceCoreState();
    switch (property) {
#define QOR_DEVICE_INT(id, Name, source)                                                                               \
    case id: /* NOLINT(bugprone-branch-clone): rows may answer alike */                                                \
        return source;
#define QOR_DEVICE_INT_UNNAMED(id, source)                                                                             \
    case id: /* NOLINT(bugprone-branch-clone): rows may answer alike */                                                \
        return source;
#include "core/device/device_property_list.h"
    default:
        return invalid();
    }
}

// Unlike the integer getter, a number without a row is passed on to the front end. The answer may
// lie in the shared buffer, so copy it before asking for another string.
const char *qorDeviceGetString(int32_t property) {
    switch (property) {
#define QOR_DEVICE_STRING(id, Name, source)                                                                            \
    case id:                                                                                                           \
        return source;
#define QOR_DEVICE_STRING_UNNAMED(id, source)                                                                          \
    case id:                                                                                                           \
        return source;
#include "core/device/device_property_list.h"
    default:
        return frontEndString(property);
    }
}

} // extern "C"

void deviceSetHostNameSource(DeviceHostNameSource source) { gHostNameSource.store(source); }

extern "C" {

int32_t qorDeviceRegister(int32_t callbackId, CallbackFunction fn, void *userData) {
    return callbackRegister(kDeviceCore, kDeviceCallbackIdCount, callbackId, fn, userData, false);
}

int32_t qorDeviceUnregister(int32_t callbackId, CallbackFunction fn) {
    return callbackUnregister(kDeviceCore, kDeviceCallbackIdCount, callbackId, fn, nullptr);
}

// The exit code is the one property that can be written. It keeps only the low eight bits, so 256
// is stored as 0 and -1 as 255; other properties record an error and return 1.
int32_t qorDeviceSetInt(int32_t property, int32_t value) {
    if (property == QOR_DEVICE_INT_EXIT_CODE) {
        deviceCoreState().exitCode = static_cast<uint8_t>(value);
        return 0;
    }
    errorRecord(kDeviceCore, kErrorBadParameter);
    return 1;
}

} // extern "C"

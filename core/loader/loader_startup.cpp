/*
 * Brings the runtime up in a fixed order: internal heap, a first set of device modules,
 * configuration texts, memory check, settings, extension libraries, then the second module pass.
 * loaderInit wraps loaderStartUp and builds the platform table whatever the result. The
 * configuration parser reaches device properties and files through the adapters defined here,
 * which are registered before any text is read. A failing step returns non-zero at once and undoes
 * nothing here; loaderMain answers that with loaderShutdown.
 */
#include "core/loader/loader_startup.h"

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_table.h"
#include "core/config/config_char_source.h"
#include "core/config/config_device_facts.h"
#include "core/config/config_display_size.h"
#include "core/config/config_parser.h"
#include "core/config/config_settings.h"
#include "core/debug/debug_device.h"
#include "core/device/device_core.h"
#include "core/device/device_front_end.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/ext/ext_libraries.h"
#include "core/loader/loader_app_binary.h"
#include "core/loader/loader_steps.h"
#include "core/loader/loader_thread.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_util.h"

namespace {

constexpr int kDeviceTextLimit = 32; // 31 characters and the terminator
constexpr const char *kInsufficientMemory =
    "Insufficient memory to start application. Not enough memory to begin loading qor file.";

// The configuration tests the device through the device properties.
class DevicePropertyFacts final : public ConfigDeviceFacts {
public:
    void osName(char *out, int32_t size) const override { copy(qorDeviceGetString(QOR_DEVICE_STRING_OS), out, size); }
    void deviceClass(char *out, int32_t size) const override {
        copy(qorDeviceGetString(QOR_DEVICE_STRING_CLASS), out, size);
    }
    int32_t identifier() const override { return qorDeviceGetInt(QOR_DEVICE_INT_ID); }
    void identifierText(char *out, int32_t size) const override {
        copy(qorDeviceGetString(QOR_DEVICE_STRING_ID), out, size);
    }
    int32_t osVersion() const override { return qorDeviceGetInt(QOR_DEVICE_INT_OS_VERSION); }
    void surfaceDeviceSize(int32_t *width, int32_t *height) const override { displayDeviceSize(width, height); }

private:
    // Turns a null property text into an empty string, and leaves the buffer untouched when its
    // size is zero or negative.
    static void copy(const char *text, char *out, int32_t size) {
        if (size > 0)
            strCopyBounded(out, text != nullptr ? text : "", static_cast<size_t>(size));
    }
};

// Lives at namespace scope so that the address given to configSetDeviceFacts stays valid after
// loaderStartUp returns.
const DevicePropertyFacts kDeviceFacts;

// Plain functions, because ConfigFileAccess is filled with function pointers and getChar and atEnd
// are members of the file system object.
int32_t fileGetChar(int32_t handle) { return coreFileSystem().getChar(handle); }
int32_t fileAtEnd(int32_t handle) { return coreFileSystem().atEnd(handle); }
const ConfigFileAccess kFileAccess{fileGetChar, fileAtEnd};

// Parses a configuration text handed over with a queued binary, as a memory file.
void parseMemoryText(char *text, const char *name) {
    // The text must be null-terminated, since its length is measured here. A zero handle skips the
    // text without a report.
    int32_t h = coreFileSystem().openFromMemory(text, static_cast<int32_t>(strLength(text)));
    if (h != 0)
        loaderParseConfigText(h, name);
}

} // namespace

void loaderPrepareTable() {
    apiTableBuild(loaderPlatformTable());
    deviceCoreState().applicationState.store(kAppStateRunning);
}

int32_t loaderInit() {
    int32_t result = loaderStartUp(nullptr);
    // The flag separates running out of memory from other failures, which get no report here. It
    // is cleared once the user has been told.
    if (result != 0 && qor::memoryOutOfMemoryFlag()) {
        loaderReportInsufficientMemory();
        qor::memoryClearOutOfMemoryFlag();
    }
    // Also runs after a failed start-up, so loaderShutdown finds a built table to free.
    loaderPrepareTable();
    return result;
}

int32_t loaderStartUp(const char *dataDirectory) {
    if (qor::loaderHeapCreate() != 0)
        return 1;
    deviceCoreSetFrontEndStart(deviceFrontEndStart);
    configSetDeviceFacts(&kDeviceFacts);
    configSetFileAccess(&kFileAccess);
    if (deviceModulesStart(kFirstPassModules) != 0)
        return 1;
    // Must come before the configuration files are opened below. loaderInit passes null and so
    // sets no prefix.
    if (dataDirectory != nullptr && dataDirectory[0] != '\0')
        coreFileSystem().setDataPrefix(dataDirectory);
    // Only 2, the out-of-memory result, stops the start-up. A missing configuration file gives 1,
    // and the start-up goes on with what was parsed.
    if (loaderReadConfigFiles() == 2)
        return 1;
    // Needs the configuration, because both the required amount and the switch that skips the
    // check are settings.
    if (loaderCheckMemory() != 0)
        return 1;
    debugReadSettings();
    // The modules' own settings, in table order: the file system's extra drives, then the surface's.
    deviceModulesApplySettings();
    extLoadLibrariesOfPackage();
    // This mask has every bit except 0x20000, so it names the first-pass modules again; 0x20000
    // itself is in neither mask.
    if (deviceModulesStart(kSecondPassModules) != 0)
        return 1;
    loaderSplashBegin();
    return 0;
}

// Parses in the order prepend text, qor.ubr, app.ubr or game.ubr, append text. Returns 0 when both
// files were found, 1 when either is missing and 2 when memory had already run out on entry.
int32_t loaderReadConfigFiles() {
    if (qor::memoryOutOfMemoryFlag())
        return 2;
    ErrorInternalSection internal;
    char *prepend = nullptr;
    char *append = nullptr;
    PendingGameQueue &queue = loaderPendingGames();
    // The extra texts belong to the binary at the front of the queue. When loaderMain calls
    // loaderInit nothing is queued yet, so both stay null.
    if (queue.GetCount() > 0) {
        prepend = queue.entries[0].prependText;
        append = queue.entries[0].appendText;
    }
    int32_t result = 0;
    if (prepend != nullptr)
        parseMemoryText(prepend, "prepend");
    int32_t h = coreFileSystem().open("qor.ubr", "rb");
    if (h != 0) {
        loaderParseConfigText(h, "qor.ubr");
    } else {
        loaderReportError("could not find qor.ubr, either embedded or as an external file");
        result = 1;
    }
    h = coreFileSystem().open("app.ubr", "rb");
    const char *name = "app.ubr";
    if (h != 0) {
        // app.ubr wins when both exist: game.ubr is reported but not parsed.
        if (coreFileSystem().exists("game.ubr"))
            loaderReportError("app.ubr and game.ubr both found on device.");
    } else {
        h = coreFileSystem().open("game.ubr", "rb");
        name = "game.ubr";
    }
    if (h != 0) {
        loaderParseConfigText(h, name);
    } else {
        result = 1;
    }
    if (append != nullptr)
        parseMemoryText(append, "append");
    return result;
}

void loaderParseConfigText(int32_t handle, const char *name) {
    char os[kDeviceTextLimit];
    char cls[kDeviceTextLimit];
    strCopyBounded(os, qorDeviceGetString(QOR_DEVICE_STRING_OS), sizeof os);
    strCopyBounded(cls, qorDeviceGetString(QOR_DEVICE_STRING_CLASS), sizeof cls);
    int32_t id = qorDeviceGetInt(QOR_DEVICE_INT_ID);
    configParseFile(handle, os, cls, id, name);
    // The handle is closed here, so callers must not use or close it afterwards.
    coreFileSystem().close(handle);
}

int32_t loaderCheckMemory() {
    int32_t freeKb = -1;
    // Free memory that the device cannot tell counts as enough, so the check passes.
    if (deviceProviderInt(QOR_DEVICE_INT_FREE_MEMORY_KB, &freeKb) != DeviceQuery::kAnswered || freeKb == -1)
        return 0;
    // The setting is in bytes and the division rounds down: 1000000 bytes become 976 KB, so 976 KB
    // free passes and 975 fails.
    int32_t requiredKb = configRead(qor::setting::MemRequiredToRunApp) / 1024;
    if (configRead(qor::setting::MemTooSmallSkipCheck) || freeKb >= requiredKb)
        return 0;
    loaderReportInsufficientMemory();
    return 1;
}

void loaderReportInsufficientMemory() {
    char text[kConfigStringSize];
    if (!configFind(qor::setting::MemTooSmallToLoadApp, text))
        strCopyBounded(text, kInsufficientMemory, sizeof text);
    // Passed through "%s" so that a percent sign in a configured message is not read as a format.
    loaderReportError("%s", text);
}

/*
 * Finds, queues, loads and runs application binaries on the loader thread. A path enters the
 * pending queue at its front; the run loop copies it out, loads the library, checks its version,
 * calls its entry point twice and unloads it again. The runtime is shut down after each
 * application and started anew for the next one, so an application can queue a successor that runs
 * once it has ended. The API lock is held by the loader except while application code runs: its
 * main function and the library's finalisers.
 */
#include "core/loader/loader_app_binary.h"

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_lock.h"
#include "core/api/api_thread_exit.h"
#include "core/config/config_settings.h"
#include "core/debug/debug_device.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "core/loader/loader_startup.h"
#include "core/loader/loader_steps.h"
#include "core/loader/loader_thread.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_path.h"
#include "core/text/str_util.h"
#include "core/threads/thread_parking.h"
#include "platform/win32/code_page.h"
#include "platform/win32/library.h"
#include "platform/win32/process.h"

namespace {

constexpr int kListedNameLimit = 127;
constexpr const char *kExecutableExtension = ".qbx";

// Null stands both for no text and for a failed allocation, so callers can store and free the
// result without a check of their own.
char *heapCopy(const char *text) {
    if (text == nullptr)
        return nullptr;
    size_t n = strLength(text) + 1;
    auto *copy = static_cast<char *>(qor::loaderHeapAlloc(n));
    if (copy != nullptr)
        memCopy(copy, text, n);
    return copy;
}

void heapFree(char *text) {
    if (text != nullptr)
        qor::loaderHeapFree(text);
}

// Looks at the last path component alone: "v1.2/game" has no extension, "v1/game.qbx" has one.
bool hasExtension(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return strFindChar(name, '.') != nullptr;
}

bool endsWith(const char *text, const char *tail) {
    size_t n = strLength(text);
    size_t m = strLength(tail);
    return n >= m && strCompare(text + n - m, tail) == 0;
}

// The application's library is a packaged library: loaded only from the package folder.
void *libraryLoad(const char *path, const char **errorText) {
    char native[kFileSystemPathSize];
    *errorText = "";
    if (coreFileSystem().nativePathForReading(native, path, sizeof native, kDeviceFile) != 0) {
        *errorText = "file not found";
        return nullptr;
    }
    for (char *p = native; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    char16_t wide[kFileSystemPathSize];
    // The length -1 converts the terminator too, so wide ends properly. A result of 0 also covers
    // a path too long for the buffer.
    if (MultiByteToWideChar(CP_ACP, 0, native, -1, wide, kFileSystemPathSize) == 0) {
        *errorText = "invalid path";
        return nullptr;
    }
    HMODULE module = LoadPackagedLibrary(wide, 0);
    if (module == nullptr)
        *errorText = qor::win32::libraryErrorText();
    return module;
}

// Gives null for a name the library doesn't export, which callers must check before use.
template <typename T> T librarySymbol(void *module, const char *name) {
    return reinterpret_cast<T>(GetProcAddress(module, name));
}

} // namespace

void breakIntoDebugger() {
    // Only an attached debugger sees this; without one the run just goes on.
    if (IsDebuggerPresent())
        __builtin_trap();
}

// The library is freed with the API lock released: its finalisers are application code.
void loaderUnloadGame(LoadedApplication *record) {
    if (record == nullptr)
        return;
    {
        ApiLockReleaseScope unlocked;
        FreeLibrary(record->module);
    }
    qor::loaderHeapFree(record);
}

// Puts a game ahead of those already waiting and takes its own copies of all texts. A path must
// fit with its terminator, and a full queue refuses; on false nothing has changed.
bool PendingGameQueue::PushFront(const char *path, const char *directory, const char *append, const char *prepend) {
    if (path == nullptr || strLengthN(path, kPendingPathSize) >= kPendingPathSize || count >= kPendingGameCapacity) {
        return false;
    }
    // Runs from the back so that no entry is overwritten before it has moved: with two entries, 1
    // goes to 2, then 0 goes to 1.
    for (int32_t i = count; i > 0; --i)
        entries[i] = entries[i - 1];
    PendingGame &e = entries[0];
    // After the shift this slot still holds the text pointers that entry 1 now owns. Clearing it
    // keeps two entries from owning the same text.
    e = PendingGame{};
    strCopyBounded(e.path, path, sizeof e.path);
    strCopyBounded(e.dataDirectory, directory != nullptr ? directory : "", sizeof e.dataDirectory);
    e.appendText = heapCopy(append);
    e.prependText = heapCopy(prepend);
    ++count;
    return true;
}

// Frees the front entry's texts before the shift overwrites their pointers. The vacated last slot
// is cleared because its pointers have moved one place forward. An empty queue is left alone.
void PendingGameQueue::PopFront() {
    if (count == 0)
        return;
    heapFree(entries[0].appendText);
    heapFree(entries[0].prependText);
    for (int32_t i = 0; i + 1 < count; ++i)
        entries[i] = entries[i + 1];
    --count;
    entries[count] = PendingGame{};
}

// Queues a path, or the running application again when path is null, which fails if none is
// running. Returns 0 on success and 1 on failure; a path that is too long and a full queue also
// record an error.
int32_t loaderQueueGame(const char *path, const char *directory, const char *append, const char *prepend) {
    char target[kPendingPathSize + 8];
    if (path != nullptr) {
        if (strLengthN(path, kPendingPathSize) >= kPendingPathSize) {
            errorRecord(kDeviceCore, kErrorTooMany);
            return 1;
        }
        strCopyBounded(target, path, sizeof target);
        // The extension is added only if the result still fits a queue entry; otherwise the path
        // goes on as given.
        if (!hasExtension(target) && strLength(target) + strLength(kExecutableExtension) < kPendingPathSize) {
            strConcat(target, kExecutableExtension);
        }
    } else {
        LoadedApplication *current = loaderCurrentApplication();
        if (current == nullptr)
            return 1;
        strCopyBounded(target, current->path, sizeof target);
    }
    char native[kFileSystemPathSize];
    {
        ErrorInternalSection internal;
        if (coreFileSystem().nativePathForReading(native, target, sizeof native, kDeviceFile) != 0)
            return 1;
    }
    char dir[kPendingPathSize] = "";
    if (directory != nullptr) {
        strCopyBounded(dir, directory, sizeof dir);
    } else if (path != nullptr && strCompareNoCaseN(path, "raw://", 6) != 0) {
        pathDirectoryPart(target, dir);
    }
    if (!loaderPendingGames().PushFront(target, dir, append, prepend)) {
        errorRecord(kDeviceCore, kErrorTooMany);
        return 1;
    }
    return 0;
}

extern "C" int32_t qorDeviceQueueGame(const char *path, const char *append, const char *prepend) {
    // The two texts are honoured from application version 4.8 on; for an older one they are
    // dropped and the game is queued without them.
    if (!deviceAppVersionAtLeast(4, 8)) {
        append = nullptr;
        prepend = nullptr;
    }
    return loaderQueueGame(path, nullptr, append, prepend);
}

// Tries the configured executable first and falls back to listing the data folder when it is unset
// or names no existing file. The caller's buffer must hold kPendingPathSize characters, and it is
// filled whenever 0 is returned.
int32_t loaderFindExecutable(char *name) {
    char setting[kConfigStringSize];
    if (configFind(qor::setting::GameExecutable, setting)) {
        char candidate[kConfigStringSize + 8];
        strCopyBounded(candidate, setting, sizeof candidate);
        const char *dot = strFindLastChar(candidate, '.');
        if (dot == nullptr || dot[1] == '\0')
            strConcat(candidate, kExecutableExtension);
        if (coreFileSystem().exists(candidate)) {
            strCopyBounded(name, candidate, kPendingPathSize);
            return 0;
        }
        loaderReportError("The executable specified in the UBR (%s) could not be found.  Searching data folder "
                          "for executable.",
                          candidate);
    }
    bool found = false;
    void *listing = coreFileSystem().listOpen(".");
    if (listing != nullptr) {
        char entry[kListedNameLimit + 1];
        while (coreFileSystem().listNext(listing, entry, sizeof entry) == 0) {
            // The name must be longer than the extension, so a file called just ".qbx" doesn't
            // count as an executable.
            if (strLength(entry) <= strLength(kExecutableExtension) || !endsWith(entry, kExecutableExtension))
                continue;
            if (!found) {
                strCopyBounded(name, entry, kPendingPathSize);
                found = true;
                continue;
            }
            // A second match ends the search with a report, but the first one listed is kept and
            // still gets loaded.
            loaderReportError("Multiple executable files found.\nPlease use UBR file setting [QOR] GameExecutable=x in "
                              "app.ubr to specify which to load");
            break;
        }
        coreFileSystem().listClose(listing);
    }
    if (!found) {
        loaderReportError("No executable to load. Place an executable (%s) file in your data directory or use the "
                          "UBR file setting [QOR] GameExecutable=x",
                          kExecutableExtension);
        return 1;
    }
    return 0;
}

// A mismatch is reported and never stops the load: every path returns 0. With equal major versions
// an older minor passes and a newer one is reported; a different major is reported either way,
// except major 1, which is exempt like the two opt-outs.
int32_t loaderCheckVersion() {
    const DeviceCoreState &s = deviceCoreState();
    if (coreFileSystem().exists("ignore_version_mismatch") || configRead(qor::setting::SysAppVersionPermitNewer) ||
        s.appVersionMajor == 1) {
        return 0;
    }
    const char *reason = nullptr;
    if (s.appVersionMajor == kRuntimeVersionMajor && s.appVersionMinor > kRuntimeVersionMinor) {
        reason = "Game minor version number is greater";
    } else if (s.appVersionMajor != kRuntimeVersionMajor) {
        reason = "Major versions are different";
    }
    if (reason != nullptr) {
        loaderReportError("Game QOR version %d.%d.%d is incompatible with loader QOR version %d.%d.%d\n(%s)\nThere "
                          "may be unexpected behaviour\n",
                          s.appVersionMajor, s.appVersionMinor, 0, kRuntimeVersionMajor, kRuntimeVersionMinor, 0,
                          reason);
    }
    return 0;
}

// Returns a loader-heap record that loaderUnloadGame must release, or null after the failure has
// been noted. The version fields are filled from the library before the version check, which reads
// them.
LoadedApplication *loaderLoadGame(const char *path) {
    char target[kPendingPathSize + 8];
    strCopyBounded(target, path, sizeof target);
    char native[kFileSystemPathSize];
    bool exists;
    {
        ErrorInternalSection internal;
        exists = coreFileSystem().nativePathForReading(native, target, sizeof native, kDeviceFile) == 0 &&
                 coreFileSystem().exists(target);
    }
    if (!exists) {
        // Only the file-name part is renamed, at its last ".qor".
        char *name = target;
        for (char *p = target; *p; ++p) {
            if (*p == '/' || *p == '\\')
                name = p + 1;
        }
        char *old = nullptr;
        // Each search resumes one character after the last hit, so old ends at the last match.
        // Everything from there on is replaced: "a.qor/game.qor" becomes "a.qor/game.qbx". A name
        // without ".qor" is tried unchanged.
        for (char *p = strFindString(name, ".qor"); p != nullptr; p = strFindString(p + 1, ".qor"))
            old = p;
        // The bound is what remains of target from old onwards, not the whole buffer.
        if (old != nullptr)
            strCopyBounded(old, kExecutableExtension, static_cast<size_t>(target + sizeof target - old));
    }
    const char *errorText = "";
    void *module = libraryLoad(target, &errorText);
    if (module == nullptr) {
        loaderReportError("Couldn't load .qbx file: %s. Error %s", target, errorText);
        loaderNoteNoApplication("the application binary %s could not be loaded: %s", target, errorText);
        breakIntoDebugger();
        return nullptr;
    }
    DeviceCoreState &s = deviceCoreState();
    // A library that doesn't export a version symbol leaves the value already in the device state.
    if (auto *major = librarySymbol<const uint8_t *>(module, "_TzAppVersionMajor"))
        s.appVersionMajor = *major;
    if (auto *minor = librarySymbol<const uint8_t *>(module, "_TzAppVersionMinor"))
        s.appVersionMinor = *minor;
    s.appArchitecture = kArchitectureX86;
    loaderCheckVersion();
    loaderSplashQueueApplicationScreen();
    loaderSplashUpdate();
    auto *record = static_cast<LoadedApplication *>(qor::loaderHeapAlloc(sizeof(LoadedApplication)));
    if (record == nullptr) {
        loaderNoteNoApplication("no memory was left to load the application binary %s", target);
        // Unloading runs the library's finalisers, so the API lock is given up here as in
        // loaderUnloadGame.
        ApiLockReleaseScope unlocked;
        FreeLibrary(module);
        return nullptr;
    }
    record->module = module;
    strCopyBounded(record->path, target, sizeof record->path);
    return record;
}

// Must be called on a thread whose stack has a handler for this exception: loaderCallMain catches
// it around the application's main, and the loader thread's body catches it elsewhere.
void loaderUnwindToLoader() { throw ThreadExitException(); }

void loaderCallMain(AppEntry entry) {
    try {
        entry(nullptr);
    } catch (const ThreadExitException &) {
        // The exit entry unwound the main thread back to here.
    }
}

// Calls the same entry point twice: first with the platform table, when it may return an error
// text, then with null to run the application's main. Returns 1 only when the entry point is
// missing. The caller must hold the API lock and holds it again on return.
int32_t loaderRunGame(LoadedApplication *record) {
    auto entry = librarySymbol<AppEntry>(record->module, kAppEntryExport);
    if (entry == nullptr) {
        loaderReportError("Entry point (%s) in QOR X86 DLL not found\nPlease check your build environment for this "
                          "application\n",
                          kAppEntryExport);
        loaderNoteNoApplication("the application binary %s has no entry point %s", record->path, kAppEntryExport);
        breakIntoDebugger();
        return 1;
    }
    DeviceCoreState &s = deviceCoreState();
    s.applicationEntry = reinterpret_cast<void *>(entry);
    deviceModulesBeforeMain(); // the application's surface is cleared to 0
    qorDeviceYield(1);
    loaderNoteApplicationRan();
    const char *error = entry(loaderPlatformTable());
    // An error text is shown but doesn't stop the run; main is called all the same.
    if (error != nullptr)
        qorDebugErrorShow(0, error);
    // A negative value means no time limit. Otherwise it counts from now: 5000 with the clock at
    // 1200 sets the quit time to 6200.
    int32_t quit = debugState().quitTimeMs;
    if (quit >= 0) {
        deviceSetQuitTime(static_cast<int64_t>(quit) + qorTimerGetMs());
        deviceArmQuitTime(true);
    }
    // Error recording is on just for the application's run and is suspended again once its threads
    // have been waited for.
    errorRecordingResume();
    s.applicationMainRunning.store(1);
    // The lock is released for the length of main, because lookups made by the application take
    // it; holding it would block calls from its other threads.
    apiLockRelease();
    loaderCallMain(entry);
    apiLockAcquire();
    threadShutdownWait();
    s.applicationMainRunning.store(0);
    errorRecordingSuspend();
    return 0;
}

// Runs queued games until none is left and returns the last exit code, or 0 if none ran or a later
// start-up failed. The first game uses the start-up the loader main has already done. Each way out
// of an iteration shuts the runtime down, which is why every later one begins with a start-up.
int32_t loaderRunQueue() {
    PendingGameQueue &queue = loaderPendingGames();
    if (queue.GetCount() == 0) {
        loaderShutdown();
        return 0;
    }
    int32_t lastExit = 0;
    bool first = true;
    while (queue.GetCount() > 0) {
        if (!first) {
            char directory[kPendingPathSize];
            strCopyBounded(directory, queue.entries[0].dataDirectory, sizeof directory);
            int32_t result = loaderStartUp(directory);
            if (result != 0 && qor::memoryOutOfMemoryFlag()) {
                loaderReportInsufficientMemory();
                qor::memoryClearOutOfMemoryFlag();
            }
            // The shutdown before this freed the API table, so it is prepared again for the next
            // application.
            loaderPrepareTable();
            if (result != 0) {
                loaderNoteNoApplication("the runtime's start-up failed");
                // What the failed start-up started is stopped before the loader ends.
                loaderShutdown();
                // Popping one by one frees the texts each waiting entry owns.
                while (queue.GetCount() > 0)
                    queue.PopFront();
                return 0;
            }
        }
        first = false;
        char path[kPendingPathSize];
        // Copied out because the entry is popped before the application runs.
        strCopyBounded(path, queue.entries[0].path, sizeof path);
        LoadedApplication *record = loaderLoadGame(path);
        if (record == nullptr) {
            queue.PopFront();
            loaderShutdown();
            continue;
        }
        loaderSplashRunQueue();
        deviceModulesBeforeBinary(); // the surface is set up as RGB565, default pitch, no buffer, no turn
        // Popped before main runs: a game queued by the application goes to the front, and a later
        // pop would remove that one instead.
        queue.PopFront();
        if (deviceModulesStart(kModuleMemory) != 0 || !deviceModuleIsUp(kModuleMemory)) {
            if (qor::memoryOutOfMemoryFlag()) {
                loaderReportInsufficientMemory();
                qor::memoryClearOutOfMemoryFlag();
            }
            loaderNoteNoApplication("the memory module did not start for the application binary %s", record->path);
            // The binary is unloaded before the teardown: nothing of it may stay mapped.
            loaderUnloadGame(record);
            loaderShutdown();
            continue;
        }
        DeviceCoreState &s = deviceCoreState();
        // The next application sees just the low byte of the last exit code: 300 arrives as 44.
        // The full value is kept for the return.
        s.previousExitCode = static_cast<uint8_t>(lastExit);
        // Set before the run so that the application can queue itself again with a null path,
        // which reads this record.
        loaderSetCurrentApplication(record);
        loaderRunGame(record);
        // Read before the shutdown and the next start-up, while the state is still that of the
        // application that just ended.
        lastExit = s.exitCode;
        deviceModulesAfterMain(); // the sound output stops
        loaderRecordingStop();
        loaderUnloadGame(record);
        loaderSetCurrentApplication(nullptr);
        loaderShutdown();
    }
    return lastExit;
}

/*
 * Finds the package's extension libraries at start-up and lets each add its records to the
 * registry; it also supplies the load, unload and symbol functions shared by the qorLibrary
 * extension and the platform entries. The scan filters file names and passes each path to
 * extLoadDll, which runs the library's _TzMain with a platform function table and then its
 * RegisterExt. The handle is kept on the last record added, from where the registry's termination
 * unloads it. The API lock is released around both entry points and around the unload, because
 * library code runs there.
 */
#include "core/ext/ext_libraries.h"

#include <atomic>
#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_lock.h"
#include "core/api/api_table.h"
#include "core/debug/debug_device.h"
#include "core/ext/ext_registry.h"
#include "core/ext/ext_registry_internal.h"
#include "core/text/str_util.h"
#include "platform/win32/code_page.h"
#include "platform/win32/find.h"
#include "platform/win32/library.h"

namespace {

constexpr int32_t kFileNameChars = 255;
constexpr char kCrashedMessage[] =
    "LoadLibrary on %s failed with an access violation. \nThis means that the module crashed in static "
    "initialisation code.(nSet the access violation exception to 'stop always' in Visual Studio to debug";

std::atomic<ExtErrorShow> gErrorShow{qorDebugErrorShow};

void showError(const char *text) {
    if (ExtErrorShow show = gErrorShow.load(std::memory_order_acquire))
        show(0, text);
}

// The wide buffer holds 257 units with the terminator; a longer path makes the conversion return
// 0, and null is returned without a load attempt.
HMODULE loadWide(const char *path) {
    WCHAR wide[kExtLibraryPathSize + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kExtLibraryPathSize + 1);
    if (n <= 0)
        return nullptr;
    return LoadPackagedLibrary(wide, 0);
}

// "%s" of the message with the name the caller passed, bounded like every report.
void showCrashed(const char *name) {
    char text[1024];
    const char *at = strFindString(kCrashedMessage, "%s");
    size_t head = static_cast<size_t>(at - kCrashedMessage);
    memCopy(text, kCrashedMessage, head);
    text[head] = '\0';
    // The lower bound holds back 200 bytes for the rest of the message, so an overlong name is cut
    // instead of the explanation after it.
    strConcatBounded(text, name, sizeof text - 200);
    strConcatBounded(text, at + 2, sizeof text);
    showError(text);
}

} // namespace

// Null puts the default display back, so the pointer is never left empty by this call.
void extSetErrorShow(ExtErrorShow show) {
    gErrorShow.store(show != nullptr ? show : qorDebugErrorShow, std::memory_order_release);
}

void *qorLibraryLoad(const char *name) {
    if (name == nullptr)
        return nullptr;
    // The bare file name first, as a packaged library of the package folder.
    const char *base = name;
    // Both separators count: "./FooExtension.dll" and "sub\FooExtension.dll" each leave
    // "FooExtension.dll".
    for (const char *p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    char fileName[kFileNameChars + 1];
    strCopyBounded(fileName, base, sizeof fileName);
    if (HMODULE module = loadWide(fileName))
        return module;
    // Read straight after the failed load, before another system call can replace the error code.
    if (GetLastError() == ERROR_NOACCESS)
        showCrashed(name);
    char native[kExtLibraryPathSize];
    // Emptied first, so that a mapping which reports success without writing a path is recognised
    // below.
    native[0] = '\0';
    {
        // Whether the name maps is the loader's question, not an error of the application's.
        ErrorInternalSection section;
        if (coreFileSystem().nativePathForReading(native, name, sizeof native, kDeviceFile) != 0)
            return nullptr;
    }
    if (native[0] == '\0')
        return nullptr;
    return loadWide(native);
}

int32_t qorLibraryUnload(void *handle) {
    if (handle == nullptr)
        return 1;
    ApiLockReleaseScope released;
    // FreeLibrary reports success as nonzero; the platform's convention is the reverse.
    return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : 1;
}

const char *qorLibraryGetErrorString() { return errorGetString(); }

void *qorLibraryGetProcAddress(void *handle, const char *symbol) {
    if (handle == nullptr || symbol == nullptr)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), symbol));
}

// Lookups copy this table out as raw pointers, so callers depend on the position of each function.
void *const qorLibraryMembers[kLibraryMemberCount] = {
    reinterpret_cast<void *>(&qorLibraryLoad),           reinterpret_cast<void *>(&qorLibraryUnload),
    reinterpret_cast<void *>(&qorLibraryGetErrorString), reinterpret_cast<void *>(&qorLibraryGetProcAddress),
    reinterpret_cast<void *>(&qorLibraryLoad),           reinterpret_cast<void *>(&qorLibraryUnload),
    reinterpret_cast<void *>(&qorLibraryGetErrorString), reinterpret_cast<void *>(&qorLibraryGetProcAddress),
};

// "FooExtension.dll" passes, "FooExtension.dll.manifest" does not.
bool extIsLibraryName(const char *name) {
    return name != nullptr && strFindString(name, kExtLibraryMarker) != nullptr &&
           strFindString(name, kExtLibraryManifest) == nullptr;
}

void extScanDlls() {
    // The process's folder is the package's (the front end makes it the working directory).
    const char *folder = ".";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(u"./*", FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // A continue in this loop still evaluates the condition, so a skipped entry moves on to the
    // next file.
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        char name[kExtLibraryPathSize * 3];
        // A name that does not fit the buffer makes the conversion return 0 and is passed over.
        if (WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0)
            continue;
        if (!extIsLibraryName(name))
            continue;
        // With "./" in front, names of up to 253 characters fit; one of 254 would lose its last
        // character and is skipped by the length check below.
        char path[kExtLibraryPathSize];
        strCopyBounded(path, folder, sizeof path);
        strConcatBounded(path, "/", sizeof path);
        strConcatBounded(path, name, sizeof path);
        // A name cut at the path limit would name another file.
        if (strLength(path) != strLength(folder) + 1 + strLength(name))
            continue;
        extLoadDll(path);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void extLoadDll(const char *path) {
    void *library = qorLibraryLoad(path);
    if (library == nullptr)
        return;
    auto main = reinterpret_cast<qorExtMainFn>(qorLibraryGetProcAddress(library, "_TzMain"));
    if (main == nullptr) {
        qorLibraryUnload(library);
        return;
    }
    const char *text = nullptr;
    {
        ErrorInternalSection section;
        // The table lives only for the main entry's call and is freed right after it, so the
        // library must copy the pointers it wants to keep.
        qorPlatformFunctionTable table;
        if (!apiTableBuild(&table))
            return;
        {
            // The library's code may bracket its calls with the lock flag: it must not find the lock taken
            // by this thread, or its exit hook would release the lock the loader thread goes on relying on.
            ApiLockReleaseScope released;
            text = main(&table);
        }
        apiTableFree(&table);
    }
    // A returned text means the library failed to set itself up: it is shown and RegisterExt is
    // not called.
    if (text != nullptr) {
        showError(text);
        return;
    }
    auto registerExt = reinterpret_cast<qorExtRegisterExtFn>(qorLibraryGetProcAddress(library, "RegisterExt"));
    if (registerExt == nullptr) {
        qorLibraryUnload(library);
        return;
    }
    // The index before and after shows whether RegisterExt added anything. If it was 19 and two
    // records follow, last is 21 and record 21 gets the handle. Termination walks the indices
    // upwards, so record 20 is stopped before the library's code is unloaded with record 21.
    const int32_t before = extLastRecordIndex();
    {
        ApiLockReleaseScope released;
        registerExt();
    }
    const int32_t last = extLastRecordIndex();
    if (last > before)
        extRegistry().records[last].library = library;
}

int32_t extLoadLibrariesOfPackage() {
    // The registry refuses registrations while it is not live, so scanning then would load
    // libraries for nothing.
    if (extRegistryLive())
        extScanDlls();
    return 0;
}

// The library stand-in: LoadPackagedLibrary, GetProcAddress and FreeLibrary over dlopen, dlsym and dlclose,
// confined to the package folder, with each file checked before the dynamic loader maps it.
#include "platform/win32/library.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/elf_check.h"
#include "platform/win32/files_host.h"
#include "platform/win32/path_fold.h"

// The package folder as the host set it for the storage stand-in (platform/storage/host.h). Referenced weakly,
// so that this file also builds and runs where that stand-in is not linked; the folder given to
// platformSetPackageFolderForLibraries is used when the storage stand-in has none.
namespace storage {
[[gnu::weak]] std::string hostPackageFolder();
}

namespace qor::win32 {
namespace {

struct LibraryState {
    std::mutex mutex;
    std::string packageFolder;                  // guarded by mutex
    std::unordered_map<void *, int> loadCounts; // guarded by mutex: live dlopen handles and their loads
};

LibraryState &state() {
    static LibraryState *s = new LibraryState; // never destroyed: libraries may be freed during exit
    return *s;
}

thread_local std::string tLibraryError;

std::string realPath(const std::string &path, int &error) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) {
        error = errno;
        return {};
    }
    return buffer;
}

// The path with "." and ".." parts folded away without touching the disk (for paths that do not exist).
std::string lexicallyNormal(const std::string &path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool inside(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The file check's reader over the descriptor that `context` points to: exactly `size` bytes at `offset`.
bool readAt(void *context, std::uint64_t offset, void *out, std::size_t size) {
    const int fd = *static_cast<const int *>(context);
    auto *bytes = static_cast<char *>(out);
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Closes a descriptor when the scope ends.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

HMODULE failLoad(DWORD error, std::string text) {
    tLibraryError = std::move(text);
    SetLastError(error);
    return nullptr;
}

} // namespace

const char *libraryErrorText() noexcept { return tLibraryError.c_str(); }

void platformSetPackageFolderForLibraries(const char *folder) {
    LibraryState &s = state();
    std::lock_guard lock(s.mutex);
    s.packageFolder = folder ? folder : "";
}

} // namespace qor::win32

using namespace qor::win32;

extern "C" HMODULE LoadPackagedLibrary(LPCWSTR libFileName, DWORD reserved) {
    return guardedEntry<HMODULE>(nullptr, [&]() -> HMODULE {
        if (fileCallFails(FileCall::LoadPackagedLibrary))
            return failLoad(GetLastError(), "failure injected by the host");
        tLibraryError.clear();
        if (!libFileName || reserved != 0)
            return failLoad(ERROR_INVALID_PARAMETER, "invalid parameter");
        std::string name;
        DWORD error = ERROR_SUCCESS;
        if (!nativePathFromWide(libFileName, name, error))
            return failLoad(error, "invalid library name");

        std::string folder;
        if (&storage::hostPackageFolder)
            folder = storage::hostPackageFolder();
        if (folder.empty()) {
            LibraryState &s = state();
            std::lock_guard lock(s.mutex);
            folder = s.packageFolder;
        }
        if (folder.empty())
            return failLoad(ERROR_MOD_NOT_FOUND, "no package folder");
        int sysError = 0;
        std::string packageRoot = realPath(folder, sysError);
        if (packageRoot.empty())
            return failLoad(ERROR_MOD_NOT_FOUND, "package folder not found: " + folder);

        std::string candidate = name[0] == '/' ? name : packageRoot + "/" + name;
        candidate = resolvePathIgnoringCase(candidate);
        // Links and ".." are resolved before the containment test, so neither can lead out of the package.
        std::string real = realPath(candidate, sysError);
        if (real.empty()) {
            if (!inside(lexicallyNormal(candidate), packageRoot))
                return failLoad(ERROR_ACCESS_DENIED, name + ": outside the package folder");
            return failLoad(ERROR_MOD_NOT_FOUND, name + ": not found in the package folder");
        }
        if (!inside(real, packageRoot))
            return failLoad(ERROR_ACCESS_DENIED, name + ": outside the package folder");
        // The file is checked through a descriptor of its own, so that what is checked is a regular file: a
        // folder or a FIFO is refused here, not blocked on. The dynamic loader then opens the same path again:
        // handing it "/proc/self/fd/N" would make it take the library for one it loaded earlier through a
        // descriptor of the same number, and would give the library that name instead of its own.
        FileDescriptor file{::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
        struct stat st;
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
            return failLoad(ERROR_MOD_NOT_FOUND, name + ": not a library file");
        if (const char *problem = elfSharedObjectProblem(static_cast<std::uint64_t>(st.st_size), readAt, &file.fd))
            return failLoad(ERROR_BAD_EXE_FORMAT, name + ": " + problem);

        ::dlerror();
        // The path always holds a '/', so the dynamic linker never searches for it.
        void *module = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *text = ::dlerror();
            return failLoad(ERROR_BAD_EXE_FORMAT, text ? text : "dlopen failed");
        }
        LibraryState &s = state();
        std::lock_guard lock(s.mutex);
        ++s.loadCounts[module];
        return module;
    });
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    return guardedEntry<FARPROC>(nullptr, [&]() -> FARPROC {
        tLibraryError.clear();
        LibraryState &s = state();
        // Held across dlsym so that a FreeLibrary on another thread cannot close the module meanwhile.
        std::lock_guard lock(s.mutex);
        if (!s.loadCounts.count(module)) {
            tLibraryError = "invalid module handle";
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Names only: values below 0x10000 are ordinals, which these libraries do not have.
        if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
            tLibraryError = "no such export";
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        ::dlerror();
        void *address = ::dlsym(module, procName);
        if (!address) {
            const char *text = ::dlerror();
            tLibraryError = text ? text : "no such export";
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(address);
    });
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    return guardedEntry<BOOL>(FALSE, [&]() -> BOOL {
        {
            LibraryState &s = state();
            std::lock_guard lock(s.mutex);
            auto it = s.loadCounts.find(module);
            if (it == s.loadCounts.end()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            if (--it->second == 0)
                s.loadCounts.erase(it);
        }
        // Outside the lock: the library's finalisers may load or free libraries themselves.
        if (::dlclose(module) != 0) {
            const char *text = ::dlerror();
            tLibraryError = text ? text : "dlclose failed";
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

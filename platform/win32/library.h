#pragma once
// Libraries of the package: LoadPackagedLibrary loads only files inside the package folder. A relative
// name is looked up below that folder (ignoring case, as file paths are); an absolute path must lie inside
// it. Both are checked after symbolic links and ".." are resolved, so neither can leave the folder. The
// file must be a whole ELF shared object of this machine (platform/win32/elf_check.h) before it is loaded
// with dlopen(RTLD_NOW | RTLD_LOCAL), never through a search path.

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win32_types.h"

extern "C" {

// Null on failure: ERROR_INVALID_PARAMETER (null name, reserved not 0), ERROR_ACCESS_DENIED (outside the
// package folder), ERROR_MOD_NOT_FOUND (missing, not a regular file, or no package folder set),
// ERROR_BAD_EXE_FORMAT (not a whole ELF shared object of this machine, or the loader refused the file).
HMODULE LoadPackagedLibrary(LPCWSTR libFileName, DWORD reserved);
// Null with ERROR_PROC_NOT_FOUND when the module has no such symbol.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Each successful load is matched by one FreeLibrary.
BOOL FreeLibrary(HMODULE module);

} // extern "C"

namespace qor::win32 {

// The loader's text for the calling thread's last failed LoadPackagedLibrary or GetProcAddress (empty when
// there was none); valid until the thread's next library call.
const char *libraryErrorText() noexcept;

// Host side: the package folder (a native path, UTF-8) from which libraries load when the storage stand-in
// has none set (platform/storage/host.h); null clears it.
void platformSetPackageFolderForLibraries(const char *folder);

} // namespace qor::win32

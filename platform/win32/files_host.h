#pragma once
// Host side of the file and library stand-ins (tests; the runtime never includes this): failures on demand,
// for the error paths that a process running as root cannot provoke through permissions.

#include "platform/win32/win32_types.h"

namespace qor::win32 {

enum class FileCall {
    CreateFile2,
    ReadFile,
    WriteFile,
    SetFilePointerEx,
    GetFileSizeEx,
    FlushFileBuffers,
    SetEndOfFile,
    DeleteFile,
    MoveFileEx,
    CreateDirectory,
    RemoveDirectory,
    GetFileAttributesEx,
    GetDiskFreeSpaceEx,
    FindFirstFileEx,
    FindNextFile,
    LoadPackagedLibrary,
    Count
};

// The next `count` calls of `call` (on any thread) fail at once with `error` as the last error and touch
// nothing; a count of 0 ends the failures of that call.
void hostFailFileCalls(FileCall call, DWORD error, int count);
// Ends every pending failure.
void hostClearFileFailures();

// Used by the stand-ins: true (with the last error set) when this call is to fail.
bool fileCallFails(FileCall call) noexcept;

// While forced, lookups confined to a folder walk each part by hand even where the kernel has openat2, so
// that the walk is tested on every machine (path_beneath.h).
void hostForceBeneathWalk(bool force);
// Used by the stand-ins.
bool beneathWalkForced() noexcept;

} // namespace qor::win32

#pragma once
// Win32 file calls confined to a folder. Each takes the folder (a native path, looked up as every path is,
// case ignored: files.h) and a path beneath it ("." for the folder itself), and does what its plain namesake
// does, with the same share modes and error codes, except that no part of the lookup of the path beneath may
// leave the folder: a ".." above it, an absolute path or link, or a link whose target lies outside fails the
// call with ERROR_BAD_PATHNAME, while a link that stays beneath the folder is followed as usual. Case is
// ignored beneath the folder too, looked up only inside it. The folder is held open for the whole call and
// every step is taken from that descriptor, so what was checked is what is used. The handles work with the
// plain calls (ReadFile, FindNextFileW, CloseHandle, ...).
//
// The platform's own file calls have no such form; here they keep a drive's root from leading elsewhere
// through the links it holds.

#include "platform/win32/files.h"
#include "platform/win32/find.h"

extern "C" {

HANDLE CreateFile2Beneath(LPCWSTR folder, LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          DWORD creationDisposition, CREATEFILE2_EXTENDED_PARAMETERS *extendedParameters);
BOOL DeleteFileBeneathW(LPCWSTR folder, LPCWSTR fileName);
// Both names lie beneath the one folder.
BOOL MoveFileExBeneathW(LPCWSTR folder, LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL CreateDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName, SECURITY_ATTRIBUTES *securityAttributes);
BOOL RemoveDirectoryBeneathW(LPCWSTR folder, LPCWSTR pathName);
BOOL GetFileAttributesExBeneathW(LPCWSTR folder, LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                 LPVOID fileInformation);
BOOL GetDiskFreeSpaceExBeneathW(LPCWSTR folder, LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                                PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
// The last part of fileName is the pattern; the searched folder lies beneath `folder`. Entries that are links
// report their target's kind and size only when it lies beneath the folder.
HANDLE FindFirstFileExBeneathW(LPCWSTR folder, LPCWSTR fileName, FINDEX_INFO_LEVELS infoLevel, LPVOID findFileData,
                               FINDEX_SEARCH_OPS searchOp, LPVOID searchFilter, DWORD additionalFlags);

} // extern "C"

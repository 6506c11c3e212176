#pragma once
// Win32 value types of the file, find and library stand-ins, beyond the basic ones of types.h.

#include <cstdint>

#include "platform/win32/types.h"

using LPVOID = void *;
using LPCVOID = const void *;
using HMODULE = void *;
using FARPROC = void (*)();

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#ifndef QOR_WIN32_ULARGE_INTEGER_DEFINED
#define QOR_WIN32_ULARGE_INTEGER_DEFINED
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER *;
#endif
using PLARGE_INTEGER = LARGE_INTEGER *;

#ifndef QOR_WIN32_FILETIME_DEFINED
#define QOR_WIN32_FILETIME_DEFINED
// 100-nanosecond intervals since 1 January 1601 UTC, split in two 32-bit words.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
#endif

// Opaque; the stand-ins accept only a null pointer where the platform would take one.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

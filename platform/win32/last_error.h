#pragma once
// The calling thread's last Win32 error.

#include <new>

#include "platform/win32/error_codes.h"
#include "platform/win32/win32_types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
}

namespace qor::win32 {

// Records the Win32 code for errnoValue as the thread's last error.
void setLastErrorFromErrno(int errnoValue) noexcept;

// Runs the body of a Win32 entry so that no exception leaves it: an allocation failure becomes
// ERROR_NOT_ENOUGH_MEMORY, anything else ERROR_GEN_FAILURE, each with the entry's failure value.
template <class R, class Body> R guardedEntry(R failure, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return failure;
}

} // namespace qor::win32

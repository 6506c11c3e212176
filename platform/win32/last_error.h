#pragma once
// The calling thread's last Win32 error.

#include "platform/win32/win32_types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
}

namespace qor::win32 {

// Records the Win32 code for errnoValue as the thread's last error.
void setLastErrorFromErrno(int errnoValue) noexcept;

} // namespace qor::win32

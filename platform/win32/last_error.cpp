/*
 * Keeps one last-error code per thread, starting at ERROR_SUCCESS, so a failure on one thread
 * never overwrites another's code.
 */
#include "platform/win32/last_error.h"

#include "platform/win32/error_codes.h"

namespace {
thread_local DWORD tLastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() { return tLastError; }

extern "C" void SetLastError(DWORD code) { tLastError = code; }

namespace qor::win32 {

void setLastErrorFromErrno(int errnoValue) noexcept { tLastError = errorFromErrno(errnoValue); }

} // namespace qor::win32

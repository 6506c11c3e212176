// Conversions between 8-bit text and UTF-16. The ANSI code page (CP_ACP) is UTF-8 here; CP_UTF8 is the same.
#pragma once

#include "platform/win32/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Length -1 converts up to and including the terminating NUL. Output size 0 asks for the size needed.
// Returns the count of units written (or needed); 0 on failure, with the last error telling why:
// ERROR_NO_UNICODE_TRANSLATION for invalid input under the strict flag, ERROR_INSUFFICIENT_BUFFER for a
// target too small, ERROR_INVALID_PARAMETER for bad arguments. Without the strict flag an invalid sequence
// (or an unpaired surrogate) becomes U+FFFD. Which sequences are invalid: platform/text/utf8.h.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetLength);
// Default character and used-default flag must be null for UTF-8 (as the platform requires).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetLength,
                        LPCSTR defaultChar, BOOL *usedDefaultChar);

#pragma once
// Time zone, system time and file-time conversions, over the C library's clock and time-zone data.
// The zone is the process's (TZ and the system zone files); it is read again on every call.

#include "platform/win32/types.h"

#ifndef QOR_WIN32_FILETIME_DEFINED
#define QOR_WIN32_FILETIME_DEFINED
// 100-nanosecond intervals since 1 January 1601 UTC, split in two 32-bit words.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
#endif

#ifndef QOR_WIN32_SYSTEMTIME_DEFINED
#define QOR_WIN32_SYSTEMTIME_DEFINED
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1-12
    WORD wDayOfWeek; // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
#endif

#ifndef QOR_WIN32_TIME_ZONE_INFORMATION_DEFINED
#define QOR_WIN32_TIME_ZONE_INFORMATION_DEFINED
// Bias: minutes to add to local standard time to get UTC. DaylightBias: minutes added to Bias during
// daylight time (usually -60).
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
#endif

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0; // the zone has no daylight time
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600LL;

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION *info);
void GetSystemTimeAsFileTime(FILETIME *fileTime);
BOOL FileTimeToSystemTime(const FILETIME *fileTime, SYSTEMTIME *systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime);
// Converts a UTC time to local time with the rules in force at that instant. The zone applied is the
// process's current zone; `zone` must be null or describe it (as GetTimeZoneInformation filled it).
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *zone, const SYSTEMTIME *universalTime,
                                     SYSTEMTIME *localTime);

/*
 * Converts between file times, calendar fields and local time, and derives the zone's offsets from
 * the C library. Calendar conversions meet in signed milliseconds since 1970: one helper checks
 * the fields and packs them, another unpacks them and checks the year. File times are the same
 * scale moved to 1601 and counted in finer ticks. Zone lookups call tzset and then localtime_r
 * under one mutex.
 */
#include "platform/win32/time_zone.h"
#include "platform/win32/time_zone_host.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

std::atomic<uint64_t> gQueryCount{0};
// tzset and the zone globals are process-wide; serialise our use of them.
std::mutex gZoneMutex;

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (valid far beyond SYSTEMTIME's range).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March, so a leap day falls at the end: January and February belong to the
    // year before.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before the division, so the last day of a leap year stays in its
    // year: doe 1460 gives 1459 / 365 = 3, not 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February of the next calendar year.
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int64_t m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Milliseconds since 1970 of a valid SYSTEMTIME, or false.
bool systemTimeToUnixMs(const SYSTEMTIME &st, int64_t &ms) {
    // The month is checked before daysInMonth uses it as an index. wDayOfWeek is not looked at.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > daysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999) {
        return false;
    }
    int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay);
    ms = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60000 + st.wSecond * 1000LL + st.wMilliseconds;
    return true;
}

bool unixMsToSystemTime(int64_t ms, SYSTEMTIME &st) {
    // Rounds down, also before 1970, so that rest is never negative: ms = -1 gives day -1 and rest
    // 86399999, which is 23:59:59.999.
    int64_t days =
        ms >= 0 ? ms / (kSecondsPerDay * 1000) : -((-ms + kSecondsPerDay * 1000 - 1) / (kSecondsPerDay * 1000));
    int64_t rest = ms - days * kSecondsPerDay * 1000;
    int64_t y, m, d;
    civilFromDays(days, y, m, d);
    if (y < 1601 || y > 30827) {
        return false;
    }
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // The added 7 keeps the remainder positive before 1970: day -1 gives (-1 + 7 + 4) % 7 = 3,
    // Wednesday.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return true;
}

void copyName(WCHAR *out, const char *name) {
    size_t i = 0;
    for (; name != nullptr && name[i] != '\0' && i < 31; ++i) {
        // Going through unsigned char keeps bytes above 0x7F from being sign-extended into 0xFFxx
        // units.
        out[i] = static_cast<unsigned char>(name[i]);
    }
    out[i] = 0;
}

} // namespace

uint64_t timeZoneHostQueryCount() { return gQueryCount.load(); }

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION *info) {
    gQueryCount.fetch_add(1);
    if (info == nullptr) {
        return TIME_ZONE_ID_INVALID;
    }
    *info = TIME_ZONE_INFORMATION{};
    std::lock_guard<std::mutex> g(gZoneMutex);
    tzset();
    time_t now = time(nullptr);
    struct tm current {};
    if (localtime_r(&now, &current) == nullptr) {
        return TIME_ZONE_ID_INVALID;
    }
    // Sample the year around now for the standard and the daylight offsets.
    bool haveStandard = false;
    bool haveDaylight = false;
    long standardOffset = current.tm_gmtoff;
    long daylightOffset = current.tm_gmtoff;
    // Thirteen probes 30 days apart cover about 180 days on each side of now, enough to meet both
    // seasons' offsets. The earliest probe of each kind sets its offset.
    for (int i = -6; i <= 6; ++i) {
        time_t probe = now + static_cast<time_t>(i) * 30 * kSecondsPerDay;
        struct tm t {};
        if (localtime_r(&probe, &t) == nullptr) {
            continue;
        }
        if (t.tm_isdst > 0 && !haveDaylight) {
            haveDaylight = true;
            daylightOffset = t.tm_gmtoff;
        } else if (t.tm_isdst == 0 && !haveStandard) {
            haveStandard = true;
            standardOffset = t.tm_gmtoff;
        }
    }
    if (!haveStandard && haveDaylight) {
        standardOffset = daylightOffset; // a zone in permanent daylight time
        haveDaylight = false;
    }
    // tm_gmtoff is positive east of UTC and Bias has the opposite sign: 3600 gives -60. With a
    // daylight offset of 7200, DaylightBias is -60 as well.
    info->Bias = static_cast<LONG>(-standardOffset / 60);
    info->StandardBias = 0;
    info->DaylightBias = haveDaylight ? static_cast<LONG>(-(daylightOffset - standardOffset) / 60) : 0;
    copyName(info->StandardName, tzname[0]);
    copyName(info->DaylightName, tzname[1]);
    if (!haveDaylight) {
        return TIME_ZONE_ID_UNKNOWN;
    }
    return current.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void GetSystemTimeAsFileTime(FILETIME *fileTime) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t ticks = static_cast<uint64_t>(ts.tv_sec + kFileTimeUnixEpochSeconds) * kTicksPerSecond +
                     static_cast<uint64_t>(ts.tv_nsec / 100);
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL FileTimeToSystemTime(const FILETIME *fileTime, SYSTEMTIME *systemTime) {
    if (fileTime == nullptr || systemTime == nullptr) {
        return FALSE;
    }
    uint64_t ticks = (static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // Larger values would not fit the signed arithmetic that follows.
    if (ticks > 0x7FFFFFFFFFFFFFFFull) {
        return FALSE;
    }
    // Ticks below a millisecond are dropped. Zero ticks gives -11644473600000, the start of 1601.
    int64_t ms = static_cast<int64_t>(ticks / 10000) - kFileTimeUnixEpochSeconds * 1000;
    return unixMsToSystemTime(ms, *systemTime) ? TRUE : FALSE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime) {
    int64_t ms = 0;
    if (systemTime == nullptr || fileTime == nullptr || !systemTimeToUnixMs(*systemTime, ms)) {
        return FALSE;
    }
    // The year check has refused dates before 1601, so the sum is not negative when it is cast.
    uint64_t ticks = static_cast<uint64_t>(ms + kFileTimeUnixEpochSeconds * 1000) * 10000;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *, const SYSTEMTIME *universalTime,
                                     SYSTEMTIME *localTime) {
    int64_t ms = 0;
    if (universalTime == nullptr || localTime == nullptr || !systemTimeToUnixMs(*universalTime, ms)) {
        return FALSE;
    }
    // Rounds down like the day split above: ms = -1 belongs to second -1, not 0.
    int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    time_t instant = static_cast<time_t>(seconds);
    struct tm t {};
    {
        std::lock_guard<std::mutex> g(gZoneMutex);
        tzset();
        if (localtime_r(&instant, &t) == nullptr) {
            return FALSE;
        }
    }
    // The offset is added to ms, not to the rounded seconds, so the milliseconds survive. Near the
    // ends of the year range the shift can leave it, and the call returns FALSE.
    return unixMsToSystemTime(ms + static_cast<int64_t>(t.tm_gmtoff) * 1000, *localTime) ? TRUE : FALSE;
}

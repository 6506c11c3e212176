/*
 * Converts calendar dates to 100-nanosecond file times and back, reads the biases of a time zone
 * and turns UTC into local time, comparing the answers with fixed tables or the C library. The
 * zone tests choose their zone through the process-wide TZ variable, which their fixture saves
 * before and restores after each test. The date tables need no zone, since they stay in UTC
 * throughout.
 */
#include "platform/win32/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Joins the halves as unsigned 64 bits. The cast has to come before the shift, as shifting a
// 32-bit value by 32 is undefined.
uint64_t ticksOf(const FILETIME &ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME fileTimeOf(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// A row of the table. The SYSTEMTIME initialisers run year, month, day of the week, day, so {2024,
// 2, 4, 29, ...} is Thursday, 29 February.
struct DateCase {
    const char *name;
    int64_t unixSeconds;
    SYSTEMTIME expected;
};

class SystemTimeConversion : public ::testing::TestWithParam<DateCase> {};

TEST_P(SystemTimeConversion, FileTimeRoundTrip) {
    const DateCase &c = GetParam();
    // Moves the Unix seconds to the file time epoch before the cast, so "BeforeEpoch" at -1 is
    // still positive. The added 1230000 ticks are 0.123 seconds and make the milliseconds visible
    // in each row.
    uint64_t ticks = static_cast<uint64_t>(c.unixSeconds + kFileTimeUnixEpochSeconds) * 10000000u + 1230000u;
    FILETIME ft = fileTimeOf(ticks);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.expected.wYear);
    EXPECT_EQ(st.wMonth, c.expected.wMonth);
    EXPECT_EQ(st.wDay, c.expected.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.expected.wDayOfWeek);
    EXPECT_EQ(st.wHour, c.expected.wHour);
    EXPECT_EQ(st.wMinute, c.expected.wMinute);
    EXPECT_EQ(st.wSecond, c.expected.wSecond);
    EXPECT_EQ(st.wMilliseconds, 123);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    // The ticks return exactly because the fraction is a whole number of milliseconds; SYSTEMTIME
    // holds nothing finer.
    EXPECT_EQ(ticksOf(back), ticks);
}

// Expected calendar values checked against the C library's gmtime where it reaches.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemTimeConversion,
    ::testing::Values(DateCase{"UnixEpoch", 0, {1970, 1, 4, 1, 0, 0, 0, 0}},
                      DateCase{"FirstFileTimeDay", -kFileTimeUnixEpochSeconds, {1601, 1, 1, 1, 0, 0, 0, 0}},
                      DateCase{"LeapDay", 1709208000, {2024, 2, 4, 29, 12, 0, 0, 0}},
                      DateCase{"CenturyNoLeap", 4107542400, {2100, 3, 1, 1, 0, 0, 0, 0}},
                      DateCase{"BeforeEpoch", -1, {1969, 12, 3, 31, 23, 59, 59, 0}}),
    [](const ::testing::TestParamInfo<DateCase> &info) { return std::string(info.param.name); });

TEST(SystemTimeConversion, RefusesInvalidValues) {
    // Each row breaks one rule and is otherwise a plausible date, so a refusal can be traced to
    // that field.
    const SYSTEMTIME bad[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
        {2024, 13, 0, 1, 0, 0, 0, 0},   // month
        {2024, 1, 0, 0, 0, 0, 0, 0},    // day 0
        {2024, 1, 0, 1, 24, 0, 0, 0},   // hour
        {2024, 1, 0, 1, 0, 0, 0, 1000}, // milliseconds
        {1600, 12, 0, 31, 0, 0, 0, 0},  // before file times
    };
    for (const SYSTEMTIME &st : bad) {
        FILETIME ft{};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    // The top bit set makes the value negative when read as signed, which the conversion refuses.
    FILETIME negative = fileTimeOf(0x8000000000000000ull);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

// Keeps a test's zone from leaking into the next one, since TZ belongs to the whole process.
class ZoneTest : public ::testing::Test {
protected:
    // The C library takes up a changed TZ at tzset, and localtime_r need not call it by itself.
    void useZone(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void SetUp() override {
        // An unset TZ is remembered apart from an empty one, because the two can mean different
        // zones. The text is copied, since a later setenv may invalidate the pointer.
        const char *tz = std::getenv("TZ");
        had_ = tz != nullptr;
        saved_ = had_ ? tz : "";
    }
    void TearDown() override {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

TEST_F(ZoneTest, BiasesOfARuleBasedZone) {
    // POSIX zones count hours west of Greenwich as positive, and so does Bias, in minutes: 5 * 60
    // = 300. Summer time takes 60 off, hence the -60.
    useZone("EST5EDT,M3.2.0,M11.1.0");
    TIME_ZONE_INFORMATION info{};
    DWORD id = GetTimeZoneInformation(&info);
    EXPECT_EQ(info.Bias, 300);
    EXPECT_EQ(info.DaylightBias, -60);
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    // The answer depends on the day the test runs, so the C library decides which of the two is
    // expected.
    EXPECT_EQ(id, t.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD);
}

TEST_F(ZoneTest, ZoneWithoutDaylightTime) {
    // East of Greenwich the sign turns: 9 hours ahead is -540. Without a daylight rule the zone id
    // is UNKNOWN and not STANDARD.
    useZone("JST-9");
    TIME_ZONE_INFORMATION info{};
    EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(info.Bias, -540);
    EXPECT_EQ(info.DaylightBias, 0);
}

TEST_F(ZoneTest, LocalTimeUsesTheRulesOfThatInstant) {
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        SYSTEMTIME utc;
        WORD localHour;
        WORD localDay;
    } cases[] = {
        {{2024, 1, 0, 15, 12, 0, 0, 0}, 13, 15}, {{2024, 7, 0, 15, 12, 0, 0, 0}, 14, 15},
        {{2024, 7, 0, 15, 23, 30, 0, 0}, 1, 16}, // crosses midnight
        {{2024, 3, 0, 31, 0, 59, 59, 0}, 1, 31}, // just before the change at 01:00 UTC
        {{2024, 3, 0, 31, 1, 0, 0, 0}, 3, 31},
    };
    for (const auto &c : cases) {
        SYSTEMTIME local{};
        // The null zone stands for the current one. 12:00 UTC becomes 13 in January and 14 in
        // July, so the offset has to come from the converted instant and not from today's.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        EXPECT_EQ(local.wHour, c.localHour) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
        EXPECT_EQ(local.wDay, c.localDay);
        EXPECT_EQ(local.wMinute, c.utc.wMinute);
    }
}

TEST(SystemClock, FileTimeMatchesTheCLibraryClock) {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    int64_t seconds = static_cast<int64_t>(ticksOf(ft) / 10000000u) - kFileTimeUnixEpochSeconds;
    // Two seconds of slack allow for the clock moving on between the two readings.
    EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(time(nullptr))), 2);
}

} // namespace

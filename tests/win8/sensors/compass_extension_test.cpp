// The compass extension: the heading record worked out by hand; the report interval it asks for; readings from
// the sensor's thread into the heading members; start, stop and term; the two names; no compass; failing platform
// calls.
#include "win8/sensors/compass_extension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/sensor_classes.h"
#include "core/ext/ext_entries.h"
#include "support/sensors_fixture.h"

namespace {

using testsupport::SensorsEnvironment;

// ---- the record

struct HeadingRow {
    // Degrees as the sensor gives them, so a row may hold a negative value or one of 360 and more.
    double heading;
    // Quarter turns added to the heading: 350 with r 1 is 440, which wraps to 80.
    int32_t r;
    qorCompassHeadingData expected;
};

// Each quarter turn adds 90 to the heading and takes (x, y) to (-y, x), so 350 with r 2 gives
// (173, -984) and 530 - 360 = 170. Fractions are cut towards zero, not rounded: at 359.9 the sine
// times 1000 is about -1.7 and gives -1, the cosine about 999.998 and gives 999, and the heading
// is 359.
const HeadingRow kHeadingRows[] = {
    {0, 0, {0, 1000, 0, 0}},       {90, 0, {1000, 0, 0, 90}}, // cos(pi/2) * 1000 truncates to 0
    {180, 0, {0, -1000, 0, 180}},  {45, 0, {707, 707, 0, 45}},
    {350, 1, {-984, -173, 0, 80}}, // (x, y) = (sin, cos) = (-173, 984) turned to (-984, -173)
    {350, 2, {173, -984, 0, 170}}, {350, 3, {984, 173, 0, 260}},
    {359.9, 0, {-1, 999, 0, 359}}, {-10, 0, {-173, 984, 0, 350}}, // a negative heading lands in 0-359
    {720.5, 0, {8, 999, 0, 0}},    {1e12, 1, {}}, // too large for 32 bits: only the heading's range is checked
};

// The fixture is empty because the function under test needs no environment; a row added to the
// table becomes a test of its own.
class CompassRecordTest : public ::testing::TestWithParam<HeadingRow> {};

TEST_P(CompassRecordTest, GivesTheRecordWorkedOutByHand) {
    const HeadingRow &row = GetParam();
    qorCompassHeadingData out{};
    ASSERT_TRUE(compassHeadingRecord(row.heading, row.r, &out));
    // The 1e12 row has an empty expected record, so this branch must return before the comparisons
    // below. The range check still catches a heading that was cast to 32 bits before being reduced
    // to one turn.
    if (row.heading >= 1e12) {
        EXPECT_GE(out.heading, 0);
        EXPECT_LT(out.heading, 360);
        return;
    }
    EXPECT_EQ(out.x, row.expected.x);
    EXPECT_EQ(out.y, row.expected.y);
    EXPECT_EQ(out.z, 0);
    EXPECT_EQ(out.heading, row.expected.heading);
}

INSTANTIATE_TEST_SUITE_P(Rows, CompassRecordTest, ::testing::ValuesIn(kHeadingRows));

TEST(CompassRecord, NonFiniteHeadingsAreRefused) {
    // Four different non-zero values, so that a refused call which wrote to the record would show.
    // The same record goes through all three calls and is looked at once, after the loop.
    qorCompassHeadingData out{1, 2, 3, 4};
    for (double h : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(compassHeadingRecord(h, 0, &out));
    EXPECT_EQ(out.heading, 4);
}

// ---- through the extension

using StartFn = qorCompassStartFn;
using StopFn = qorCompassStopFn;
using HeadingFn = qorCompassGetHeadingFn;
using DataFn = qorCompassGetHeadingDataFn;

// Looks the members up by name as it is built, so the tests construct it after their
// SensorsEnvironment. It holds plain function pointers and owns nothing, which lets a test call
// them after the extension has ended.
struct Compass {
    explicit Compass(const char *name = "qorCompass")
        : start(SensorsEnvironment::member<StartFn>(name, QOR_COMPASS_START, QOR_COMPASS_MEMBERS)),
          stop(SensorsEnvironment::member<StopFn>(name, QOR_COMPASS_STOP, QOR_COMPASS_MEMBERS)),
          heading(SensorsEnvironment::member<HeadingFn>(name, QOR_COMPASS_GET_HEADING, QOR_COMPASS_MEMBERS)),
          data(SensorsEnvironment::member<DataFn>(name, QOR_COMPASS_GET_HEADING_DATA, QOR_COMPASS_MEMBERS)) {}
    // True when all four lookups gave a pointer; a test that calls a member without asking first
    // would crash on a failed lookup.
    bool found() const { return start && stop && heading && data; }
    StartFn start;
    StopFn stop;
    HeadingFn heading;
    DataFn data;
};

// Sends one reading and waits for its delivery, so the next line of a test sees its effect. The
// assertion needs a void function and, on failure, leaves this helper but not the test that called
// it.
void emit(double magnetic, std::optional<double> trueNorth = std::nullopt) {
    ASSERT_TRUE(sensors_host::compassEmit(magnetic, trueNorth));
    sensors_host::compassAwaitDelivery();
}

TEST(CompassExtension, HeadingsFromTheSensorsThread) {
    SensorsEnvironment env;
    Compass c;
    ASSERT_TRUE(c.found());
    EXPECT_EQ(c.heading(), -1) << "not started";
    ASSERT_EQ(c.start(), 0);
    // The nines are a marker: the failing data call below must leave them as they are.
    qorCompassHeadingData out{9, 9, 9, 9};
    EXPECT_EQ(c.heading(), -1) << "no reading yet";
    EXPECT_EQ(c.data(&out), 1);
    EXPECT_EQ(out.heading, 9) << "untouched";
    emit(90);
    EXPECT_EQ(c.heading(), 90);
    ASSERT_EQ(c.data(&out), 0);
    EXPECT_EQ(out.x, 1000);
    EXPECT_EQ(out.y, 0);
    // The magnetic and true headings differ, so the result shows which one was taken. The next
    // reading has no true heading and must fall back to its magnetic 20, not keep the earlier 350.
    emit(10, 350.0);
    EXPECT_EQ(c.heading(), 350) << "true north is preferred";
    emit(20, std::nullopt);
    EXPECT_EQ(c.heading(), 20);
    emit(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(c.heading(), 20) << "a NaN reading is ignored";
    c.stop();
    EXPECT_EQ(c.heading(), -1);
    EXPECT_EQ(c.data(&out), 1);
    // Sent while stopped: 30 must not turn up after the start that follows.
    emit(30);
    ASSERT_EQ(c.start(), 0);
    EXPECT_EQ(c.heading(), -1) << "a start resets the heading; readings while stopped were not kept";
}

TEST(CompassExtension, HeadingsTurnWithTheViewAndTheAccelerometersRotation) {
    SensorsEnvironment::Options options;
    // This setting supplies the first quarter turn: with the view unturned, 350 + 90 wraps to 80.
    options.settings = {{"AccelRot", "1"}};
    SensorsEnvironment env(options);
    Compass c;
    ASSERT_EQ(c.start(), 0);
    emit(350);
    EXPECT_EQ(c.heading(), 80);
    // The two rotations add up: 350 + 90 + 90 = 530, which wraps to 170.
    SensorsEnvironment::setInputRotation(1); // one more quarter turn
    emit(350);
    EXPECT_EQ(c.heading(), 170);
    auto native = rt::ComPtr<qor_native::qorAccelerometerNativeInterface>::attach(
        new qor_native::qorAccelerometerNativeInterface());
    // Takes the accelerometer's turn away and leaves the view's, so the heading is back at 350 +
    // 90 = 80.
    ASSERT_EQ(native->SetRotation(0), S_OK);
    emit(350);
    EXPECT_EQ(c.heading(), 80);
    deviceModulesStop(kModuleAccelerometer);
    emit(350);
    EXPECT_EQ(c.heading(), 80) << "the accelerometer's block is gone: its rotation counts as 0";
    // With neither turn left the reading comes through unchanged.
    SensorsEnvironment::setInputRotation(0);
    emit(350);
    EXPECT_EQ(c.heading(), 350);
}

TEST(CompassExtension, ReportIntervalIsTheMinimumButAtLeast16) {
    struct Case {
        // The interval expected is the larger of the platform's minimum and 16: a minimum of 8 or
        // 0 gives 16, one of 50 stays 50.
        uint32_t minimum, interval;
    } cases[] = {{8, 16}, {16, 16}, {0, 16}, {50, 50}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.minimum);
        SensorsEnvironment::Options options;
        options.compassMinimumMs = k.minimum;
        SensorsEnvironment env(options);
        Compass c;
        ASSERT_EQ(c.start(), 0);
        EXPECT_EQ(sensors_host::compassReportInterval(), k.interval);
        EXPECT_EQ(sensors_host::compassHandlerCount(), 1);
        ASSERT_EQ(c.start(), 0);
        EXPECT_EQ(sensors_host::compassHandlerCount(), 1) << "a second start keeps the one subscription";
        c.stop();
        EXPECT_EQ(sensors_host::compassReportInterval(), 0u);
        EXPECT_EQ(sensors_host::compassHandlerCount(), 0);
        // The whole log is compared, so it also shows that the second start made no platform call.
        // The order counts: the interval is set before the handler is added, and it goes back to 0
        // after the handler is removed.
        EXPECT_EQ(sensors_host::compassLog(),
                  (std::vector<std::string>{"default", "interval " + std::to_string(k.interval), "add", "remove",
                                            "interval 0"}));
    }
}

TEST(CompassExtension, WithoutACompassEveryLookupFails) {
    SensorsEnvironment::Options options;
    options.compassInstalled = false;
    SensorsEnvironment env(options);
    // The first name comes round again at the end to show that a failed lookup leaves nothing
    // behind that would let a later one succeed.
    for (const char *name : {"qorCompass", "Compass", "qorCompass"}) {
        SCOPED_TRACE(name);
        void *table[QOR_COMPASS_MEMBERS] = {};
        EXPECT_EQ(qorExtGetFunctions(name, table, sizeof table), 1);
    }
    EXPECT_EQ(qorExtIsInitialised(extNameHash("qorCompass")), 0);
}

TEST(CompassExtension, TermUnsubscribesAndNoReadingWritesAfterIt) {
    auto env = std::make_unique<SensorsEnvironment>();
    Compass c;
    ASSERT_EQ(c.start(), 0);
    emit(42);
    ASSERT_EQ(c.heading(), 42);
    // Readings still on their way while the extensions end (their globals are freed).
    for (int i = 0; i < 20; ++i)
        sensors_host::compassEmit(i);
    // Runs without waiting for the twenty readings above, so deliveries can overlap the freeing of
    // the block. The wait comes afterwards, to let stragglers arrive before the checks.
    extTerminateAll();
    sensors_host::compassAwaitDelivery();
    EXPECT_FALSE(compassSubscribed());
    EXPECT_EQ(sensors_host::compassHandlerCount(), 0);
    EXPECT_EQ(c.heading(), -1) << "no block: the members fail";
    EXPECT_EQ(c.start(), 1);
}

TEST(CompassExtension, StopAmidReadingsKeepsTheLastHeadingOutOfReach) {
    SensorsEnvironment env;
    Compass c;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(c.start(), 0);
        for (int i = 0; i < 10; ++i)
            sensors_host::compassEmit(10.0 * i);
        // There is no wait before this stop, unlike in emit. A reading that lands late must not
        // bring back a heading between 0 and 90 once the stop has returned.
        c.stop(); // readings still on their way
        EXPECT_EQ(c.heading(), -1);
        qorCompassHeadingData d{};
        EXPECT_EQ(c.data(&d), 1);
    }
    sensors_host::compassAwaitDelivery();
    EXPECT_EQ(sensors_host::compassHandlerCount(), 0);
    EXPECT_EQ(sensors_host::compassReportInterval(), 0u);
}

TEST(CompassExtension, BothNamesShareOneBlockAndOneSubscription) {
    // The single-name rows show that either name works alone; the two-name rows try both orders.
    struct Case {
        std::vector<const char *> lookups;
    } cases[] = {{{"qorCompass"}}, {{"Compass"}}, {{"Compass", "qorCompass"}}, {{"qorCompass", "Compass"}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.lookups[0]) + (k.lookups.size() > 1 ? std::string(" then ") + k.lookups[1] : ""));
        SensorsEnvironment env;
        Compass first(k.lookups[0]);
        ASSERT_TRUE(first.found());
        ASSERT_EQ(first.start(), 0);
        emit(123);
        EXPECT_EQ(first.heading(), 123);
        if (k.lookups.size() > 1) {
            Compass second(k.lookups[1]);
            ASSERT_TRUE(second.found());
            EXPECT_EQ(second.heading(), 123) << "the second name's init keeps the block";
            ASSERT_EQ(second.start(), 0);
            EXPECT_EQ(sensors_host::compassHandlerCount(), 1);
            // Sent after a start through the second name and read through the first, which shows
            // that both reach the same block.
            emit(7);
            EXPECT_EQ(first.heading(), 7);
        }
    }
}

TEST(CompassExtension, FailingPlatformCallsFailTheStartWithError6) {
    for (const char *call : {"Compass.MinimumReportInterval", "Compass.ReportInterval", "Compass.AddReadingChanged"}) {
        SCOPED_TRACE(call);
        SensorsEnvironment env;
        Compass c;
        // Set after the lookups, so the failure falls within the start. The three calls are
        // successive steps of it, and whichever one fails, no handler may be left behind.
        sensors_host::setFailing(call, true);
        EXPECT_EQ(c.start(), 1);
        EXPECT_EQ(SensorsEnvironment::compassError(), kErrorFailed);
        EXPECT_EQ(c.heading(), -1);
        EXPECT_EQ(sensors_host::compassHandlerCount(), 0);
        sensors_host::setFailing(call, false);
        EXPECT_EQ(c.start(), 0) << "it works once the platform does";
    }
}

TEST(CompassExtension, AFailingRemoveIsIgnoredByStop) {
    SensorsEnvironment env;
    Compass c;
    ASSERT_EQ(c.start(), 0);
    sensors_host::setFailing("Compass.RemoveReadingChanged", true);
    c.stop();
    EXPECT_EQ(c.heading(), -1);
    // The extension counts itself as unsubscribed even though the platform refused to remove the
    // handler.
    EXPECT_FALSE(compassSubscribed());
}

TEST(CompassExtension, NullOutIsError1) {
    SensorsEnvironment env;
    Compass c;
    ASSERT_EQ(c.start(), 0);
    // Without a reading the data call would return 1 anyway; with one in place, the null pointer
    // is the reason for the failure.
    emit(5);
    EXPECT_EQ(c.data(nullptr), 1);
    EXPECT_EQ(SensorsEnvironment::compassError(), kErrorBadParameter);
}

} // namespace

// The location extension: the service object's set-up in order and the settings it gets; positions from the
// service's thread into the getters and the callback; start, stop and term; the two names; no service, failing
// creation and failing platform calls; the getters' records before and after a fix.
#include "win8/sensors/location_extension.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/events/event_ui_thread.h"
#include "core/ext/ext_entries.h"
#include "core/threads/thread_records.h"
#include "frontend/thread_dispatcher.h"
#include "support/sensors_fixture.h"

namespace {

using testsupport::SensorsEnvironment;

// Fetches the whole member table in one lookup and casts each slot to its type. The tests build it
// after their SensorsEnvironment, since the lookup runs in the constructor.
struct Location {
    explicit Location(const char *name = "qorLocation") {
        void *table[QOR_LOCATION_MEMBERS] = {};
        // The size is passed in bytes, not in slots. The table starts zeroed, so a slot that the
        // lookup leaves alone gives a null pointer; tests that may meet a failed lookup check
        // found first.
        found = qorExtGetFunctions(name, table, sizeof table) == 0;
        reg = reinterpret_cast<qorLocationRegisterFn>(table[QOR_LOCATION_REGISTER]);
        unreg = reinterpret_cast<qorLocationUnregisterFn>(table[QOR_LOCATION_UNREGISTER]);
        reserved = reinterpret_cast<int32_t (*)()>(table[QOR_LOCATION_RESERVED]);
        error = reinterpret_cast<qorLocationGetErrorFn>(table[QOR_LOCATION_GET_ERROR]);
        start = reinterpret_cast<qorLocationStartFn>(table[QOR_LOCATION_START]);
        stop = reinterpret_cast<qorLocationStopFn>(table[QOR_LOCATION_STOP]);
        get = reinterpret_cast<qorLocationGetFn>(table[QOR_LOCATION_GET]);
        getInt = reinterpret_cast<qorLocationGetIntFn>(table[QOR_LOCATION_GET_INT]);
        extended = reinterpret_cast<qorLocationGetExtendedDataFn>(table[QOR_LOCATION_GET_EXTENDED_DATA]);
        course = reinterpret_cast<qorLocationGetCourseFn>(table[QOR_LOCATION_GET_COURSE]);
    }
    bool found = false;
    qorLocationRegisterFn reg;
    qorLocationUnregisterFn unreg;
    int32_t (*reserved)();
    qorLocationGetErrorFn error;
    qorLocationStartFn start;
    qorLocationStopFn stop;
    qorLocationGetFn get;
    qorLocationGetIntFn getInt;
    qorLocationGetExtendedDataFn extended;
    qorLocationGetCourseFn course;
};

// A fix with every field set to a different value, so that a getter which swapped two fields would
// fail. The fractions used are exact in binary, which lets the tests compare doubles with plain
// equality.
sensors_host::GeoFix fullFix() {
    sensors_host::GeoFix f;
    f.latitude = 51.5;
    f.longitude = -0.125;
    f.altitude = 35.0;
    f.accuracy = 4.5;
    f.altitudeAccuracy = 8.0;
    f.heading = 270.0;
    f.speed = 1.25;
    f.timestamp = 130000000000000000LL;
    return f;
}

// Sends one fix and waits for its delivery, so that the getters called next see it. A failed
// assertion leaves this helper but not the calling test.
void emit(const sensors_host::GeoFix &fix) {
    ASSERT_TRUE(sensors_host::geolocatorEmit(fix));
    sensors_host::geolocatorAwaitDelivery();
}

// Keeps the call names and drops the thread ids, so that a log can be compared with a list of
// strings.
std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto &c : sensors_host::geolocatorLog())
        out.push_back(c.call);
    return out;
}

// The six calls one successful start makes, in order. The settings go in before the handler is
// added, so no fix can arrive under the wrong ones, and the accuracy is read back after it is
// written. A change to the start's sequence has to be made here too.
std::vector<std::string> setUp(const char *interval, const char *threshold, const char *accuracy) {
    return {"activate",
            std::string("ReportInterval=") + interval,
            std::string("MovementThreshold=") + threshold,
            std::string("DesiredAccuracy=") + accuracy,
            "DesiredAccuracy?",
            "PositionChanged+"};
}

// The rows cover the defaults, three plain values, and two edge cases: a high accuracy setting of
// 2 counts as off, since 1 is what turns it on, and an interval of -3 becomes 0.
TEST(LocationExtension, StartSetsUpOneServiceObjectWithTheSettings) {
    struct Case {
        SensorsEnvironment::Settings settings;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, setUp("5000", "2", "Default")},
        {{{"LocUpdateInterval", "250"}, {"LocUpdateDistance", "10"}, {"LocUseHighPositionAccuracy", "1"}},
         setUp("250", "10", "High")},
        {{{"LocUseHighPositionAccuracy", "2"}}, setUp("5000", "2", "Default")},
        {{{"LocUpdateInterval", "-3"}}, setUp("0", "2", "Default")},
    };
    for (const Case &c : cases) {
        SensorsEnvironment::Options options;
        options.settings = c.settings;
        SensorsEnvironment env(options);
        Location l;
        ASSERT_TRUE(l.found);
        EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 0);
        ASSERT_EQ(l.start(), 0);
        // Starting twice succeeds both times; the log compared below spans both calls and still
        // holds one set-up.
        ASSERT_EQ(l.start(), 0);
        EXPECT_EQ(calls(), c.expected) << "the second start reads nothing and makes nothing";
        EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 1);
        EXPECT_EQ(sensors_host::geolocatorObjectsMade(), 1);
    }
}

TEST(LocationExtension, StopRemovesTheHandlerAndClosesAndAStartAfterItReadsTheSettingsAgain) {
    SensorsEnvironment env;
    Location l;
    EXPECT_EQ(l.stop(), 1) << "not started";
    ASSERT_EQ(l.start(), 0);
    ASSERT_EQ(l.stop(), 0);
    EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 0);
    EXPECT_EQ(sensors_host::geolocatorOpenObjects(), 0);
    // The handler is removed before the object is closed, so the finished run is the six set-up
    // calls plus these two.
    std::vector<std::string> expected = setUp("5000", "2", "Default");
    expected.push_back("PositionChanged-");
    expected.push_back("Close");
    EXPECT_EQ(calls(), expected);
    // Changed while stopped, so the new value can reach the service object only if the next start
    // reads the settings afresh.
    configSetValue("QOR", "LocUpdateInterval", "100", true);
    ASSERT_EQ(l.start(), 0);
    EXPECT_EQ(sensors_host::geolocatorObjectsMade(), 2);
    // The first run filled entries 0 to 7, so entry 8 is the second activation and entry 9 its
    // report interval.
    EXPECT_EQ(calls()[expected.size() + 1], "ReportInterval=100");
}

TEST(LocationExtension, TheServiceObjectIsSetUpAndClosedOnTheUIThread) {
    SensorsEnvironment env;
    ASSERT_NE(threadGetCurrentRecord(), nullptr) << "the test runs as the runtime's own thread";
    Location l;
    ASSERT_EQ(l.start(), 0);
    ASSERT_EQ(l.stop(), 0);
    const auto log = sensors_host::geolocatorLog();
    // Six set-up calls plus the removal and the close. Asserting the size first also keeps the
    // loop below from passing on an empty log.
    ASSERT_EQ(log.size(), 8u);
    for (const auto &c : log)
        EXPECT_EQ(c.thread, env.ui->id()) << c.call;
}

TEST(LocationExtension, WithoutADispatcherTheStartFails) {
    SensorsEnvironment::Options options;
    options.dispatcher = false;
    SensorsEnvironment env(options);
    Location l;
    EXPECT_EQ(l.start(), 1);
    // Read straight from the device core's error slot, which the call also clears, and not through
    // the extension's own error member.
    EXPECT_EQ(errorGetAndClear(kDeviceCore), kErrorUnavailable);
    EXPECT_EQ(sensors_host::geolocatorObjectsMade(), 0);
    EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 0);
}

TEST(LocationExtension, GettersBeforeAndAfterAFix) {
    SensorsEnvironment env;
    Location l;
    qorLocationPosition p;
    // A byte pattern that no getter would write by itself, so an untouched record can be told from
    // a zeroed one.
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(l.get(&p), 1);
    EXPECT_EQ(p.timestamp, 0x5A5A5A5A5A5A5A5ALL) << "before a start the record is untouched";
    ASSERT_EQ(l.start(), 0);
    // The return value is the same as before the start, but the record is now cleared; a caller
    // must go by the result, not by the contents.
    EXPECT_EQ(l.get(&p), 1);
    EXPECT_EQ(p.timestamp, 0);
    EXPECT_EQ(p.latitude, 0.0) << "zeroed without a fix";
    qorLocationCourse course{};
    qorLocationExtendedData ext{};
    EXPECT_EQ(l.course(&course), 1);
    EXPECT_EQ(l.extended(&ext), 1);
    EXPECT_EQ(l.getInt(QOR_LOCATION_TYPE), 0);
    EXPECT_EQ(l.getInt(QOR_LOCATION_HAS_FIX), 0);

    emit(fullFix());
    ASSERT_EQ(l.get(&p), 0);
    EXPECT_EQ(p.timestamp, 130000000000000000LL);
    EXPECT_EQ(p.latitude, 51.5);
    EXPECT_EQ(p.longitude, -0.125);
    EXPECT_EQ(p.altitude, 35.0);
    EXPECT_EQ(p.horizontalAccuracy, 4.5);
    EXPECT_EQ(p.verticalAccuracy, 8.0);
    ASSERT_EQ(l.course(&course), 0);
    EXPECT_EQ(course.speed, 1.25);
    EXPECT_EQ(course.heading, 270.0);
    for (double d : course.unused)
        EXPECT_EQ(d, -1.0);
    // Filled with another pattern so that the zeros and the -1 values checked below must have been
    // written by the call.
    std::memset(&ext, 0x33, sizeof ext);
    ASSERT_EQ(l.extended(&ext), 0);
    for (int32_t n : ext.counts)
        EXPECT_EQ(n, -1);
    for (uint8_t b : ext.cleared)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(ext.value, -1.0);
    EXPECT_EQ(ext.reserved[0], 0) << "the rest of the block is as zeroed";
    EXPECT_EQ(l.getInt(QOR_LOCATION_TYPE), 5);
    EXPECT_EQ(l.getInt(QOR_LOCATION_HAS_FIX), 1);

    // Follows a full fix on purpose: the altitude of 35, the speed of 1.25 and the heading of 270
    // must not linger when the new fix lacks them.
    sensors_host::GeoFix bare;
    bare.latitude = -33.5;
    bare.longitude = 151.25;
    bare.accuracy = 20;
    emit(bare);
    ASSERT_EQ(l.get(&p), 0);
    EXPECT_EQ(p.latitude, -33.5);
    EXPECT_EQ(p.altitude, 0.0) << "absent fields read 0";
    EXPECT_EQ(p.verticalAccuracy, 0.0);
    ASSERT_EQ(l.course(&course), 0);
    EXPECT_EQ(course.speed, 0.0);
    EXPECT_EQ(course.heading, 0.0);
}

TEST(LocationExtension, NullOutsAndBadPropertiesAreError1) {
    SensorsEnvironment env;
    Location l;
    ASSERT_EQ(l.start(), 0);
    // With a fix in place the getters would succeed, so the errors below come from the null
    // pointers alone.
    emit(fullFix());
    EXPECT_EQ(l.get(nullptr), 1);
    EXPECT_EQ(l.error(), kErrorBadParameter);
    EXPECT_EQ(l.course(nullptr), 1);
    EXPECT_EQ(l.error(), kErrorBadParameter);
    EXPECT_EQ(l.extended(nullptr), 1);
    EXPECT_EQ(l.error(), kErrorBadParameter);
    // A property id that is not known gives -1, which keeps it apart from the 0 that a known
    // property can return.
    EXPECT_EQ(l.getInt(3), -1);
    EXPECT_EQ(l.error(), kErrorBadParameter);
    // Reading the error clears it, so each check above saw the error of the call just before it
    // and not a leftover.
    EXPECT_EQ(l.error(), 0) << "the error is taken";
    EXPECT_EQ(l.reserved(), 0);
}

// Latitudes are copied out during the callback because the payload points at a shared block that a
// later fix overwrites; the pointers are kept for comparing addresses.
struct Delivered {
    std::vector<void *> payloads;
    std::vector<double> latitudes;
};

// Reads the payload as a position record, which relies on the globals block beginning with one.
// The userData must be the Delivered given at registration and must outlive it.
int32_t onFix(void *systemData, void *userData) {
    auto *d = static_cast<Delivered *>(userData);
    d->payloads.push_back(systemData);
    d->latitudes.push_back(static_cast<qorLocationPosition *>(systemData)->latitude);
    return 0;
}

TEST(LocationExtension, EachFixPostsTheGlobalsBlockItself) {
    SensorsEnvironment env;
    Location l;
    Delivered d;
    ASSERT_EQ(l.reg(QOR_LOCATION_CALLBACK_FIX, onFix, &d), 0);
    EXPECT_NE(l.reg(1, onFix, &d), 0) << "one callback id";
    ASSERT_EQ(l.start(), 0);
    emit(fullFix());
    // The fix is posted as an event, so the callback's record is checked after this dispatch and
    // not straight after the emit.
    SensorsEnvironment::dispatch();
    ASSERT_EQ(d.payloads.size(), 1u);
    EXPECT_EQ(d.payloads[0], qorExtGetGlobals(extNameHash("qorLocation")));
    EXPECT_EQ(d.latitudes[0], 51.5);
    ASSERT_EQ(l.unreg(QOR_LOCATION_CALLBACK_FIX, onFix), 0);
    // Sent after unregistering: the payload count must stay at 1 even though the service is still
    // running.
    emit(fullFix());
    SensorsEnvironment::dispatch();
    EXPECT_EQ(d.payloads.size(), 1u);
}

TEST(LocationExtension, NoServiceAndFailingCreationFailTheStart) {
    struct Case {
        bool installed;
        const char *failing;
        // Two rows expect 0: when the service is not installed or cannot be activated, the start
        // returns 1 but records no error. Failures in the later set-up calls record kErrorFailed.
        int32_t error;
    } cases[] = {
        {false, nullptr, 0},
        {true, "Geolocator.Activate", 0},
        {true, "Geolocator.ReportInterval", kErrorFailed},
        {true, "Geolocator.MovementThreshold", kErrorFailed},
        {true, "Geolocator.DesiredAccuracy", kErrorFailed},
        {true, "Geolocator.GetDesiredAccuracy", kErrorFailed},
        {true, "Geolocator.AddPositionChanged", kErrorFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "not installed");
        SensorsEnvironment::Options options;
        options.geolocatorInstalled = c.installed;
        SensorsEnvironment env(options);
        Location l;
        if (c.failing) {
            sensors_host::setFailing(c.failing, true);
        }
        EXPECT_EQ(l.start(), 1);
        EXPECT_EQ(l.error(), c.error);
        EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 0);
        EXPECT_FALSE(locationHoldsService());
        // The later rows fail after the object exists, so the start itself has to close it again
        // on its way out.
        EXPECT_EQ(sensors_host::geolocatorOpenObjects(), 0) << "what was made is closed";
    }
}

TEST(LocationExtension, AFailingStopKeepsTheObjectAndTheStart) {
    for (const char *call : {"Geolocator.RemovePositionChanged", "Geolocator.Close"}) {
        SCOPED_TRACE(call);
        SensorsEnvironment env;
        Location l;
        ASSERT_EQ(l.start(), 0);
        sensors_host::setFailing(call, true);
        EXPECT_EQ(l.stop(), 1);
        EXPECT_EQ(l.error(), kErrorFailed);
        // A failed stop leaves the extension started, so the caller can try again. In the Close
        // round the handler was already removed by the first attempt, and the second stop must
        // still succeed from that halfway state.
        EXPECT_EQ(l.getInt(QOR_LOCATION_STARTED), 1);
        sensors_host::setFailing(call, false);
        EXPECT_EQ(l.stop(), 0);
    }
}

TEST(LocationExtension, AFixWhoseCoordinateFailsIsDropped) {
    SensorsEnvironment env;
    Location l;
    ASSERT_EQ(l.start(), 0);
    // Set after the start, so the set-up is unaffected and the failure falls in the handling of
    // the fix.
    sensors_host::setFailing("Geolocator.Coordinate", true);
    emit(fullFix());
    EXPECT_EQ(l.getInt(QOR_LOCATION_HAS_FIX), 0);
}

TEST(LocationExtension, TermKeepsTheServiceButUpdatesDoNothingAfterIt) {
    SensorsEnvironment env;
    Location l;
    Delivered d;
    ASSERT_EQ(l.reg(QOR_LOCATION_CALLBACK_FIX, onFix, &d), 0);
    ASSERT_EQ(l.start(), 0);
    for (int i = 0; i < 20; ++i)
        sensors_host::geolocatorEmit(fullFix());
    // None of the twenty fixes has been waited for, so some may be delivered during or after the
    // freeing and must find no block to write to.
    extTerminateAll(); // the globals are freed while fixes are still arriving
    sensors_host::geolocatorAwaitDelivery();
    EXPECT_TRUE(locationHoldsService()) << "a term does not stop the updates";
    // The service still accepts this fix, but with the block gone it must leave no trace: the
    // getter fails and the fix property reads 0.
    emit(fullFix());
    qorLocationPosition p{};
    EXPECT_EQ(l.get(&p), 1);
    EXPECT_EQ(l.getInt(QOR_LOCATION_HAS_FIX), 0);
}

TEST(LocationExtension, BothNamesShareOneBlockAndOneService) {
    struct Case {
        std::vector<const char *> lookups;
    } cases[] = {{{"qorLocation"}}, {{"Location"}}, {{"Location", "qorLocation"}}, {{"qorLocation", "Location"}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.lookups[0]) + (k.lookups.size() > 1 ? std::string(" then ") + k.lookups[1] : ""));
        SensorsEnvironment env;
        Location first(k.lookups[0]);
        ASSERT_TRUE(first.found);
        ASSERT_EQ(first.start(), 0);
        Delivered d;
        ASSERT_EQ(first.reg(QOR_LOCATION_CALLBACK_FIX, onFix, &d), 0);
        emit(fullFix());
        SensorsEnvironment::dispatch();
        ASSERT_EQ(d.payloads.size(), 1u);
        qorLocationPosition p{};
        EXPECT_EQ(first.get(&p), 0);
        // The callback's payload must be the very block found under the name that was looked up
        // first, whichever of the two that is.
        EXPECT_EQ(d.payloads[0], qorExtGetGlobals(extNameHash(k.lookups[0]))) << "the application's block";
        if (k.lookups.size() > 1) {
            Location second(k.lookups[1]);
            ASSERT_TRUE(second.found);
            EXPECT_EQ(second.getInt(QOR_LOCATION_HAS_FIX), 1) << "the second name's init keeps the block";
            // Starting through the second name succeeds without making another service object,
            // since the first name's start already holds one.
            EXPECT_EQ(second.start(), 0);
            EXPECT_EQ(sensors_host::geolocatorObjectsMade(), 1);
        }
    }
}

} // namespace

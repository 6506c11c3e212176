// The sensors under ThreadSanitizer: accelerometer readings and rotation changes on front-end threads, compass
// headings and positions on the sensors' own threads, while the application polls, starts and stops and the
// panel turns. Every value the application reads must be one the inputs can make.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "bridge/sensor_classes.h"
#include "support/sensors_fixture.h"

namespace {

using testsupport::SensorsEnvironment;

// Enough for eight stops and starts at one per 50 rounds, and ten at one per 40.
constexpr int kRounds = 400;

TEST(SensorsConcurrency, AccelerometerReadingsAgainstPollsStartsStopsAndTurns) {
    SensorsEnvironment env;
    auto native = rt::ComPtr<qor_native::qorAccelerometerNativeInterface>::attach(
        new qor_native::qorAccelerometerNativeInterface());
    std::atomic<bool> done{false};
    std::thread frontEnd([&] {
        for (int i = 0; !done.load(); ++i) {
            // All three axes carry the same value, so a turn that swaps or negates axes can yield
            // just 100 or -100, which keeps the set of possible values small.
            native->OnReading(100, 100, 100);
            if (i % 16 == 0)
                native->SetRotation(i / 16 % 4);
        }
    });
    std::thread panel([&] {
        for (int i = 0; !done.load(); ++i)
            SensorsEnvironment::setInputRotation(i % 2);
    });
    const std::set<int32_t> possible = {0, 100, -100, -1000};
    // The stop falls on round 0 and the start on round 1, so in every 50 rounds one round polls a
    // stopped sensor.
    for (int round = 0; round < kRounds; ++round) {
        if (round % 50 == 0)
            qorAccelerometerStop();
        if (round % 50 == 1) {
            ASSERT_EQ(qorAccelerometerStart(), 0);
        }
        // The axes come from three separate calls and may belong to different readings, so each is
        // checked alone and not as a vector.
        for (int32_t v : {qorAccelerometerGetX(), qorAccelerometerGetY(), qorAccelerometerGetZ()}) {
            ASSERT_EQ(possible.count(v), 1u) << v;
        }
    }
    // Must come before the joins: both loops run until they see it.
    done = true;
    frontEnd.join();
    panel.join();
}

TEST(SensorsConcurrency, CompassHeadingsAgainstPollsStartsAndStops) {
    SensorsEnvironment env;
    auto start = SensorsEnvironment::member<qorCompassStartFn>("qorCompass", QOR_COMPASS_START, QOR_COMPASS_MEMBERS);
    auto stop = SensorsEnvironment::member<qorCompassStopFn>("qorCompass", QOR_COMPASS_STOP, QOR_COMPASS_MEMBERS);
    auto heading =
        SensorsEnvironment::member<qorCompassGetHeadingFn>("qorCompass", QOR_COMPASS_GET_HEADING, QOR_COMPASS_MEMBERS);
    auto data = SensorsEnvironment::member<qorCompassGetHeadingDataFn>("qorCompass", QOR_COMPASS_GET_HEADING_DATA,
                                                                       QOR_COMPASS_MEMBERS);
    ASSERT_TRUE(start && stop && heading && data);
    ASSERT_EQ(start(), 0);
    std::atomic<bool> done{false};
    std::thread sensor([&] {
        for (int i = 0; !done.load(); ++i) {
            // Multiples of 90 stay multiples of 90 under any number of quarter turns, so the
            // turning panel adds no new values.
            sensors_host::compassEmit(90.0 * (i % 4));
            // Waiting after every eighth reading keeps the backlog short while still letting
            // several be on their way at once.
            if (i % 8 == 7)
                sensors_host::compassAwaitDelivery();
        }
        sensors_host::compassAwaitDelivery();
    });
    std::thread panel([&] {
        for (int i = 0; !done.load(); ++i)
            SensorsEnvironment::setInputRotation(i % 4);
    });
    // The -1 stands for being stopped or having no reading since the last start.
    const std::set<int32_t> possible = {-1, 0, 90, 180, 270};
    for (int round = 0; round < kRounds; ++round) {
        if (round % 40 == 0)
            stop();
        if (round % 40 == 1) {
            ASSERT_EQ(start(), 0);
        }
        ASSERT_EQ(possible.count(heading()), 1u);
        qorCompassHeadingData d{};
        if (data(&d) == 0) {
            ASSERT_EQ(possible.count(d.heading), 1u) << d.heading;
            // At these headings one of x and y is 1000 or -1000 and the other 0, so the squares
            // add up to 1000000. A mix of two records could give (0, 0) or (1000, 1000), with sums
            // of 0 and 2000000.
            ASSERT_EQ(d.x * d.x + d.y * d.y, 1000000) << "one record, never torn";
        }
    }
    done = true;
    sensor.join();
    panel.join();
}

TEST(SensorsConcurrency, PositionsAgainstGettersStartsAndStops) {
    SensorsEnvironment env;
    void *table[QOR_LOCATION_MEMBERS] = {};
    ASSERT_EQ(qorExtGetFunctions("qorLocation", table, sizeof table), 0);
    auto start = reinterpret_cast<qorLocationStartFn>(table[QOR_LOCATION_START]);
    auto stop = reinterpret_cast<qorLocationStopFn>(table[QOR_LOCATION_STOP]);
    auto get = reinterpret_cast<qorLocationGetFn>(table[QOR_LOCATION_GET]);
    auto course = reinterpret_cast<qorLocationGetCourseFn>(table[QOR_LOCATION_GET_COURSE]);
    ASSERT_EQ(start(), 0);
    std::atomic<bool> done{false};
    std::thread service([&] {
        for (int i = 0; !done.load(); ++i) {
            sensors_host::GeoFix fix;
            // Both coordinates share one value that alternates between fixes, so a position put
            // together from two fixes would show 1 beside 2.
            fix.latitude = fix.longitude = i % 2 == 0 ? 1.0 : 2.0;
            fix.speed = fix.latitude;
            sensors_host::geolocatorEmit(fix);
            if (i % 8 == 7)
                sensors_host::geolocatorAwaitDelivery();
        }
        // Lets the last fixes arrive before the thread ends, so none is under way once the join
        // returns.
        sensors_host::geolocatorAwaitDelivery();
    });
    for (int round = 0; round < kRounds; ++round) {
        if (round % 50 == 0) {
            ASSERT_EQ(stop(), 0);
        }
        if (round % 50 == 1) {
            ASSERT_EQ(start(), 0);
        }
        qorLocationPosition p{};
        if (get(&p) == 0) {
            ASSERT_TRUE(p.latitude == 1.0 || p.latitude == 2.0) << p.latitude;
            ASSERT_EQ(p.latitude, p.longitude) << "one fix, never torn";
        }
        // A separate call from the one above, so it may see a newer fix; the speed is therefore
        // not compared with the latitude.
        qorLocationCourse c{};
        if (course(&c) == 0) {
            ASSERT_TRUE(c.speed == 1.0 || c.speed == 2.0) << c.speed;
        }
        // Runs the event dispatch alongside the arriving fixes, so that path is under test as
        // well.
        SensorsEnvironment::dispatch();
    }
    done = true;
    service.join();
}

} // namespace

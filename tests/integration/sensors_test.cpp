// The simulated sensors played by qor-run's input script into an application, which logs the accelerometer's
// values, the compass headings and the location fixes it gets; without the sensor options it has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_package.h"

namespace {

class SensorsPackage : public testsupport::AppPackage {
public:
    SensorsPackage() : AppPackage("sensors", "LocUpdateInterval=100\n") {}
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every reading is followed by a wait for the application's acknowledgement, so the log does not depend on
// timing.
constexpr const char *kScript = R"(# readings of each sensor
wait-file ready
accel 100 200 300
wait-file accel-1
accel-rotation 1
accel 100 200 300
wait-file accel-2
accel-rotation 0
compass 90
wait-file heading-1
compass 10 350
wait-file heading-2
position 51.5 -0.125 alt=35 acc=4.5 altacc=8 speed=1.25 heading=270 time=130000000000000000
wait-file fix-1
position -33.5 151.25 acc=20 time=1
wait-file fix-2
position 0 0 time=2
)";

constexpr const char *kExpectedLog = "accel=1 compass=1 location=1\n"
                                     "accel start 0\n"
                                     "compass start 0\n"
                                     "location start 0\n"
                                     "accel 100 200 300\n"
                                     // One more quarter turn: (x, y) becomes (-y, x).
                                     "accel -200 100 300\n"
                                     "heading 90 1000 0\n"
                                     // True north wins over magnetic north.
                                     "heading 350 -173 984\n"
                                     "fix 51.5000 -0.1250 35.0 4.5 8.0 130000000000000000 1.25 270.0\n"
                                     // Absent altitude, vertical accuracy, speed and heading read 0.
                                     "fix -33.5000 151.2500 0.0 20.0 0.0 1 0.00 0.0\n"
                                     "fix 0.0000 0.0000 0.0 0.0 0.0 2 0.00 0.0\n"
                                     "location stop 0\n"
                                     "quit\n";

TEST(SensorsScript, DrivesTheApplicationsAccelerometerCompassAndLocation) {
    SensorsPackage p;
    auto r = p.run({"--accelerometer", "--compass=8", "--geolocator", "--input", p.script(kScript)});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(p.log(), kExpectedLog) << r.output;
    EXPECT_TRUE(contains(r.output, "installed a compass (minimum report interval 8 ms)")) << r.output;
    EXPECT_TRUE(contains(r.output, "input script played to the end")) << r.output;
    EXPECT_TRUE(contains(r.output, "runtime can unload: yes")) << r.output;
}

TEST(SensorsScript, WithoutTheOptionsNoSensorIsAvailable) {
    SensorsPackage p;
    auto r = p.run({});
    ASSERT_EQ(r.status, 0) << r.output;
    // Location's lookup needs no service (its table always starts), but its start finds none.
    EXPECT_EQ(p.log(), "accel=0 compass=0 location=1\nlocation start 1\nlocation stop 1\nquit\n") << r.output;
}

TEST(SensorsScript, ABadSensorLineEndsTheRunBeforeItStarts) {
    for (const char *line :
         {"accel 1 2", "accel 1 2 x", "compass north", "compass 1 2 3", "position 91 0", "position 1 2 alt=nan",
          "position 1 2 speed=1 speed=2", "position 1 2 colour=3", "accel-rotation"}) {
        SCOPED_TRACE(line);
        SensorsPackage p;
        auto r = p.run({"--input", p.script(std::string(line) + "\n")});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_TRUE(contains(r.output, "line 1")) << r.output;
    }
}

} // namespace

// The sensor lines of qor-run's input scripts (frontend/input_script.h), which drive the simulated sensors:
//
//   accel X Y Z               one accelerometer reading in thousandths of g (while the app has it started)
//   accel-rotation N          the accelerometer's extra quarter turns (its native interface's SetRotation)
//   compass MAGNETIC [TRUE]   one compass reading: the magnetic-north heading and, optionally, the true-north
//                             one, in degrees
//   position LAT LON [alt=A] [acc=H] [altacc=V] [speed=S] [heading=D] [time=TICKS]
//                             one position fix: latitude and longitude in degrees; the optional altitude,
//                             vertical accuracy, speed and heading are absent unless given; the horizontal
//                             accuracy is 0 unless given; the time is in 100-nanosecond ticks (default: now)
//
// X Y Z, N and TICKS are decimal integers (TICKS 64-bit); the others are finite decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sensors/host.h"

namespace frontend {

struct SensorCommand {
    enum class Kind { Accel, AccelRotation, Compass, Position };
    Kind kind = Kind::Accel;
    int32_t x = 0, y = 0, z = 0;     // Accel
    int32_t quarterTurns = 0;        // AccelRotation
    double magnetic = 0;             // Compass
    std::optional<double> trueNorth; // Compass
    sensors_host::GeoFix fix;        // Position
    bool timeGiven = false;          // Position: fix.timestamp was given
};

enum class SensorLine {
    NotSensor, // the verb is not a sensor command
    Parsed,
    Bad, // a sensor command with bad arguments; the reason is in `why`
};

// The words of one script line, verb first.
SensorLine parseSensorLine(const std::vector<std::string> &words, SensorCommand *command, std::string *why);

// The platform's clock as a fix's time: 100-nanosecond ticks since 1601-01-01.
int64_t sensorTicksNow();

} // namespace frontend
